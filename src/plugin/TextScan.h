// Scanning text a block of 16 bytes at a time, for the codings that pass over whole pages and
// renderer results: where the next byte is that needs a look, and whether UTF-8 is well-formed.
// Internal to the text codings and the renderer result reader.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace tarvo::scan {

inline bool IsJsonSpecial(unsigned char C, bool AForScript) {
  return C < 0x20 || C >= 0x80 || C == '"' || C == '\\' || (AForScript && C == '<');
}

// Bit K set when P[K] is a byte a JSON string literal escapes (a control, '"' or '\\'), one of
// 0x80 and above (the caller checks its UTF-8) or, with AForScript, '<' (which may start a
// sequence escaped inside a script element); for the 16 bytes from P.
inline uint32_t JsonSpecial16(const char* P, bool AForScript) {
#ifdef __SSE2__
  const __m128i V = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P));
  auto Is = [V](char C) { return _mm_cmpeq_epi8(V, _mm_set1_epi8(C)); };
  // Below 0x20, unsigned: the bytes that a saturating subtraction of 0x1F leaves at zero.
  const __m128i Control =
      _mm_cmpeq_epi8(_mm_subs_epu8(V, _mm_set1_epi8(0x1F)), _mm_setzero_si128());
  __m128i M = _mm_or_si128(V, _mm_or_si128(Control, _mm_or_si128(Is('"'), Is('\\'))));
  if (AForScript)
    M = _mm_or_si128(M, Is('<'));
  return static_cast<uint32_t>(_mm_movemask_epi8(M));
#else
  uint32_t M = 0;
  for (unsigned K = 0; K < 16; ++K)
    M |= static_cast<uint32_t>(IsJsonSpecial(static_cast<unsigned char>(P[K]), AForScript)) << K;
  return M;
#endif
}

// JsonSpecial16 for the up to 16 bytes from P before End; bits past End stay clear.
inline uint32_t JsonSpecialBlock(const char* P, const char* End, bool AForScript) {
  if (End - P >= 16)
    return JsonSpecial16(P, AForScript);
  char Tail[16];
  std::memset(Tail, ' ', sizeof Tail);
  std::memcpy(Tail, P, static_cast<size_t>(End - P));
  return JsonSpecial16(Tail, AForScript);
}

// The first byte from P on that JsonSpecial16 would mark, or End.
inline const char* FindJsonSpecial(const char* P, const char* End, bool AForScript) {
  for (; End - P >= 16; P += 16)
    if (const uint32_t M = JsonSpecial16(P, AForScript))
      return P + std::countr_zero(M);
  for (; P < End; ++P)
    if (IsJsonSpecial(static_cast<unsigned char>(*P), AForScript))
      return P;
  return End;
}

// The length of the well-formed UTF-8 sequence starting with the byte C >= 0x80 at P, 0 when it
// is not one (the checks utf8::find_invalid makes).
inline size_t SequenceLength(const char* P, const char* End) {
  const auto C = static_cast<unsigned char>(*P);
  const size_t More = C >= 0xC2 && C <= 0xDF   ? 1
                      : C >= 0xE0 && C <= 0xEF ? 2
                      : C >= 0xF0 && C <= 0xF4 ? 3
                                               : 0;
  if (!More || static_cast<size_t>(End - P) <= More)
    return 0;
  // The second byte's range excludes overlong forms, surrogates and codes past U+10FFFF.
  const auto C1 = static_cast<unsigned char>(P[1]);
  const unsigned Lo = C == 0xE0 ? 0xA0 : C == 0xF0 ? 0x90 : 0x80;
  const unsigned Hi = C == 0xED ? 0x9F : C == 0xF4 ? 0x8F : 0xBF;
  if (C1 < Lo || C1 > Hi)
    return 0;
  for (size_t K = 2; K <= More; ++K)
    if ((static_cast<unsigned char>(P[K]) & 0xC0) != 0x80)
      return 0;
  return More + 1;
}

} // namespace tarvo::scan
