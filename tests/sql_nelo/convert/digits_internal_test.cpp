/*
 * Calls the digit generator directly, without the descriptor layer above it, and checks the
 * digits, exponent, class and result it reports. A small wrapper runs the double version into a
 * local buffer and returns those four as one value; the single version is called once by hand. The
 * exponent places the point before the first digit, so 123.456 has exponent 3 and 0.125 has
 * exponent 0. The second test runs through powers of ten, where a tiny error would turn 1000 into
 * 999.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "convert/digits.h"

namespace {

using namespace nelo::convert;

// In the cases below klass is 0 for NaN, 1 for zero, 2 for a subnormal, 3 for a normal number and
// 4 for infinity, negated for negative values.
struct Out {
  std::string digits;
  int32_t x, klass, result;
};

Out gen(double v, int32_t count, int32_t fraction, uint32_t options) {
  char buf[64];
  DigitString ds;
  cvtas_t_to_a(&v, count, fraction, options, buf, 1, &ds);
  // The digits occupy the range from first up to but not including end, and need not begin at the
  // start of the buffer.
  return {std::string(buf + ds.first, buf + ds.end), ds.exponent, ds.klass, ds.result};
}

TEST(Digits, Options) {
  Out o = gen(0.125, 2, 0, 0);
  // 0.125 is exact in binary, so this is a true tie. It rounds away from zero; rounding to even
  // would give 12.
  EXPECT_EQ(o.digits, "13");
  EXPECT_EQ(o.x, 0);
  EXPECT_EQ(o.klass, 3);
  o = gen(0.125, 2, 0, kGenTruncate);
  EXPECT_EQ(o.digits, "12");
  o = gen(-2.5, 5, 0, 0);
  EXPECT_EQ(o.digits, "25000");
  EXPECT_EQ(o.klass, -3);
  o = gen(-2.5, 5, 0, kGenDropZeros);
  EXPECT_EQ(o.digits, "25");
  o = gen(0.96, 1, 0, 0);  // the carry moves the first digit left
  EXPECT_EQ(o.digits, "1");
  EXPECT_EQ(o.x, 1);
  // Fixed mode: fraction digits plus X.
  o = gen(123.456, 20, 2, kGenFixed);
  // Two fraction digits plus an exponent of 3 asks for five digits.
  EXPECT_EQ(o.digits, "12346");
  EXPECT_EQ(o.x, 3);
  o = gen(123.456, 4, 2, kGenFixed);
  EXPECT_EQ(o.digits, "1235") << "limited by the count";
  o = gen(0.004, 10, 2, kGenFixed | kGenReportSpecial);
  EXPECT_EQ(o.result, kGenZero) << "rounds to zero in fixed mode";
  o = gen(0.006, 10, 2, kGenFixed);
  EXPECT_EQ(o.digits, "1");
  // 0.006 is 0.6 times 10^-2, so two fraction digits leave no digit to keep. Rounding carries into
  // 0.01, which is one digit with exponent -1.
  EXPECT_EQ(o.x, -1);
  o = gen(0.006, 10, 2, kGenFixed | kGenTruncate | kGenReportSpecial);
  EXPECT_EQ(o.result, kGenZero);
  o = gen(5.0, 10, -1, kGenFixed);
  EXPECT_EQ(o.result, kGenNoDigits);
  o = gen(5.0, 0, 0, 0);
  EXPECT_EQ(o.result, kGenNoDigits);
  // With no digits requested the buffer still receives a single 0, placed as a units digit.
  EXPECT_EQ(o.digits, "0");
  EXPECT_EQ(o.x, 1);
  // Special values.
  o = gen(NAN, 5, 0, 0);
  EXPECT_EQ(o.digits, "NaN");
  // Without the report option a NaN counts as an ordinary success, and only the class and the text
  // reveal it.
  EXPECT_EQ(o.result, kGenOk);
  EXPECT_EQ(o.klass, 0);
  o = gen(-INFINITY, 5, 0, kGenReportSpecial);
  EXPECT_EQ(o.digits, "Infinity");
  EXPECT_EQ(o.result, kGenInfinity);
  EXPECT_EQ(o.klass, -4);
  o = gen(0.0, 3, 0, kGenReportSpecial);
  EXPECT_EQ(o.digits, "000");
  EXPECT_EQ(o.result, kGenZero);
  EXPECT_EQ(o.klass, 1);
  o = gen(1e-310, 3, 0, 0);
  EXPECT_EQ(o.digits, "100");
  EXPECT_EQ(o.klass, 2);
  o = gen(1e-310, 3, 0, kGenSubnormalIsZero | kGenReportSpecial);
  EXPECT_EQ(o.result, kGenZero);
  float f = 1.5f;
  char buf[16];
  DigitString ds;
  cvtas_s_to_a(&f, 3, 0, 0, buf, 1, &ds);
  EXPECT_EQ(std::string(buf + ds.first, buf + ds.end), "150");
  EXPECT_EQ(ds.exponent, 1);
}

// Powers of ten are exact: the fast path must not lose them to its approximation.
TEST(Digits, PowersOfTen) {
  for (int p = -300; p <= 300; ++p) {
    const double v = std::stod("1e" + std::to_string(p));
    for (int n : {1, 5, 15, 17, 25}) {
      const Out o = gen(v, n, 0, kGenTruncate);
      // Above 10^22, and for negative powers, the nearest double can lie just below the power, and
      // truncation would then rightly give a row of nines.
      if (p >= 0 && p <= 22) {  // exact doubles
        EXPECT_EQ(o.digits, "1" + std::string(n - 1, '0')) << p << " " << n;
        EXPECT_EQ(o.x, p + 1) << p;
      }
      if (n <= 15) {  // the double lies within 10^-16 of the power: rounded, it is the power
        const Out r = gen(v, n, 0, 0);
        EXPECT_EQ(r.digits, "1" + std::string(n - 1, '0')) << p << " " << n;
        EXPECT_EQ(r.x, p + 1) << p << " " << n;
      }
    }
  }
}

}  // namespace
