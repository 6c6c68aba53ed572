/*
 * Tests the property bag kept as JSON text in a form's Hint. Writing a name removes it and appends
 * it at the end. Reads give values as text. A hint that is not a readable object counts as empty
 * and is overwritten by the next write. A model that parses the text on every call is the
 * reference the codings must match, both in batch writes and in a seeded random run of reads,
 * writes and outside replacements. Cookie-header parsing into a "_cookies" member and
 * MergeJsonText are checked here too.
 */
#include "TextCodings.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <random>
#include <vector>

using namespace tarvo;
using nlohmann::ordered_json;

namespace {

class CodingsBag : public ::testing::Test {
protected:
  // A form with a null owner; the tests use only its Hint, which starts empty in each test.
  TForm Form{nullptr};
};

TEST_F(CodingsBag, SetPropOnEmptyHintHoldsOneMember) {
  qxSetProp(&Form, "a", "1");
  EXPECT_EQ(Form.Hint, R"({"a":"1"})");
  EXPECT_EQ(qxGetProp(&Form, "a"), "1");
  EXPECT_EQ(qxGetProp(&Form, "A"), ""); // names are case-sensitive
  EXPECT_EQ(qxGetProp(&Form, "b"), "");
}

TEST_F(CodingsBag, SetPropMovesMemberToEnd) {
  Form.Hint = R"({"a":"1","b":2,"c":{"d":3}})";
  qxSetProp(&Form, "a", "x");
  // Rewriting "a" moves it behind "b" and "c", so members end up in the order of their last write,
  // while the nested "c" keeps its text.
  EXPECT_EQ(Form.Hint, R"({"b":2,"c":{"d":3},"a":"x"})");
  qxSetProp(&Form, "b", "y");
  EXPECT_EQ(Form.Hint, R"({"c":{"d":3},"a":"x","b":"y"})");
}

TEST_F(CodingsBag, MalformedHintReadsEmptyAndIsReplaced) {
  // Each of these fails as an object in its own way: empty, not JSON, wrong shape, unclosed, a
  // bare string, a stray trailing brace. Reads give "", and a write replaces the whole hint with a
  // one-member object.
  for (std::string Hint :
       {"", "plain text", "{broken}", "[1,2]}", R"({"a":1)", R"("}")", R"({"a":1}})"}) {
    Form.Hint = Hint;
    EXPECT_EQ(qxGetProp(&Form, "a"), "") << Hint;
    qxSetProp(&Form, "k", "v");
    EXPECT_EQ(Form.Hint, R"({"k":"v"})") << Hint;
  }
}

TEST_F(CodingsBag, GetPropGivesValuesAsText) {
  // The spaces around the object are accepted. Numbers read as they are written, an object reads
  // as compact JSON, and null reads as "", the same as a missing name.
  Form.Hint = R"( {"s":"t","n":1920,"f":1.25,"b":false,"o":{"x":[1]},"z":null} )";
  const std::pair<const char*, const char*> Cases[] = {
      {"s", "t"}, {"n", "1920"}, {"f", "1.25"}, {"b", "false"}, {"o", R"({"x":[1]})"}, {"z", ""}};
  for (auto [Name, Text] : Cases)
    EXPECT_EQ(qxGetProp(&Form, Name), Text) << Name;
}

TEST_F(CodingsBag, TextRoundTripsExactly) {
  const std::string Value = "\u4E2D\u6587 \"q\" \\ </script> \n\t\U0001F600";
  qxSetProp(&Form, "\u540D", Value);
  EXPECT_NE(Form.Hint.find("\u4E2D\u6587"), std::string::npos); // written unescaped
  EXPECT_EQ(Form.Hint.find('\n'), std::string::npos);           // compact
  EXPECT_EQ(qxGetProp(&Form, "\u540D"), Value);
  // Invalid UTF-8 is kept as Latin-1, never lost or thrown on.
  qxSetProp(&Form, "bin", "a\xFF");
  EXPECT_EQ(qxGetProp(&Form, "bin"), "a\u00FF");
  // A hint set from outside with an invalid byte still reads, the byte becoming its Latin-1
  // character.
  Form.Hint = "{\"raw\":\"\xE4\"}";
  EXPECT_EQ(qxGetProp(&Form, "raw"), "\u00E4");
}

// The bag rules without any shortcut: parse the text every time.
ordered_json ModelBag(const std::string& Hint) {
  // A text without "}" cannot hold an object, so the model answers empty without parsing.
  if (Hint.find('}') == std::string::npos)
    return ordered_json::object();
  // qxUtf8 first, so invalid bytes are parsed as Latin-1 characters. With exceptions turned off, a
  // failed parse yields a non-object, which maps to an empty bag.
  auto J = ordered_json::parse(qxUtf8(Hint), nullptr, false);
  return J.is_object() ? J : ordered_json::object();
}
std::string ModelSet(const std::string& Hint, const std::string& Name, const std::string& Value) {
  ordered_json Bag = ModelBag(Hint);
  // With ordered_json, assigning alone would leave an existing member in place; erasing first
  // moves it to the end.
  Bag.erase(qxUtf8(Name));
  Bag[qxUtf8(Name)] = qxUtf8(Value);
  return qxDump(Bag);
}
std::string ModelGet(const std::string& Hint, const std::string& Name) {
  ordered_json Bag = ModelBag(Hint);
  auto It = Bag.find(Name);
  // A missing name gives "", otherwise the value rendered by qxJsonToText, so null also gives ""
  // as the tests expect.
  return It == Bag.end() ? "" : qxJsonToText(*It);
}

const std::string AwkwardHints[] = {
    "",
    "{}",
    "plain",
    R"({"a":1,"b":[1,{"c":2}],"a":3})", // a repeated name: first place, last value
    R"( {"b":"x"} )",
    "[1]}",
    R"({"big":1e999,"n":-0.0,"f":0.1,"u":18446744073709551615,"h":1e400})",
    "{\"bin\":\"\xFF\xC3(\",\"\xE4\":1}",
    R"({"s":"\u4e2d\ud83d\ude00\"\\"})",
};

TEST_F(CodingsBag, SetPropsEqualsOneSetAtATime) {
  const std::vector<std::pair<std::string, std::string>> Props = {
      {"os", "1"}, {"a", "x"}, {"big", "2"}, {"a", "y"}, {"\xE4", "\xFF"}, {"", ""}};
  for (const std::string& Hint : AwkwardHints) {
    TForm One{nullptr};
    One.Hint = Hint;
    for (const auto& [Name, Value] : Props)
      qxSetProp(&One, Name, Value);
    Form.Hint = Hint;
    qxSetProps(&Form, Props);
    // Batch and single writes must give the same text, and both must equal the model chained write
    // by write.
    EXPECT_EQ(Form.Hint, One.Hint) << Hint;
    std::string Model = Hint;
    for (const auto& [Name, Value] : Props)
      Model = ModelSet(Model, Name, Value);
    EXPECT_EQ(Form.Hint, Model) << Hint;
  }
  Form.Hint = R"({"k":1})";
  // An empty batch leaves the hint exactly as it was.
  qxSetProps(&Form, {});
  EXPECT_EQ(Form.Hint, R"({"k":1})");
}

// Reads and writes of two forms' bags in a seeded random order, with the bags also replaced
// behind the codings' back, give what parsing the text every time gives.
TEST(CodingsPropertyBag, ReadsAndWritesFollowTheText) {
  // Two forms are mixed, so each result must depend only on that form's own text.
  TForm Forms[2] = {TForm{nullptr}, TForm{nullptr}};
  const std::string Names[] = {"a", "b", "big", "h", "s", "\xE4", "u"};
  std::mt19937 Rng(7);
  for (int Step = 0; Step < 3000; ++Step) {
    TForm& F = Forms[Rng() % 2];
    const std::string& Name = Names[Rng() % std::size(Names)];
    // Case 0 replaces the hint directly and case 1 writes through qxSetProp; cases 2 and 3 both
    // read, so about half the steps are reads.
    switch (Rng() % 4) {
    case 0:
      F.Hint = AwkwardHints[Rng() % std::size(AwkwardHints)];
      break;
    case 1: {
      // The expected text is worked out from the hint as it stood before the write.
      const std::string Want = ModelSet(F.Hint, Name, std::to_string(Step));
      qxSetProp(&F, Name, std::to_string(Step));
      ASSERT_EQ(F.Hint, Want) << Step;
      break;
    }
    default:
      ASSERT_EQ(qxGetProp(&F, Name), ModelGet(F.Hint, Name)) << Step << " " << F.Hint;
      // The loose reading rule must give the same object as the model for whatever hint the form
      // holds.
      ASSERT_EQ(ReadPropertyBag(F.Hint), ModelBag(F.Hint)) << Step;
    }
  }
}

TEST(CodingsPropertyBag, TheTwoReadingRules) {
  struct TCase {
    std::string Hint;
    // Loose accepts surrounding whitespace; Braced needs "{" first and "}" last. Both count an
    // empty object as not read.
    bool Loose, Braced; // read as a non-empty object by each rule
  } Cases[] = {
      {R"({"a":1})", true, true},
      {R"( {"a":1})", true, false}, // braced rule: must start with
                                    // "{"
      {"{\"a\":1}\n", true, false}, // ... and end with "}"
      {"{}", false, false},
      {"{oops}", false, false},
      {"[{\"a\":1}]", false, false},
  };
  for (const auto& C : Cases) {
    EXPECT_EQ(!ReadPropertyBag(C.Hint).empty(), C.Loose) << C.Hint;
    EXPECT_EQ(!ReadBracedPropertyBag(C.Hint).empty(), C.Braced) << C.Hint;
    // Both rules give an object on any input, empty when they do not read it, never another JSON
    // type.
    EXPECT_TRUE(ReadPropertyBag(C.Hint).is_object());
    EXPECT_TRUE(ReadBracedPropertyBag(C.Hint).is_object());
  }
}

// --- Cookies ----------------------------------------------------------------------------------

std::string CookiesText(const std::string& Hint) {
  // Takes the text after the "_cookies" key up to the hint's last character. This assumes _cookies
  // is the final member, so {"_cookies":{"x":"1"}} gives {"x":"1"}.
  const std::string Key = R"("_cookies":)";
  size_t P = Hint.find(Key);
  return P == std::string::npos ? "<none>"
                                : Hint.substr(P + Key.size(), Hint.size() - 1 - P - Key.size());
}

TEST_F(CodingsBag, ParseCookies) {
  // The expected texts show members written as found, so a repeated name appears twice in the
  // hint.
  const std::pair<std::string, std::string> Cases[] = {
      {"x=1; y=2", R"({"x":"1","y":"2"})"},
      {"", "{}"},
      {"x=1;", R"({"x":"1"})"},
      {" x = 1 ; y= 2", R"({"x":" 1 ","y":" 2"})"}, // names trimmed, values not
      {"v=a=b; w=c=d", R"({"v":"a=b","w":"c=d"})"},
      {"x=1; x=2", R"({"x":"1","x":"2"})"},       // a repeated name is kept twice
      {"a; b=1; c=2", R"({"a; b":"1","c":"2"})"}, // a name runs across ";" to the next "="
      {"a;b=1", R"({"a;b":""})"},                 // no ";" after the value: it stays behind
      {"novalue", "{}"},
      {";;", R"({"":"","":""})"},
      {"k=\u4E2D\"\\", R"({"k":"中\"\\"})"},
  };
  for (const auto& [Header, Json] : Cases) {
    Form.Hint.clear();
    ParseCookies(&Form, Header);
    EXPECT_EQ(CookiesText(Form.Hint), Json) << Header;
  }
}

TEST_F(CodingsBag, RepeatedCookieReadsAsItsTextDoes) {
  Form.Hint = R"({"a":"1"})";
  ParseCookies(&Form, "x=1; y=2; x=3");
  EXPECT_EQ(Form.Hint, R"({"a":"1","_cookies":{"x":"1","y":"2","x":"3"}})");
  // Reading goes through the parser, where the repeated "x" keeps its first position but its last
  // value.
  EXPECT_EQ(qxGetProp(&Form, "_cookies"), R"({"x":"3","y":"2"})");
  qxSetProp(&Form, "b", "2");
  // Any later write rewrites the whole bag in parsed form, so the duplicate "x" disappears from
  // the text.
  EXPECT_EQ(Form.Hint, R"({"a":"1","_cookies":{"x":"3","y":"2"},"b":"2"})");
}

TEST_F(CodingsBag, ParseCookiesReplacesOnlyTheCookies) {
  Form.Hint = R"({"a":"1","_cookies":{"old":"x"},"z":[2]})";
  ParseCookies(&Form, "n=v");
  // The cookies are replaced in place, between "a" and "z", and the other members keep their text.
  EXPECT_EQ(Form.Hint, R"({"a":"1","_cookies":{"n":"v"},"z":[2]})");
  // A bag that does not start with "{" is not read by this rule.
  Form.Hint = R"( {"a":"1"})";
  ParseCookies(&Form, "n=v");
  // The bag is not read under this rule, so "a" is lost and the hint holds only the cookies.
  EXPECT_EQ(Form.Hint, R"({"_cookies":{"n":"v"}})");
}

// --- Merging JSON texts -------------------------------------------------------------------------

TEST(CodingsMergeJson, Table) {
  struct TCase {
    std::string A, B, Out;
  } Cases[] = {
      {R"({"a":1})", R"({"b":2})", R"({"a":1,"b":2})"},
      {"{}", R"({"b":2})", R"({"b":2})"},
      {R"({"a":1})", "{}", R"({"a":1})"},
      {R"({"a":1})", "", R"({"a":1})"},
      {"", "{}", ""},
      {"{}", "{}", "{}"},
      {" \n{\"a\":1} \r\n", "\t{\"b\":2}  ", R"({"a":1,"b":2})"},
      {R"({"":1})", R"({"b":2})", R"({"b":2})"},                          // six characters: absent
      {"\u4E2D\u4E2D\u4E2D\u4E2D\u4E2D\u4E2D", "{\"b\":2}", "{\"b\":2}"}, // six, in UTF-16
      {"\U0001F600\U0001F600\U0001F600", "{\"b\":2}", "{\"b\":2}"},       // six units too
      {"{\"\u4E2D\":\"\u00E4\"}", "{\"b\":\"\u6587\"}", "{\"\u4E2D\":\"\u00E4\",\"b\":\"\u6587\"}"},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(MergeJsonText(C.A, C.B), C.Out) << C.A << " + " << C.B;
  // Merging two bags gives one object with both members in order.
  auto J = ordered_json::parse(MergeJsonText(R"({"x":1,"y":[2]})", R"({"w":"3"})"));
  // Parsed and dumped again so the check covers member order rather than spacing.
  EXPECT_EQ(qxDump(J), R"({"x":1,"y":[2],"w":"3"})");
}

} // namespace
