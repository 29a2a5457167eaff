// Character classes, predicates, span/scan, casing and folding.
#include <gtest/gtest.h>
#include <sql_nelo/charsets.h>
#include <sql_nelo/nelo_status.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Checks how characters are classified and cased in each set, going from single classes to
// predicates, to span and scan over whole texts, and then to casing through string descriptors and
// folding of zero-terminated text. A class is a bit mask, and 0xFF is the answer where no class
// can be given, as for an unknown set or a cut character. Most expectations hang on dividing the
// text into characters correctly, since an octet that is a letter alone may be the second half of
// another character. Literals are split where the next letter would be taken as a further hex
// digit.
const nelo_cset* row(int32_t id) { return nelo_cs_cset_by_id(id); }
const uint8_t* u8(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

// Describes the text without copying it, so the text must outlive the descriptor. The length field
// has 16 bits, which limits n to 65535.
dsc_descriptor fixed(const char* text, size_t n) {
  dsc_descriptor d{static_cast<uint16_t>(n), DSC_K_DTYPE_T, DSC_K_CLASS_S, const_cast<char*>(text)};
  return d;
}

// The same octet changes class with the set: E9 is lower case (02) in set 1 and has no class in
// 256. Bits combine, as in 09 for 'A' in set 1, which is the upper-case bit 01 together with 08.
// In set 4096 a lone 'A' gives FF because a unit there has two octets.
TEST(Classes, SingleOctetSets) {
  struct Case {
    int32_t set;
    uint8_t octet;
    uint32_t cls;
  } cases[] = {
      {1, 0xE9, 0x02},  {1, 0xC9, 0x01},  {1, 0x41, 0x09},  {1, 0x85, 0x80}, {256, 0xE9, 0xFF}, {256, '!', 0x08},
      {0, '!', 0x08},   {0, 0xD7, 0x01},  {0, 0xA0, 0xFF},  {0, '\t', 0xA8}, {4096, 'A', 0xFF}, {32, 0xB1, 0x10},
      {32760, 0xA1, 0xFF}, {32760, 0xB1, 0x10}, {258, 'A', 0xFF}, {258, '1', 0x04}, {516, 0xC0, 0x01},
      {516, 0xE0, 0x02}, {515, 0xE1, 0x02}, {1024, 0x82, 0x02}, {1025, 0x90, 0x01}, {6, 0xE0, 0x03},
      {12345, 'A', 0xFF}, {32762, 0xA1, 0x10},
  };
  for (const auto& c : cases)
    EXPECT_EQ(nelo_ctype_l(row(c.set), &c.octet, 1), c.cls) << c.set << " " << std::hex << int(c.octet);
  // The length must be that of one character. Lengths 0 and 5 give FF and not the class of the
  // first octet.
  EXPECT_EQ(nelo_ctype_l(row(1), u8("a"), 0), 0xFFu);
  EXPECT_EQ(nelo_ctype_l(row(1), u8("abcde"), 5), 0xFFu);
}

// The whole character decides, not its lead octet. Units of set 4096 have the low octet first, so
// 00 AC is U+AC00 and 41 00 is 'A'.
TEST(Classes, MultiOctetCharacters) {
  struct Case {
    int32_t set;
    const char* octets;
    int len;
    uint32_t cls;
  } cases[] = {
      {96, "\xA1\xA1", 2, 0x20}, {96, "\xA4\xA2", 2, 0x10}, {96, "\xB0\xA1", 2, 0x40}, {96, "\xA3\xC1", 2, 0x01},
      {96, "\xA3\xB1", 2, 0x04}, {96, "\x8E\xB1", 2, 0x10}, {64, "\xA5\xA2", 2, 0x10}, {32760, "\x88\x9F", 2, 0x40},
      {4097, "\xE6\x97\xA5", 3, 0x40}, {4097, "\xC3\xA9", 2, 0x02}, {4096, "\x00\xAC", 2, 0x10},
      {4096, "\x41\x00", 2, 0x01}, {98, "\xB0\xA1", 2, 0x10}, {98, "\xCA\xA1", 2, 0x40}, {65, "\xB0\xA1", 2, 0x40},
      {32766, "\xA4\x40", 2, 0x40}, {32766, "\xA1\x40", 2, 0x20},
  };
  for (const auto& c : cases)
    EXPECT_EQ(nelo_ctype_l(row(c.set), u8(c.octets), c.len), c.cls) << c.set << " " << c.octets;
  int32_t n = 0;
  dsc_descriptor d = fixed("\xB0\xA1" "A", 3);
  EXPECT_EQ(nelo_ctype(row(96), &d, &n), 0x40u);
  EXPECT_EQ(n, 2);
  // A cut character has no class but still reports one octet, so a loop that advances by n does
  // not stand still.
  d = fixed("\xB0", 1);
  EXPECT_EQ(nelo_ctype(row(96), &d, &n), 0xFFu);
  EXPECT_EQ(n, 1);
  uint8_t classes[8];
  // Four octets hold three characters, 41, B1 and 889F, and the array gets one class for each
  // character, not for each octet.
  EXPECT_EQ(nelo_ctype_array(row(32760), 4, u8("\x41\xB1\x88\x9F"), classes), 3);
  EXPECT_EQ(classes[0], 0x09);
  EXPECT_EQ(classes[1], 0x10);
  EXPECT_EQ(classes[2], 0x40);
}

TEST(Classes, Predicates) {
  EXPECT_TRUE(nelo_ctype_isalpha(row(1), u8("\xE9"), 1));
  EXPECT_FALSE(nelo_ctype_isalpha(row(256), u8("\xE9"), 1));
  EXPECT_TRUE(nelo_ctype_ispunct(row(0), u8("!"), 1));
  EXPECT_FALSE(nelo_ctype_ispunct(row(0), u8("A"), 1));
  EXPECT_TRUE(nelo_ctype_isdigit(row(0), u8("7"), 1));
  EXPECT_TRUE(nelo_ctype_isupper(row(0), u8("Q"), 1));
  EXPECT_TRUE(nelo_ctype_islower(row(0), u8("q"), 1));
  EXPECT_TRUE(nelo_ctype_iscntrl(row(0), u8("\x01"), 1));
  // In set 6 the octet E0 has class 03, both case bits at once, and it is this kind of letter that
  // counts as script; in set 1 it does not.
  EXPECT_TRUE(nelo_ctype_isscrpt(row(6), u8("\xE0"), 1));
  EXPECT_FALSE(nelo_ctype_isscrpt(row(1), u8("\xE0"), 1));
  EXPECT_TRUE(nelo_ctype_isascii(row(0), u8("Q"), 1));
  EXPECT_TRUE(nelo_ctype_isspace(row(96), u8("\xA1\xA1"), 2));
  EXPECT_TRUE(nelo_ctype_isalnum(row(0), u8("7"), 1));
  EXPECT_TRUE(nelo_ctype_isprint(row(0), u8("Q"), 1));
  EXPECT_FALSE(nelo_ctype_isprint(row(0), u8("\x7F"), 1));
  EXPECT_TRUE(nelo_ctype_isideog(row(96), u8("\xB0\xA1"), 2));
  EXPECT_TRUE(nelo_ctype_issylla(row(96), u8("\xA4\xA2"), 2));
  EXPECT_FALSE(nelo_ctype_isprint(nullptr, u8("Q"), 1));
}

TEST(Classes, SpanAndScan) {
  // Letters then a digit: span over letters stops at the digit, scan for digits finds it.
  EXPECT_EQ(nelo_ctype_span(row(96), 6, u8("ab\xB0\xA1" "1c"), 0x03 | 0x40), 4);
  EXPECT_EQ(nelo_ctype_scan(row(96), 6, u8("ab\xB0\xA1" "1c"), 0x04), 4);
  // When nothing matches, the result is the full length, not 0 or -1.
  EXPECT_EQ(nelo_ctype_scan(row(0), 3, u8("abc"), 0x04), 3);
  EXPECT_EQ(nelo_ctype_span(row(0), 0, u8(""), 0x04), 0);
  // The SQL masks are a numbering of their own: 02 here covers letters, digits, '_' and '$', so
  // the span takes "a_b$1" and stops at the blank.
  EXPECT_EQ(nelo_ctype_sql_span(row(0), 8, u8("a_b$1 =x"), 0x02), 5);
  EXPECT_EQ(nelo_ctype_sql_scan(row(0), 8, u8("a_b$1 =x"), 0x10), 6);
  EXPECT_EQ(nelo_ctype_sql_span(row(96), 3, u8("\xB0\xA1 "), 0x02), 2);
}

// Cases a text into a destination of the same length, so neither padding nor truncation comes into
// play. The status goes to st only if the caller asks for it.
std::string cased(int32_t set, const std::string& in, bool upper, cond_value* st = nullptr) {
  std::vector<char> out(in.size() + 4, '#');
  dsc_descriptor s = fixed(in.data(), in.size());
  dsc_descriptor d{static_cast<uint16_t>(in.size()), DSC_K_DTYPE_T, DSC_K_CLASS_S, out.data()};
  cond_value r = upper ? nelo_cs_upcase(set, &s, &d) : nelo_cs_lowcase(set, &s, &d);
  if (st) *st = r;
  return std::string(out.data(), in.size());
}

TEST(Case, TablesPerSet) {
  EXPECT_EQ(cased(0, "\xFD", true), "\xDD");
  EXPECT_EQ(cased(512, "\x9E", true), "\x9E");
  EXPECT_EQ(cased(512, "\x9A\xE9", true), "\x8A\xC9");
  EXPECT_EQ(cased(96, "\xA4\xA2" "a", true), "\xA4\xA2" "A");
  EXPECT_EQ(cased(96, "\xA4\xE1" "a", true), "\xA4\xE1" "A");  // E1 is a trail octet, not 'a' + 0x80
  EXPECT_EQ(cased(32760, "\x88\x61" "a", true), "\x88\x61" "A");  // the trail 0x61 of a Shift-JIS kanji stays
  EXPECT_EQ(cased(1, "\xC9t\xE9", false), "\xE9t\xE9");
  EXPECT_EQ(cased(4, "\xC0\xE1\xE0", true), "\xDA\xC1\xDB");
  EXPECT_EQ(cased(4, "\xB0", false), "\xE9");
  EXPECT_EQ(cased(5, "\xC0\xB1\xC8", false), "\xC0\xD1\xC8");
  EXPECT_EQ(cased(515, "\xB5\xE1", true), "\xB5\xC1");
  EXPECT_EQ(cased(1025, "\xA0\xA1\xD5", true), "\xB7\xDE\xD5");
  // Upper-casing can leave the high half of the set and need not be reversible: 83 becomes a plain
  // 'A', and 98 a plain 'Y'.
  EXPECT_EQ(cased(1024, "\x83\x84\x98\xE5", true), "A\x8EY\xE5");
  EXPECT_EQ(cased(1024, "\x9D\x8E", false), "\x9B\x84");
  EXPECT_EQ(cased(13, "\xA8\xBD", true), "\xA6\xBC");
  EXPECT_EQ(cased(256, "a\xE9", true), "A\xE9");
  EXPECT_EQ(cased(2048, "ab", true), "ab");  // no ASCII in HEX: copied
  // The length is given because the text contains zero octets, which would end a C string early.
  EXPECT_EQ(cased(4096, std::string("a\0\xE9\0", 4), true), std::string("A\0\xE9\0", 4));  // C locale: ASCII only
  cond_value st = 0;
  cased(12345, "a", true, &st);
  EXPECT_EQ(st, NELO$_CSETNOTFOUND);
}

TEST(Case, VaryingDestinationGetsTheCount) {
  char buf[8] = {};
  dsc_descriptor s = fixed("abcdef", 6);
  // A varying text starts with a 16-bit count, so four characters of room take six octets of buf.
  // "abcdef" is cut to "ABCD", and buf[6] must stay untouched.
  dsc_descriptor d{4, DSC_K_DTYPE_VT, DSC_K_CLASS_VS, buf};
  ASSERT_EQ(nelo_cs_upcase(0, &s, &d), 1u);
  uint16_t count;
  std::memcpy(&count, buf, 2);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(std::string(buf + 2, 4), "ABCD");
  EXPECT_EQ(buf[6], 0);
  dsc_descriptor bad{4, 0, DSC_K_CLASS_NCA, buf};
  EXPECT_EQ(nelo_cs_upcase(0, &s, &bad), NELO$_INVSTRDES);
  EXPECT_EQ(nelo_cs_upcase(0, nullptr, &d), NELO$_INVSTRDES);
}

TEST(Case, InPlaceAndShiftedOverlap) {
  char buf[8] = "abcdef";
  dsc_descriptor s = fixed(buf, 5);
  // The destination starts one octet inside the source. Casing octet by octet from the front would
  // read its own output and leave "aAAAAA".
  dsc_descriptor d{5, DSC_K_DTYPE_T, DSC_K_CLASS_S, buf + 1};
  ASSERT_EQ(nelo_cs_upcase(0, &s, &d), 1u);
  EXPECT_STREQ(buf, "aABCDE");
}

TEST(Fold, ZeroTerminatedTexts) {
  char out[8];
  uint8_t table[256];
  for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i >= 'a' && i <= 'z' ? i - 32 : i);
  // The size includes the terminator while the result does not: a size of 6 holds five characters.
  // Size 0 leaves no room even for the terminator, size 1 for nothing else.
  EXPECT_EQ(nelo_cs_fold_soc(table, "hello world", out, 6), 5);
  EXPECT_STREQ(out, "HELLO");
  EXPECT_EQ(nelo_cs_fold_soc(table, "x", out, 0), 0);
  EXPECT_EQ(nelo_cs_fold_soc(table, "x", out, 1), 0);
  EXPECT_STREQ(out, "");
  // A two-octet character is copied whole or not at all.
  EXPECT_EQ(nelo_cs_fold_mmoc(table, "a\xE1" "b", out, 3), 1);
  EXPECT_STREQ(out, "A");
  // The 'b' after E1 is a second half and stays, while the 'c' after it is folded.
  EXPECT_EQ(nelo_cs_fold_mmoc(table, "a\xE1" "bc", out, 8), 4);
  EXPECT_STREQ(out, "A\xE1" "bC");
  // B1 is a whole character in Shift-JIS, so the 'a' after it is folded; 88 is a lead, so the 61
  // after it is not.
  EXPECT_EQ(nelo_cs_fold_SHIFTJIS(table, "\xB1" "a\x88\x61" "a", out, 8), 5);
  EXPECT_STREQ(out, "\xB1" "A\x88\x61" "A");
  EXPECT_EQ(nelo_cs_fold_SHIFTJIS(table, "a\x88", out, 8), 1);
}

}  // namespace
