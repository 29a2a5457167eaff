// Comparing and searching.
#include <gtest/gtest.h>

#include "dsc.h"
#include "signals.h"

// Checks comparison and searching over fixed descriptors. The padded comparisons give -1, 0 or 1
// and treat the shorter text as if it were filled with blanks. Positions count from 1, with 0 for
// nothing found, and the multiple search also reports the number of the matching argument. The
// signalling tests cast their int results because the helpers in signals.h carry 32-bit unsigned
// values.
TEST(Compare, BlankPaddedUnsigned) {
  // Padding puts a blank (32) against the extra octet, so "AB" is below "AB!" (33) but above "AB"
  // with a tab (9). The 0xE9 row needs octets compared as unsigned.
  struct { const char *a, *b; int want; } cases[] = {
    {"AB", "AB   ", 0}, {"AB", "AB!", -1}, {"AB\t", "AB", -1}, {"", "", 0}, {"", " ", 0},
    {"b", "a", 1}, {"\xE9", "A", 1}, {"ABC", "ABD", -1}, {"ABC ", "ABC", 0},
  };
  for (auto& c : cases) {
    const dsc_descriptor a = fixed(c.a), b = fixed(c.b);
    EXPECT_EQ(nelo_str_compare(&a, &b), c.want) << c.a << "|" << c.b;
    EXPECT_EQ(nelo_str_compare(&b, &a), -c.want) << c.a << "|" << c.b;
  }
}

TEST(Compare, CaseBlind) {
  // Only the ASCII letters are folded here, so 0xE9 and 0xC9 stay different. The order matches
  // signed octets, -23 above -55 and both below 'A', unlike nelo_str_compare, which puts 0xE9
  // above 'A'.
  struct { const char *a, *b; int want; } cases[] = {
    {"abc", "ABC", 0}, {"\xE9", "\xC9", 1}, {"\xE9", "A", -1}, {"abc", "ABD", -1}, {"ab", "AB  ", 0}, {"ab", "AB!", -1},
  };
  for (auto& c : cases) {
    const dsc_descriptor a = fixed(c.a), b = fixed(c.b);
    EXPECT_EQ(nelo_str_case_blind_compare(&a, &b), c.want) << c.a << "|" << c.b;
  }
  const dsc_descriptor empty = dsc(DSC_K_CLASS_S, nullptr, 5), blanks = fixed("  "), x = fixed("x");
  EXPECT_EQ(nelo_str_case_blind_compare(&empty, &blanks), 0);  // a null pointer is an empty text
  EXPECT_EQ(nelo_str_case_blind_compare(&empty, &x), -1);
}

TEST(Position, SubstringsAndStarts) {
  const dsc_descriptor src = fixed("ABCDE"), empty = fixed(""), cd = fixed("CD"), zz = fixed("ZZ"), e = fixed("E");
  EXPECT_EQ(nelo_str_position(&src, &empty, 3), 3);
  // An empty substring matches at the start position itself, after that is brought into range: 9
  // becomes 6, one past the five characters, and -4 becomes 1.
  EXPECT_EQ(nelo_str_position(&src, &empty, 9), 6);
  EXPECT_EQ(nelo_str_position(&src, &empty, -4), 1);
  EXPECT_EQ(nelo_str_position(&src, &cd, 1), 3);
  EXPECT_EQ(nelo_str_position(&src, &cd, 0), 3);
  EXPECT_EQ(nelo_str_position(&src, &cd, 3), 3);
  // "CD" begins at 3, so a start of 3 still finds it and a start of 4 has passed it.
  EXPECT_EQ(nelo_str_position(&src, &cd, 4), 0);
  EXPECT_EQ(nelo_str_position(&src, &e, 5), 5);
  EXPECT_EQ(nelo_str_position(&src, &e, 6), 0);
  EXPECT_EQ(nelo_str_position(&src, &zz, 1), 0);
  // An empty source gives 0 even for an empty substring, which is found at once in a source that
  // has text.
  EXPECT_EQ(nelo_str_position(&empty, &empty, 1), 0);
}

TEST(Sets, FirstInAndNotIn) {
  const dsc_descriptor src = fixed("hello world"), vowels = fixed("aeiou"), empty = fixed(""), ab = fixed("AB"),
                       letters = fixed("ehlo"), all = fixed("dehlorw ");
  EXPECT_EQ(nelo_str_find_first_in_set(&src, &vowels), 2);
  EXPECT_EQ(nelo_str_find_first_in_set(&src, &empty), 0);
  EXPECT_EQ(nelo_str_find_first_in_set(&empty, &vowels), 0);
  EXPECT_EQ(nelo_str_find_first_in_set(&ab, &vowels), 0);
  EXPECT_EQ(nelo_str_find_first_not_in_set(&empty, &vowels), 0);
  // Nothing belongs to an empty set, so the first character is already outside it.
  EXPECT_EQ(nelo_str_find_first_not_in_set(&ab, &empty), 1);
  EXPECT_EQ(nelo_str_find_first_not_in_set(&src, &letters), 6);
  EXPECT_EQ(nelo_str_find_first_not_in_set(&src, &all), 0);
}

TEST(FindFirstSubstring, EarliestThenLowestNumber) {
  const dsc_descriptor src = fixed("ABCD"), cd = fixed("CD"), bc = fixed("BC"), zz = fixed("ZZ"), empty = fixed(""),
                       d = fixed("D"), abcd = fixed("ABCD");
  int pos = -1, num = -1;
  // "BC" starts at 2 and "CD" at 3, so the earlier position wins over the argument order. The
  // lower number decides only when positions are equal, as in the next call.
  EXPECT_EQ(nelo_str_find_first_substring(2, &src, &pos, &num, &cd, &bc), 1);
  EXPECT_EQ(pos, 2);
  EXPECT_EQ(num, 2);
  EXPECT_EQ(nelo_str_find_first_substring(2, &src, &pos, &num, &bc, &bc), 1);
  EXPECT_EQ(num, 1);
  // A null substring is passed over but keeps its number, so "ABCD" is reported as 3.
  EXPECT_EQ(nelo_str_find_first_substring(3, &src, &pos, &num, nullptr, &d, &abcd), 1);
  EXPECT_EQ(pos, 1);
  EXPECT_EQ(num, 3);
  // The empty substring matches at position 1, ahead of "BC" at 2.
  EXPECT_EQ(nelo_str_find_first_substring(3, &src, &pos, &num, &zz, &empty, &bc), 1);
  EXPECT_EQ(pos, 1);
  EXPECT_EQ(num, 2);
  EXPECT_EQ(nelo_str_find_first_substring(1, &src, &pos, &num, &zz), 0);
  EXPECT_EQ(pos, 0);
  EXPECT_EQ(num, 0);
}

TEST(FindFirstSubstring, CountBelowOneIsSignalled) {
  const dsc_descriptor src = fixed("ABCD");
  int pos = 5, num = 5;
  EXPECT_EQ(continuing([&] { return static_cast<uint32_t>(nelo_str_find_first_substring(0, &src, &pos, &num)); }), 0u);
  EXPECT_EQ(conditions(), std::vector<cond_value>{NELO$_WRONUMARG});
  EXPECT_EQ(pos, 0);
  EXPECT_EQ(num, 0);
}

TEST(Compare, IllegalClassesAreSignalledAndTakenAsEmpty) {
  // Had the text "zz" been used, it would differ from the blanks. The result 0 shows that the
  // refused descriptor counted as empty.
  const dsc_descriptor bad = dsc(0, "zz", 2), blanks = fixed("  ");
  EXPECT_EQ(continuing([&] { return static_cast<uint32_t>(nelo_str_compare(&bad, &blanks)); }), 0u);
  EXPECT_EQ(conditions(), std::vector<cond_value>{NELO$_ILLSTRCLA});
  EXPECT_EQ(returning([&] { return static_cast<uint32_t>(nelo_str_position(&blanks, nullptr, 1)); }), NELO$_ILLSTRCLA);
}
