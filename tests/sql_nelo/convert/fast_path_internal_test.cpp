// The reader's fast path (w x 10^q decided from the 128-bit power of ten) against the exact
// conversion, in the three roundings, on millions of random values and on the hard ones:
// exact midpoints and their neighbours, 19-digit mantissas next to midpoints, results at
// the ends of the normal range, the ends of the table. Wherever the fast path decides a
// value it must give the exact conversion's bits; at an exact midpoint it must not decide
// (the two nearest roundings differ there, and it is told only "nearest").
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "convert/decimal_binary.h"
#include "midpoints.h"

namespace {

using nelo::convert::BinaryResult;
using nelo::convert::decimal_to_double;
using nelo::convert::decimal_to_double_fast;
using nelo::convert::Rounding;
using nelo::convert::U128;

constexpr Rounding kRoundings[] = {Rounding::kHalfEven, Rounding::kHalfUp, Rounding::kTruncate};

// Checks w x 10^q in every rounding; returns how many roundings the fast path decided.
int agrees(uint64_t w, int32_t q) {
  int taken = 0;
  for (Rounding r : kRoundings) {
    uint64_t fast = 0;
    if (!decimal_to_double_fast(w, q, r, &fast)) continue;
    ++taken;
    const auto exact = decimal_to_double(U128{0, w}, q, r, false);
    EXPECT_EQ(exact.result, BinaryResult::kExact) << w << "e" << q << ": the fast path gives normal values only";
    EXPECT_EQ(fast, exact.bits) << w << "e" << q << " rounding " << static_cast<int>(r);
  }
  return taken;
}

uint64_t powers_of_ten(int n) {
  uint64_t p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

TEST(FastPath, RandomValuesAgreeWithTheExactConversion) {
  std::mt19937_64 rng(5150);
  long taken = 0, tried = 0;
  for (int i = 0; i < 3000000 && !::testing::Test::HasFailure(); ++i) {
    uint64_t w;
    int digits;
    if (i % 8 == 7) {
      w = rng() | (uint64_t{1} << 63);  // 20 digits, all 64 bits
      digits = 20;
    } else {
      digits = 1 + static_cast<int>(rng() % 19);
      const uint64_t lo = powers_of_ten(digits - 1), hi = powers_of_ten(digits);
      w = lo + rng() % (hi - lo);
    }
    // The reader's range: 0.d1d2... x 10^X with X from -323 to 309.
    const int32_t q = -323 - digits + static_cast<int32_t>(rng() % 633);
    taken += agrees(w, q);
    tried += 3;
  }
  // Only results outside the normal range (about 3% of these exponents) and the rare
  // values near a boundary go to the exact conversion.
  EXPECT_GT(taken, tried * 95 / 100);
}

// q x 10^a with q x 5^a odd in [2^53, 2^54) lies halfway between two doubles; so does an
// odd m in [2^53, 2^54) times 2^-k, written m 5^k x 10^-k. Neighbours one unit away are
// not midpoints and must be decided the one way all roundings agree on.
TEST(FastPath, ExactMidpointsAreLeftToTheExactConversion) {
  int midpoints = 0, neighbours_taken = 0;
  auto check_midpoint = [&](uint64_t w, int32_t q) {
    uint64_t bits;
    EXPECT_FALSE(decimal_to_double_fast(w, q, Rounding::kHalfEven, &bits)) << w << "e" << q;
    EXPECT_FALSE(decimal_to_double_fast(w, q, Rounding::kHalfUp, &bits)) << w << "e" << q;
    const auto even = decimal_to_double(U128{0, w}, q, Rounding::kHalfEven, false);
    const auto up = decimal_to_double(U128{0, w}, q, Rounding::kHalfUp, false);
    EXPECT_TRUE(up.bits == even.bits || up.bits == even.bits + 1) << w << "e" << q;
    agrees(w, q);  // truncation may be decided
    neighbours_taken += agrees(w - 1, q) + agrees(w + 1, q);
    ++midpoints;
  };
  for_each_short_midpoint(0, 27, 3000, [&](uint64_t q, int a) { check_midpoint(q, a); });
  std::mt19937_64 rng(77);
  for (int i = 0; i < 100000; ++i) {
    const int k = 1 + static_cast<int>(rng() % 4);  // m 5^k below 2^64
    const uint64_t m = (uint64_t{1} << 53) | (rng() & ((uint64_t{1} << 53) - 1)) | 1;
    uint64_t p5 = 1;
    for (int j = 0; j < k; ++j) p5 *= 5;
    check_midpoint(m * p5, -k);
  }
  // Integers: 2^53 + 1 and the other odd integers in [2^53, 2^54) are midpoints at q = 0.
  for (uint64_t v = (uint64_t{1} << 53) + 1; v < (uint64_t{1} << 53) + 2001; v += 2) check_midpoint(v, 0);
  EXPECT_GT(midpoints, 150000);
  EXPECT_GT(neighbours_taken, midpoints * 4);
}

// 19-digit mantissas next to the midpoint of two doubles, over the whole range: the first
// 19 digits of the midpoint's expansion, and one unit above; the fast path decides them
// or leaves them, never wrongly.
TEST(FastPath, NineteenDigitNeighboursOfMidpoints) {
  std::mt19937_64 rng(31);
  int taken = 0;
  for (int i = 0; i < 200000; ++i) {
    const uint64_t m = (uint64_t{1} << 52) | (rng() & ((uint64_t{1} << 52) - 1));
    const int e = -1022 - 52 + static_cast<int>(rng() % 2046);  // the double m x 2^e is normal
    // The midpoint (2m + 1) x 2^(e - 1) to 19 significant digits, from long double
    // arithmetic (64-bit mantissa: the 19 digits are near the midpoint, within a few units).
    const long double mid = std::ldexp(static_cast<long double>(2 * m + 1), e - 1);
    int x10 = static_cast<int>(std::floor(std::log10(mid)));
    long double scaled = mid / std::pow(10.0L, x10 - 18);
    if (scaled >= 1e19L) scaled /= 10, ++x10;
    if (scaled < 1e18L) scaled *= 10, --x10;
    const uint64_t w = static_cast<uint64_t>(scaled);
    for (uint64_t v : {w - 1, w, w + 1}) taken += agrees(v, x10 - 18);
  }
  EXPECT_GT(taken, 1000000);
}

TEST(FastPath, EndsOfTheRangeAndOfTheTable) {
  uint64_t bits = 0;
  // The largest double, and the smallest text above its rounding boundary.
  EXPECT_EQ(agrees(17976931348623157, 292), 3);
  EXPECT_FALSE(decimal_to_double_fast(17976931348623159, 292, Rounding::kHalfUp, &bits)) << "rounds to infinity";
  EXPECT_EQ(decimal_to_double(U128{0, 17976931348623159}, 292, Rounding::kHalfUp, false).result,
            BinaryResult::kOverflow);
  // The smallest normal double, and values below it (subnormal results).
  EXPECT_EQ(agrees(22250738585072014, -324), 3);
  EXPECT_FALSE(decimal_to_double_fast(1, -310, Rounding::kHalfEven, &bits));
  EXPECT_FALSE(decimal_to_double_fast(49406564584124654, -340, Rounding::kHalfEven, &bits));
  // Refused outright: no digits, exponents beyond the table.
  EXPECT_FALSE(decimal_to_double_fast(0, 0, Rounding::kHalfEven, &bits));
  EXPECT_FALSE(decimal_to_double_fast(1, 361, Rounding::kHalfEven, &bits));
  EXPECT_FALSE(decimal_to_double_fast(1, -361, Rounding::kHalfEven, &bits));
  // Integers a double holds, and powers of ten across the exact part of the table.
  for (uint64_t v : {uint64_t{1}, uint64_t{9}, uint64_t{1} << 52, (uint64_t{1} << 53) - 1, uint64_t{1} << 53})
    EXPECT_EQ(agrees(v, 0), 3) << v;
  for (int32_t q = -30; q <= 60; ++q) EXPECT_EQ(agrees(1, q), q == 23 ? 1 : 3) << "1e" << q << " (1e23 is a midpoint)";
  // Integers around 2^53 and 2^54, with small exponents and the largest exact ones.
  int taken = 0;
  for (uint64_t base : {uint64_t{1} << 53, (uint64_t{1} << 54) - 64})
    for (uint64_t v = base - 40; v < base + 40; ++v)
      for (int32_t q : {0, 1, -1, 22, -22}) taken += agrees(v, q);
  EXPECT_GT(taken, 80 * 2 * 5 * 2);
  for (uint64_t w : {uint64_t{1}, uint64_t{999999999999999999}, ~uint64_t{0}})
    for (int32_t q : {-342, -330, 280, 288}) agrees(w, q);
}

}  // namespace
