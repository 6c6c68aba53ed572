/*
 * Checks the host's text codings against tables and references. These include UTF-8 repair, where
 * invalid bytes read as Latin-1, and UTF-16 bytes in either order. They also include the
 * JavaScript-style escape and unescape used on request paths, the URL form encoding of reply
 * bodies, colour and shift conversions, file dates as local day counts, and the JSON helpers.
 * Several encoders are compared over the shared tricky texts with a slower reference built from
 * plain steps: the UTF-8 library's validator, a chain of ReplaceAll calls, or the JSON library's
 * own dump. The file-date fixture makes its own file and fixes TZ for each test, then restores
 * both.
 */
#include "TestUtil.h"
#include "FileDate.h"
#include "HostCodings.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <utf8.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sys/stat.h>

using namespace tarvo;
using nlohmann::ordered_json;

namespace {

// Input and expected output for the table-driven tests.
struct TCase {
  std::string In, Out;
};

// --- Unicode ------------------------------------------------------------------------------

// Invalid bytes read as Latin-1, with the library's validator deciding what is invalid.
std::string ReferenceUtf8(std::string_view S) {
  std::string Out;
  for (auto It = S.begin(); It != S.end();) {
    // find_invalid returns the first byte that does not start a valid sequence. The valid run
    // before it is copied as is, and that one byte is appended as the code point of its value, so
    // 0xFF becomes U+00FF.
    auto Bad = utf8::find_invalid(It, S.end());
    Out.append(It, Bad);
    if (Bad == S.end())
      break;
    utf8::append(static_cast<unsigned char>(*Bad), std::back_inserter(Out));
    // Scanning resumes right after the bad byte, so the remaining bytes of a broken sequence are
    // each judged on their own.
    It = Bad + 1;
  }
  return Out;
}

TEST(CodingsUnicode, InvalidBytesReadAsLatin1) {
  // Every string of up to four bytes drawn from the boundaries of the UTF-8 ranges, alone and
  // after an ASCII run long enough for the word-at-a-time scan.
  const unsigned char Bytes[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0,
                                 0xC1, 0xC2, 0xDF, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
  std::string S;
  // Recursion over 20 byte values to depth 4 builds 1+20+400+8000+160000 strings. Each is tried
  // alone and after nine 'a' characters.
  std::function<void(int)> Each = [&](int Left) {
    for (const std::string& Prefix : {std::string(), std::string(9, 'a')}) {
      std::string T = Prefix + S;
      ASSERT_EQ(qxUtf8(T), ReferenceUtf8(T)) << testing::PrintToString(T);
    }
    if (Left == 0)
      return;
    for (unsigned char B : Bytes) {
      S.push_back(static_cast<char>(B));
      Each(Left - 1);
      S.pop_back();
    }
  };
  Each(4);
  EXPECT_EQ(qxUtf8("a\xE4\xB8x\xF0\x9F\x98\x80"), "a\u00E4\u00B8x\U0001F600");
  // The same Latin-1 rule holds for the UTF-16 form: the stray byte becomes one unit and the emoji
  // a surrogate pair.
  EXPECT_EQ(qxUtf8ToUtf16("\xE4\U0001F600"), u"\u00E4\U0001F600");
}

TEST(CodingsUnicode, Utf16BytesInEitherOrder) {
  struct TUnitsCase {
    const char* Name;
    std::u16string Units;
    std::string Utf8;
  };
  const TUnitsCase Cases[] = {
      {"empty", u"", ""},
      {"ascii and cjk", u"A\u4E2D", "A\u4E2D"},
      {"pair", u"\U0001F600", "\U0001F600"},
      {"zero unit kept", std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
      {"lone high then text", u"\xD83Dx", "\uFFFDx"},
      {"lone high at the end", u"x\xD83D", "x\uFFFD"},
      {"lone low", u"\xDE00x", "\uFFFDx"},
      {"high, high, low", u"\xD83D\xD83D\xDE00", "\uFFFD\U0001F600"},
      {"high, zero", std::u16string(u"\xD83D\0", 2), std::string("\uFFFD\0", 4)},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::string Le, Be;
    for (char16_t U : C.Units) {
      // Le puts each unit's low byte first and Be its high byte first; the second argument of
      // qxUtf16BytesToUtf8 says big-endian.
      Le += {static_cast<char>(U & 0xFF), static_cast<char>(U >> 8)};
      Be += {static_cast<char>(U >> 8), static_cast<char>(U & 0xFF)};
    }
    EXPECT_EQ(qxUtf16BytesToUtf8(Le, false), C.Utf8);
    EXPECT_EQ(qxUtf16BytesToUtf8(Be, true), C.Utf8);
    // An odd byte at the end is half a unit, after whatever the whole units gave.
    EXPECT_EQ(qxUtf16BytesToUtf8(Le + 'A', false), C.Utf8 + "\uFFFD");
  }
}

TEST(CodingsUnicode, HexValue) {
  const std::pair<char, int> Cases[] = {{'0', 0},  {'9', 9},   {'A', 10},    {'F', 15},
                                        {'a', 10}, {'f', 15},  {'/', -1},    {':', -1},
                                        {'@', -1}, {'G', -1},  {'`', -1},    {'g', -1},
                                        {' ', -1}, {'\0', -1}, {'\xE9', -1}, {'\xB0', -1}};
  for (auto [C, V] : Cases)
    EXPECT_EQ(qxHexValue(C), V) << static_cast<int>(C);
  EXPECT_EQ(qxHexValue(U'\uFF10'), -1) << "a fullwidth digit is no hex digit";
  // 0x10041 has 0x41 as its low byte, so the whole value must be tested, not a truncated byte.
  EXPECT_EQ(qxHexValue(0x10041), -1) << "nor is a unit whose low byte is one";
}

// --- Request paths ------------------------------------------------------------------------

TEST(CodingsPath, DecodeBraces) {
  const TCase Cases[] = {
      {"%7B%22m%22:%22ok%22%7D", R"({"m":"ok"})"},
      {"%7b%7d%22", R"(%7b%7d")"}, // lower-case hex is not decoded
      {"%%7B7D", "%{7D"},
      {"%7B%7D%22%7", R"({}"%7)"},
      {"%2", "%2"},
      {"%7Bx%20y", "{x%20y"}, // other codes stay for JSUnescape
      {"", ""},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(DecodeBraces(C.In), C.Out) << C.In;
}

TEST(CodingsPath, JSUnescape) {
  const TCase Cases[] = {
      {"%u4E2D", "\u4E2D"},
      {"%E4", "\u00E4"}, // one character, not a UTF-8 byte
      {"%41%42c", "ABc"},
      {"%u00e4%u00E4", "\u00E4\u00E4"},
      {"a%zzb", "ab"},      // non-hex pair vanishes with the "%"
      {"a%4zb", "ab"},      // so does a half-hex pair
      {"abc%", "abc"},      // trailing "%"
      {"abc%4", "abc\x04"}, // a single remaining digit is read alone
      {"%%41", "1"},        // "%%4" is one malformed escape
      {"%U4E2D", "E2D"},    // only lower-case "u" starts a long escape
      {"%u4EZZabc", "abc"}, // malformed long escape still eats five characters
      {"%u4E", ""},         // ... or all that remain
      {"%u", ""},
      {"%uD83D%uDE00", "\U0001F600"}, // a surrogate pair joins
      {"%uD83Dx", "\uFFFDx"},         // lone high surrogate
      {"%uDE00", "\uFFFD"},           // lone low surrogate
      {"%uD83D%uD83D%uDE00", "\uFFFD\U0001F600"},
      {"%uD83D\U0001F600", "\uFFFD\U0001F600"}, // a literal astral char after a lone high
      {"\u4E2D%41", "\u4E2DA"},                 // literal non-ASCII passes through
      {"%\u4E2D\u4E2Dx", "x"},                  // non-ASCII is never hex; counted per character
      {"%\U0001F600x", "x"},                    // an astral character is two units: both eaten
      {"\xE4%41", "\u00E4A"},                   // invalid UTF-8 byte read as Latin-1
      {"no escapes \xFF", "no escapes \u00FF"},
      {"%00", std::string(1, '\0')},
      {"", ""},
  };
  // Escapes yield UTF-16 units, which are then joined. So "%E4" is the character U+00E4, a pair of
  // surrogate escapes gives one astral character, and a lone surrogate gives U+FFFD.
  for (const auto& C : Cases)
    EXPECT_EQ(JSUnescape(C.In), C.Out) << C.In;
}

TEST(CodingsPath, EscapeJS) {
  // Letters and digits stay and even "-" is escaped. Units below 0x100 use %XX, and others use
  // %uXXXX per UTF-16 unit, so an astral character takes two escapes.
  const TCase Cases[] = {
      {"-", "%2D"},
      {" ", "%20"},
      {"aZ09", "aZ09"},
      {"{\"m\":1}", "%7B%22m%22%3A1%7D"},
      {"\u00E4", "%E4"},
      {"\u4E2D\u6587", "%u4E2D%u6587"},
      {"\U0001F600", "%uD83D%uDE00"},
      {"\xFF", "%FF"}, // invalid byte read as U+00FF
      {"", ""},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(EscapeJS(C.In), C.Out) << C.In;
}

TEST(CodingsPath, JSUnescapeInvertsEscapeJS) {
  using namespace std::string_literals;
  // The round trip must hold for a NUL byte and for literal "%" and "%u" text as well.
  for (std::string S : {"plain"s, "a b-c_d.e!~*'()"s, "\u00E4\u00DF\u00FF"s, "\u4E2D\u6587 \u0416"s,
                        "\U0001F600 \U00010348"s, "nul\0x"s, "%u%%"s})
    EXPECT_EQ(JSUnescape(EscapeJS(S)), S) << S;
}

// --- Reply bodies -------------------------------------------------------------------------

TEST(CodingsReply, UrlEncode) {
  // The first row is the set kept as is. A space becomes "+", and everything else becomes
  // upper-case %XX of its UTF-8 bytes, an invalid byte first being read as U+00FF.
  const TCase Cases[] = {
      {"aZ09!$'()*-._@", "aZ09!$'()*-._@"},
      {"a b", "a+b"},
      {"+", "%2B"},
      {"{}", "%7B%7D"},
      {"~/%\x7F", "%7E%2F%25%7F"},
      {"\u4E2D", "%E4%B8%AD"},
      {"\xFF", "%C3%BF"}, // invalid byte read as U+00FF
  };
  for (const auto& C : Cases)
    EXPECT_EQ(UrlEncode(C.In), C.Out) << C.In;
}

TEST(CodingsReply, UrlDecode) {
  const TCase Cases[] = {
      {"a+b", "a b"},          {"%%", "%"},       {"%41%4a%4A", "AJJ"},
      {"%E4%B8%AD", "\u4E2D"}, {"%E4", "\u00E4"}, // the resulting byte is not UTF-8: Latin-1
      {"\u4E2D", "\u4E2D"},    {"%%41", "%41"},   {"", ""},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(UrlDecode(C.In), C.Out) << C.In;
  // Each throws: a "%" at the end, a single digit, a non-hex digit on either side, or a "%" before
  // a multibyte character.
  for (std::string Bad : {"%", "abc%", "%4", "%4G", "%G4", "%%%", "%\u4E2D"})
    EXPECT_THROW(UrlDecode(Bad), std::invalid_argument) << Bad;
}

// Every From in T replaced by To, left to right; replaced text is not searched again.
std::string ReplaceAll(std::string_view T, std::string_view From, std::string_view To) {
  std::string Out;
  // Each search starts after the last replacement, so ReplaceAll("aaa", "aa", "a") gives "aa"
  // rather than "a".
  for (size_t P = 0;;) {
    const size_t F = T.find(From, P);
    Out.append(T.substr(P, F == std::string_view::npos ? std::string_view::npos : F - P));
    if (F == std::string_view::npos)
      return Out;
    Out.append(To);
    P = F + From.size();
  }
}

// The reply coding as a sequence of replacements, to check the one-pass encoder against.
std::string EncodeReplyBySteps(std::string_view S) {
  // Trace for "a b+c": "+" becomes the marker "a b[&&&]c". UrlEncode gives "a+b%5B%26%26%26%5Dc".
  // Spaces come back as "a b%5B%26%26%26%5Dc", and the encoded marker turns into "+", giving "a
  // b+c".
  std::string T = ReplaceAll(std::string(S), "+", "[&&&]");
  T = UrlEncode(T);
  T = ReplaceAll(T, "+", " ");
  return ReplaceAll(T, "%5B%26%26%26%5D", "+");
}

TEST(CodingsReply, EncodeReply) {
  const TCase Cases[] = {
      {"a b+c", "a b+c"},         {"{", "%7B"},           {"[&&&]", "+"},
      {"[&&&+", "%5B%26%26%26+"}, {"[[&&&]]", "%5B+%5D"}, {"[&&&]]&&&]", "+%5D%26%26%26%5D"},
      {"\u4E2D", "%E4%B8%AD"},    {"\xC3(", "%C3%83("},
  };
  for (const auto& C : Cases) {
    EXPECT_EQ(EncodeReply(C.In), C.Out) << C.In;
    EXPECT_EQ(EncodeReplyBySteps(C.In), C.Out) << C.In;
  }
}

TEST(CodingsReply, EncodeReplyEqualsStepsOnTrickyTexts) {
  for (const std::string& T : test::TrickyTexts())
    ASSERT_EQ(EncodeReply(T), EncodeReplyBySteps(T)) << T;
  // Every byte value, alone and between plain text.
  for (int B = 0; B < 256; ++B) {
    // Every byte value, including NUL and invalid lead bytes, is tried at offset 2 followed by a
    // run of plain text.
    const std::string T = "ab" + std::string(1, static_cast<char>(B)) + std::string(40, 'c');
    ASSERT_EQ(EncodeReply(T), EncodeReplyBySteps(T)) << B;
  }
}

TEST(CodingsReply, BrowserReadsReplyBack) {
  struct TReply {
    std::string Sent, Read;
  } Cases[] = {
      {"\u4F60\u597D\uFF0C\u4E16\u754C", "\u4F60\u597D\uFF0C\u4E16\u754C"},
      {"a b", "a b"},
      {"1+1 = 2", "1+1 = 2"},
      {"x[&&&]y", "x+y"},
      {"a\xFF"
       "b\xC3",
       "a\u00FF"
       "b\u00C3"}, // invalid UTF-8 arrives as Latin-1
      {"%41 \U0001F600 ;/?:@&=$,#", "%41 \U0001F600 ;/?:@&=$,#"},
  };
  for (const auto& C : Cases) {
    std::string Body = EncodeReply(C.Sent);
    // The body must hold only printable ASCII, 0x20 to 0x7E; spaces pass through unescaped.
    EXPECT_TRUE(std::all_of(Body.begin(), Body.end(), [](char Ch) {
      return Ch > 0x1F && Ch < 0x7F;
    })) << Body;
    EXPECT_EQ(test::DecodeURIComponent(Body), C.Read) << C.Sent;
  }
  // The log copy reads a "+" as a space: decoding does not invert the encoding.
  EXPECT_EQ(DecodeReply(EncodeReply("a+b \u4E2D")), "a b \u4E2D");
}

// --- Colours, input, file dates -------------------------------------------------------------

TEST(CodingsMisc, ColorToHtml) {
  EXPECT_EQ(ColorToHtml(clRed), "#FF0000");
  EXPECT_EQ(ColorToHtml(clBlue), "#0000FF");
  EXPECT_EQ(ColorToHtml(clBtnFace), "#F0F0F0");
  // Red is written first, so the three RGB arguments appear in the same order in the text.
  EXPECT_EQ(ColorToHtml(RGB(0x01, 0xAB, 0x0C)), "#01AB0C");
}

TEST(CodingsMisc, OsShift) {
  // Kinds 1 to 4 map to their own states; any other value, negative ones too, gives ssShift.
  const std::pair<int, TShiftState> Cases[] = {{1, ssAlt},   {2, ssCtrl},  {3, ssLeft},
                                               {4, ssRight}, {0, ssShift}, {5, ssShift},
                                               {-1, ssShift}};
  for (auto [Kind, Shift] : Cases)
    EXPECT_EQ(OsShift(Kind), Shift) << Kind;
}

class CodingsFileDate : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so the template must be a writable array.
    char Tmpl[] = "/tmp/codings_test_XXXXXX";
    ASSERT_NE(mkdtemp(Tmpl), nullptr);
    Dir = Tmpl;
    Path = Dir + "/f.txt";
    std::ofstream(Path) << "x";
    // The optional tells an unset TZ apart from an empty one, so TearDown can restore exactly what
    // was there.
    if (const char* Tz = std::getenv("TZ"))
      OldTz = Tz;
    // In a POSIX TZ string a negative offset lies east of UTC, so local time is UTC+8 all year.
    setenv("TZ", "XXX-8", 1); // eight hours east of UTC, no daylight saving
    // tzset makes the C library reread TZ before any conversion.
    tzset();
  }
  void TearDown() override {
    std::filesystem::remove_all(Dir);
    if (OldTz)
      setenv("TZ", OldTz->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  std::string Dir, Path;
  std::optional<std::string> OldTz;
};

TEST_F(CodingsFileDate, LocalTimeInEvenSeconds) {
  // Access 2019-12-31 20:00:00 UTC, write 2021-03-03 21:06:07 UTC.
  timespec Times[2] = {{1577822400, 0}, {1614805567, 500000000}};
  ASSERT_EQ(utimensat(AT_FDCWD, Path.c_str(), Times, 0), 0);
  // Trace: 21:06:07.5 UTC plus eight hours is 05:06:07.5 on the next day, 44259. The expected
  // 05:06:06 shows the seconds rounded down to an even count.
  const double Write = 44259 + (5 * 3600 + 6 * 60 + 6) / 86400.0; // 2021-03-04 05:06:06
  // 20:00 UTC plus eight hours is 04:00 on day 43831, a sixth of a day.
  const double Access = 43831 + 4 / 24.0;                         // 2020-01-01 04:00:00
  EXPECT_DOUBLE_EQ(GetFileDate(Path, 1), Write);
  EXPECT_DOUBLE_EQ(GetFileDate(Path, 2), Access);
  // Kind 7, like kind 2, gives the access time.
  EXPECT_DOUBLE_EQ(GetFileDate(Path, 7), Access);
  // Creation: just now where the file system records it, else the last write.
  double Created = GetFileDate(Path, 0);
  double Now = static_cast<double>(std::time(nullptr) + 8 * 3600) / 86400.0 + 25569;
  EXPECT_TRUE(Created == Write || std::abs(Created - Now) < 1) << Created;
}

TEST_F(CodingsFileDate, MissingFileGivesZero) {
  // A missing path gives 0 for each kind rather than throwing, and an empty path does too.
  for (int Kind : {0, 1, 2})
    EXPECT_EQ(GetFileDate(Dir + "/missing", Kind), 0);
  EXPECT_EQ(GetFileDate("", 1), 0);
}

// --- JSON helpers ---------------------------------------------------------------------------

TEST(CodingsJson, DumpIsCompactUtf8AndNeverThrows) {
  ordered_json J = {{"b", "\u4E2D\"</"}, {"a", {1, 2.5, true, nullptr}}};
  EXPECT_EQ(qxDump(J), R"({"b":"中\"</","a":[1,2.5,true,null]})");
  EXPECT_EQ(qxDumpIndented(ordered_json{{"port", 80}}), "{\n  \"port\": 80\n}");
  // qxDump replaces an invalid byte with U+FFFD, unlike qxJsonString, which reads it as Latin-1.
  EXPECT_EQ(qxDump(ordered_json("a\xFF")), "\"a\xEF\xBF\xBD\"");
}

TEST(CodingsJson, JsonStringIsSafeInsideScript) {
  const TCase Cases[] = {
      {"plain \u4E2D", "\"plain \u4E2D\""},
      {"q\"b\\", R"("q\"b\\")"},
      {"</script><script>alert(1)</script>", R"("<\/script><script>alert(1)<\/script>")"},
      {"<!--<script>", R"("\u003C!--<script>")"},
      {"a\u2028b\u2029", R"("a\u2028b\u2029")"},
      {"\n\r\t\b\f\x01\x1F\x7F", "\"\\n\\r\\t\\b\\f\\u0001\\u001f\x7F\""},
      {"\xFF", "\"\u00FF\""},
      {"<", "\"<\""},
  };
  for (const auto& C : Cases) {
    std::string Lit = qxJsonString(C.In);
    EXPECT_EQ(Lit, C.Out) << C.In;
    // Parsing the literal must give back the input as qxUtf8 reads it.
    EXPECT_EQ(ordered_json::parse(Lit).get<std::string>(), qxUtf8(C.In)) << C.In;
  }
}

TEST(CodingsJson, PlainStringMatchesDump) {
  for (std::string S : {"", "x", "\"\\/", "\x01\x1f\x7f\n", "</p>\u2028", "\u4E2D\U0001F600"}) {
    std::string Lit;
    // qxAppendJsonString writes plain JSON, with none of the script replacements.
    qxAppendJsonString(Lit, S);
    EXPECT_EQ(Lit, qxDump(ordered_json(S))) << S;
  }
}

// The literal as JSON writes it, then the replacements that keep it inside a script element.
std::string ScriptLiteralBySteps(std::string_view S) {
  std::string T = qxDump(ordered_json(qxUtf8(S)));
  // The replacements run in order on the dumped text. "<!--" does not begin with "</", so the
  // first step leaves it for the second.
  for (auto [From, To] : {std::pair{"</", "<\\/"},
                          {"<!--", "\\u003C!--"},
                          {"\u2028", "\\u2028"},
                          {"\u2029", "\\u2029"}})
    T = ReplaceAll(T, From, To);
  return T;
}

TEST(CodingsJson, LiteralsOfTrickyTexts) {
  for (const std::string& T : test::TrickyTexts()) {
    // Starting both with "x" checks that appending leaves earlier text alone.
    std::string Lit = "x", Want = "x";
    qxAppendJsonString(Lit, T);
    Want += qxDump(ordered_json(qxUtf8(T)));
    ASSERT_EQ(Lit, Want) << T;
    ASSERT_EQ(qxJsonString(T), ScriptLiteralBySteps(T)) << T;
  }
}

TEST(CodingsJson, FindMemberIgnoresAsciiCase) {
  auto J = ordered_json::parse(R"({"Mode":"a","mode":"b","\u00C4":1})");
  ASSERT_NE(qxFindMember(J, "MODE"), nullptr);
  // The first member matching in ASCII case is returned: "Mode" comes before "mode", so "MODE"
  // finds "a".
  EXPECT_EQ(*qxFindMember(J, "MODE"), "a");
  EXPECT_EQ(qxFindMember(J, "\u00E4"), nullptr); // only ASCII letters fold
  EXPECT_EQ(qxFindMember(J, "mod"), nullptr);
  // A non-object gives null for any name.
  EXPECT_EQ(qxFindMember(ordered_json::array({1}), "0"), nullptr);
}

TEST(CodingsJson, ReadText) {
  auto J = ordered_json::parse(
      R"({"w":1920,"f":1.25,"e":1e20,"n":-3,"s":"x y","b":true,"a":[1,"2"],"z":null})");
  // Names fold ASCII case, so "W" finds "w". Numbers read as the JSON library writes them, so 1e20
  // gives "1e+20".
  const std::pair<const char*, const char*> Cases[] = {
      {"W", "1920"}, {"f", "1.25"}, {"e", "1e+20"},      {"n", "-3"},
      {"s", "x y"},  {"b", "true"}, {"a", R"([1,"2"])"},
  };
  for (auto [Name, Text] : Cases)
    EXPECT_EQ(qxReadText(J, Name), Text) << Name;
  // A null value and a missing name both throw out_of_range.
  EXPECT_THROW(qxReadText(J, "z"), std::out_of_range);
  EXPECT_THROW(qxReadText(J, "missing"), std::out_of_range);
}

TEST(CodingsJson, ReadNumbers) {
  auto J = ordered_json::parse(R"({"i":42,"neg":-7,"big":9223372036854775807,"half":2.5,
      "up":3.5,"mhalf":-2.5,"f":1.6,"si":"42","sp":" +12 ","sf":"1.6","t":true,
      "s":"abc","e":"","o":{},"l":[1],"huge":1e30,"u":18446744073709551615,"z":null})");
  // Halves round to even: 2.5 gives 2, 3.5 gives 4, -2.5 gives -2. Other fractions round to
  // nearest, so 1.6 gives 2. Strings are parsed after trimming spaces and a "+", and true gives 1.
  const std::pair<const char*, int64_t> Ints[] = {
      {"i", 42}, {"NEG", -7}, {"big", INT64_MAX}, {"half", 2}, {"up", 4}, {"mhalf", -2},
      {"f", 2},  {"si", 42},  {"sp", 12},         {"sf", 2},   {"t", 1},
  };
  for (auto [Name, V] : Ints)
    EXPECT_EQ(qxReadInt(J, Name), V) << Name;
  // Non-numeric or empty text, objects, arrays and values beyond int64, such as 1e30 or the
  // unsigned 64-bit maximum, throw invalid_argument.
  for (const char* Name : {"s", "e", "o", "l", "huge", "u"})
    EXPECT_THROW(qxReadInt(J, Name), std::invalid_argument) << Name;
  for (const char* Name : {"z", "missing"})
    EXPECT_THROW(qxReadInt(J, Name), std::out_of_range) << Name;

  EXPECT_DOUBLE_EQ(qxReadFloat(J, "half"), 2.5);
  EXPECT_DOUBLE_EQ(qxReadFloat(J, "i"), 42);
  EXPECT_DOUBLE_EQ(qxReadFloat(J, "sf"), 1.6);
  // qxReadFloat splits failures the same way: bad text throws invalid_argument, null throws
  // out_of_range.
  EXPECT_THROW(qxReadFloat(J, "s"), std::invalid_argument);
  EXPECT_THROW(qxReadFloat(J, "z"), std::out_of_range);
}

} // namespace
