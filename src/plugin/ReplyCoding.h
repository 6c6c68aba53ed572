// The percent coding of reply bodies (EncodeReply), table-driven and a block of 16 bytes at a
// time: a new session's page, some 50 KB once coded, is the largest text the server writes, and
// coding it a byte at a time cost as much as generating it. Internal to TextCodings.cpp.
#pragma once

#include "TextScan.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace tarvo::reply {

constexpr char UpperHex[] = "0123456789ABCDEF";
constexpr char LowerHex[] = "0123456789abcdef";

// Bytes a body carries as they are: letters, digits and " !$'()*+-._@".
constexpr std::array<bool, 256> Plain = [] {
  std::array<bool, 256> T{};
  for (unsigned C = 0; C < 256; ++C)
    T[C] = (C >= '0' && C <= '9') || (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') ||
           std::string_view(" !$'()*+-._@").find(static_cast<char>(C)) != std::string_view::npos;
  return T;
}();

// Per byte its code, at most 8 bytes, stored 8 bytes wide.
struct TCodeTable {
  std::array<std::array<char, 8>, 256> Bytes{};
  std::array<uint8_t, 256> Len{};

  constexpr void Set(unsigned C, std::string_view Code) {
    for (size_t I = 0; I < Code.size(); ++I)
      Bytes[C][I] = Code[I];
    Len[C] = static_cast<uint8_t>(Code.size());
  }
};

// EncodeReply's code of each byte: itself or "%XX".
constexpr TCodeTable PercentCodes = [] {
  TCodeTable T;
  for (unsigned C = 0; C < 256; ++C) {
    const char Code[] = {'%', UpperHex[C >> 4], UpperHex[C & 15]};
    const char Self[] = {static_cast<char>(C)};
    T.Set(C, Plain[C] ? std::string_view(Self, 1) : std::string_view(Code, 3));
  }
  return T;
}();

// The code of a byte inside a JSON string literal: its escape as qxAppendJsonString writes it
// (not for a script), percent-coded.
constexpr TCodeTable JsonPercentCodes = [] {
  TCodeTable T = PercentCodes;
  for (unsigned C = 0; C < 0x20; ++C) {
    const char Esc[] = {'%', '5', 'C', 'u', '0', '0', LowerHex[C >> 4], LowerHex[C & 15]};
    T.Set(C, std::string_view(Esc, 8));
  }
  constexpr std::string_view From = "\"\\\b\f\n\r\t", To = "\"\\bfnrt";
  for (size_t I = 0; I < From.size(); ++I) {
    // "%5C" for the backslash, then the code of the escape's letter or quote.
    const auto E = static_cast<unsigned char>(To[I]);
    char Esc[6] = {'%', '5', 'C'};
    size_t Len = 3;
    for (size_t K = 0; K < PercentCodes.Len[E]; ++K)
      Esc[Len++] = PercentCodes.Bytes[E][K];
    T.Set(static_cast<unsigned char>(From[I]), std::string_view(Esc, Len));
  }
  return T;
}();

constexpr std::string_view Marker = "[&&&]"; // sent as "+"

// Bit K set when P[K] is not plain, for the 16 bytes from P.
inline uint32_t NonPlain16(const char* P) {
#ifdef __SSE2__
  const __m128i V = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P));
  // Lo <= byte <= Hi, unsigned: shifted so that the range starts at -128, compared signed.
  auto In = [V](int Lo, int Hi) {
    const __m128i Y = _mm_add_epi8(V, _mm_set1_epi8(static_cast<char>(0x80 - Lo)));
    return _mm_cmplt_epi8(Y, _mm_set1_epi8(static_cast<char>(-128 + Hi - Lo + 1)));
  };
  const __m128i Plain = _mm_or_si128(_mm_or_si128(_mm_or_si128(In(0x20, 0x21), In('$', '$')),
                                                  _mm_or_si128(In('\'', '+'), In('-', '.'))),
                                     _mm_or_si128(_mm_or_si128(In('0', '9'), In('@', 'Z')),
                                                  _mm_or_si128(In('_', '_'), In('a', 'z'))));
  return ~static_cast<uint32_t>(_mm_movemask_epi8(Plain)) & 0xFFFFu;
#else
  uint32_t M = 0;
  for (unsigned K = 0; K < 16; ++K)
    M |= static_cast<uint32_t>(!Plain[static_cast<unsigned char>(P[K])]) << K;
  return M;
#endif
}

// Appends the codes of a text to a string, reading bytes that are not valid UTF-8 as Latin-1
// characters (as AsValidUtf8 does) and the marker "[&&&]" as "+".
class TWriter {
public:
  TWriter(std::string& AOut, size_t AExpected) : FOut(AOut) {
    const size_t Used = AOut.size();
    AOut.resize(Used + AExpected + Slack);
    Rebase(Used);
  }
  TWriter(const TWriter&) = delete;
  TWriter& operator=(const TWriter&) = delete;

  void Raw(std::string_view S) {
    Room(S.size());
    std::memcpy(FQ, S.data(), S.size());
    FQ += S.size();
  }

  void Put(std::string_view S, const TCodeTable& T) {
    const char* P = S.data();
    const char* const End = P + S.size();
    // Blocks while 32 bytes remain: a run is copied 16 bytes wide from anywhere in a block.
    while (End - P >= 32) {
      Room(16 * 8);
      const char* const Base = P;
      uint32_t M = NonPlain16(Base);
      while (M) {
        const char* const At = Base + std::countr_zero(M);
        M &= M - 1;
        if (At < P)
          continue; // inside a marker or a sequence already written
        std::memcpy(FQ, P, 16);
        FQ += At - P;
        P = Special(At, End, T);
      }
      if (P < Base + 16) {
        std::memcpy(FQ, P, 16);
        FQ += Base + 16 - P;
        P = Base + 16;
      }
    }
    while (P < End) {
      Room(16 * 8);
      const auto C = static_cast<unsigned char>(*P);
      if (Plain[C])
        *FQ++ = *P++;
      else
        P = Special(P, End, T);
    }
  }

  void Finish() { FOut.resize(static_cast<size_t>(FQ - FOut.data())); }

private:
  // The largest output of one step (a byte's code, stored 8 wide, a run stored 16 wide).
  static constexpr size_t Slack = 16 * 8 + 16;

  void Rebase(size_t AUsed) {
    FQ = FOut.data() + AUsed;
    FLimit = FOut.data() + FOut.size() - Slack;
  }
  void Room(size_t N) {
    if (static_cast<size_t>(FLimit - FQ) >= N)
      return;
    const size_t Used = static_cast<size_t>(FQ - FOut.data());
    FOut.resize(std::max(FOut.size() * 2, Used + N + Slack));
    Rebase(Used);
  }

  void Code(unsigned char C, const TCodeTable& T) {
    std::memcpy(FQ, T.Bytes[C].data(), 8);
    FQ += T.Len[C];
  }

  // Writes the byte at P that is not plain, with the rest of its marker or UTF-8 sequence;
  // returns where the next byte starts.
  const char* Special(const char* P, const char* End, const TCodeTable& T) {
    const auto C = static_cast<unsigned char>(*P);
    if (C < 0x80) {
      if (C == '[' && std::string_view(P, static_cast<size_t>(End - P)).starts_with(Marker)) {
        *FQ++ = '+';
        return P + Marker.size();
      }
      Code(C, T);
      return P + 1;
    }
    const size_t Len = scan::SequenceLength(P, End);
    if (!Len) { // the Latin-1 character C, in UTF-8
      Code(static_cast<unsigned char>(0xC0 | (C >> 6)), T);
      Code(static_cast<unsigned char>(0x80 | (C & 0x3F)), T);
      return P + 1;
    }
    for (size_t K = 0; K < Len; ++K)
      Code(static_cast<unsigned char>(P[K]), T);
    return P + Len;
  }

  std::string& FOut;
  char* FQ = nullptr;
  char* FLimit = nullptr;
};

} // namespace tarvo::reply
