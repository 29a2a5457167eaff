/*
 * Converts text to VAX G and turns the result back into an IEEE double, so that ordinary
 * comparisons can judge it. One helper does this round trip for a fixed table of texts and for
 * 20,000 generated numbers held against strtod. A refused text must leave the first word of the
 * output untouched.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>

#include "descriptors.h"

namespace {

// Reads text through nelo_cvt_t_g and brings the VAX G result back as a double.
cond_value read_g(const std::string& text, double* out, int32_t d = 0, int32_t k = 0, uint32_t options = 0) {
  std::string t = text;
  dsc_descriptor_sd desc_text = desc(DSC_K_DTYPE_T, t.data(), static_cast<uint16_t>(t.size()));
  uint16_t g[4] = {0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA};
  const cond_value st = nelo_cvt_t_g(D(desc_text), g, d, k, options);
  if (!(st & 1) && st != NELO$_FLTNAN && st != NELO$_FLTOVF) {
    EXPECT_EQ(g[0], 0xAAAA) << "nothing written for " << text;
    return st;
  }
  nelo_cvt_ftof(g, NELO_FLT_VAX_G, out, NELO_FLT_IEEE_T, 0);
  return st;
}

TEST(TextToG, ListedCases) {
  // d counts implied decimals, so "150" with d = 2 gives 1.5. k divides by ten only where the text
  // has no exponent, so "1.5E2" stays 150.
  struct Case {
    const char* text;
    int32_t d, k;
    cond_value status;
    double value;
  } cases[] = {
      {"  1.5E2", 0, 0, 1, 150}, {"150", 2, 0, 1, 1.5},   {"150", 0, 1, 1, 15}, {"1.5E2", 0, 1, 1, 150},
      {"1 5", 0, 0, 1, 105},     {"", 0, 0, 1, 0},        {"1.5X", 0, 0, NELO$_CVTERR, 0},
      {"1E400", 0, 0, NELO$_CVTERR, 0},                   {"1E-400", 0, 0, 1, 0},
      {"-0.1", 0, 0, 1, -0.1},   {"NaN", 0, 0, NELO$_FLTNAN, 0}, {"-Infinity", 0, 0, NELO$_FLTOVF, 0},
  };
  for (const Case& c : cases) {
    double v = -999;
    EXPECT_EQ(read_g(c.text, &v, c.d, c.k), c.status) << c.text;
    if (c.status == 1) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
  uint16_t g[4];
  EXPECT_EQ(nelo_cvt_t_g(nullptr, g, 0, 0, 0), NELO$_ACCESS_VIOLATION);
}

TEST(TextToG, SampleMatchesStrtodAwayFromMidpoints) {
  std::mt19937_64 rng(5);
  for (int i = 0; i < 20000; ++i) {
    char buf[40];
    // A 53-bit integer scaled by 2^-250 to 2^149 is exact in a double and stays within the G
    // range.
    const double x = std::ldexp(static_cast<double>(rng() >> 11), static_cast<int>(rng() % 400) - 250);
    std::snprintf(buf, sizeof buf, "%.17e", x);
    double v;
    ASSERT_EQ(read_g(buf, &v), 1u) << buf;
    ASSERT_EQ(v, std::strtod(buf, nullptr)) << buf;
  }
}

}  // namespace
