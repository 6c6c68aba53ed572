// A fast 64-bit hash (multiply-fold over 8-byte words) for telling states apart: snapshots
// compare statements and components' change records by it. Not for anything adversarial
// beyond a chance collision, which is as likely as 2^-64 per comparison.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace tarvo {

// The 64x64 -> 128-bit product is one instruction on the machines we build for.
__extension__ using qxUInt128 = unsigned __int128;

inline uint64_t qxMix(uint64_t A, uint64_t B) {
  const qxUInt128 R = static_cast<qxUInt128>(A) * B;
  return static_cast<uint64_t>(R) ^ static_cast<uint64_t>(R >> 64);
}

inline constexpr uint64_t qxHashK0 = 0xa0761d6478bd642full, qxHashK1 = 0xe7037ed1a0b428dbull,
                          qxHashK2 = 0x8ebc6af09c88c6e3ull;

inline uint64_t qxRead8(const char* P) {
  uint64_t V;
  std::memcpy(&V, P, 8);
  return V;
}
inline uint64_t qxRead4(const char* P) {
  uint32_t V;
  std::memcpy(&V, P, 4);
  return V;
}

// Short texts (most names and values) are read with a few overlapping fixed-size loads.
inline uint64_t qxHashText(std::string_view S) {
  const char* P = S.data();
  const size_t N = S.size();
  uint64_t A = 0, B = 0, H = qxHashK0 ^ N;
  if (N <= 16) {
    if (N >= 4) {
      A = qxRead4(P) << 32 | qxRead4(P + ((N >> 3) << 2));
      B = qxRead4(P + N - 4) << 32 | qxRead4(P + N - 4 - ((N >> 3) << 2));
    } else if (N > 0) {
      A = uint64_t{static_cast<unsigned char>(P[0])} << 16 |
          uint64_t{static_cast<unsigned char>(P[N >> 1])} << 8 |
          static_cast<unsigned char>(P[N - 1]);
    }
  } else {
    size_t I = 0;
    for (; I + 16 < N; I += 16)
      H = qxMix(qxRead8(P + I) ^ qxHashK1, qxRead8(P + I + 8) ^ H);
    A = qxRead8(P + N - 16);
    B = qxRead8(P + N - 8);
  }
  return qxMix(qxMix(A ^ qxHashK1, B ^ H) ^ qxHashK2, N ^ qxHashK1);
}

// A hash of a sequence of numbers and texts, fed one at a time.
class TqxHasher {
public:
  void Add(uint64_t AValue) { FHash = qxMix(FHash ^ AValue ^ qxHashK1, qxHashK2); }
  void Add(std::string_view AText) { Add(qxHashText(AText)); }
  uint64_t Value() const { return qxMix(FHash, qxHashK0); }

private:
  uint64_t FHash = qxHashK0;
};

} // namespace tarvo
