// The line editor and rounding of digit strings.
#include <gtest/gtest.h>

#include "dsc.h"
#include "signals.h"

namespace {
// Runs one line through stredit into a separate buffer and checks that the output pointer comes
// back. The result is read up to its terminator, so stredit has to write one, and a case must fit
// in 256 octets with it.
std::string edit(const char* line, int flags) {
  char out[256];
  std::memset(out, '#', sizeof out);
  EXPECT_EQ(stredit(out, line, flags), out);
  return out;
}
}  // namespace

TEST(Stredit, EveryFlag) {
  // The first rows show 0x19A trimming the ends, reducing runs of blanks and tabs to one blank,
  // cutting at '!' and leaving quoted text alone. Angle brackets protect text as quotes do, and an
  // unclosed quote protects the rest of the line. Asking for both cases at once swaps the case of
  // each letter.
  struct { const char* in; int flags; const char* want; } cases[] = {
    {"  set  x = 1   ! comment\r\n", 0x19A, "set x = 1"},
    {"  a  'b  c'   d ", 0x19A, "a 'b  c' d"},
    {" a\t b ", STREDIT_COLLAPSE, "ab"},
    {" a \"b c\" ", STREDIT_COLLAPSE | STREDIT_KEEP_QUOTED, "a\"b c\""},
    {"<x  y>z", STREDIT_COLLAPSE | STREDIT_KEEP_QUOTED, "<x  y>z"},
    {"'open  end", STREDIT_COMPRESS | STREDIT_KEEP_QUOTED, "'open  end"},
    {"a\t\t b", STREDIT_COMPRESS, "a b"},
    {"a\tb", 0, "a\tb"},
    {"MiXeD 1", STREDIT_LOWERCASE, "mixed 1"},
    {"MiXeD 1", STREDIT_UPCASE, "MIXED 1"},
    {"MiXeD", STREDIT_UPCASE | STREDIT_LOWERCASE, "mIxEd"},
    {" \t x y \t", STREDIT_TRIM, "x y"},
    {"a!b#c", STREDIT_UNCOMMENT, "a"},
    {"a!b#c", STREDIT_UNCOMMENT_HASH, "a!b"},
    {"'a!b'!c", STREDIT_UNCOMMENT | STREDIT_KEEP_QUOTED, "'a!b'"},
    {"a\fb\rc\nd", 0x040, "abcd"},
    {"   ", STREDIT_TRIM, ""},
    {"", 0x1FF, ""},
  };
  for (auto& c : cases) EXPECT_EQ(edit(c.in, c.flags), c.want) << "[" << c.in << "] " << std::hex << c.flags;
}

TEST(Stredit, InPlaceAndNulls) {
  char line[] = "  key   =  value  ! note";
  // Source and destination are the same buffer. This edit shortens the text from 24 characters to
  // 11, so the result fits where the line was.
  EXPECT_EQ(stredit(line, line, 0x19A), line);
  EXPECT_STREQ(line, "key = value");
  char out[4] = "xyz";
  EXPECT_EQ(stredit(out, nullptr, 0), out);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(stredit(nullptr, "abc", 0), nullptr);
}

TEST(Round, RoundsTruncatesAndCarries) {
  // The value is the digits times ten to the exponent, so 12345 kept to three places is 123 with
  // exponent 2. In the 999 row, 99 with exponent 1 rounds up to 100, which is cut to "10" with
  // exponent 2. Reading stops at the first character that is not a digit, so "12a99" counts as 12.
  struct { int places, trunc; const char* in; int exp_in; const char* digits; int exp; } cases[] = {
    {3, 0, "12345", 0, "123", 2}, {3, 0, "12355", -2, "124", 0}, {3, 1, "12399", 0, "123", 2},
    {2, 0, "999", 0, "10", 2},    {5, 0, "123", 1, "123", 1},    {3, 0, "12a99", 0, "12", 0},
  };
  for (auto& c : cases) {
    dsc_descriptor out = dynamic();
    DynamicGuard g{out};
    const dsc_descriptor in = fixed(c.in);
    int sign = -1, exp = 99;
    EXPECT_EQ(nelo_str_round(c.places, c.trunc, 1, c.exp_in, &in, &sign, &exp, &out), 1u) << c.in;
    EXPECT_EQ(text_of(out), c.digits) << c.in;
    EXPECT_EQ(exp, c.exp) << c.in;
    EXPECT_EQ(sign, 1);
  }
}

TEST(Round, NoDigitsAndRightAlignedFixedOutput) {
  // "x12" starts with a non-digit, so it holds no digits at all. The result is "0" with sign and
  // exponent cleared, although 1 and 5 were passed in.
  const dsc_descriptor in = fixed("x12"), in2 = fixed("987");
  dsc_descriptor out = dynamic();
  DynamicGuard g{out};
  int sign = 1, exp = 5;
  EXPECT_EQ(nelo_str_round(2, 0, 1, 5, &in, &sign, &exp, &out), 1u);
  EXPECT_EQ(text_of(out), "0");
  EXPECT_EQ(sign, 0);
  EXPECT_EQ(exp, 0);
  char buf[6];
  dsc_descriptor f = dsc(DSC_K_CLASS_S, buf, 6);
  // 987 rounds to 99 with exponent 1, and the fixed output is filled with zeros on the left
  // instead of blanks on the right.
  EXPECT_EQ(nelo_str_round(2, 0, 0, 0, &in2, &sign, &exp, &f), 1u);
  EXPECT_EQ(std::string(buf, 6), "000099");
  EXPECT_EQ(exp, 1);
}

TEST(Round, BadDescriptorsSignalInvarg) {
  const dsc_descriptor in = fixed("12"), bad = dsc(7, "12", 2);
  dsc_descriptor out = dynamic();
  int s = 7, e = 7;
  // Here the call returns the condition even after the handler continues, unlike the copy
  // routines, which return 1. The sign and the output descriptor stay untouched.
  EXPECT_EQ(continuing([&] { return nelo_str_round(1, 0, 0, 0, &bad, &s, &e, &out); }), NELO$_INVARG);
  EXPECT_EQ(conditions(), std::vector<cond_value>{NELO$_INVARG});
  EXPECT_EQ(s, 7);
  EXPECT_EQ(out.dsc_a_pointer, nullptr);
  EXPECT_EQ(returning([&] { return nelo_str_round(1, 0, 0, 0, &in, &s, &e, nullptr); }), NELO$_INVARG);
}
