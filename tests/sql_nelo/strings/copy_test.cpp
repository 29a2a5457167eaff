// Copying into each destination class, in both families.
#include <gtest/gtest.h>

#include "dsc.h"
#include "signals.h"

// Exercises copies through the nelo_str forms and their nelo_lib counterparts, from a length and
// pointer or from a source descriptor. Each test describes a destination over a local buffer or a
// dynamic block, copies into it, then checks the status, the stored text and, for dynamic strings,
// whether the block pointer changed. The two families report truncation with different codes. The
// library forms return an illegal class as a status, while the string forms signal it, so those
// calls run under the handlers from signals.h.
TEST(Copy, FixedDestinationIsBlankFilledOrCut) {
  char buf[8];
  std::memset(buf, '#', sizeof buf);
  // The buffer is longer than the described 5 octets, so the sixth stays '#' and shows that blank
  // fill stops at the descriptor's length.
  dsc_descriptor d5 = dsc(DSC_K_CLASS_S, buf, 5);
  EXPECT_EQ(nelo_str_copy_r(&d5, 3, "ABC"), 1u);
  EXPECT_EQ(std::string(buf, 6), "ABC  #");
  dsc_descriptor d2 = dsc(DSC_K_CLASS_SD, buf, 2);
  EXPECT_EQ(nelo_str_copy_r(&d2, 3, "XYZ"), NELO$_STRTRU);
  EXPECT_EQ(std::string(buf, 3), "XYC");  // the third octet is not the destination's
  EXPECT_EQ(nelo_lib_scopy_r_dx(3, "ABC", &d2), NELO$_LIBSTRTRU);
  const dsc_descriptor src = fixed("QRS");
  EXPECT_EQ(nelo_lib_scopy_dxdx(&src, &d2), NELO$_LIBSTRTRU);
  EXPECT_EQ(nelo_str_copy_dx(&d5, &src), 1u);
  EXPECT_EQ(std::string(buf, 6), "QRS  #");
  // The length 7 exceeds the destination's 5, yet no truncation is reported, because a null source
  // pointer overrides the length.
  EXPECT_EQ(nelo_str_copy_r(&d5, 7, nullptr), 1u);  // no source: an empty text
  EXPECT_EQ(std::string(buf, 6), "     #");
}

TEST(Copy, DynamicBlockReusedWhenLargeEnoughAndReplacedOtherwise) {
  dsc_descriptor d = dynamic();
  DynamicGuard g{d};
  // Starting from a 16-octet request lets the ten-octet copy stay in the block, while the
  // twenty-octet copy has to outgrow it.
  uint16_t n = 16;
  ASSERT_EQ(nelo_lib_sget1_dd(&n, &d), 1u);
  char* block = d.dsc_a_pointer;
  const std::string ten = "0123456789", twenty = "abcdefghijklmnopqrst";
  EXPECT_EQ(nelo_str_copy_r(&d, 10, ten.data()), 1u);
  EXPECT_EQ(d.dsc_a_pointer, block);
  EXPECT_EQ(text_of(d), ten);
  EXPECT_EQ(nelo_str_copy_r(&d, 20, twenty.data()), 1u);
  EXPECT_NE(d.dsc_a_pointer, block);
  EXPECT_EQ(text_of(d), twenty);
  EXPECT_EQ(nelo_str_copy_r(&d, 0, "x"), 1u);
  EXPECT_EQ(d.dsc_w_length, 0);
}

TEST(Copy, DynamicStringsOwnTailIntoItself) {
  dsc_descriptor d = dynamic();
  DynamicGuard g{d};
  const std::string text = "abcdefgh";
  ASSERT_EQ(nelo_str_copy_r(&d, 8, text.data()), 1u);
  // Inside the block, shorter: the block is reused and the copy is overlap-safe.
  EXPECT_EQ(nelo_str_copy_r(&d, 5, d.dsc_a_pointer + 3), 1u);
  // Source octets 3 to 7 and destination octets 0 to 4 share octets 3 and 4, so a copy that
  // ignored overlap could corrupt the result.
  EXPECT_EQ(text_of(d), "defgh");
  // Longer than the capacity, from the old block: the old block is freed after the copy.
  const uint32_t cap = nelo_str_dyn_al_len(&d);
  std::string big(cap + 5, 'z');
  ASSERT_EQ(nelo_str_copy_r(&d, static_cast<uint16_t>(big.size()), big.data()), 1u);
  std::memcpy(d.dsc_a_pointer, "TAIL", 4);
  const uint32_t cap2 = nelo_str_dyn_al_len(&d);
  // The length is stretched to the whole capacity, so the self-copy covers every octet of the
  // block and still needs no new one.
  d.dsc_w_length = static_cast<uint16_t>(cap2);
  EXPECT_EQ(nelo_str_copy_dx(&d, &d), 1u);  // itself: same length, same block
  EXPECT_EQ(text_of(d).substr(0, 4), "TAIL");
}

TEST(Copy, VaryingDestination) {
  Varying<4> v;
  dsc_descriptor d = v.d();
  EXPECT_EQ(nelo_str_copy_r(&d, 2, "ab"), 1u);
  EXPECT_EQ(v.current, 2);
  EXPECT_EQ(text_of(d), "ab");
  // Six octets meet a maximum of four: "abcd" is kept, the current length becomes 4, and the guard
  // shows nothing went past the maximum.
  EXPECT_EQ(nelo_str_copy_r(&d, 6, "abcdef"), NELO$_STRTRU);
  EXPECT_EQ(v.current, 4);
  EXPECT_EQ(text_of(d), "abcd");
  EXPECT_TRUE(v.guard_intact());
  EXPECT_EQ(nelo_lib_scopy_r_dx(6, "abcdef", &d), NELO$_LIBSTRTRU);
  // With no storage behind the descriptor the status still follows the lengths: 3 fits in 4, while
  // 5 counts as truncated.
  dsc_descriptor null_vs = dsc(DSC_K_CLASS_VS, nullptr, 4);
  EXPECT_EQ(nelo_str_copy_r(&null_vs, 3, "abc"), 1u);
  EXPECT_EQ(nelo_str_copy_r(&null_vs, 5, "abcde"), NELO$_STRTRU);
}

TEST(Copy, LibraryFormsRefuseIllegalClasses) {
  char buf[4];
  dsc_descriptor bad = dsc(10, buf, 4), good = dsc(DSC_K_CLASS_S, buf, 4);
  EXPECT_EQ(nelo_lib_scopy_r_dx(2, "ab", &bad), NELO$_INVSTRDES);
  EXPECT_EQ(nelo_lib_scopy_dxdx(&bad, &good), NELO$_INVSTRDES);
  EXPECT_EQ(nelo_lib_scopy_dxdx(&good, nullptr), NELO$_INVSTRDES);
  EXPECT_EQ(nelo_lib_scopy_dxdx(nullptr, &good), NELO$_INVSTRDES);
}

TEST(Copy, IllegalDestinationIsSignalled) {
  // The '#' fill makes any write visible. After the handler continues, the call returns 1 although
  // nothing was stored, so the status alone does not reveal the refusal.
  char buf[4] = {'#', '#', '#', '#'};
  dsc_descriptor bad = dsc(3, buf, 4);
  EXPECT_EQ(continuing([&] { return nelo_str_copy_r(&bad, 2, "ab"); }), 1u);
  EXPECT_EQ(conditions(), std::vector<cond_value>{NELO$_ILLSTRCLA});
  EXPECT_EQ(std::string(buf, 4), "####");
  EXPECT_EQ(returning([&] { return nelo_str_copy_r(nullptr, 2, "ab"); }), NELO$_ILLSTRCLA);
  const dsc_descriptor nca = dsc(DSC_K_CLASS_NCA, "xy", 2);
  dsc_descriptor good = dsc(DSC_K_CLASS_S, buf, 4);
  EXPECT_EQ(continuing([&] { return nelo_str_copy_dx(&good, &nca); }), 1u);  // source taken as empty
  EXPECT_EQ(conditions(), std::vector<cond_value>{NELO$_ILLSTRCLA});
  EXPECT_EQ(std::string(buf, 4), "    ");
}

TEST(Copy, FailedFreeIsSignalledAndTheCopyStands) {
  alignas(8) char raw[32] = {};
  // The pointer leads into a local array, so the copy has to take a new block and then fails to
  // free this one.
  dsc_descriptor d = dsc(DSC_K_CLASS_D, raw + 16, 4);
  EXPECT_EQ(continuing([&] { return nelo_str_copy_r(&d, 6, "abcdef"); }), 1u);
  EXPECT_EQ(conditions(), std::vector<cond_value>{NELO$_FREEFAIL});
  EXPECT_EQ(text_of(d), "abcdef");
  // The descriptor now holds the block the copy obtained, not raw, so it must be released here.
  nelo_lib_sfree1_dd(&d);
}
