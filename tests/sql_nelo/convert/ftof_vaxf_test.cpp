/*
 * Samples the round trip with a fixed seed, then tests the patterns around VAX F's range limits.
 */
#include <gtest/gtest.h>

#include <random>

#include "ftof_vaxf_support.h"

namespace {

TEST(FtofVaxF, SampledSingleRoundTrip) {
  std::mt19937 rng(12345);
  int bad = 0;
  // Stopping after ten faults keeps the output readable.
  for (int i = 0; i < 3000000 && bad < 10; ++i) {
    const uint32_t b = rng();
    const std::string fault = check_single_vax_round_trip(b);
    if (!fault.empty()) ++bad, ADD_FAILURE() << std::hex << b << ": " << fault;
  }
  // The edges: 2^-128 (smallest VAX F), just below 2^-126, 2^-126, the largest below 2^127.
  const uint32_t edges[] = {0x00200000, 0x007FFFFF, 0x00800000, 0x7EFFFFFF, 0x7F000000, 0x80000000, 0x001FFFFF, 0x00200001};
  for (uint32_t b : edges) EXPECT_EQ(check_single_vax_round_trip(b), "") << std::hex << b;
  // back starts at 1, so the final 0 must come from the conversion, with the sign bit gone as
  // well.
  uint32_t neg_zero = 0x80000000, back = 1;
  uint16_t f[2];
  nelo_cvt_ftof(&neg_zero, NELO_FLT_IEEE_S, f, NELO_FLT_VAX_F, 0);
  nelo_cvt_ftof(f, NELO_FLT_VAX_F, &back, NELO_FLT_IEEE_S, 0);
  EXPECT_EQ(back, 0u) << "VAX has no negative zero";
}

}  // namespace
