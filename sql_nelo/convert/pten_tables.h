// Powers of ten as 128-bit mantissas with binary exponents, for the exact and
// near-exact decimal/binary conversions of the floating text routines.
#ifndef NELO_CONVERT_PTEN_TABLES_H
#define NELO_CONVERT_PTEN_TABLES_H

#include <cstdint>

namespace nelo::convert {

// 10^k == (hi * 2^64 + lo) * 2^bexp, the mantissa in [2^127, 2^128), rounded toward
// zero; exact for 0 <= k <= 55.
struct PowerOfTen {
  uint64_t hi;
  uint64_t lo;
  int32_t bexp;
};

constexpr int kPtenMin = -360;
constexpr int kPtenMax = 360;
constexpr int kPtenCount = kPtenMax - kPtenMin + 1;

extern const PowerOfTen cvtas_pten_128[kPtenCount];

// REQUIRES: kPtenMin <= k <= kPtenMax.
inline const PowerOfTen& pten_128(int k) { return cvtas_pten_128[k - kPtenMin]; }

}  // namespace nelo::convert

#endif
