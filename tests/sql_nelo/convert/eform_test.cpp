/*
 * Checks the text that the four floating-point writers (IEEE single and double, VAX F and G) put
 * into a fixed-width E field, and the status they return. Listed cases go through a helper that
 * builds a guarded buffer and a descriptor, calls the writer and hands back the field. The VAX,
 * varying-string and zero tests build their descriptors directly. The random tests compare digits
 * and exponents with an exact big-integer expansion rounded half up, since printf rounds exact
 * halves differently.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "descriptors.h"
#include "exact_decimal.h"

namespace {

template <typename T>
std::string format(cond_value (*fn)(const T*, dsc_descriptor*, int32_t, int32_t, int32_t, int32_t), T v, int w, int d,
                   int k, int e, cond_value* st) {
  // Two guard characters follow the field, while the descriptor is told only w, so a write past
  // the end shows up in the check below.
  std::string buf(w + 2, '#');
  dsc_descriptor_sd out = desc(DSC_K_DTYPE_T, buf.data(), static_cast<uint16_t>(w));
  const cond_value s = fn(&v, D(out), d, k, 0, e);
  if (st) *st = s;
  EXPECT_EQ(buf.substr(w), "##") << "written beyond the field";
  return buf.substr(0, w);
}

std::string ieees(float v, int w, int d, int k, int e, cond_value* st = nullptr) {
  return format(nelo_cvt_ieees_to_text, v, w, d, k, e, st);
}
std::string ieeet(double v, int w, int d, int k, int e, cond_value* st = nullptr) {
  return format(nelo_cvt_ieeet_to_text, v, w, d, k, e, st);
}

TEST(EForm, ListedCases) {
  cond_value st;
  EXPECT_EQ(ieees(1.0f, 12, 4, 0, 0, &st), "  0.1000E+01");
  EXPECT_EQ(st, 1u);
  // With k = 1 one digit moves before the point and d = 4 still follow it, so five digits are
  // significant and the exponent drops from 1 to 0.
  EXPECT_EQ(ieees(1.0f, 12, 4, 1, 0), "  1.0000E+00");
  EXPECT_EQ(ieees(-0.5f, 10, 2, 0, 0), " -0.50E+00");
  // The zero before the point is optional: -0.50E+00 needs nine characters, so in a field of eight
  // it is dropped.
  EXPECT_EQ(ieees(-0.5f, 8, 2, 0, 0), "-.50E+00");
  EXPECT_EQ(ieees(0.125f, 10, 2, 0, 0), "  0.13E+00") << "an exact half rounds up";
  EXPECT_EQ(ieees(0.0f, 12, 3, 2, 0), "   0.000E+00");
  EXPECT_EQ(ieees(-0.0f, 12, 3, 2, 0), "   0.000E+00");
  // 1e100 is 0.1 x 10^101. With e = 0 a three-digit exponent takes the place of the letter E; an
  // explicit e of 2 keeps the letter and widens the exponent as needed.
  EXPECT_EQ(ieeet(1.0e100, 12, 3, 0, 0), "   0.100+101");
  EXPECT_EQ(ieeet(1.0e100, 12, 3, 0, 2), "  0.100E+101");
  EXPECT_EQ(ieees(1.0f, 9, 4, 1, 0, &st), "*********") << "one too narrow";
  EXPECT_EQ(st, 0x056EC27Cu);
  // A negative k puts -k zeros after the point and leaves d + k significant digits; here 2 - 2
  // leaves none, so the field is filled with asterisks.
  EXPECT_EQ(ieees(1.0f, 12, 2, -2, 0, &st), "************");
  EXPECT_EQ(st, NELO$_CVTFLTFLD);
}

TEST(EForm, ScaleFactorsExponentsAndSpecials) {
  // 123.456 is 0.123456 x 10^3: k = -1 gives one zero, the three digits 123 and exponent 3 + 1 =
  // 4.
  EXPECT_EQ(ieeet(123.456, 14, 4, -1, 0), "    0.0123E+04");
  // For positive k there are d + 1 = 5 significant digits, three before the point and two after
  // it, and the exponent is 3 - 3 = 0.
  EXPECT_EQ(ieeet(123.456, 14, 4, 3, 0), "    123.46E+00");
  EXPECT_EQ(ieeet(-123.456, 14, 4, 2, 3), "  -12.346E+001");
  EXPECT_EQ(ieeet(9.9996, 12, 3, 0, 0), "   0.100E+02") << "a carry through the nines";
  EXPECT_EQ(ieeet(1e-300, 12, 3, 0, 0), "   0.100-299");
  EXPECT_EQ(ieeet(4.9406564584124654e-324, 12, 3, 0, 0), "   0.494-323");
  EXPECT_EQ(ieeet(1.0, 12, 2, 4, 0), "************") << "k of d + 2";
  cond_value st;
  EXPECT_EQ(ieeet(NAN, 6, 2, 0, 0, &st), " NaN  ");
  EXPECT_EQ(st, NELO$_FLTNAN);
  EXPECT_EQ(ieeet(-INFINITY, 12, 2, 0, 0, &st), "-Infinity   ");
  EXPECT_EQ(st, NELO$_FLTINF);
  EXPECT_EQ(ieeet(INFINITY, 9, 2, 0, 0), " Infinity");
  EXPECT_EQ(ieeet(-INFINITY, 9, 2, 0, 0), "*********");
  // A d far beyond the field: asterisks at once; a NaN still shows.
  EXPECT_EQ(ieeet(1.0, 12, 100000000, 0, 0, &st), "************");
  EXPECT_EQ(st, NELO$_CVTFLTFLD);
  EXPECT_EQ(ieeet(0.0, 12, 1000000, 0, 0), "************");
  EXPECT_EQ(ieeet(NAN, 5, 1000000, 0, 0, &st), " NaN ");
  EXPECT_EQ(st, NELO$_FLTNAN);
  // Wide fields and many digits take the allocated work area.
  const std::string wide = ieeet(1.0 / 3.0, 80, 70, 0, 0);
  // The number takes 76 characters (0., 70 digits, E+00), so four blanks lead it in the field of
  // 80, and the last 16 of its 70 digits are zeros.
  EXPECT_EQ(wide.substr(wide.size() - 6), "00E+00") << "the exact expansion ends after 54 digits";
  EXPECT_EQ(wide.substr(4, 24), "0.3333333333333333148296");
  // A varying field starts after its count word, which is left alone.
  char vt[2 + 10] = {'x', 'y'};
  // The length 10 counts only the text, so the array needs two more bytes for the count word.
  dsc_descriptor_sd out = desc(DSC_K_DTYPE_VT, vt, 10, DSC_K_CLASS_VS);
  double v = 2.5;
  EXPECT_EQ(nelo_cvt_ieeet_to_text(&v, D(out), 2, 1, 0, 0), 1u);
  EXPECT_EQ(std::string(vt, 12), "xy  2.50E+00");
  EXPECT_EQ(nelo_cvt_ieeet_to_text(&v, nullptr, 2, 1, 0, 0), NELO$_ACCESS_VIOLATION);
}

TEST(EForm, VaxValues) {
  char buf[12];
  dsc_descriptor_sd out = desc(DSC_K_DTYPE_T, buf, 12);
  const uint16_t f_one[2] = {0x4080, 0};
  EXPECT_EQ(nelo_exe_cvt_vaxf_to_text(f_one, D(out), 4, 0, 0, 0), 1u);
  EXPECT_EQ(std::string(buf, 12), "  0.1000E+01");
  // The refill shows that a reserved operand leaves the field untouched, where an IEEE NaN is
  // written out as text.
  std::memset(buf, '#', sizeof buf);
  const uint16_t reserved[2] = {0x8000, 0};
  EXPECT_EQ(nelo_exe_cvt_vaxf_to_text(reserved, D(out), 4, 0, 0, 0), NELO$_FLTNAN);
  EXPECT_EQ(std::string(buf, 12), "############");
  const uint16_t g_ten[4] = {0x4044, 0, 0, 0};  // 10.0
  EXPECT_EQ(nelo_cvt_vaxg_to_text(g_ten, D(out), 4, 0, 0, 0), 1u);
  EXPECT_EQ(std::string(buf, 12), "  0.1000E+02");
  EXPECT_EQ(nelo_exe_cvt_vaxg_to_text(g_ten, D(out), 4, 1, 0, 0), 1u);
  EXPECT_EQ(std::string(buf, 12), "  1.0000E+01");
}

// A zero has every digit 0 and its scale factor is taken as 0, also when k is negative
// (fewer digits are generated then than the field shows); a k of -d or less is still
// asterisks. Each writer first formats a value of nines, so that a digit left unset shows.
TEST(EForm, ZeroWithANegativeScaleFactorWritesZerosInEveryWriter) {
  using writer = cond_value (*)(const void*, dsc_descriptor*, int32_t, int32_t, int32_t, int32_t);
  const float s_zero = 0.0f, s_nines = 0.9999f;
  const double t_zero = 0.0, t_nines = 0.999999;
  const uint16_t f_zero[2] = {0, 0}, f_nines[2] = {0x4080, 0xFFFF}, g_zero[4] = {0, 0, 0, 0},
                 g_nines[4] = {0x4010, 0xFFFF, 0xFFFF, 0xFFFF};
  struct {
    const char* name;
    writer fn;
    const void *zero, *nines;
  } writers[] = {
      {"ieees", reinterpret_cast<writer>(nelo_cvt_ieees_to_text), &s_zero, &s_nines},
      {"ieeet", reinterpret_cast<writer>(nelo_cvt_ieeet_to_text), &t_zero, &t_nines},
      {"vaxf", reinterpret_cast<writer>(nelo_exe_cvt_vaxf_to_text), f_zero, f_nines},
      {"vaxg", reinterpret_cast<writer>(nelo_cvt_vaxg_to_text), g_zero, g_nines},
  };
  // With d = 6 and k = -5 only one digit is generated, yet six zeros must appear. Widths 9 and 8
  // are the tightest fits with and without the leading zero.
  struct {
    int w, d, k;
    const char* text;
    cond_value status;
  } cases[] = {
      {12, 3, -1, "   0.000E+00", 1},  {12, 3, -2, "   0.000E+00", 1},  {14, 6, -5, "  0.000000E+00", 1},
      {12, 3, -3, "************", NELO$_CVTFLTFLD}, {9, 3, -1, "0.000E+00", 1}, {8, 3, -1, ".000E+00", 1},
  };
  for (const auto& wr : writers)
    for (const auto& c : cases) {
      char buf[32];
      dsc_descriptor_sd out = desc(DSC_K_DTYPE_T, buf, static_cast<uint16_t>(c.w));
      wr.fn(wr.nines, D(out), c.d, 0, 0, 0);
      // Clears what the first call wrote, so the comparison sees only the output for zero.
      std::memset(buf, '#', sizeof buf);
      EXPECT_EQ(wr.fn(wr.zero, D(out), c.d, c.k, 0, 0), c.status) << wr.name << " d=" << c.d << " k=" << c.k;
      EXPECT_EQ(std::string(buf, c.w), c.text) << wr.name << " d=" << c.d << " k=" << c.k;
      EXPECT_EQ(buf[c.w], '#') << "written beyond the field";
    }
}

// The digits of random doubles: those of snprintf("%.*e") where the exact expansion does
// not end on a half, and the exact half-up digits everywhere.
TEST(EForm, RandomDoublesAgainstExactReference) {
  std::mt19937_64 rng(31);
  int differ_from_printf = 0;
  for (int i = 0; i < 100000; ++i) {
    double v;
    if (i % 4 == 0) {
      // Short binary fractions end on exact halves often.
      v = std::ldexp(static_cast<double>(rng() % 100000), -static_cast<int>(rng() % 12));
    } else {
      // Random bits with the sign cleared spread the values over all binary exponents, subnormals
      // included.
      const uint64_t b = rng() & 0x7FFFFFFFFFFFFFFFull;
      std::memcpy(&v, &b, 8);
      if (!std::isfinite(v)) continue;
    }
    if (v == 0) continue;
    const int d = 1 + static_cast<int>(rng() % 20);
    // The number itself takes d + 7 characters, and e = 3 holds the exponent of any finite double.
    const std::string got = ieeet(v, d + 10, d, 1, 3);  // k = 1: d + 1 significant digits
    // Reference: d + 1 digits rounded half up on the exact value.
    int X;
    // X belongs to the form 0.digits x 10^X, so with k = 1 the printed exponent is X - 1: 2.5 has
    // X = 1 and prints E+000.
    const std::string ref = round_half_up(exact_decimal_of(v), d + 1, &X);
    char exp[24];
    std::snprintf(exp, sizeof exp, "E%c%03d", X - 1 < 0 ? '-' : '+', std::abs(X - 1));
    const std::string want = ref.substr(0, 1) + "." + ref.substr(1) + exp;
    // Only the right-hand end is compared; the leading blanks are not checked here.
    ASSERT_EQ(got.substr(got.size() - want.size()), want) << v << " d " << d;
    char pf[64];
    std::snprintf(pf, sizeof pf, "%.*e", d, v);
    std::string p = pf;
    const std::string pdigits = p.substr(0, 1) + p.substr(2, d);
    if (pdigits != ref) ++differ_from_printf;
  }
  EXPECT_GT(differ_from_printf, 0) << "the sample holds exact halves, where printf rounds to even";
}

TEST(EForm, RandomSinglesAgainstExactReference) {
  std::mt19937 rng(77);
  for (int i = 0; i < 50000; ++i) {
    uint32_t b = rng() & 0x7FFFFFFF;
    float v;
    std::memcpy(&v, &b, 4);
    // Zero is skipped because the reference gives it X = 1, while the writer prints exponent +00.
    if (!std::isfinite(v) || v == 0) continue;
    const int d = 1 + static_cast<int>(rng() % 10);
    // A finite nonzero single has X from -44 to 39, so two exponent digits are enough.
    const std::string got = ieees(v, d + 8, d, 0, 2);
    int X;
    const std::string ref = round_half_up(exact_decimal_of(v), d, &X);
    char exp[24];
    std::snprintf(exp, sizeof exp, "%c%02d", X < 0 ? '-' : '+', std::abs(X));
    // The expected text starts at the point, which leaves the optional leading zero out of the
    // comparison.
    const std::string want = "." + ref + (std::abs(X) >= 100 ? std::string(exp + 0) : "E" + std::string(exp));
    ASSERT_EQ(got.substr(got.size() - want.size()), want) << v << " d " << d;
  }
}

}  // namespace
