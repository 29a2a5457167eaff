// Appending, concatenating, duplicating characters, case conversion and trimming.
#include <gtest/gtest.h>

#include "dsc.h"
#include "signals.h"

// Runs the string routines on descriptors of each destination kind: a fixed one is cut or filled
// with blanks, a varying one is cut at its capacity and keeps a current length, and a dynamic one
// takes the length of the result up to 65535. Plain truncation comes back only as a status, while
// illegal classes and overlong results are also signalled. The tests run such calls through the
// helpers continuing and returning, then compare the signalled conditions. Marker bytes and guards
// behind the buffers show writes past the end.
TEST(Append, DynamicAndVarying) {
  dsc_descriptor d = dynamic();
  DynamicGuard g{d};
  const dsc_descriptor abc = fixed("abc"), de = fixed("de");
  EXPECT_EQ(nelo_str_append(&d, &abc), 1u);
  EXPECT_EQ(nelo_str_append(&d, &de), 1u);
  EXPECT_EQ(text_of(d), "abcde");
  // Source and destination are the same descriptor, so the old five characters must still be
  // readable while the string grows to ten.
  EXPECT_EQ(nelo_str_append(&d, &d), 1u);  // itself
  EXPECT_EQ(text_of(d), "abcdeabcde");
  Varying<6> v;
  dsc_descriptor vd = v.d();
  EXPECT_EQ(nelo_str_append(&vd, &abc), 1u);
  EXPECT_EQ(nelo_str_append(&vd, &abc), 1u);
  // The two appends before it filled all 6 places, so nothing of "de" fits and the text stays as
  // it was.
  EXPECT_EQ(nelo_str_append(&vd, &de), NELO$_STRTRU);
  EXPECT_EQ(v.current, 6);
  EXPECT_EQ(text_of(vd), "abcabc");
  EXPECT_TRUE(v.guard_intact());
}

TEST(Append, SumAboveTheLimitKeepsTheFirst65535) {
  dsc_descriptor d = dynamic();
  DynamicGuard g{d};
  std::string big(65000, 'a'), more(1000, 'b');
  ASSERT_EQ(nelo_str_copy_r(&d, 65000, big.data()), 1u);
  const dsc_descriptor m = fixed(more);
  // 65000 + 1000 is 66000, so only 535 of the new characters are kept. Index 64999 holds the last
  // 'a' and 65000 the first 'b'.
  EXPECT_EQ(continuing([&] { return nelo_str_append(&d, &m); }), 1u);
  EXPECT_EQ(conditions(), std::vector<cond_value>{NELO$_STRTOOLON});
  EXPECT_EQ(d.dsc_w_length, 65535);
  EXPECT_EQ(text_of(d).substr(64999, 2), "ab");
}

// A fixed string has no current length to append after, so the class is refused and the buffer
// stays untouched even when the signal is continued.
TEST(Append, FixedDestinationIsIllegal) {
  char buf[4] = {'#', '#', '#', '#'};
  dsc_descriptor f = dsc(DSC_K_CLASS_S, buf, 4);
  const dsc_descriptor abc = fixed("abc");
  EXPECT_EQ(continuing([&] { return nelo_str_append(&f, &abc); }), 1u);
  EXPECT_EQ(conditions(), std::vector<cond_value>{NELO$_ILLSTRCLA});
  EXPECT_EQ(std::string(buf, 4), "####");
  EXPECT_EQ(returning([&] { return nelo_str_append(nullptr, &abc); }), NELO$_ILLSTRCLA);
}

TEST(Concat, FixedDestinationCutOrFilled) {
  char buf[9];
  std::memset(buf, '#', sizeof buf);
  // The descriptor covers 5 of the 9 bytes; the '#' behind them shows that neither cutting nor
  // filling goes past the fifth.
  dsc_descriptor d = dsc(DSC_K_CLASS_S, buf, 5);
  const dsc_descriptor a = fixed("ab"), b = fixed("cd"), c = fixed("ef");
  EXPECT_EQ(nelo_str_concat(3, &d, &a, &b, &c), NELO$_STRTRU);
  EXPECT_EQ(std::string(buf, 6), "abcde#");
  // The two remaining sources give 4 characters, and the fifth place is filled with a blank.
  EXPECT_EQ(nelo_str_concat(3, &d, &a, nullptr, &c), 1u);  // a null source is skipped
  EXPECT_EQ(std::string(buf, 6), "abef #");
  Varying<3> v;
  dsc_descriptor vd = v.d();
  EXPECT_EQ(nelo_str_concat(2, &vd, &a, &b), NELO$_STRTRU);
  EXPECT_EQ(text_of(vd), "abc");
  EXPECT_TRUE(v.guard_intact());
}

TEST(Concat, DynamicDestinationTakesTheTotal) {
  dsc_descriptor d = dynamic();
  DynamicGuard g{d};
  const dsc_descriptor a = fixed("ab"), b = fixed("cde"), c = fixed("f");
  EXPECT_EQ(nelo_str_concat(3, &d, &a, &b, &c), 1u);
  EXPECT_EQ(text_of(d), "abcdef");
  EXPECT_EQ(d.dsc_w_length, 6);
}

TEST(Concat, SourcesOverlappingTheDestination) {
  dsc_descriptor d = dynamic();
  DynamicGuard g{d};
  const dsc_descriptor x = fixed("xy");
  ASSERT_EQ(nelo_str_copy_r(&d, 4, "abcd"), 1u);
  // Points into the block d owns, which may be replaced when d grows from 4 to 8 characters. The
  // sources must therefore be read before that block is given up: "cd" + "xy" + "abcd".
  dsc_descriptor tail = dsc(DSC_K_CLASS_S, d.dsc_a_pointer + 2, 2);  // "cd" inside d
  EXPECT_EQ(nelo_str_concat(3, &d, &tail, &x, &d), 1u);
  EXPECT_EQ(text_of(d), "cdxyabcd");
  char buf[6];
  std::memcpy(buf, "123456", 6);
  dsc_descriptor f = dsc(DSC_K_CLASS_S, buf, 6);
  dsc_descriptor front = dsc(DSC_K_CLASS_S, buf, 3), back = dsc(DSC_K_CLASS_S, buf + 3, 3);
  // Writing "456" straight into the buffer would destroy "123" before it is read, so the result
  // has to be put together elsewhere first.
  EXPECT_EQ(nelo_str_concat(2, &f, &back, &front), 1u);
  EXPECT_EQ(std::string(buf, 6), "456123");
}

TEST(Concat, DynamicResultCappedAt65535) {
  dsc_descriptor d = dynamic();
  DynamicGuard g{d};
  std::string big(40000, 'q');
  const dsc_descriptor b = fixed(big);
  // The sources add up to 80000 characters, more than the 16-bit length can hold.
  EXPECT_EQ(continuing([&] { return nelo_str_concat(2, &d, &b, &b); }), 1u);
  EXPECT_EQ(conditions(), std::vector<cond_value>{NELO$_STRTOOLON});
  EXPECT_EQ(d.dsc_w_length, 65535);
}

TEST(Concat, CountBelowOneAndIllegalClasses) {
  char buf[4];
  dsc_descriptor f = dsc(DSC_K_CLASS_S, buf, 4), bad = dsc(4, buf, 4);
  const dsc_descriptor ab = fixed("ab");
  // With no sources the call still returns the error after being continued, unlike the illegal
  // classes below, which end in 1.
  EXPECT_EQ(continuing([&] { return nelo_str_concat(0, &f); }), NELO$_WRONUMARG);
  EXPECT_EQ(conditions(), std::vector<cond_value>{NELO$_WRONUMARG});
  EXPECT_EQ(continuing([&] { return nelo_str_concat(1, &bad, &ab); }), 1u);
  EXPECT_EQ(conditions(), std::vector<cond_value>{NELO$_ILLSTRCLA});
  // An illegal source is signalled and, when continued, taken as empty.
  EXPECT_EQ(continuing([&] { return nelo_str_concat(2, &f, &bad, &ab); }), 1u);
  EXPECT_EQ(conditions(), std::vector<cond_value>{NELO$_ILLSTRCLA});
  EXPECT_EQ(std::string(buf, 4), "ab  ");
}

TEST(Concat, ClassTenIsWrittenAsFixedOnceContinued) {
  char buf[5];
  dsc_descriptor nca = dsc(DSC_K_CLASS_NCA, buf, 5);
  const dsc_descriptor a = fixed("abc"), b = fixed("def");
  // The signal comes once, then the five bytes are treated like a fixed string: six characters are
  // cut to "abcde".
  EXPECT_EQ(continuing([&] { return nelo_str_concat(2, &nca, &a, &b); }), NELO$_STRTRU);
  EXPECT_EQ(conditions(), std::vector<cond_value>{NELO$_ILLSTRCLA});
  EXPECT_EQ(std::string(buf, 5), "abcde");
  const int32_t two = 2;
  // A null character pointer means a blank, so two blanks and the filling look alike and all five
  // bytes end up blank.
  EXPECT_EQ(continuing([&] { return nelo_str_dupl_char(&nca, &two, nullptr); }), 1u);
  EXPECT_EQ(std::string(buf, 5), "     ");
}

TEST(Concat, FailedFreeIsSignalledAsAFailedStep) {
  alignas(8) char raw[32] = {};
  // The pointer lies inside a local array, so the attempt to free the old block has to fail.
  dsc_descriptor d = dsc(DSC_K_CLASS_D, raw + 16, 4);  // a block the memory service never gave
  const dsc_descriptor a = fixed("abcdef");
  // The free failure is the returned status, but it is signalled as the argument of a general
  // failed-operation condition. The new text is stored all the same.
  EXPECT_EQ(continuing([&] { return nelo_str_concat(1, &d, &a); }), NELO$_FREEFAIL);
  ASSERT_EQ(signalled().size(), 1u);
  EXPECT_EQ(signalled()[0].condition, NELO$_OPFAIL);
  EXPECT_EQ(signalled()[0].args, std::vector<uint32_t>{NELO$_FREEFAIL});
  EXPECT_EQ(text_of(d), "abcdef");
  // The descriptor now holds a block obtained for the new text, which must be released here
  // because no guard does it.
  nelo_lib_sfree1_dd(&d);
}

TEST(DuplChar, CountsAndClasses) {
  char buf[6];
  std::memset(buf, '#', sizeof buf);
  dsc_descriptor f = dsc(DSC_K_CLASS_S, buf, 5);
  const int32_t three = 3, seven = 7, minus = -3;
  const char star = '*';
  EXPECT_EQ(nelo_str_dupl_char(&f, &three, &star), 1u);
  EXPECT_EQ(std::string(buf, 6), "***  #");
  EXPECT_EQ(nelo_str_dupl_char(&f, &seven, &star), NELO$_STRTRU);
  EXPECT_EQ(std::string(buf, 6), "*****#");
  // A negative count is taken as zero copies: the whole field turns blank and the status tells
  // why.
  EXPECT_EQ(nelo_str_dupl_char(&f, &minus, &star), NELO$_NEGSTRLEN);
  EXPECT_EQ(std::string(buf, 6), "     #");
  EXPECT_EQ(nelo_str_dupl_char(&f, nullptr, nullptr), 1u);  // one blank
  dsc_descriptor d = dynamic();
  DynamicGuard g{d};
  EXPECT_EQ(nelo_str_dupl_char(&d, &seven, &star), 1u);
  EXPECT_EQ(text_of(d), "*******");
  Varying<4> v;
  dsc_descriptor vd = v.d();
  EXPECT_EQ(nelo_str_dupl_char(&vd, &seven, &star), NELO$_STRTRU);
  EXPECT_EQ(text_of(vd), "****");
  EXPECT_TRUE(v.guard_intact());
  const int32_t huge = 70000;
  // The count 70000 is signalled as too long and cut to 65535, rather than wrapping round in the
  // 16-bit length.
  EXPECT_EQ(continuing([&] { return nelo_str_dupl_char(&d, &huge, &star); }), 1u);
  EXPECT_EQ(conditions(), std::vector<cond_value>{NELO$_STRTOOLON});
  EXPECT_EQ(d.dsc_w_length, 65535);
}

TEST(Case, ThroughTheDecMcsTables) {
  char buf[4];
  dsc_descriptor f = dsc(DSC_K_CLASS_S, buf, 4);
  // The hex escape ends before 'z', which is no hex digit, so the source has three characters and
  // the fourth place of the destination is filled.
  const dsc_descriptor src = fixed("a\xE9z");
  EXPECT_EQ(nelo_str_upcase(&f, &src), 1u);
  EXPECT_EQ(std::string(buf, 4), "A\xC9Z ");
  EXPECT_EQ(nelo_str_downcase(&f, &f), 1u);  // in place
  EXPECT_EQ(std::string(buf, 4), "a\xE9z ");
  char small[2];
  dsc_descriptor s = dsc(DSC_K_CLASS_S, small, 2);
  EXPECT_EQ(nelo_str_upcase(&s, &src), NELO$_STRTRU);
  EXPECT_EQ(std::string(small, 2), "A\xC9");
}

TEST(Trim, TrailingBlanksAndTabs) {
  dsc_descriptor d = dynamic();
  DynamicGuard g{d};
  const dsc_descriptor s1 = fixed("AB \t "), s2 = fixed("   "), s3 = fixed("  x");
  // Starts at a value no case produces, so a result of 2 or 0 proves that the call wrote it.
  uint16_t n = 99;
  EXPECT_EQ(nelo_str_trim(&d, &s1, &n), 1u);
  EXPECT_EQ(text_of(d), "AB");
  EXPECT_EQ(n, 2);
  EXPECT_EQ(nelo_str_trim(&d, &s2, &n), 1u);
  EXPECT_EQ(text_of(d), "");
  EXPECT_EQ(n, 0);
  EXPECT_EQ(nelo_str_trim(&d, &s3, nullptr), 1u);
  EXPECT_EQ(text_of(d), "  x");  // leading white space stays
  char buf[1];
  dsc_descriptor f = dsc(DSC_K_CLASS_S, buf, 1);
  // Two characters remain after trimming but one fits; the length reported is that of the stored
  // text, not of the trimmed source.
  EXPECT_EQ(nelo_str_trim(&f, &s1, &n), NELO$_STRTRU);
  EXPECT_EQ(n, 1);
  // A null source counts as an empty string.
  EXPECT_EQ(nelo_str_trim(&f, nullptr, &n), 1u);
  EXPECT_EQ(n, 0);
}
