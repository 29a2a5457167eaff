// The formatter's time directives and the SQL texts written through the formatter.
#include <gtest/gtest.h>
#include <sql_nelo/format.h>

#include "sql_nelo/datetime/dt_fixture.h"

using namespace dt_test;

namespace {

// Formats one time, passed by address, through the array call and compares the result with fixed
// dates or with the date parser's reading. The caller must keep size at 64 or less, the length of
// the local buffer.
std::string cformat(const char* control, const int64_t* t, cond_value* st = nullptr, int size = 64) {
  char out[64];
  uint32_t args[1] = {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(t))};
  cond_value s = nelo_msg_cformat_l(control, out, size, args);
  if (st != nullptr) *st = s;
  return out;
}

}  // namespace

TEST(FormatTime, DateAndTimeDirectives) {
  // A negative value is a time span: minus 2 days and 3 hours prints as "   2 03:00:00.00".
  int64_t t = at(2000, 3, 1, 12, 34, 56, 78), zero = 0, delta = -(2 * kDay + 3 * kHour);
  cond_value st;
  EXPECT_EQ(cformat("at !%D.", &t, &st), "at  1-MAR-2000 12:34:56.78.");
  EXPECT_EQ(st, 1u);
  EXPECT_EQ(cformat("[!%T]", &t), "[12:34:56.78]");
  EXPECT_EQ(cformat("!%D", &zero), "17-NOV-1858 00:00:00.00");
  EXPECT_EQ(cformat("!%D", &delta), "   2 03:00:00.00");
  EXPECT_EQ(cformat("!12%D|", &t), " 1-MAR-2000 |");  // cut to the width
  EXPECT_EQ(cformat("!%D", &t, &st, 8), " 1-MAR-");
  EXPECT_EQ(st, NELO$_TXTTRU);
  int64_t over = -3650000 * kDay;
  EXPECT_EQ(cformat("x!%Dy", &over, &st), "x");
  EXPECT_EQ(st, NELO$_IVTIME);
}

TEST(FormatTime, NowWhenFormattedTwiceIsAValidTime) {
  int64_t now;
  nelo_dt_gettim(&now);
  std::string s = cformat("!%D", &now);
  dsc_descriptor d = text_dsc(s);
  int64_t back;
  ASSERT_EQ(nelo_dt_bintim(&d, &back), 1u) << s;
  // The text stops at hundredths of a second, so the parsed value equals now with its finer digits
  // dropped.
  EXPECT_EQ(back, now / kHundredth * kHundredth);
}
