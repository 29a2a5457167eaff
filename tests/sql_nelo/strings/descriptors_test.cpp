// Analysing descriptors and the blocks of dynamic strings.
#include <gtest/gtest.h>
#include <sql_nelo/memory.h>

#include "dsc.h"
#include "signals.h"

// Checks how a descriptor's class decides the meaning of its length and pointer, and how dynamic
// blocks are obtained, reused and released. The analysis tests contrast the library form, which
// returns an error status, with the string form, which signals. The dynamic tests follow a
// descriptor through allocation, shrinking, growth and freeing, keeping its current length apart
// from the capacity of its block. ForeignBlock supplies a pointer that the free routines must
// refuse, which reaches the failure paths.
TEST(Analyze, ClassesOneTwoNineGiveLengthAndPointer) {
  const char buf[] = "hello";
  for (uint8_t cls : {DSC_K_CLASS_S, DSC_K_CLASS_D, DSC_K_CLASS_SD}) {
    dsc_descriptor d = dsc(cls, buf, 5);
    uint16_t n = 0;
    char* p = nullptr;
    EXPECT_EQ(nelo_str_analyze_sdesc(&d, &n, &p), 1u);
    EXPECT_EQ(n, 5);
    EXPECT_EQ(p, buf);
    EXPECT_EQ(nelo_lib_analyze_sdesc(&d, &n, &p), 1u);
  }
}

TEST(Analyze, VaryingGivesCurrentLengthAfterTheWord) {
  Varying<10> v;
  v.current = 3;
  // The other seven octets keep the constructor's '#', so using the maximum instead of the current
  // length would give "abc#######".
  std::memcpy(v.text, "abc", 3);
  dsc_descriptor d = v.d();
  EXPECT_EQ(text_of(d), "abc");
  v.current = 400;  // beyond the maximum: taken as the maximum
  EXPECT_EQ(text_of(d).size(), 10u);
  dsc_descriptor null_vs = dsc(DSC_K_CLASS_VS, nullptr, 10);
  // Both outputs start with values the call should not produce, so the 0 and the null pointer
  // prove that they were stored.
  uint16_t n = 77;
  char* p = reinterpret_cast<char*>(1);
  EXPECT_EQ(nelo_lib_analyze_sdesc(&null_vs, &n, &p), 1u);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(p, nullptr);
}

TEST(Analyze, IllegalClassReturnsInvstrdesAndStoresOnlyTheAddress) {
  const char buf[] = "x";
  for (uint8_t cls : {0, 3, 8, 10, 12, 255}) {
    dsc_descriptor d = dsc(cls, buf, 1);
    // The length must keep its 99 when the class is refused, whereas the pointer is still
    // overwritten with the descriptor's address.
    uint16_t n = 99;
    char* p = nullptr;
    EXPECT_EQ(nelo_lib_analyze_sdesc(&d, &n, &p), NELO$_INVSTRDES);
    EXPECT_EQ(n, 99);
    EXPECT_EQ(p, buf);
  }
  char* p = reinterpret_cast<char*>(1);
  EXPECT_EQ(nelo_lib_analyze_sdesc(nullptr, nullptr, &p), NELO$_INVSTRDES);
  EXPECT_EQ(p, nullptr);
}

TEST(Analyze, IllegalClassIsSignalled) {
  dsc_descriptor d = dsc(10, "x", 1);
  uint16_t n = 9;
  char* p = nullptr;
  EXPECT_EQ(continuing([&] { return nelo_str_analyze_sdesc(&d, &n, &p); }), 1u);
  EXPECT_EQ(conditions(), std::vector<cond_value>{NELO$_ILLSTRCLA});
  EXPECT_EQ(n, 9);
  EXPECT_EQ(p, d.dsc_a_pointer);
  // This call returns a capacity and has no status to give, so 0 is its result once the signal is
  // continued. continuing() clears the log first, so each check sees just the latest call's
  // condition.
  EXPECT_EQ(continuing([&] { return nelo_str_dyn_al_len(&d); }), 0u);
  EXPECT_EQ(conditions(), std::vector<cond_value>{NELO$_ILLSTRCLA});
  EXPECT_EQ(continuing([&] { return nelo_str_free1_dx(&d); }), 1u);
  EXPECT_EQ(conditions(), std::vector<cond_value>{NELO$_ILLSTRCLA});
  EXPECT_EQ(returning([&] { return nelo_str_analyze_sdesc(nullptr, &n, &p); }), NELO$_ILLSTRCLA);
}

TEST(Dynamic, GetReusesTheBlockAndFreeEmptiesTheDescriptor) {
  // The descriptor starts as class S with no block. The get routine sets the class itself, so it
  // does not need a dynamic descriptor on entry.
  dsc_descriptor d = dsc(DSC_K_CLASS_S, nullptr, 0);
  uint16_t n = 12;
  ASSERT_EQ(nelo_lib_sget1_dd(&n, &d), 1u);
  EXPECT_EQ(d.dsc_b_class, DSC_K_CLASS_D);
  EXPECT_EQ(d.dsc_w_length, 12);
  ASSERT_NE(d.dsc_a_pointer, nullptr);
  EXPECT_EQ(std::string(d.dsc_a_pointer, 12), std::string(12, '\0'));  // fresh blocks are zero-filled
  const uint32_t capacity = nelo_str_dyn_al_len(&d);
  // The block may be larger than the request, so the test measures the capacity and works from
  // that figure instead of assuming 12.
  EXPECT_GE(capacity, 12u);
  EXPECT_EQ(nelo_str_al_len(d.dsc_a_pointer), capacity);
  char* block = d.dsc_a_pointer;
  n = 3;
  EXPECT_EQ(nelo_lib_sget1_dd(&n, &d), 1u);
  EXPECT_EQ(d.dsc_a_pointer, block);
  EXPECT_EQ(d.dsc_w_length, 3);
  // One octet more than the measured capacity is the smallest request that cannot be met by the
  // present block.
  n = static_cast<uint16_t>(capacity + 1);
  EXPECT_EQ(nelo_lib_sget1_dd(&n, &d), 1u);
  EXPECT_EQ(d.dsc_w_length, capacity + 1);
  EXPECT_GE(nelo_str_dyn_al_len(&d), capacity + 1);
  EXPECT_EQ(nelo_str_free1_dx(&d), 1u);
  EXPECT_EQ(d.dsc_a_pointer, nullptr);
  EXPECT_EQ(d.dsc_w_length, 0);
  EXPECT_EQ(nelo_str_dyn_al_len(&d), 0u);
  EXPECT_EQ(nelo_str_al_len(nullptr), 0u);
  EXPECT_EQ(nelo_lib_sfree1_dd(&d), 1u);  // owns nothing: nothing to free
}

TEST(Dynamic, BadArgumentsOfTheLibraryForms) {
  dsc_descriptor fixed_d = dsc(DSC_K_CLASS_S, "abc", 3);
  EXPECT_EQ(nelo_lib_sfree1_dd(&fixed_d), NELO$_INVSTRDES);
  EXPECT_EQ(nelo_lib_sfree1_dd(nullptr), NELO$_INVSTRDES);
  uint16_t n = 4;
  EXPECT_EQ(nelo_lib_sget1_dd(&n, nullptr), NELO$_INVSTRDES);
  dsc_descriptor d = dynamic();
  // A missing length has its own status, distinct from the one for a missing descriptor.
  EXPECT_EQ(nelo_lib_sget1_dd(nullptr, &d), NELO$_ACCESS_VIOLATION);
}

// A class 2 descriptor over memory the memory service never handed out.
struct ForeignBlock {
  // The descriptor points 16 octets into this zeroed, aligned array, so a look at up to 16 octets
  // before the text stays inside it and finds zeros.
  alignas(8) char raw[64] = {};
  // This points into the same object's raw, so a copied ForeignBlock would still refer to the
  // array of the original.
  dsc_descriptor d = dsc(DSC_K_CLASS_D, raw + 16, 8);
};

TEST(Dynamic, ForeignBlockIsNotFreed) {
  ForeignBlock f;
  EXPECT_EQ(nelo_lib_sfree1_dd(&f.d), NELO$_FREEFAIL);
  // A refused free leaves the descriptor unchanged. The capacity of such a block reads as 0, which
  // is why even a five-octet copy over a length of 8 moves to a new block.
  EXPECT_EQ(f.d.dsc_a_pointer, f.raw + 16);
  EXPECT_EQ(nelo_str_al_len(f.raw + 16), 0u);
  // Copying into it takes a new block; the failed free of the old one is reported and
  // the length is still set.
  EXPECT_EQ(nelo_lib_scopy_r_dx(5, "hello", &f.d), NELO$_FREEFAIL);
  EXPECT_EQ(text_of(f.d), "hello");
  EXPECT_NE(f.d.dsc_a_pointer, f.raw + 16);
  nelo_lib_sfree1_dd(&f.d);
}

TEST(Dynamic, ForeignBlockFreeIsSignalled) {
  ForeignBlock f;
  EXPECT_EQ(continuing([&] { return nelo_str_free1_dx(&f.d); }), 1u);
  EXPECT_EQ(conditions(), std::vector<cond_value>{NELO$_FREEFAIL});
  EXPECT_EQ(f.d.dsc_a_pointer, f.raw + 16);  // left as it was
}
