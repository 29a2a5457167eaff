// The reader against glibc strtod (correctly rounded, ties to even): equal everywhere but
// on an exact midpoint between two doubles that the multi-precision path converts, where
// the reader rounds half up; the paths that convert with one double operation round ties
// to even as that operation does.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "convert/reader.h"
#include "exact_decimal.h"
#include "midpoints.h"

namespace {

using nelo::convert::cvtas_a_to_t;

uint64_t bits_of(double d) {
  uint64_t b;
  std::memcpy(&b, &d, 8);
  return b;
}

double read(const std::string& s, uint32_t options = 0, int d = 0, int k = 0, int* result = nullptr,
            const char** end = nullptr) {
  int32_t r = -1;
  const double v = cvtas_a_to_t(s.data(), static_cast<int32_t>(s.size()), options, d, k, end, &r);
  if (result) *result = r;
  return v;
}

TEST(Reader, RandomStringsMatchStrtod) {
  std::mt19937_64 rng(2024);
  int mismatches = 0, midpoints = 0;
  for (int i = 0; i < 2000000 && mismatches < 10; ++i) {
    const int n = 1 + static_cast<int>(rng() % 27);
    std::string digits(n, '0');
    digits[0] = static_cast<char>('1' + rng() % 9);
    for (int j = 1; j < n; ++j) digits[j] = static_cast<char>('0' + rng() % 10);
    const int X = -330 + static_cast<int>(rng() % 641);  // value 0.digits x 10^X
    std::string s;
    const int form = static_cast<int>(rng() % 3);
    if (form == 0) {
      s = "0." + digits + "e" + std::to_string(X);
    } else if (form == 1) {
      s = digits.substr(0, 1) + "." + digits.substr(1) + "E" + std::to_string(X - 1);
    } else {
      s = digits + "e" + std::to_string(X - n);
    }
    if (rng() & 1) s = "-" + s;
    int result;
    const double got = read(s, 0, 0, 0, &result);
    const double want = std::strtod(s.c_str(), nullptr);
    if (bits_of(got) != bits_of(want) && std::fabs(got) > std::fabs(want) &&
        std::nextafter(want, got) == got) {
      // Allowed only on an exact midpoint: the larger magnitude is then the answer.
      const double lo = std::fabs(want);
      int e;
      const double f = std::frexp(lo, &e);
      uint64_t m = static_cast<uint64_t>(std::ldexp(f, 53));
      int be = e - 53;
      if (lo < 0x1p-1022) m = static_cast<uint64_t>(std::ldexp(lo, 1074)), be = -1074;
      const ExactDecimal mid = normalised(exact_decimal(2 * m + 1, be - 1));
      ExactDecimal text{digits, X - n};
      if (normalised(text).digits == mid.digits && normalised(text).exp10 == mid.exp10) {
        ++midpoints;
        continue;
      }
    }
    if (bits_of(got) != bits_of(want)) {
      ++mismatches;
      ADD_FAILURE() << s << " got " << got << " want " << want;
    }
    EXPECT_EQ(result, 0);
  }
  EXPECT_GT(midpoints, 0) << "the sample holds exact midpoints, rounded half up";
}

// Strings just below, on and just above the midpoint of two doubles.
TEST(Reader, NearMidpoints) {
  std::mt19937_64 rng(99);
  int exact_midpoints = 0;
  for (int i = 0; i < 60000; ++i) {
    const uint64_t m = (uint64_t{1} << 52) | (rng() & ((uint64_t{1} << 52) - 1));
    int e;
    if (i % 2) {
      e = 1 + static_cast<int>(rng() % 36);  // integers up to ~10^27: exact midpoints fit 27 digits
    } else {
      e = -1074 + static_cast<int>(rng() % 2045);
      if (e > 971) e = 971;
    }
    const double lo = std::ldexp(static_cast<double>(m), e);
    const double hi = std::nextafter(lo, INFINITY);
    if (std::isinf(hi)) continue;
    const ExactDecimal mid = normalised(exact_decimal(2 * m + 1, e - 1));
    const bool exact = mid.digits.size() <= 27;
    // Always 27 digits, so that one unit of the last is far below half the gap to lo or hi.
    std::string d27 = mid.digits.substr(0, 27);
    int exp = mid.exp10 + static_cast<int>(mid.digits.size() - d27.size());
    exp -= static_cast<int>(27 - d27.size());
    d27.resize(27, '0');
    // Just below: the truncated digits (or one less when they are the midpoint itself).
    std::string below = d27, above = d27;
    int k = static_cast<int>(below.size()) - 1;
    if (exact) {
      while (below[k] == '0') below[k--] = '9';
      --below[k];
    }
    k = static_cast<int>(above.size()) - 1;
    while (k >= 0 && above[k] == '9') above[k--] = '0';
    if (k < 0) above = "1" + above; else ++above[k];
    const std::string tail = "e" + std::to_string(exp);
    for (const std::string& s : {below + tail, above + tail}) {
      ASSERT_EQ(bits_of(read(s)), bits_of(std::strtod(s.c_str(), nullptr))) << s;
    }
    EXPECT_EQ(read(below + tail), lo) << below + tail;
    EXPECT_EQ(read(above + tail), hi) << above + tail;
    if (exact) {
      ++exact_midpoints;
      const std::string s = d27 + tail;
      // Half up on the magnitude: the larger of the two; strtod takes the even one.
      EXPECT_EQ(read(s), hi) << s;
      EXPECT_EQ(read("-" + s), -hi) << s;
      EXPECT_EQ(std::strtod(s.c_str(), nullptr), (m & 1) ? hi : lo);
    }
  }
  EXPECT_GT(exact_midpoints, 15000);
}

TEST(Reader, Extremes) {
  EXPECT_EQ(read("4.9406564584124654e-324"), 4.9406564584124654e-324);
  EXPECT_EQ(read("2.4703282292062328e-324"), 4.9406564584124654e-324) << "above half the smallest subnormal";
  EXPECT_EQ(read("2.4703282292062327e-324"), 0.0);
  EXPECT_EQ(read("1.7976931348623157e308"), 1.7976931348623157e308);
  EXPECT_EQ(read("1.7976931348623159e308"), INFINITY);
  EXPECT_EQ(read("2.2250738585072011e-308"), 2.2250738585072011e-308);
  EXPECT_EQ(read("9007199254740993"), 9007199254740992.0) << "an integer in double arithmetic: ties to even";
  EXPECT_EQ(read("9007199254740993.0"), 9007199254740994.0) << "17 digits, multi-precision: half up";
  EXPECT_EQ(read("123456789012345678901234567890"), 123456789012345678901234567000.0) << "digits after 27 are dropped";
  int r;
  read("1e400", 0x2000, 0, 0, &r);
  EXPECT_EQ(r, 8);
  EXPECT_EQ(read("1e-400", 0x4000, 0, 0, &r), 0.0);
  EXPECT_EQ(r, 9);
  read("1e-310", 0x4000, 0, 0, &r);
  EXPECT_EQ(r, 9) << "subnormal reported";
  EXPECT_EQ(read("1e-310", 0x10000000, 0, 0, &r), 0.0);
  EXPECT_EQ(read("1e12345", 0, 0, 0, &r), INFINITY) << "five exponent digits";
  EXPECT_EQ(read("-1e-12345", 0, 0, 0, &r), -0.0);
  EXPECT_TRUE(std::signbit(read("-1e-12345")));
  // Truncation instead of rounding.
  EXPECT_EQ(read("0.1", 0x400000), std::nextafter(0.1, 0.0));
  EXPECT_EQ(read("0.5", 0x400000), 0.5);
}

// Exact midpoints on each conversion path: ties to even on the paths of one double
// operation, half up (the larger magnitude) on the multi-precision path.
TEST(Reader, MidpointsRoundByTheirPath) {
  enum path { even, up };
  const struct {
    const char* text;
    path rounding;
  } cases[] = {
      {"1e23", even},                  // 1 digit, exponent 23: scaled to 15 digits, times 10^8
      {"8e23", even},
      {"9007199254740993", even},      // integers below 19 digits
      {"11920928955078125", even},
      {"930994432421097536", even},
      {"1.25e22", even},               // 3 digits times 10^20
      {"125e20", even},
      {"4503599627370496.5", up},      // 17 digits with a point: multi-precision
      {"9007199254740993.0", up},
      {"9007199254740993e0", even},    // the written exponent 0 is exponent 0
      {"90071992547409930e-1", up},
      {"1000000000000000000000003e-1", up},  // 25 digits
      {"1.1920928955078125e16", even},  // 17 digits, 16 after the point: exponent 0, an integer
  };
  for (const auto& c : cases) {
    const double even_value = std::strtod(c.text, nullptr);
    // Each text is a midpoint: the half-up value is the upper of its two neighbours.
    const double lower = read(c.text, 0x400000);  // truncated
    ASSERT_TRUE(even_value == lower || even_value == std::nextafter(lower, INFINITY)) << c.text;
    const double want = c.rounding == even ? even_value : std::nextafter(lower, INFINITY);
    EXPECT_EQ(bits_of(read(c.text)), bits_of(want)) << c.text;
    EXPECT_EQ(bits_of(read(std::string("-") + c.text)), bits_of(-want)) << c.text;
  }
  // Generated midpoints: q x 10^a with q x 5^a odd in [2^53, 2^54) lies halfway between two
  // doubles 2^(a+1) apart; q of at most 15 digits and a <= 22 take one double operation.
  int checked = 0;
  for_each_short_midpoint(2, 22, 40, [&](uint64_t q, int a) {
    if (std::to_string(q).size() > 15) return;
    const std::string text = std::to_string(q) + "e" + std::to_string(a);
    EXPECT_EQ(bits_of(read(text)), bits_of(std::strtod(text.c_str(), nullptr))) << text;
    ++checked;
  });
  // Integer midpoints below 10^18, written out: double arithmetic, ties to even; the same
  // digits with ".0" after them go the multi-precision way, half up.
  std::mt19937_64 rng(13);
  for (int i = 0; i < 20000; ++i) {
    const uint64_t odd = (uint64_t{1} << 53) | (rng() & ((uint64_t{1} << 53) - 1)) | 1;  // 2m + 1
    const int shift = static_cast<int>(rng() % 5);
    const uint64_t mid = odd << shift;
    const std::string text = std::to_string(mid);
    const double even_value = std::strtod(text.c_str(), nullptr);
    EXPECT_EQ(bits_of(read(text)), bits_of(even_value)) << text;
    const double upper = std::nextafter(read(text, 0x400000), INFINITY);
    EXPECT_EQ(bits_of(read(text + ".0")), bits_of(upper)) << text << ".0";
    ++checked;
  }
  EXPECT_GT(checked, 20000);
}

TEST(Reader, OptionsAndForms) {
  struct Case {
    const char* text;
    uint32_t options;
    int d, k;
    double value;
    int result;
  } cases[] = {
      {"  1.5E2", 0x20, 0, 0, 150, 0},
      {"150", 0, 2, 0, 1.5, 0},
      {"150", 0, 0, 1, 15, 0},
      {"1.5E2", 0, 0, 1, 150, 0},
      {"1.5E2", 0x400, 0, 1, 15, 0},
      {"1 5", 0x40, 0, 0, 105, 0},
      {"1 5", 0x42, 0, 0, 15, 0},
      {"1 5", 0x8000, 0, 0, 0, 3},
      {"1,234.5", 0x4, 0, 0, 1234.5, 0},
      {"1.234,5", 0x08000008, 0, 0, 1234.5, 0},
      {"1_000", 0x10, 0, 0, 1000, 0},
      {"1\t0", 0x1, 0, 0, 10, 0},
      {"2D3", 0, 0, 0, 2000, 0},
      {"2q3", 0, 0, 0, 2000, 0},
      {"2D3", 0x9000, 0, 0, 0, 3},
      {"2-3", 0, 0, 0, 0.002, 0},
      {"2-3", 0x8800, 0, 0, 0, 3},
      {"-.5", 0, 0, 0, -0.5, 0},
      {"+007", 0, 0, 0, 7, 0},
      {"nan", 0x80, 0, 0, NAN, 0},
      {"NaN", 0x40000080, 0, 0, NAN, 10},
      {"-Infinity", 0x80, 0, 0, -INFINITY, 0},
      {"infinity", 0x40000080, 0, 0, INFINITY, 12},
      {"infin", 0x80, 0, 0, 0, 0},
      {"inferior", 0x8080, 0, 0, 0, 3},
      {"", 0, 0, 0, 0, 6},
      {"1.5X", 0x8000, 0, 0, 0, 3},
      {"12E", 0, 0, 0, 12, 0},
      {"1 E 2", 0x2, 0, 0, 100, 0},
  };
  for (const Case& c : cases) {
    int r;
    const std::string t = c.text;
    const double v = read(t, c.options, c.d, c.k, &r);
    if (std::isnan(c.value)) {
      int32_t r2;
      EXPECT_EQ(nelo::convert::cvtas_a_to_t_bits(t.data(), static_cast<int32_t>(t.size()), c.options, 0, 0, nullptr, &r2),
                0x7FF7FFFFFFFFFFFFull)
          << c.text;
    } else {
      EXPECT_EQ(v, c.value) << c.text;
    }
    EXPECT_EQ(r, c.result) << c.text;
  }
  const std::string s = "12.5xyz";
  const char* end = nullptr;
  read(s, 0, 0, 0, nullptr, &end);
  EXPECT_EQ(end, s.data() + 4);
}

}  // namespace
