// Binary times through the exported routines: breaking down, building, text forms,
// arithmetic and the day of the week.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "dt_fixture.h"

using namespace dt_test;

TEST(BinaryTime, EpochAndUnixEpochPrint) {
  EXPECT_EQ(asctim(0), "17-NOV-1858 00:00:00.00");
  EXPECT_EQ(asctim(40587 * kDay), " 1-JAN-1970 00:00:00.00");
  EXPECT_EQ(asctim(at(2000, 3, 1, 12, 34, 56, 78)), " 1-MAR-2000 12:34:56.78");
  EXPECT_EQ(asctim(at(2000, 3, 1, 12, 34, 56, 78), 1), "12:34:56.78");
  int32_t dow = 0;
  int64_t zero = 0;
  ASSERT_EQ(nelo_dt_day_of_week(&zero, &dow), 1u);
  // Days count from Monday = 1, and 17 November 1858 was a Wednesday.
  EXPECT_EQ(dow, 3);
}

TEST(BinaryTime, DeltaPrintsDaysRightAligned) {
  // Negative values are deltas: the magnitude is the length of time. The day count is padded to
  // four columns and grows to five for 12345 days.
  int64_t t = -(2 * kDay + 3 * kHour + 4 * kMinute + 5 * kSecond + 6 * kHundredth);
  EXPECT_EQ(asctim(t), "   2 03:04:05.06");
  EXPECT_EQ(asctim(t, 1), "03:04:05.06");
  EXPECT_EQ(asctim(-12345 * kDay), "12345 00:00:00.00");
}

TEST(BinaryTime, NumtimMatchesAnIndependentCalendar) {
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<int64_t> pick(0, INT64_MAX);
  for (int i = 0; i < 20000; ++i) {
    // The first half draws from the whole positive range, which runs past the year 31000. The
    // second half stays within 200,000 days of the epoch, about 547 years, so that nearer dates
    // are well covered too.
    int64_t t = i < 10000 ? pick(rng) : pick(rng) % (200000 * kDay);
    int32_t f[7];
    ASSERT_EQ(nelo_dt_numtim(f, &t), 1u);
    int64_t back = days_from_civil(f[0], static_cast<unsigned>(f[1]), static_cast<unsigned>(f[2]));
    ASSERT_EQ(back, t / kDay) << t;
    // The seventh field holds hundredths of a second, so the expected clock time is cut down to a
    // whole hundredth before comparing.
    ASSERT_EQ((((int64_t{f[3]} * 60 + f[4]) * 60 + f[5]) * 100 + f[6]) * kHundredth, t % kDay / kHundredth * kHundredth);
  }
}

TEST(BinaryTime, TimeArrayRoundTrip) {
  std::mt19937 rng(11);
  for (int i = 0; i < 5000; ++i) {
    int64_t day = rng() % 3000000;
    // The clock part is at most 863999999 * 1000 + 999, one unit below kDay, so it cannot spill
    // into the next day.
    int64_t t = day * kDay + static_cast<int64_t>(rng() % 864000000) * 1000 + rng() % 1000;
    int32_t f[7];
    ASSERT_EQ(nelo_dt_numtim(f, &t), 1u);
    // numtim stops at hundredths, so the finer fields are taken from t itself. A remainder of
    // 1234567 units within the second gives 123 ms, 456 us and 700 ns, which together lose
    // nothing.
    nelo_time_array a{f[0], f[1], f[2], f[3], f[4], f[5], static_cast<int32_t>(t % 10000000 / 10000),
                      static_cast<int32_t>(t % 10000 / 10), static_cast<int32_t>(t % 10 * 100)};
    int64_t back = -1;
    ASSERT_EQ(nelo_convert_timearray_time(0, &a, &back), 1u);
    ASSERT_EQ(back, t);
  }
}

TEST(BinaryTime, TimeArrayRejectsFieldsOutOfRange) {
  struct Case { int delta; nelo_time_array a; } cases[] = {
      {0, {1600, 12, 31, 0, 0, 0, 0, 0, 0}},   // before 1601
      {0, {1858, 11, 16, 0, 0, 0, 0, 0, 0}},   // before the epoch
      {0, {2001, 2, 29, 0, 0, 0, 0, 0, 0}},    // not a leap year
      {0, {1900, 2, 29, 0, 0, 0, 0, 0, 0}},    // century
      {0, {2000, 13, 1, 0, 0, 0, 0, 0, 0}},
      {0, {2000, 0, 1, 0, 0, 0, 0, 0, 0}},
      {0, {2000, 1, 0, 0, 0, 0, 0, 0, 0}},
      {0, {2000, 1, 1, 24, 0, 0, 0, 0, 0}},
      {0, {2000, 1, 1, 0, 60, 0, 0, 0, 0}},
      {0, {2000, 1, 1, 0, 0, -1, 0, 0, 0}},
      {0, {2000, 1, 1, 0, 0, 0, 1000, 0, 0}},
      {1, {0, 0, 3650000, 0, 0, 0, 0, 0, 0}},  // delta limit
      {0, {2147483647, 1, 1, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    // A value no conversion here would give, to show that a rejected array leaves the output
    // alone.
    int64_t out = 12345;
    EXPECT_EQ(nelo_convert_timearray_time(c.delta, &c.a, &out), NELO$_IVTIME) << c.a.year << "-" << c.a.month;
    EXPECT_EQ(out, 12345);
  }
  nelo_time_array leap{2000, 2, 29, 0, 0, 0, 0, 0, 0};
  int64_t out;
  EXPECT_EQ(nelo_convert_timearray_time(0, &leap, &out), 1u);
  EXPECT_EQ(out, at(2000, 2, 29));
  // The longest delta that is accepted: one 100 ns unit short of 3,650,000 days. The fields are
  // given as positive numbers and the result is stored negated.
  nelo_time_array delta{0, 0, 3649999, 23, 59, 59, 999, 999, 900};
  ASSERT_EQ(nelo_convert_timearray_time(1, &delta, &out), 1u);
  EXPECT_EQ(out, -(3650000 * kDay - 1));
  EXPECT_EQ(nelo_convert_timearray_time(1, nullptr, &out), NELO$_IVTIME);
}

TEST(BinaryTime, DeltaLimitOnBreakingDown) {
  // edge is the last delta accepted and over is one unit longer. The magnitude of INT64_MIN does
  // not fit in an int64_t, so it checks that the limit holds even where negation would overflow.
  int64_t edge = -(3650000 * kDay - 1), over = -3650000 * kDay, most = INT64_MIN;
  int32_t f[7];
  EXPECT_EQ(nelo_dt_numtim(f, &edge), 1u);
  EXPECT_EQ(f[0], 0);
  EXPECT_EQ(f[2], 3649999);
  EXPECT_EQ(nelo_dt_numtim(f, &over), NELO$_IVTIME);
  EXPECT_EQ(nelo_dt_numtim(f, &most), NELO$_IVTIME);
  cond_value st;
  asctim(over, 0, 1, &st);
  EXPECT_EQ(st, NELO$_IVTIME);
  EXPECT_EQ(nelo_dt_numtim(nullptr, &edge), NELO$_ACCESS_VIOLATION);
}

TEST(BinaryTime, AsctimCutsToTheDescriptor) {
  char buf[16];
  std::memset(buf, '#', sizeof buf);
  // The descriptor admits 10 of the 16 bytes, so the 23-character text is cut after "17-NOV-185"
  // and the remaining '#' bytes must survive.
  dsc_descriptor d{10, DSC_K_DTYPE_T, DSC_K_CLASS_S, buf};
  uint16_t len = 0;
  int64_t t = 0;
  EXPECT_EQ(nelo_dt_asctim(&len, &d, &t, 0, 1), NELO$_TXTTRU);
  EXPECT_EQ(len, 10);
  EXPECT_EQ(std::string(buf, 16), "17-NOV-185######");
  // No length wanted, empty descriptor, null descriptor.
  EXPECT_EQ(nelo_dt_asctim(nullptr, &d, &t, 0, 1), NELO$_TXTTRU);
  dsc_descriptor empty{0, DSC_K_DTYPE_T, DSC_K_CLASS_S, nullptr};
  EXPECT_EQ(nelo_dt_asctim(&len, &empty, &t, 0, 1), NELO$_TXTTRU);
  EXPECT_EQ(len, 0);
  EXPECT_EQ(nelo_dt_asctim(&len, nullptr, &t, 0, 1), NELO$_ACCESS_VIOLATION);
  // A null pointer is an error only when the length is not zero; the empty descriptor above also
  // has one and merely reports truncation.
  dsc_descriptor bad{10, DSC_K_DTYPE_T, DSC_K_CLASS_S, nullptr};
  EXPECT_EQ(nelo_dt_asctim(&len, &bad, &t, 0, 1), NELO$_ACCESS_VIOLATION);
}

TEST(BinaryTime, AsctimVaryingDescriptorSetsItsLength) {
  // A varying string starts with a two-byte current length, followed by up to 30 characters. The
  // descriptor's own length is the maximum, so the count is read from the buffer.
  char buf[2 + 30];
  dsc_descriptor d{30, DSC_K_DTYPE_VT, DSC_K_CLASS_VS, buf};
  int64_t t = 0;
  ASSERT_EQ(nelo_dt_asctim(nullptr, &d, &t, 1, 1), 1u);
  uint16_t cur;
  std::memcpy(&cur, buf, 2);
  EXPECT_EQ(cur, 11);
  EXPECT_EQ(std::string(buf + 2, 11), "00:00:00.00");
}

TEST(BinaryTime, NullTimeIsNow) {
  int64_t before, after;
  nelo_dt_gettim(&before);
  int32_t f[7];
  ASSERT_EQ(nelo_dt_numtim(f, nullptr), 1u);
  nelo_dt_gettim(&after);
  int64_t mid;
  // Hundredths become milliseconds by multiplying by 10.
  nelo_time_array a{f[0], f[1], f[2], f[3], f[4], f[5], f[6] * 10, 0, 0};
  ASSERT_EQ(nelo_convert_timearray_time(0, &a, &mid), 1u);
  // The fields were cut to a hundredth, so mid can fall slightly before the first reading. The
  // lower bound is that reading cut the same way, less one more hundredth; no slack is needed
  // above.
  EXPECT_GE(mid, before - before % kHundredth - kHundredth);
  EXPECT_LE(mid, after);
  EXPECT_GT(before, at(2020, 1, 1));
}

TEST(BinaryTime, BintimReadsTheFixedForms) {
  // Fractions round to the nearest hundredth with halves going up: .125 gives 13 and .1249 gives
  // 12, while 23:59:59.995 carries into the next day. Blanks inside a number are skipped, so "1
  // 2:3 0" reads as 12:30. A text without a month is a delta, and missing trailing fields count as
  // zero: "5" is five days.
  struct Case { const char* text; int64_t expect; } cases[] = {
      {"17-NOV-1858 00:00:00.00", 0},
      {"29-FEB-2000 00:00:00.00", at(2000, 2, 29)},
      {"  1-JAN-2000 12:00:00.125", at(2000, 1, 1, 12, 0, 0, 13)},
      {"1-JAN-2000 12:00:00.1249", at(2000, 1, 1, 12, 0, 0, 12)},
      {"1-JAN-2000 12:00:00.", at(2000, 1, 1, 12)},
      {"1-JAN-2000 23:59:59.995", at(2000, 1, 2)},
      {"1-JAN-2000 1 2:3 0:00.00", at(2000, 1, 1, 12, 30)},
      {"0 00:00:00.00", 0},
      {"2 03:04:05.06", -(2 * kDay + 3 * kHour + 4 * kMinute + 5 * kSecond + 6 * kHundredth)},
      {"5", -5 * kDay},
      {"03:04", -(3 * kHour + 4 * kMinute)},
      {"9999 23:59:59.99", -(9999 * kDay + 23 * kHour + 59 * kMinute + 59 * kSecond + 99 * kHundredth)},
  };
  for (const Case& c : cases) {
    std::string s = c.text;
    dsc_descriptor d = text_dsc(s);
    int64_t t = 42;
    EXPECT_EQ(nelo_dt_bintim(&d, &t), 1u) << c.text;
    EXPECT_EQ(t, c.expect) << c.text;
  }
}

TEST(BinaryTime, BintimRejectsBadTexts) {
  // A blank month has its own status, NELO$_IVMONTH, while a lower-case month name is simply an
  // invalid time. Each failure must leave t at 42.
  struct Case { const char* text; cond_value st; } cases[] = {
      {"29-FEB-2001 00:00:00.00", NELO$_IVTIME},
      {"1-jan-2000 00:00:00.00", NELO$_IVTIME},
      {"1-   -2000 00:00:00.00", NELO$_IVMONTH},
      {"0-JAN-2000 00:00:00.00", NELO$_IVTIME},
      {"1-JAN-2000 24:00:00.00", NELO$_IVTIME},
      {"1-JAN-2000 00:60:00.00", NELO$_IVTIME},
      {"1-JAN-2000 00:00:60.00", NELO$_IVTIME},
      {"1-JAN-2000 00:00:00.0x", NELO$_IVTIME},
      {"1-JAN-10000 00:00:00.00", NELO$_IVTIME},
      {"1-JA", NELO$_IVTIME},
      {"1-JAN-1500 00:00:00.00", NELO$_IVTIME},
      {"x 00:00:00.00", NELO$_IVTIME},
      {"10000 00:00:00.00", NELO$_IVTIME},
      {"1 00:00:00.00 extra", NELO$_IVTIME},
  };
  for (const Case& c : cases) {
    std::string s = c.text;
    dsc_descriptor d = text_dsc(s);
    int64_t t = 42;
    EXPECT_EQ(nelo_dt_bintim(&d, &t), c.st) << c.text;
    EXPECT_EQ(t, 42) << c.text;
  }
  int64_t t;
  EXPECT_EQ(nelo_dt_bintim(nullptr, &t), NELO$_ACCESS_VIOLATION);
}

TEST(BinaryTime, BintimKeepsTodayForLeftOutFields) {
  int32_t now[7];
  ASSERT_EQ(nelo_dt_numtim(now, nullptr), 1u);
  std::string s = "1-MAR";
  dsc_descriptor d = text_dsc(s);
  int64_t t;
  ASSERT_EQ(nelo_dt_bintim(&d, &t), 1u);
  int32_t f[7];
  ASSERT_EQ(nelo_dt_numtim(f, &t), 1u);
  EXPECT_EQ(f[1], 3);
  EXPECT_EQ(f[2], 1);
  // The year comes from the current date. It may be one later than the first reading if the year
  // turns between the two calls.
  EXPECT_TRUE(f[0] == now[0] || f[0] == now[0] + 1);
}

TEST(BinaryTime, AsctimAndBintimRoundTrip) {
  std::mt19937_64 rng(3);
  for (int i = 0; i < 3000; ++i) {
    // The text shows only hundredths, so t is cut to a whole one, and 2,900,000 days keep the year
    // within four digits.
    int64_t t = static_cast<int64_t>(rng() % (2900000 * kDay)) / kHundredth * kHundredth;
    // Odd rounds become deltas of at most 9999 days, the most that four digits can hold. Taking
    // off one more hundredth keeps the value below zero, since zero would be an absolute time.
    if (i % 2) t = -(t % (9999 * kDay)) - kHundredth;
    std::string s = asctim(t);
    dsc_descriptor d = text_dsc(s);
    int64_t back;
    ASSERT_EQ(nelo_dt_bintim(&d, &back), 1u) << s;
    ASSERT_EQ(back, t) << s;
  }
}

TEST(BinaryTime, Addition) {
  // Deltas are negative, so adding one to an absolute time subtracts the stored number: 1 January
  // minus -kDay is 2 January. Two deltas are summed as they stand, and two absolute times cannot
  // be added.
  int64_t abs = at(2000, 1, 1), d1 = -kDay, d2 = -2 * kHour, out;
  ASSERT_EQ(nelo_dt_add_times(&abs, &d1, &out), 1u);
  EXPECT_EQ(out, at(2000, 1, 2));
  ASSERT_EQ(nelo_dt_add_times(&d2, &abs, &out), 1u);
  EXPECT_EQ(out, at(2000, 1, 1, 2));
  ASSERT_EQ(nelo_dt_add_times(&d1, &d2, &out), 1u);
  EXPECT_EQ(out, -kDay - 2 * kHour);
  EXPECT_EQ(nelo_dt_add_times(&abs, &abs, &out), NELO$_ONEDELTIM);
  int64_t limit = -3650000 * kDay, almost = -(3650000 * kDay - 1);
  EXPECT_EQ(nelo_dt_add_times(&abs, &limit, &out), NELO$_IVTIME);
  EXPECT_EQ(nelo_dt_add_times(&almost, &d1, &out), NELO$_IVTIME);
  EXPECT_EQ(nelo_dt_add_times(nullptr, &d1, &out), NELO$_WRONUMARG);
  EXPECT_EQ(nelo_dt_add_times(&abs, &d1, nullptr), NELO$_WRONUMARG);
  int64_t top = INT64_MAX;
  // Moving the largest time a day later would overflow, which must come back as a status and not
  // as a wrapped value.
  EXPECT_EQ(nelo_dt_add_times(&top, &d1, &out), NELO$_IVTIME);
}

TEST(BinaryTime, Subtraction) {
  // The difference of two absolute times is a delta, so 2 January less 1 January is -kDay. A
  // difference of zero becomes -1, the shortest delta, because zero itself means the epoch.
  // Results that would run backwards or before the epoch give NELO$_NEGTIM.
  int64_t a = at(2000, 1, 2), b = at(2000, 1, 1), d = -kDay, d2 = -3 * kDay, out;
  ASSERT_EQ(nelo_dt_sub_times(&a, &b, &out), 1u);
  EXPECT_EQ(out, -kDay);
  EXPECT_EQ(nelo_dt_sub_times(&b, &a, &out), NELO$_NEGTIM);
  ASSERT_EQ(nelo_dt_sub_times(&a, &a, &out), 1u);
  EXPECT_EQ(out, -1);
  ASSERT_EQ(nelo_dt_sub_times(&a, &d, &out), 1u);
  EXPECT_EQ(out, b);
  ASSERT_EQ(nelo_dt_sub_times(&d2, &d, &out), 1u);
  EXPECT_EQ(out, -2 * kDay);
  EXPECT_EQ(nelo_dt_sub_times(&d, &d2, &out), NELO$_NEGTIM);
  ASSERT_EQ(nelo_dt_sub_times(&d, &d, &out), 1u);
  EXPECT_EQ(out, -1);
  EXPECT_EQ(nelo_dt_sub_times(&d, &a, &out), NELO$_INVARG);
  int64_t zero = 0;
  EXPECT_EQ(nelo_dt_sub_times(&zero, &d, &out), NELO$_NEGTIM);
  int64_t over = -3650000 * kDay;
  EXPECT_EQ(nelo_dt_sub_times(&over, &d, &out), NELO$_IVTIME);
  EXPECT_EQ(nelo_dt_sub_times(&a, &over, &out), NELO$_IVTIME);
  EXPECT_EQ(nelo_dt_sub_times(&a, nullptr, &out), NELO$_WRONUMARG);
  // The gap between two far-apart times is longer than any delta.
  int64_t far = at(20000, 1, 1);
  EXPECT_EQ(nelo_dt_sub_times(&far, &zero, &out), NELO$_IVTIME);
}

TEST(BinaryTime, DayOfWeek) {
  struct Case { int64_t t; int32_t day; } cases[] = {
      {at(2000, 8, 26), 6}, {at(2024, 1, 1, 23, 59), 1}, {at(1970, 1, 1), 4}, {at(2026, 12, 27), 7},
  };
  for (const Case& c : cases) {
    int32_t day = 0;
    ASSERT_EQ(nelo_dt_day_of_week(&c.t, &day), 1u);
    EXPECT_EQ(day, c.day);
  }
  int32_t day = 0;
  EXPECT_EQ(nelo_dt_day_of_week(nullptr, &day), 1u);
  EXPECT_GE(day, 1);
  EXPECT_LE(day, 7);
  // The delta is used as a signed offset from the epoch: one hour before that Wednesday is
  // Tuesday, day 2. Plain division toward zero would land on day 3.
  int64_t delta = -kHour;
  ASSERT_EQ(nelo_dt_day_of_week(&delta, &day), 1u);
  EXPECT_EQ(day, 2);
  EXPECT_EQ(nelo_dt_day_of_week(&delta, nullptr), NELO$_ACCESS_VIOLATION);
}
