/*
 * Converts text between host and page in several ways: request-path unescaping, JS-style escaping,
 * URL form encoding and decoding, and reply-body encoding through reply::TWriter. Every routine
 * that takes arbitrary bytes first runs them through AsValidUtf8. Hex digits come from the shared
 * upper-case table UpperHex.
 */
#include "HostCodings.h"

#include "ReplyCoding.h"
#include "TextCodingsDetail.h"

#include <utf8.h>

#include <algorithm>
#include <array>
#include <stdexcept>

namespace tarvo {

using codings::AsValidUtf8;

namespace {

using reply::UpperHex;

void AppendPercent(std::string& Out, unsigned char B) {
  Out += '%';
  Out += UpperHex[B >> 4];
  Out += UpperHex[B & 15];
}

bool IsAsciiAlnum(unsigned C) {
  return (C >= '0' && C <= '9') || (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z');
}

// T[C + 32] marks each lower-case letter with its upper-case one, e.g. 'A' (65) and 'a' (97).
// Space is left out so that UrlEncode reaches its '+' branch.
constexpr std::array<bool, 256> UrlSafe = [] {
  std::array<bool, 256> T{};
  for (int C = '0'; C <= '9'; ++C)
    T[C] = true;
  for (int C = 'A'; C <= 'Z'; ++C)
    T[C] = T[C + 32] = true;
  for (unsigned char C : std::string_view("!$'()*-._@"))
    T[C] = true;
  return T;
}();

// AsValidUtf8 returns a view of S itself when no repair is needed; only otherwise is the repaired
// copy in Buf moved in.
void MakeValidUtf8(std::string& S) {
  std::string Buf;
  if (AsValidUtf8(S, Buf).data() != S.data())
    S = std::move(Buf);
}

} // namespace

// The three replacements cannot create or overlap each other's matches, so one pass equals
// three passes in turn.
std::string DecodeBraces(std::string_view S) {
  std::string Out;
  Out.reserve(S.size());
  for (size_t I = 0; I < S.size(); ++I) {
    if (S[I] == '%' && I + 2 < S.size()) {
      std::string_view Code = S.substr(I + 1, 2);
      // Only these three upper-case codes match. "%7b" or any other escape falls through, and its
      // '%' and both digits are copied byte by byte.
      char R = Code == "7B" ? '{' : Code == "7D" ? '}' : Code == "22" ? '"' : '\0';
      if (R) {
        Out += R;
        I += 2;
        continue;
      }
    }
    Out += S[I];
  }
  return Out;
}

std::string EscapeJS(std::string_view S) {
  std::string Buf;
  std::string_view V = AsValidUtf8(S, Buf);
  std::string Out;
  Out.reserve(V.size() * 3);
  auto AppendUnit = [&Out](char32_t U) {
    Out += "%u";
    for (int Shift = 12; Shift >= 0; Shift -= 4)
      Out += UpperHex[(U >> Shift) & 15];
  };
  for (auto It = V.begin(); It != V.end();) {
    char32_t C = utf8::unchecked::next(It);
    if (C < 0x80 && IsAsciiAlnum(C)) {
      Out += static_cast<char>(C);
    } else if (C <= 0xFF) {
      AppendPercent(Out, static_cast<unsigned char>(C));
    } else if (C <= 0xFFFF) {
      AppendUnit(C);
    } else {
      // U+1F600: 0xF600 >> 10 = 0x3D and 0xF600 & 0x3FF = 0x200, giving "%uD83D%uDE00".
      AppendUnit(0xD800 + ((C - 0x10000) >> 10));
      AppendUnit(0xDC00 + ((C - 0x10000) & 0x3FF));
    }
  }
  return Out;
}

// --- Reply bodies -------------------------------------------------------------------------

std::string UrlEncode(std::string_view S) {
  std::string Buf;
  std::string_view V = AsValidUtf8(S, Buf);
  std::string Out;
  Out.reserve(V.size() + V.size() / 2);
  size_t Done = 0; // V before Done is written
  for (size_t I = 0; I < V.size(); ++I) {
    auto C = static_cast<unsigned char>(V[I]);
    if (UrlSafe[C])
      continue;
    Out.append(V, Done, I - Done);
    Done = I + 1;
    if (C == ' ')
      Out += '+';
    else
      AppendPercent(Out, C);
  }
  Out.append(V.substr(Done));
  return Out;
}

std::string UrlDecode(std::string_view S) {
  std::string Buf;
  std::string_view V = AsValidUtf8(S, Buf);
  std::string Out;
  Out.reserve(V.size());
  for (size_t I = 0; I < V.size(); ++I) {
    char C = V[I];
    if (C == '+') {
      Out += ' ';
    } else if (C != '%') {
      Out += C;
    } else if (I + 1 < V.size() && V[I + 1] == '%') {
      Out += '%';
      ++I;
    } else {
      // A missing digit at the end counts as -1, so "%4" at the end throws.
      int Hi = I + 1 < V.size() ? qxHexValue(static_cast<unsigned char>(V[I + 1])) : -1;
      int Lo = I + 2 < V.size() ? qxHexValue(static_cast<unsigned char>(V[I + 2])) : -1;
      if (Hi < 0 || Lo < 0)
        throw std::invalid_argument("UrlDecode: malformed escape at offset " + std::to_string(I));
      Out += static_cast<char>(Hi * 16 + Lo);
      I += 2;
    }
  }
  // Decoded bytes such as "%FF" may not be valid UTF-8, so they get the same repair as the input.
  MakeValidUtf8(Out);
  return Out;
}

// Equal to: "+" -> "[&&&]", UrlEncode, "+" -> " ", "%5B%26%26%26%5D" -> "+". A marker match in
// the encoded text always covers exactly one "[&&&]" of the input, so one pass does it all.
std::string EncodeReply(std::string_view S) {
  std::string Out;
  reply::TWriter W(Out, S.size() + S.size() / 2);
  W.Put(S, reply::PercentCodes);
  W.Finish();
  return Out;
}

std::string DecodeReply(std::string_view S) {
  return UrlDecode(S);
}

void qxAppendEncodedJsonString(std::string& Out, std::string_view S) {
  // The extra 6 bytes hold the two "%22" quote codes.
  reply::TWriter W(Out, S.size() + S.size() / 2 + 6);
  W.Raw("%22");
  W.Put(S, reply::JsonPercentCodes);
  W.Raw("%22");
  W.Finish();
}

// --- Dates, input -------------------------------------------------------------------------

TShiftState OsShift(int AKind) {
  constexpr TShiftState ByKind[] = {ssShift, ssAlt, ssCtrl, ssLeft, ssRight};
  // Kinds outside 1 to 4 (0, 5, negative) fall to index 0, ssShift. Kind 1 gives ssAlt and kind 4
  // gives ssRight.
  return ByKind[AKind >= 1 && AKind <= 4 ? AKind : 0];
}

} // namespace tarvo
