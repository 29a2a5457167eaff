// The reader's fast path (one double operation) against the exact conversion rounding to
// nearest with ties to even, on millions of random and near-midpoint values: the two must
// agree bit for bit wherever the fast path accepts a value.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "convert/decimal_binary.h"
#include "midpoints.h"

namespace {

using nelo::convert::decimal_to_double;
using nelo::convert::one_double_operation;
using nelo::convert::Rounding;
using nelo::convert::U128;

int digit_count(uint64_t w) {
  int n = 1;
  while (w >= 10) w /= 10, ++n;
  return n;
}

// Checks one value; returns whether the fast path took it.
bool agrees(uint64_t w, int32_t e) {
  uint64_t fast = 0;
  if (!one_double_operation(w, digit_count(w), e, &fast)) return false;
  const uint64_t exact = decimal_to_double(U128{0, w}, e, Rounding::kHalfEven, false).bits;
  EXPECT_EQ(fast, exact) << w << "e" << e;
  return true;
}

TEST(FastPath, RandomValuesAgreeWithTheExactConversion) {
  std::mt19937_64 rng(5150);
  uint64_t powers[17] = {1};
  for (int i = 1; i < 17; ++i) powers[i] = powers[i - 1] * 10;
  int taken = 0, failures = 0;
  for (int i = 0; i < 3000000 && failures < 20; ++i) {
    const int n = 1 + static_cast<int>(rng() % 16);
    const uint64_t w = powers[n - 1] + rng() % (powers[n] - powers[n - 1]);
    int32_t e;
    if (i % 4 == 3 && n <= 14)
      e = 23 + static_cast<int32_t>(rng() % static_cast<uint64_t>(37 - n - 22));  // scaled to 15 digits first
    else
      e = static_cast<int32_t>(rng() % 45) - 22;
    if (agrees(w, e)) ++taken;
    if (::testing::Test::HasFailure()) ++failures;
  }
  EXPECT_GT(taken, 2500000) << "the fast path takes these values (needs SSE2)";
}

// Values on, one below and one above exact midpoints: q x 10^a with q x 5^a odd in
// [2^53, 2^54) lies halfway between two doubles; 1, 2, 4, ... x 10^23 too.
TEST(FastPath, MidpointsAndTheirNeighboursAgreeWithTheExactConversion) {
  int taken = 0;
  for_each_short_midpoint(1, 22, 20000, [&](uint64_t q, int a) {
    for (uint64_t v : {q - 1, q, q + 1}) taken += agrees(v, a);
  });
  for (uint64_t m = 1; m < (uint64_t{1} << 14); m *= 2)
    for (uint64_t v : {m - 1, m, m + 1})
      if (v > 0) taken += agrees(v, 23);
  // Integers around 2^53 and 2^54, exponent 0 and small ones.
  for (uint64_t base : {uint64_t{1} << 53, (uint64_t{1} << 54) - 64})
    for (uint64_t v = base - 40; v < base + 40; ++v)
      for (int32_t e : {0, 1, -1, 22, -22}) taken += agrees(v, e);
  EXPECT_GT(taken, 100000);
}

TEST(FastPath, RefusesWhatOneOperationCannotDoExactly) {
  uint64_t bits = 0;
  EXPECT_FALSE(one_double_operation((uint64_t{1} << 53) + 1, 16, 0, &bits)) << "odd and above 2^53";
  EXPECT_FALSE(one_double_operation(5, 1, -23, &bits));
  EXPECT_FALSE(one_double_operation(1234567890123456, 16, 23, &bits)) << "16 digits cannot scale to 15";
  EXPECT_FALSE(one_double_operation(1, 1, 37, &bits)) << "exponent + digits reaches 38";
  EXPECT_FALSE(one_double_operation(0, 1, 0, &bits));
}

}  // namespace
