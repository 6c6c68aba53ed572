#include "TextCodings.h"

#include "ReplyCoding.h"
#include "TextCodingsDetail.h"

#include <nlohmann/json.hpp>
#include <utf8.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <iterator>
#include <stdexcept>
#include <sys/stat.h>

namespace tarvo {

using codings::AsValidUtf8;
using codings::Trim;
using nlohmann::ordered_json;

namespace {

using reply::LowerHex;
using reply::UpperHex;


// The escape of each byte that a JSON string literal must escape: the two-character forms JSON
// writers use, "\\u00xx" for the other controls.
constexpr reply::TCodeTable JsonEscapes = [] {
  reply::TCodeTable T;
  for (unsigned C = 0; C < 0x20; ++C) {
    const char Esc[] = {'\\', 'u', '0', '0', LowerHex[C >> 4], LowerHex[C & 15]};
    T.Set(C, std::string_view(Esc, 6));
  }
  constexpr std::string_view From = "\"\\\b\f\n\r\t", To = "\"\\bfnrt";
  for (size_t I = 0; I < From.size(); ++I) {
    const char Esc[] = {'\\', To[I]};
    T.Set(static_cast<unsigned char>(From[I]), std::string_view(Esc, 2));
  }
  return T;
}();

// The UTF-8 of the Latin-1 character B (B >= 0x80: ASCII is always valid).
void AppendLatin1(std::string& Out, unsigned char B) {
  Out += static_cast<char>(0xC0 | (B >> 6));
  Out += static_cast<char>(0x80 | (B & 0x3F));
}

// The start of the first byte sequence that is not well-formed UTF-8 (as utf8::find_invalid
// finds it, which is an order of magnitude slower: every reply body passes through here).
const char* FindInvalidUtf8(const char* P, const char* End) {
  while (P < End) {
    uint64_t Word;
    if (End - P >= 8 && (std::memcpy(&Word, P, 8), !(Word & 0x8080808080808080u))) {
      P += 8;
      continue;
    }
    if (static_cast<unsigned char>(*P) < 0x80) {
      ++P;
      continue;
    }
    const size_t Len = scan::SequenceLength(P, End);
    if (!Len)
      return P;
    P += Len;
  }
  return End;
}

} // namespace

std::string_view codings::AsValidUtf8(std::string_view S, std::string& Buf) {
  const char *P = S.data(), *End = P + S.size();
  const char* Bad = FindInvalidUtf8(P, End);
  if (Bad == End)
    return S;
  Buf.clear();
  Buf.reserve(S.size() + 16);
  for (;;) {
    Buf.append(P, Bad);
    if (Bad == End)
      break;
    AppendLatin1(Buf, static_cast<unsigned char>(*Bad));
    P = Bad + 1;
    Bad = FindInvalidUtf8(P, End);
  }
  return Buf;
}

namespace {


// Writes UTF-16 units as UTF-8, joining surrogate pairs; a lone surrogate gives U+FFFD.
class TUtf16Writer {
public:
  explicit TUtf16Writer(std::string& Out) : FOut(Out) {}
  ~TUtf16Writer() { Flush(); }

  void Put(char32_t U) {
    if (U >= 0xD800 && U <= 0xDBFF) {
      Flush();
      FHigh = U;
    } else if (U >= 0xDC00 && U <= 0xDFFF) {
      Code(FHigh ? 0x10000 + ((FHigh - 0xD800) << 10) + (U - 0xDC00) : 0xFFFD);
      FHigh = 0;
    } else {
      Flush();
      Code(U);
    }
  }

  // A high surrogate still waiting for its partner becomes U+FFFD.
  void Flush() {
    if (FHigh)
      Code(0xFFFD);
    FHigh = 0;
  }

private:
  void Code(char32_t C) {
    if (C < 0x80)
      FOut += static_cast<char>(C);
    else
      utf8::unchecked::append(C, std::back_inserter(FOut));
  }

  std::string& FOut;
  char32_t FHigh = 0;
};

unsigned UnitAt(std::string_view S, size_t I) {
  return static_cast<unsigned char>(S[I]);
}
unsigned UnitAt(std::u16string_view S, size_t I) {
  return S[I];
}

// Up to two units from I read as hex (one when only one remains); -1 when none remain or
// one is not a hex digit.
template <class TView> int HexPair(TView S, size_t I) {
  if (I >= S.size())
    return -1;
  int V = 0;
  for (size_t E = std::min(I + 2, S.size()); I < E; ++I) {
    int D = qxHexValue(UnitAt(S, I));
    if (D < 0)
      return -1;
    V = V * 16 + D;
  }
  return V;
}

// Works on UTF-16 units because escapes consume a fixed number of them.
template <class TView> void JSUnescapeUnits(TView S, std::string& Out) {
  TUtf16Writer W(Out);
  for (size_t I = 0, N = S.size(); I < N;) {
    unsigned C = UnitAt(S, I);
    if (C != '%') {
      W.Put(C);
      ++I;
    } else if (I + 1 == N) {
      break;
    } else if (UnitAt(S, I + 1) == 'u') {
      int Hi = HexPair(S, I + 2), Lo = HexPair(S, I + 4);
      if (Hi >= 0 && Lo >= 0)
        W.Put(static_cast<char32_t>(Hi * 256 + Lo));
      I = std::min(I + 6, N);
    } else {
      int V = HexPair(S, I + 1);
      if (V >= 0)
        W.Put(static_cast<char32_t>(V));
      I = std::min(I + 3, N);
    }
  }
}

const ordered_json& Require(const ordered_json& Obj, std::string_view Name) {
  const ordered_json* V = qxFindMember(Obj, Name);
  if (!V || V->is_null())
    throw std::out_of_range("missing member \"" + std::string(Name) + "\"");
  return *V;
}

[[noreturn]] void NotNumeric(std::string_view Name) {
  throw std::invalid_argument("member \"" + std::string(Name) + "\" is not a number");
}

// Decimal text with optional blanks around it and an optional "+" sign.
template <class T> bool ParseNumber(std::string_view S, T& Value) {
  S = Trim(S);
  if (S.size() > 1 && S.front() == '+' && S[1] != '-')
    S.remove_prefix(1);
  auto [End, Ec] = std::from_chars(S.data(), S.data() + S.size(), Value);
  return Ec == std::errc() && End == S.data() + S.size() && !S.empty();
}

int64_t RoundToInt64(double D, std::string_view Name) {
  D = std::nearbyint(D);
  if (!(D >= -9223372036854775808.0 && D < 9223372036854775808.0))
    NotNumeric(Name);
  return static_cast<int64_t>(D);
}

} // namespace

// --- Unicode ------------------------------------------------------------------------------

std::string qxUtf8(std::string_view S) {
  std::string Buf;
  std::string_view V = AsValidUtf8(S, Buf);
  if (V.data() == S.data())
    return std::string(S);
  return Buf;
}

std::u16string qxUtf8ToUtf16(std::string_view S) {
  std::string Buf;
  std::string_view V = AsValidUtf8(S, Buf);
  std::u16string Out;
  Out.reserve(V.size());
  utf8::unchecked::utf8to16(V.begin(), V.end(), std::back_inserter(Out));
  return Out;
}

std::string qxUtf16BytesToUtf8(std::string_view ABytes, bool ABigEndian) {
  std::string Out;
  Out.reserve(ABytes.size());
  TUtf16Writer W(Out);
  size_t I = 0;
  for (; I + 1 < ABytes.size(); I += 2) {
    auto Hi = static_cast<unsigned char>(ABytes[ABigEndian ? I : I + 1]);
    auto Lo = static_cast<unsigned char>(ABytes[ABigEndian ? I + 1 : I]);
    W.Put(static_cast<char32_t>(Hi << 8 | Lo));
  }
  if (I < ABytes.size())
    W.Put(0xFFFD);
  W.Flush();
  return Out;
}

// --- Request paths ------------------------------------------------------------------------

std::string JSUnescape(std::string_view S) {
  std::string Buf;
  std::string_view V = AsValidUtf8(S, Buf);
  if (V.find('%') == std::string_view::npos)
    return std::string(V);
  std::string Out;
  Out.reserve(V.size());
  bool Ascii = std::all_of(V.begin(), V.end(), [](char C) { return !(C & 0x80); });
  if (Ascii)
    JSUnescapeUnits(V, Out);
  else
    JSUnescapeUnits(std::u16string_view(qxUtf8ToUtf16(V)), Out);
  return Out;
}



// --- Dates, input, colours ----------------------------------------------------------------



std::string ColorToHtml(TColor AColor) {
  auto C = static_cast<uint32_t>(ColorToRGB(AColor));
  std::string Out = "#";
  for (int Shift : {0, 8, 16}) { // red, green, blue: the colour is stored as 0x00BBGGRR
    Out += UpperHex[(C >> (Shift + 4)) & 15];
    Out += UpperHex[(C >> Shift) & 15];
  }
  return Out;
}

// --- JSON helpers ---------------------------------------------------------------------------

std::string qxDump(const ordered_json& J) {
  return J.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

std::string qxDumpIndented(const ordered_json& J) {
  return J.dump(2, ' ', false, ordered_json::error_handler_t::replace);
}

void qxAppendJsonString(std::string& Out, std::string_view S, bool AForScript) {
  const char* const End = S.data() + S.size();
  const char* Done = S.data(); // written up to here
  const char* Next = Done;     // looked at up to here
  Out += '"';
  // Renderers call this for every string they write: the bytes that need a look are taken from
  // one mask per block of 16, not searched for again after each.
  for (const char* Block = S.data(); Block < End; Block += 16) {
    for (uint32_t M = scan::JsonSpecialBlock(Block, End, AForScript); M; M &= M - 1) {
      const char* const P = Block + std::countr_zero(M);
      if (P < Next)
        continue; // inside an escape or a UTF-8 sequence already taken
      const auto C = static_cast<unsigned char>(*P);
      const std::string_view Rest(P, static_cast<size_t>(End - P));
      std::string_view Esc(JsonEscapes.Bytes[C].data(), JsonEscapes.Len[C]);
      size_t Len = 1;
      char Latin1[2];
      if (!Esc.empty()) {
        // a control, '"' or '\\'
      } else if (C >= 0x80) {
        Len = scan::SequenceLength(P, End);
        if (!Len) { // not UTF-8: the Latin-1 character of that code
          Latin1[0] = static_cast<char>(0xC0 | (C >> 6));
          Latin1[1] = static_cast<char>(0x80 | (C & 0x3F));
          Esc = std::string_view(Latin1, 2);
          Len = 1;
        } else if (AForScript && (Rest.starts_with("\u2028") || Rest.starts_with("\u2029"))) {
          Esc = Rest[2] == '\xA8' ? "\\u2028" : "\\u2029"; // line ends in JS
        } else {
          Next = P + Len;
          continue;
        }
      } else if (Rest.starts_with("</")) { // would end the script element
        Esc = "<\\/";
        Len = 2;
      } else if (Rest.starts_with("<!--")) { // would keep a later "</script>" from ending it
        Esc = "\\u003C";
      } else {
        continue;
      }
      Out.append(Done, static_cast<size_t>(P - Done)).append(Esc);
      Done = Next = P + Len;
    }
  }
  Out.append(Done, static_cast<size_t>(End - Done)).append(1, '"');
}


std::string qxJsonString(std::string_view S) {
  std::string Out;
  qxAppendJsonString(Out, S, true);
  return Out;
}

const ordered_json* qxFindMember(const ordered_json& Obj, std::string_view Name) {
  if (!Obj.is_object())
    return nullptr;
  for (auto It = Obj.begin(); It != Obj.end(); ++It)
    if (SameText(It.key(), Name))
      return &*It;
  return nullptr;
}

std::string qxJsonToText(const ordered_json& V) {
  if (V.is_string())
    return V.get_ref<const std::string&>();
  if (V.is_number_integer()) // the parser keeps non-negative integers unsigned
    return V.is_number_unsigned() ? std::to_string(V.get<uint64_t>())
                                  : std::to_string(V.get<int64_t>());
  if (V.is_number_float()) {
    char Text[32];
    auto [End, Ec] = std::to_chars(Text, Text + sizeof Text, V.get<double>());
    return std::string(Text, End);
  }
  if (V.is_boolean())
    return V.get<bool>() ? "true" : "false";
  return V.is_null() || V.is_discarded() ? std::string() : qxDump(V);
}

std::string qxReadText(const ordered_json& Obj, std::string_view Name) {
  return qxJsonToText(Require(Obj, Name));
}

int64_t qxReadInt(const ordered_json& Obj, std::string_view Name) {
  const ordered_json& V = Require(Obj, Name);
  int64_t I;
  double D;
  if (V.is_number_unsigned() && V.get<uint64_t>() <= static_cast<uint64_t>(INT64_MAX))
    return static_cast<int64_t>(V.get<uint64_t>());
  if (V.is_number_integer() && !V.is_number_unsigned())
    return V.get<int64_t>();
  if (V.is_number_float())
    return RoundToInt64(V.get<double>(), Name);
  if (V.is_boolean())
    return V.get<bool>() ? 1 : 0;
  if (V.is_string() && ParseNumber(V.get_ref<const std::string&>(), I))
    return I;
  if (V.is_string() && ParseNumber(V.get_ref<const std::string&>(), D))
    return RoundToInt64(D, Name);
  NotNumeric(Name);
}

double qxReadFloat(const ordered_json& Obj, std::string_view Name) {
  const ordered_json& V = Require(Obj, Name);
  double D;
  if (V.is_number())
    return V.get<double>();
  if (V.is_boolean())
    return V.get<bool>() ? 1 : 0;
  if (V.is_string() && ParseNumber(V.get_ref<const std::string&>(), D) && std::isfinite(D))
    return D;
  NotNumeric(Name);
}

} // namespace tarvo
