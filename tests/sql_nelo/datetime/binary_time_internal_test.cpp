// The internal helpers of binary time: decode_time and cmpq_delta_time.
#include <gtest/gtest.h>

#include "datetime/binary_time.h"
#include "dt_fixture.h"

using namespace nelo::datetime;

TEST(BinaryTimeInternal, DecodeKeepsEveryUnit) {
  int64_t t = dt_test::at(2024, 2, 29, 23, 59, 59) + 9999999;  // the last unit of the day
  nelo_time_array a;
  ASSERT_EQ(decode_time(&t, &a), 1u);
  EXPECT_EQ(a.year, 2024);
  EXPECT_EQ(a.month, 2);
  EXPECT_EQ(a.day, 29);
  EXPECT_EQ(a.second, 59);
  EXPECT_EQ(a.millisecond, 999);
  EXPECT_EQ(a.microsecond, 999);
  EXPECT_EQ(a.nanosecond, 900);
  // 1234567 units of 100 ns are 123 ms, 456 us and 700 ns. The negative sign makes the value a
  // delta, whose year and month read as zero.
  int64_t d = -(3 * dt_test::kDay + 1234567);
  ASSERT_EQ(decode_time(&d, &a), 1u);
  EXPECT_EQ(a.year, 0);
  EXPECT_EQ(a.month, 0);
  EXPECT_EQ(a.day, 3);
  EXPECT_EQ(a.millisecond, 123);
  EXPECT_EQ(a.microsecond, 456);
  EXPECT_EQ(a.nanosecond, 700);
  nelo_time_array untouched{1, 2, 3, 4, 5, 6, 7, 8, 9};
  // One unit past the longest delta allowed, so the call fails and the array keeps its old values.
  int64_t over = -3650000 * dt_test::kDay;
  EXPECT_EQ(decode_time(&over, &untouched), NELO$_IVTIME);
  EXPECT_EQ(untouched.year, 1);
  // The clock to the millisecond.
  ASSERT_EQ(decode_time(nullptr, &a), 1u);
  EXPECT_EQ(a.microsecond, 0);
  EXPECT_EQ(a.nanosecond, 0);
  EXPECT_GE(a.year, 2020);
}

TEST(BinaryTimeInternal, CompareAsSigned) {
  // The result is 1 when the first value is less and 0 otherwise, equality included. Compared as
  // unsigned, -5 would rank above 3.
  int64_t a = -5, b = 3, c = INT64_MIN;
  EXPECT_EQ(cmpq_delta_time(&a, &b), 1);
  EXPECT_EQ(cmpq_delta_time(&b, &a), 0);
  EXPECT_EQ(cmpq_delta_time(&c, &a), 1);
  EXPECT_EQ(cmpq_delta_time(&a, &a), 0);
}
