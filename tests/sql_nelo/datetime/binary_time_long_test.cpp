// Every day of the calendar the fixed text form can show (17 November 1858 to
// 31 December 9999): broken down against an independent calendar, built back from its
// fields, and printed and read back.
#include <gtest/gtest.h>

#include "dt_fixture.h"

using namespace dt_test;

TEST(BinaryTimeLong, EveryDayOfTheFourDigitYears) {
  const int64_t last = days_from_civil(9999, 12, 31);
  for (int64_t day = 0; day <= last; ++day) {
    int64_t t = day * kDay + (day % 8640000) * kHundredth;  // a different clock time each day
    int32_t f[7];
    ASSERT_EQ(nelo_dt_numtim(f, &t), 1u);
    ASSERT_EQ(days_from_civil(f[0], static_cast<unsigned>(f[1]), static_cast<unsigned>(f[2])), day);
    int32_t v[7] = {f[0], f[1], f[2], f[3], f[4], f[5], f[6]};
    int64_t back;
    ASSERT_EQ(nelo_dt_cvt_vectim(v, &back), 1u);
    ASSERT_EQ(back, t);
    std::string s = asctim(t);
    dsc_descriptor d = text_dsc(s);
    ASSERT_EQ(nelo_dt_bintim(&d, &back), 1u) << s;
    ASSERT_EQ(back, t) << s;
  }
}
