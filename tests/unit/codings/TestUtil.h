// Browser behaviour the codings must agree with.
#pragma once

#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::test {

// Gives the value of one ASCII hex digit in either case and -1 for any other character, so callers
// test for a negative result.
inline int HexDigit(char C) {
  if (C >= '0' && C <= '9')
    return C - '0';
  if (C >= 'A' && C <= 'F')
    return C - 'A' + 10;
  if (C >= 'a' && C <= 'f')
    return C - 'a' + 10;
  return -1;
}

// decodeURIComponent: escapes must form whole, valid UTF-8 sequences (else URIError);
// "+" stays "+".
inline std::string DecodeURIComponent(std::string_view S) {
  std::string Out;
  size_t I = 0;
  auto Byte = [&]() -> unsigned {
    if (I + 2 >= S.size())
      throw std::runtime_error("URIError: truncated escape");
    int Hi = HexDigit(S[I + 1]), Lo = HexDigit(S[I + 2]);
    // The '%' test matters for continuation bytes, where the next character may be a literal
    // rather than an escape.
    if (S[I] != '%' || Hi < 0 || Lo < 0)
      throw std::runtime_error("URIError: bad escape");
    I += 3;
    return static_cast<unsigned>(Hi * 16 + Lo);
  };
  while (I < S.size()) {
    if (S[I] != '%') {
      Out += S[I++];
      continue;
    }
    unsigned B = Byte();
    // More is the count of continuation bytes the lead byte announces, for example 0xE4 gives 2.
    // Bare continuation bytes 0x80 to 0xBF, 0xC0, 0xC1 and anything above 0xF4 give -1.
    int More = B < 0x80                 ? 0
               : B >= 0xC2 && B <= 0xDF ? 1
               : B >= 0xE0 && B <= 0xEF ? 2
               : B >= 0xF0 && B <= 0xF4 ? 3
                                        : -1;
    if (More < 0)
      throw std::runtime_error("URIError: bad lead byte");
    // Keeps only the payload bits of the lead byte: 0x3F >> More is 0x1F, 0x0F or 0x07, so 0xE4
    // keeps 4.
    unsigned Cp = More == 0 ? B : B & (0x3F >> More);
    // Bytes go into Out raw as they are read, so a valid sequence comes out as the same UTF-8; a
    // throw discards Out anyway.
    Out += static_cast<char>(B);
    for (int K = 0; K < More; ++K) {
      if (I >= S.size())
        throw std::runtime_error("URIError: truncated sequence");
      unsigned C = Byte();
      if ((C & 0xC0) != 0x80)
        throw std::runtime_error("URIError: bad continuation");
      // Each continuation adds six bits: for %E4%B8%AD, 4 becomes 4<<6|0x38 = 0x138, then
      // 0x138<<6|0x2D = 0x4E2D.
      Cp = Cp << 6 | (C & 0x3F);
      Out += static_cast<char>(C);
    }
    // Min[More] rejects a code point written in more bytes than it needs, and the other two tests
    // reject values above the Unicode range and the surrogate block.
    unsigned Min[] = {0, 0x80, 0x800, 0x10000};
    if (Cp < Min[More] || Cp > 0x10FFFF || (Cp >= 0xD800 && Cp <= 0xDFFF))
      throw std::runtime_error("URIError: invalid code point");
  }
  return Out;
}

// Texts for the block-wise coders: every awkward piece at every offset within a 16-byte block and
// across block ends, then seeded random mixes of them. Plain filler keeps the blocks busy.
inline std::vector<std::string> TrickyTexts() {
  using namespace std::string_literals;
  // clang-format off
  const std::vector<std::string> Pieces = {
      "\""s, "\\"s, "\n"s, "\r\n"s, "\t"s, "\0"s, "\x01"s, "\x1F"s, "\x7F"s, " "s, "+"s, "%"s,
      "[&&&]"s, "[&&&"s, "[[&&&]]"s, "&&&]"s, "</script>"s, "<!--"s, "<"s, "\u4E2D\u6587"s,
      "\U0001F600"s, "\u2028"s, "\u2029"s, "\xE2"s, "\xE2\x80"s, "\xFF"s, "\xC3("s,
      "\xED\xA0\x80"s, "\xF4\x90\x80\x80"s, "\xC0\xAF"s, "{\"m\":1}"s, "a-Z_9.!$'()*@"s,
      ",;/?:=#~`^|"s};
  // clang-format on
  std::vector<std::string> Out;
  // Forty shifts carry each piece across a 16-byte block end. The second copy sits after 37 -
  // Shift % 17 filler bytes (32 for Shift 5), so its offset moves too.
  for (const std::string& P : Pieces)
    for (size_t Shift = 0; Shift < 40; ++Shift)
      Out.push_back(std::string(Shift, 'x') + P + std::string(37 - Shift % 17, 'y') + P);
  // The fixed seed gives the same mixes on every run, so a failing text can be reproduced.
  std::mt19937 Rng(20261213);
  for (int N = 0; N < 400; ++N) {
    std::string T;
    // Each mix has 0 to 23 pieces, each followed by 0 to 18 copies of one lowercase letter; a
    // first draw of 0 gives the empty text.
    for (unsigned K = Rng() % 24; K > 0; --K) {
      T += Pieces[Rng() % Pieces.size()];
      T.append(Rng() % 19, static_cast<char>('a' + Rng() % 26));
    }
    Out.push_back(T);
  }
  return Out;
}

} // namespace tarvo::test
