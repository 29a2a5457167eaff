// Calls with counted argument lists.
#include <gtest/gtest.h>
#include <sql_nelo/conditions.h>

#include <cstdarg>

namespace {

// Checks calls made from a counted argument list, whose first word says how many argument words
// follow. bli$callg gives the routine that count and then the words, which bliss_sum records in
// the globals and adds up. The nelo_call_ret family passes the words alone and stores the result
// through a pointer. Beyond 20 words for the first and 16 for the others the routine is not
// called.
int g_calls;
uint32_t g_words[21];
int g_count;

uint32_t bliss_sum(int count, ...) {
  ++g_calls;
  g_count = count;
  va_list ap;
  va_start(ap, count);
  uint32_t sum = 0;
  for (int i = 0; i < count; ++i) sum += (g_words[i] = va_arg(ap, uint32_t));
  va_end(ap);
  return sum;
}

TEST(Callg, PassesTheCountAndTheWords) {
  const uint32_t list[] = {3, 10, 20, 30};
  EXPECT_EQ(bli$callg(list, bliss_sum), 60u);
  EXPECT_EQ(g_count, 3);
  EXPECT_EQ(g_words[2], 30u);
  const uint32_t none[] = {0};
  EXPECT_EQ(bli$callg(none, bliss_sum), 0u);
  EXPECT_EQ(g_count, 0);
  uint32_t twenty[21] = {20};
  // Fills the words after the count with 1 to 20, whose sum is 20 * 21 / 2 = 210.
  for (uint32_t i = 1; i <= 20; ++i) twenty[i] = i;
  EXPECT_EQ(bli$callg(twenty, bliss_sum), 210u);
}

TEST(Callg, MoreThanTwentyWordsCallsNothing) {
  uint32_t list[22] = {21};
  g_calls = 0;
  EXPECT_EQ(bli$callg(list, bliss_sum), 0x056EFA92u);
  EXPECT_EQ(g_calls, 0);
  EXPECT_EQ(bli$callg(nullptr, bliss_sum), NELO$_ACCESS_VIOLATION);
  EXPECT_EQ(bli$callg(list, nullptr), NELO$_ACCESS_VIOLATION);
}

// Gives each argument its own decimal place, so words passed in the wrong order would not make
// 123.
uint32_t plain3(uint32_t a, uint32_t b, uint32_t c) { return a * 100 + b * 10 + c; }
double half(uint32_t a) { return a / 2.0; }
uint64_t wide(uint32_t hi, uint32_t lo) { return (static_cast<uint64_t>(hi) << 32) | lo; }

TEST(CallRet, StoresTheResultOfEachWidth) {
  const uint32_t list3[] = {3, 1, 2, 3};
  uint32_t r = 0;
  EXPECT_EQ(nelo_call_ret(reinterpret_cast<nelo_any_routine>(plain3), list3, &r), 1u);
  EXPECT_EQ(r, 123u);
  const uint32_t list1[] = {1, 5};
  double d = 0;
  EXPECT_EQ(nelo_call_retg(reinterpret_cast<nelo_any_routine>(half), list1, &d), 1u);
  EXPECT_DOUBLE_EQ(d, 2.5);
  const uint32_t list2[] = {2, 1, 2};
  uint64_t q = 0;
  EXPECT_EQ(nelo_call_retq(reinterpret_cast<nelo_any_routine>(wide), list2, &q), 1u);
  EXPECT_EQ(q, 0x100000002ull);
}

TEST(CallRet, MoreThanSixteenWordsCallsNothingAndStoresZero) {
  uint32_t list[18] = {17};
  // Preset to a value other than 0, so the zero seen below must have been stored by the call,
  // which still reports success.
  uint32_t r = 99;
  g_calls = 0;
  EXPECT_EQ(nelo_call_ret(reinterpret_cast<nelo_any_routine>(plain3), list, &r), 1u);
  EXPECT_EQ(r, 0u);
  uint64_t q = 9;
  EXPECT_EQ(nelo_call_retq(nullptr, list, &q), 1u);
  EXPECT_EQ(q, 0u);
  EXPECT_EQ(nelo_call_ret(reinterpret_cast<nelo_any_routine>(plain3), list, nullptr), 1u);
}

TEST(PlaceHolders, DoNothing) {
  nelo_ignore_align_error();
  EXPECT_EQ(get_bugchk_mutex(), 1u);
}

}  // namespace
