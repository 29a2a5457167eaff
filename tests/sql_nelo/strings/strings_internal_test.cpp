// The routines the library keeps to itself.
#include <gtest/gtest.h>
#include <sql_nelo/memory.h>

#include "dsc.h"
#include "runtime/pool_blocks.h"
#include "strings/strings_internal.h"
#include "strings/text.h"
#include "signals.h"

// Calls the internal helpers directly: block handling for dynamic descriptors, exact and
// case-blind comparison, octet moves and checks, and conversion to terminated text. The final
// tests cross between the memory service and the string library, showing that a dynamic string
// obtained on one side can be changed or released on the other. Errors in the descriptor routines
// are signalled, so those calls run under continuing().
TEST(Get1Dx, ReusesOrReplacesTheBlock) {
  dsc_descriptor d = dynamic();
  DynamicGuard g{d};
  EXPECT_EQ(nelo_str_get1_dx(0, &d), 1u);
  EXPECT_EQ(d.dsc_a_pointer, nullptr);
  EXPECT_EQ(nelo_str_get1_dx(20, &d), 1u);
  ASSERT_NE(d.dsc_a_pointer, nullptr);
  char* block = d.dsc_a_pointer;
  EXPECT_EQ(nelo_str_get1_dx(5, &d), 1u);
  EXPECT_EQ(d.dsc_a_pointer, block);
  EXPECT_EQ(d.dsc_w_length, 5);
  // 70000 does not fit the 16-bit length field. Once the signal is continued the length is held at
  // 65535, not wrapped round to 4464.
  EXPECT_EQ(continuing([&] { return nelo_str_get1_dx(70000, &d); }), 1u);
  EXPECT_EQ(conditions(), std::vector<cond_value>{NELO$_STRTOOLON});
  EXPECT_EQ(d.dsc_w_length, 65535);
}

TEST(Get1Dx, OnlyDynamicDescriptors) {
  dsc_descriptor f = fixed("abc");
  EXPECT_EQ(continuing([&] { return nelo_str_get1_dx(3, &f); }), 1u);
  EXPECT_EQ(conditions(), std::vector<cond_value>{NELO$_ILLSTRCLA});
  EXPECT_EQ(text_of(f), "abc");
}

TEST(CompareEql, LengthsAndOctets) {
  // No blank padding applies here, so "AB" and "AB " differ, although nelo_str_compare would find
  // them equal.
  const dsc_descriptor a = fixed("AB"), b = fixed("AB"), c = fixed("AB "), d = fixed("AC");
  EXPECT_EQ(nelo_str_compare_eql(&a, &b), 0);
  EXPECT_EQ(nelo_str_compare_eql(&a, &c), 1);
  EXPECT_EQ(nelo_str_compare_eql(&a, &d), 1);
}

TEST(Helpers, ExchangeOverlapCaseBlind) {
  int x, y;
  void *a = &x, *b = &y;
  nelo_str_ptr_exchange(&a, &b);
  EXPECT_EQ(a, &y);
  EXPECT_EQ(b, &x);
  char buf[10];
  // The ranges cover octets 0 to 4 and 4 to 5, so they share octet 4. With a first length of 4
  // they merely touch, and an empty range overlaps nothing.
  EXPECT_TRUE(nelo_str_overlap(buf, 5, buf + 4, 2));
  EXPECT_TRUE(nelo_str_overlap(buf + 4, 2, buf, 5));
  EXPECT_FALSE(nelo_str_overlap(buf, 4, buf + 4, 2));
  EXPECT_FALSE(nelo_str_overlap(buf, 0, buf, 2));
  EXPECT_EQ(case_blind_strncmp("abcX", "ABCy", 3), 0);
  EXPECT_LT(case_blind_strncmp("abc", "ABD", 3), 0);
}

TEST(Ots, MoveZeroVerify) {
  char buf[] = "abcdefgh";
  // The destination lies two octets above the source, so a plain forward octet loop would repeat
  // "ab" and give "abababgh". The next move overlaps the other way.
  Ots_Move(buf + 2, 4, buf);
  EXPECT_STREQ(buf, "ababcdgh");
  Ots_Move(buf, 4, buf + 2);
  EXPECT_STREQ(buf, "abcdcdgh");
  // A negative length moves nothing, so the null source is not read.
  Ots_Move(buf, -1, nullptr);
  Ots_Zero(buf + 6, 2);
  EXPECT_EQ(std::string(buf, 8), std::string("abcdcd\0\0", 8));
  Ots_Zero(nullptr, 0);
  // The result is the zero-based index of the first octet outside the set, or -1 when there is
  // none. In "abca" the 'c' gives 2.
  EXPECT_EQ(Ots_String_Verify("", 0, "ab", 2), -1);
  EXPECT_EQ(Ots_String_Verify("abba", 4, "ab", 2), -1);
  EXPECT_EQ(Ots_String_Verify("abc", 3, "", 0), 0);
  EXPECT_EQ(Ots_String_Verify("abca", 4, "ab", 2), 2);
}

TEST(Ots, DtoaAndChCompare) {
  const dsc_descriptor d = fixed("text");
  char* z = nelo_dsc_dtoa(&d);
  ASSERT_NE(z, nullptr);
  EXPECT_STREQ(z, "text");
  // The text is a separate block that the caller must release through the memory service.
  nelo_mem_free(z, nullptr);
  const dsc_descriptor bad = dsc(5, "x", 1);
  EXPECT_EQ(nelo_dsc_dtoa(&bad), nullptr);
  const uint8_t star = '*';
  // The result is 4 for equal, 2 for below and 1 for above. The shorter text is extended with the
  // fill octet, or with zero octets when the fill pointer is null.
  EXPECT_EQ(nelo_ch_compare("ab", 2, "ab", 2, nullptr), 4);
  EXPECT_EQ(nelo_ch_compare("ab", 2, "ab\0\0", 4, nullptr), 4);
  EXPECT_EQ(nelo_ch_compare("ab**", 4, "ab", 2, &star), 4);
  EXPECT_EQ(nelo_ch_compare("ab", 2, "ab+", 3, &star), 2);  // the fill '*' is below '+'
  // Here ')' (41) meets the fill '*' (42), so the longer text is the lower one.
  EXPECT_EQ(nelo_ch_compare("ab)", 3, "ab", 2, &star), 2);
  EXPECT_EQ(nelo_ch_compare("aa", 2, "ab", 2, nullptr), 2);
  EXPECT_EQ(nelo_ch_compare("\xFF", 1, "a", 1, nullptr), 1);
}

TEST(DynamicServices, TheMemoryServiceUsesTheStringLibrarysDynamicStrings) {
  dsc_descriptor d = dynamic();
  DynamicGuard g{d};
  ASSERT_EQ(nelo::runtime::dynamic_string_get(40, &d), 1u);
  char* block = d.dsc_a_pointer;
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(std::string(block, 40), std::string(40, '\0'));
  ASSERT_EQ(nelo::runtime::dynamic_string_get(8, &d), 1u);  // the block holds it: reused
  EXPECT_EQ(d.dsc_a_pointer, block);
  EXPECT_EQ(d.dsc_w_length, 8);
  EXPECT_EQ(nelo::runtime::dynamic_string_free(&d), 1u);
  EXPECT_EQ(d.dsc_a_pointer, nullptr);
  alignas(8) char raw[32] = {};
  dsc_descriptor foreign = dsc(DSC_K_CLASS_D, raw + 16, 4);
  EXPECT_EQ(nelo::runtime::dynamic_string_free(&foreign), NELO$_FREEFAIL);
}

TEST(DynamicServices, DescriptorsOfTheMemoryService) {
  dsc_descriptor* d = nelo_mem_get_d_dsc("abc", 3, nullptr, nullptr, 1);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->dsc_b_class, DSC_K_CLASS_D);
  EXPECT_EQ(text_of(*d), "abc");
  const dsc_descriptor longer = fixed("a longer text than the block holds, surely");
  // The descriptor came from the memory service, yet the string library can store a longer text
  // through it.
  EXPECT_EQ(nelo_str_copy_dx(d, &longer), 1u);
  EXPECT_EQ(text_of(*d), text_of(longer));
  nelo_mem_free(d, nullptr);  // releases the string with the descriptor
}
