/*
 * Runs conversions between pairs of descriptor types and compares the status, the destination's
 * octets and, for text and packed results, the reported length. Most tests build both descriptors
 * on the spot and pass them through cvt, with 1 as the success status. A stored integer stands for
 * itself times ten to the power of its scale, so conversions between scales multiply or divide.
 * Several tests reuse a buffer from the previous conversion to show what was or was not written,
 * so the order of their steps matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include <sql_nelo/strings.h>

#include "descriptors.h"

namespace {

// The cases sit on the edges of the ranges: 255 fits BU and 300 does not, -128 fits B and -129
// does not. A negative value for an unsigned type has a status of its own, separate from overflow.
TEST(DxDx, IntegerRangesAndSigns) {
  struct Case {
    uint8_t src_type;
    int64_t value;
    uint8_t dst_type;
    cond_value status;
    int64_t expect;
  } cases[] = {
      {DSC_K_DTYPE_L, 300, DSC_K_DTYPE_BU, NELO$_CVTOVF, 0},
      {DSC_K_DTYPE_L, -1, DSC_K_DTYPE_LU, NELO$_CVTNEG, 0},
      {DSC_K_DTYPE_BU, 200, DSC_K_DTYPE_B, NELO$_CVTOVF, 0},
      {DSC_K_DTYPE_L, 255, DSC_K_DTYPE_BU, 1, 255},
      {DSC_K_DTYPE_W, -128, DSC_K_DTYPE_B, 1, -128},
      {DSC_K_DTYPE_W, -129, DSC_K_DTYPE_B, NELO$_CVTOVF, 0},
      {DSC_K_DTYPE_Q, INT64_MIN, DSC_K_DTYPE_Q, 1, INT64_MIN},
      {DSC_K_DTYPE_L, 65535, DSC_K_DTYPE_WU, 1, 65535},
      {DSC_K_DTYPE_L, 65536, DSC_K_DTYPE_WU, NELO$_CVTOVF, 0},
      {DSC_K_DTYPE_B, -5, DSC_K_DTYPE_Q, 1, -5},
  };
  // Indexed by data type code: 2 to 5 are the unsigned types and 6 to 9 the signed ones, in sizes
  // 1, 2, 4 and 8.
  const int sizes[] = {0, 0, 1, 2, 4, 8, 1, 2, 4, 8};
  for (const Case& c : cases) {
    // The source is always stored in 64 bits and the descriptor covers only its low octets, which
    // relies on little-endian storage. The fill pattern makes a stray write to any octet of the
    // destination visible.
    int64_t src = c.value, dst = 0x5A5A5A5A5A5A5A5ALL;
    cond_value st = cvt(desc(c.src_type, &src, sizes[c.src_type]), desc(c.dst_type, &dst, sizes[c.dst_type]));
    EXPECT_EQ(st, c.status) << c.value;
    if (st == 1) {
      int64_t got = 0;
      std::memcpy(&got, &dst, sizes[c.dst_type]);
      const int bits = 8 * sizes[c.dst_type];
      // Signed results are widened by shifting up and back. For -128 in B the copied octet reads
      // 128, and shifting by 56 both ways restores -128. Unsigned results stay zero-extended.
      if (bits < 64 && c.dst_type >= DSC_K_DTYPE_B) got = (got << (64 - bits)) >> (64 - bits);
      EXPECT_EQ(got, c.expect);
    } else {
      EXPECT_EQ(dst, 0x5A5A5A5A5A5A5A5ALL) << "numeric destinations are written only on success";
    }
  }
}

TEST(DxDx, ScalesTruncateAndWiden) {
  int32_t src = 12345, dst = 0;
  EXPECT_EQ(cvt(desc(DSC_K_DTYPE_L, &src, 4, DSC_K_CLASS_SD, -2), desc(DSC_K_DTYPE_L, &dst, 4)), 1u);
  // 12345 at scale -2 is 123.45, and the fraction is dropped, not rounded.
  EXPECT_EQ(dst, 123);
  EXPECT_EQ(cvt(desc(DSC_K_DTYPE_L, &src, 4, DSC_K_CLASS_SD, -2), desc(DSC_K_DTYPE_L, &dst, 4, DSC_K_CLASS_SD, -3)), 1u);
  // Going from scale -2 to -3 multiplies by ten.
  EXPECT_EQ(dst, 123450);
  // A factor of 10^10 needs a 64-bit destination; beyond 10^18 nothing takes it.
  int32_t one = 1;
  int64_t q = 0;
  EXPECT_EQ(cvt(desc(DSC_K_DTYPE_L, &one, 4, DSC_K_CLASS_SD, 10), desc(DSC_K_DTYPE_L, &dst, 4)), NELO$_CVTOVF);
  EXPECT_EQ(cvt(desc(DSC_K_DTYPE_L, &one, 4, DSC_K_CLASS_SD, 10), desc(DSC_K_DTYPE_Q, &q, 8)), 1u);
  EXPECT_EQ(q, 10000000000LL);
  // 10^19 is above the largest signed quadword, about 9.22 times 10^18, so even a source of 1
  // overflows.
  EXPECT_EQ(cvt(desc(DSC_K_DTYPE_L, &one, 4, DSC_K_CLASS_SD, 19), desc(DSC_K_DTYPE_Q, &q, 8)), NELO$_CVTOVF);
  int32_t big = 2000000000;
  // Here the factor is only ten, but the product of 20000000000 does not fit a longword.
  EXPECT_EQ(cvt(desc(DSC_K_DTYPE_L, &big, 4, DSC_K_CLASS_SD, 1), desc(DSC_K_DTYPE_L, &dst, 4)), NELO$_CVTOVF);
  // The scale of an integer source applies when it goes to floating.
  double d = 0;
  EXPECT_EQ(cvt(desc(DSC_K_DTYPE_L, &src, 4, DSC_K_CLASS_SD, -2), desc(DSC_K_DTYPE_FT, &d, 8)), 1u);
  EXPECT_DOUBLE_EQ(d, 123.45);
}

TEST(DxDx, IntegerToText) {
  int32_t v = 42;
  char t[8];
  uint16_t len = 0;
  std::memset(t, 'x', sizeof t);
  EXPECT_EQ(cvt(desc(DSC_K_DTYPE_L, &v, 4), desc(DSC_K_DTYPE_T, t, 5), &len), 1u);
  // The field is padded with blanks to its length, while the reported length counts the number
  // alone. The sixth character shows that padding stopped at five.
  EXPECT_EQ(std::string(t, 6), "42   x");
  EXPECT_EQ(len, 2);
  // A number that does not fit is never cut short, because 4 would pass for a valid result. The
  // field is filled with asterisks instead, and the 2 checked below is left from the previous
  // conversion.
  EXPECT_EQ(cvt(desc(DSC_K_DTYPE_L, &v, 4), desc(DSC_K_DTYPE_T, t, 1)), NELO$_CVTFLDOVF);
  EXPECT_EQ(t[0], '*');
  EXPECT_EQ(t[1], '2') << "nothing beyond the destination is written";
  // Varying text: the count word is set.
  char vt[2 + 6];
  v = -123;
  EXPECT_EQ(cvt(desc(DSC_K_DTYPE_L, &v, 4), desc(DSC_K_DTYPE_VT, vt, 6, DSC_K_CLASS_VS), &len), 1u);
  uint16_t count;
  std::memcpy(&count, vt, 2);
  // Varying text is not padded; its count word holds the real length.
  EXPECT_EQ(count, 4);
  EXPECT_EQ(std::string(vt + 2, 4), "-123");
  int64_t q = INT64_MIN;
  // The smallest quadword needs 20 characters. Varying text reports this with a different status
  // from fixed text.
  EXPECT_EQ(cvt(desc(DSC_K_DTYPE_Q, &q, 8), desc(DSC_K_DTYPE_VT, vt, 6, DSC_K_CLASS_VS)), NELO$_CVTTXTLONG);
  // With a scale difference the number is written with its point.
  int32_t cents = -12345;
  char f[10];
  EXPECT_EQ(cvt(desc(DSC_K_DTYPE_L, &cents, 4, DSC_K_CLASS_SD, -2), desc(DSC_K_DTYPE_T, f, 10), &len), 1u);
  EXPECT_EQ(std::string(f, 10), "-123.45   ");
  EXPECT_EQ(len, 7);
}

TEST(DxDx, TextToNumbers) {
  // The expected value is the stored integer, so " -12.50 " at scale -1 gives -125. Blank or empty
  // text is zero, but a lone sign is an error. Blanks may stand before the exponent, and an
  // exponent as large as 10000 counts as bad text, not as overflow.
  struct Case {
    const char* text;
    int8_t scale;
    uint8_t dtype;
    cond_value status;
    int64_t expect;
  } cases[] = {
      {" -12.50 ", -1, DSC_K_DTYPE_L, 1, -125},
      {"1e3", 0, DSC_K_DTYPE_W, 1, 1000},
      {"12a", 0, DSC_K_DTYPE_L, NELO$_CVTBADTXT, 0},
      {"    ", 0, DSC_K_DTYPE_L, 1, 0},
      {"", 0, DSC_K_DTYPE_L, 1, 0},
      {"-", 0, DSC_K_DTYPE_L, NELO$_CVTBADTXT, 0},
      {"1.5 E+2 ", 0, DSC_K_DTYPE_L, 1, 150},
      {"99999", 0, DSC_K_DTYPE_W, NELO$_CVTOVF, 0},
      {"-3", 0, DSC_K_DTYPE_WU, NELO$_CVTNEG, 0},
      {"18446744073709551615", 0, DSC_K_DTYPE_QU, 1, -1},
      {"18446744073709551616", 0, DSC_K_DTYPE_QU, NELO$_CVTOVF, 0},
      {"1e10000", 0, DSC_K_DTYPE_L, NELO$_CVTBADTXT, 0},
      {"1.e", 0, DSC_K_DTYPE_L, NELO$_CVTBADTXT, 0},
  };
  const int sizes[] = {0, 0, 1, 2, 4, 8, 1, 2, 4, 8};
  for (const Case& c : cases) {
    int64_t dst = 0;
    // A copy, because the descriptor takes a pointer to writable characters.
    std::string text = c.text;
    cond_value st = cvt(desc(DSC_K_DTYPE_T, text.data(), text.size()),
                        desc(c.dtype, &dst, sizes[c.dtype], DSC_K_CLASS_SD, c.scale));
    EXPECT_EQ(st, c.status) << c.text;
    if (st == 1) {
      int64_t got = 0;
      std::memcpy(&got, &dst, sizes[c.dtype]);
      const int bits = 8 * sizes[c.dtype];
      if (bits < 64) got = (got << (64 - bits)) >> (64 - bits);
      // The largest unsigned quadword has all bits set and is compared here as signed, hence the
      // -1 in its case.
      EXPECT_EQ(got, c.expect) << c.text;
    }
  }
  std::string long_text(301, '1');
  int32_t l;
  // A run of 301 digits is refused as bad text, although each character is valid.
  EXPECT_EQ(cvt(desc(DSC_K_DTYPE_T, long_text.data(), 301), desc(DSC_K_DTYPE_L, &l, 4)), NELO$_CVTBADTXT);
}

TEST(DxDx, TextToFloating) {
  float f = 0;
  double d = 0;
  std::string t = "1e39";
  // Single precision ends near 3.4 times 10^38, and its smallest subnormal is near 1.4 times
  // 10^-45, so 1e39 and 1e-50 miss on either side.
  EXPECT_EQ(cvt(desc(DSC_K_DTYPE_T, t.data(), t.size()), desc(DSC_K_DTYPE_FS, &f, 4)), NELO$_FLTOVF);
  t = "1e-50";
  EXPECT_EQ(cvt(desc(DSC_K_DTYPE_T, t.data(), t.size()), desc(DSC_K_DTYPE_FS, &f, 4)), NELO$_FLTUND);
  t = "1e400";
  EXPECT_EQ(cvt(desc(DSC_K_DTYPE_T, t.data(), t.size()), desc(DSC_K_DTYPE_FT, &d, 8)), NELO$_FLTOVF);
  t = " 0.1 ";
  EXPECT_EQ(cvt(desc(DSC_K_DTYPE_T, t.data(), t.size()), desc(DSC_K_DTYPE_FT2, &d, 8)), 1u);
  // Compared exactly: the text must give the same double as the compiler's own 0.1.
  EXPECT_EQ(d, 0.1);
  t = "-2.5";
  EXPECT_EQ(cvt(desc(DSC_K_DTYPE_T, t.data(), t.size()), desc(DSC_K_DTYPE_FS2, &f, 4)), 1u);
  EXPECT_EQ(f, -2.5f);
  // VAX G through the format converter: 1.0 is 0x4010 0 0 0.
  uint16_t g[4];
  t = "1";
  EXPECT_EQ(cvt(desc(DSC_K_DTYPE_T, t.data(), t.size()), desc(DSC_K_DTYPE_G, g, 8)), 1u);
  EXPECT_EQ(g[0], 0x4010);
  EXPECT_EQ(g[1] | g[2] | g[3], 0);
}

TEST(DxDx, FloatingToIntegerAndText) {
  // The value is checked against the maximum before it is truncated.
  double d = 255.9;
  uint8_t bu = 0;
  // Truncation alone would give 255, which fits, but 255.9 is already above the maximum.
  EXPECT_EQ(cvt(desc(DSC_K_DTYPE_FT, &d, 8), desc(DSC_K_DTYPE_BU, &bu, 1)), NELO$_CVTOVF);
  d = 254.9;
  EXPECT_EQ(cvt(desc(DSC_K_DTYPE_FT, &d, 8), desc(DSC_K_DTYPE_BU, &bu, 1)), 1u);
  EXPECT_EQ(bu, 254);
  d = 256.0;
  EXPECT_EQ(cvt(desc(DSC_K_DTYPE_FT, &d, 8), desc(DSC_K_DTYPE_BU, &bu, 1)), NELO$_CVTOVF);
  d = -0.5;
  // Likewise -0.5 would truncate to 0, but its sign is tested first.
  EXPECT_EQ(cvt(desc(DSC_K_DTYPE_FT, &d, 8), desc(DSC_K_DTYPE_BU, &bu, 1)), NELO$_CVTNEG);
  d = 1.23456;
  int32_t l = 0;
  EXPECT_EQ(cvt(desc(DSC_K_DTYPE_FT, &d, 8), desc(DSC_K_DTYPE_L, &l, 4, DSC_K_CLASS_SD, -2)), 1u);
  // The destination's scale of -2 multiplies by 100 before truncation: 123.456 becomes 123.
  EXPECT_EQ(l, 123);
  d = 9.3e18;
  int64_t q;
  EXPECT_EQ(cvt(desc(DSC_K_DTYPE_FT, &d, 8), desc(DSC_K_DTYPE_Q, &q, 8)), NELO$_CVTOVF);
  d = NAN;
  // NaN compares false with every bound, so a plain test against the maximum would not catch it.
  // It is expected to report overflow.
  EXPECT_EQ(cvt(desc(DSC_K_DTYPE_FT, &d, 8), desc(DSC_K_DTYPE_L, &l, 4)), NELO$_CVTOVF);
  float f = 1.5f;
  char t[16];
  uint16_t len = 0;
  EXPECT_EQ(cvt(desc(DSC_K_DTYPE_FS, &f, 4), desc(DSC_K_DTYPE_T, t, 16), &len), 1u);
  EXPECT_EQ(std::string(t, 16), "1.500000e+00    ");
  EXPECT_EQ(len, 12);
  // Unlike an integer, floating text that is too long is cut and keeps its leading characters,
  // with a truncation status.
  EXPECT_EQ(cvt(desc(DSC_K_DTYPE_FS, &f, 4), desc(DSC_K_DTYPE_T, t, 5), &len), NELO$_OUTTRUNC);
  EXPECT_EQ(std::string(t, 5), "1.500");
  // FS range checks into single.
  d = 1e39;
  EXPECT_EQ(cvt(desc(DSC_K_DTYPE_FT, &d, 8), desc(DSC_K_DTYPE_FS, &f, 4)), NELO$_FLTOVF);
  d = 1e-50;
  EXPECT_EQ(cvt(desc(DSC_K_DTYPE_FT, &d, 8), desc(DSC_K_DTYPE_FS, &f, 4)), NELO$_FLTUND);
}

TEST(DxDx, TextToText) {
  std::string src = "hello world";
  char t[5];
  uint16_t len = 0;
  EXPECT_EQ(cvt(desc(DSC_K_DTYPE_T, src.data(), src.size()), desc(DSC_K_DTYPE_T, t, 5), &len), NELO$_OUTTRUNC);
  EXPECT_EQ(std::string(t, 5), "hello");
  char vt[2 + 20];
  // The count word says 3, so XYZ lies in the buffer but is not part of the text and must not
  // reach the output.
  uint16_t count = 3;
  std::memcpy(vt, &count, 2);
  std::memcpy(vt + 2, "abcXYZ", 6);
  char out[6];
  EXPECT_EQ(cvt(desc(DSC_K_DTYPE_VT, vt, 20, DSC_K_CLASS_VS), desc(DSC_K_DTYPE_T, out, 6), &len), 1u);
  EXPECT_EQ(std::string(out, 6), "abc   ");
  EXPECT_EQ(len, 3);
}

TEST(DxDx, NumericStrings) {
  int32_t v = -7;
  char s[8];
  EXPECT_EQ(cvt(desc(DSC_K_DTYPE_L, &v, 4), desc(DSC_K_DTYPE_NRO, s, 3, DSC_K_CLASS_SD)), 1u);
  // The last character carries both digit and sign: P is a negative 7.
  EXPECT_EQ(std::string(s, 3), "00P");
  EXPECT_EQ(cvt(desc(DSC_K_DTYPE_L, &v, 4), desc(DSC_K_DTYPE_NL, s, 4, DSC_K_CLASS_SD)), 1u);
  // This type spends a whole position on a leading sign, so four positions leave three digits,
  // filled with zeros.
  EXPECT_EQ(std::string(s, 4), "-007");
  EXPECT_EQ(cvt(desc(DSC_K_DTYPE_L, &v, 4), desc(DSC_K_DTYPE_NU, s, 4, DSC_K_CLASS_SD)), NELO$_CVTNEG);
  EXPECT_EQ(cvt(desc(DSC_K_DTYPE_L, &v, 4), desc(DSC_K_DTYPE_NR, s, 3, DSC_K_CLASS_SD)), 1u);
  EXPECT_EQ(std::string(s, 3), "07-");
  EXPECT_EQ(cvt(desc(DSC_K_DTYPE_L, &v, 4), desc(DSC_K_DTYPE_NLO, s, 3, DSC_K_CLASS_SD)), 1u);
  // Here the sign is combined with the first digit, and } is a negative 0.
  EXPECT_EQ(std::string(s, 3), "}07");
  v = 40;
  EXPECT_EQ(cvt(desc(DSC_K_DTYPE_L, &v, 4), desc(DSC_K_DTYPE_NRO, s, 2, DSC_K_CLASS_SD)), 1u);
  // { is a positive 0, so a positive number is marked as well.
  EXPECT_EQ(std::string(s, 2), "4{");
  v = 1234;
  EXPECT_EQ(cvt(desc(DSC_K_DTYPE_L, &v, 4), desc(DSC_K_DTYPE_NU, s, 3, DSC_K_CLASS_SD)), NELO$_CVTFLDOVF);
  EXPECT_EQ(std::string(s, 3), "***");
  // Six positions would be enough for 1234. The refusal comes from the class, since numeric
  // strings require SD.
  EXPECT_EQ(cvt(desc(DSC_K_DTYPE_L, &v, 4), desc(DSC_K_DTYPE_NU, s, 6, DSC_K_CLASS_S)), NELO$_CVTBADDST);
  // Reading them back, with scales.
  struct Case {
    uint8_t dtype;
    const char* text;
    int64_t expect;
  } back[] = {{DSC_K_DTYPE_NRO, "00P", -7}, {DSC_K_DTYPE_NRO, "12C", 123}, {DSC_K_DTYPE_NL, "-007", -7},
              {DSC_K_DTYPE_NLO, "{12", 12}, {DSC_K_DTYPE_NR, "45-", -45}, {DSC_K_DTYPE_NU, "0099", 99},
              {DSC_K_DTYPE_NRO, "1}", -10}};
  // The table covers both signs of the combined digit: 12C ends in a positive 3 and gives 123,
  // while 1} ends in a negative 0 and gives -10.
  for (const Case& c : back) {
    std::string t = c.text;
    int64_t q = 0;
    EXPECT_EQ(cvt(desc(c.dtype, t.data(), t.size(), DSC_K_CLASS_SD), desc(DSC_K_DTYPE_Q, &q, 8)), 1u) << c.text;
    EXPECT_EQ(q, c.expect) << c.text;
  }
  std::string bad = "1x3";
  int64_t q;
  EXPECT_EQ(cvt(desc(DSC_K_DTYPE_NU, bad.data(), 3, DSC_K_CLASS_SD), desc(DSC_K_DTYPE_Q, &q, 8)), NELO$_CVTBADTXT);
  std::string n = "1234";
  EXPECT_EQ(cvt(desc(DSC_K_DTYPE_NU, n.data(), 4, DSC_K_CLASS_SD, -2), desc(DSC_K_DTYPE_FT, &q, 8)), 1u);
  double d;
  // The conversion wrote a double into the storage of q. Copying the octets reads it without
  // breaking the aliasing rules.
  std::memcpy(&d, &q, 8);
  EXPECT_DOUBLE_EQ(d, 12.34);
}

TEST(DxDx, Packed) {
  int32_t v = -123;
  uint8_t p[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  uint16_t len = 0;
  EXPECT_EQ(cvt(desc(DSC_K_DTYPE_L, &v, 4), desc(DSC_K_DTYPE_P, p, 3), &len), 1u);
  // Each digit takes half an octet and the sign the last half, D meaning negative. Three digits
  // need two octets, so the third octet keeps its fill, and the reported length counts octets, not
  // digits.
  EXPECT_EQ(p[0], 0x12);
  EXPECT_EQ(p[1], 0x3D);
  EXPECT_EQ(p[2], 0xEE);
  EXPECT_EQ(len, 2);
  int64_t q = 0;
  EXPECT_EQ(cvt(desc(DSC_K_DTYPE_P, p, 3, DSC_K_CLASS_SD, -1), desc(DSC_K_DTYPE_Q, &q, 8, DSC_K_CLASS_SD, -2)), 1u);
  // The packed -123 at scale -1 is -12.3, which at scale -2 is stored as -1230.
  EXPECT_EQ(q, -1230);
  char t[8];
  EXPECT_EQ(cvt(desc(DSC_K_DTYPE_P, p, 3), desc(DSC_K_DTYPE_T, t, 8), &len), 1u);
  EXPECT_EQ(std::string(t, 8), "-123    ");
  uint8_t wide[17];
  // The buffer could hold 32 digits, 32 / 2 + 1 being 17 octets, so it is the digit count itself
  // that is refused.
  EXPECT_EQ(cvt(desc(DSC_K_DTYPE_L, &v, 4), desc(DSC_K_DTYPE_P, wide, 32)), NELO$_INVALID_ARGUMENT);
  std::string text = "12345";
  EXPECT_EQ(cvt(desc(DSC_K_DTYPE_T, text.data(), 5), desc(DSC_K_DTYPE_P, p, 3)), NELO$_CVTFLDOVF);
}

TEST(DxDx, UnsupportedAndBadArguments) {
  double d = 1;
  int32_t l = 0;
  EXPECT_EQ(cvt(desc(11, &d, 8), desc(DSC_K_DTYPE_L, &l, 4)), NELO$_CVTUNSUP);
  EXPECT_EQ(cvt(desc(DSC_K_DTYPE_L, &l, 4), desc(11, &d, 8)), NELO$_CVTUNSUP);
  EXPECT_EQ(cvt(desc(DSC_K_DTYPE_L, &l, 4), desc(28, &d, 8)), NELO$_CVTUNSUP);
  char vt[10];
  // Varying text must have class VS, because the class tells the engine that a count word is
  // present.
  EXPECT_EQ(cvt(desc(DSC_K_DTYPE_L, &l, 4), desc(DSC_K_DTYPE_VT, vt, 8, DSC_K_CLASS_S)), NELO$_CVTBADDST);
  EXPECT_EQ(cvt(desc(DSC_K_DTYPE_L, &l, 4), desc(DSC_K_DTYPE_T, vt, 8, DSC_K_CLASS_NCA)), NELO$_CVTBADDST);
  dsc_descriptor_sd s = desc(DSC_K_DTYPE_L, &l, 4);
  // A missing descriptor and a descriptor without data give the same status, on either side.
  EXPECT_EQ(nelo_cvt_dx_dx(nullptr, D(s), nullptr), NELO$_ACCESS_VIOLATION);
  EXPECT_EQ(nelo_cvt_dx_dx(D(s), nullptr, nullptr), NELO$_ACCESS_VIOLATION);
  EXPECT_EQ(cvt(desc(DSC_K_DTYPE_L, nullptr, 4), desc(DSC_K_DTYPE_L, &l, 4)), NELO$_ACCESS_VIOLATION);
  EXPECT_EQ(cvt(desc(DSC_K_DTYPE_L, &l, 4), desc(DSC_K_DTYPE_T, nullptr, 4)), NELO$_ACCESS_VIOLATION);
  l = 9;
  // The second entry point takes the same arguments. One descriptor serves as source and
  // destination, so converting a value onto itself must succeed.
  EXPECT_EQ(nelo_exe_cvt_dx_dx(D(s), D(s), nullptr), 1u);
}

}  // namespace

namespace {

TEST(DxDx, VaxFloatingTypes) {
  // VAX F 1.5 (0x40C0 0x0000) into L, into FT, and back from a double.
  uint16_t f[2] = {0x40C0, 0x0000};
  int32_t l = 0;
  EXPECT_EQ(cvt(desc(DSC_K_DTYPE_F, f, 4), desc(DSC_K_DTYPE_L, &l, 4, DSC_K_CLASS_SD, -1)), 1u);
  // The destination's scale of -1 keeps one decimal, so 1.5 is stored as 15.
  EXPECT_EQ(l, 15);
  double d = 0;
  EXPECT_EQ(cvt(desc(DSC_K_DTYPE_F, f, 4), desc(DSC_K_DTYPE_FT, &d, 8)), 1u);
  EXPECT_EQ(d, 1.5);
  d = -0.75;
  uint16_t out[2] = {0, 0};
  EXPECT_EQ(cvt(desc(DSC_K_DTYPE_FT, &d, 8), desc(DSC_K_DTYPE_F, out, 4)), 1u);
  // 0.75 is 0x4040 in this format, and the sign bit adds 0x8000.
  EXPECT_EQ(out[0], 0xC040);
  // A value beyond VAX F's range is an overflow, and the destination keeps its contents.
  d = 1e38 * 2;
  out[0] = out[1] = 0x1234;
  // VAX F ends near 1.7 times 10^38, so 2 times 10^38 overflows although an IEEE single could hold
  // it.
  EXPECT_EQ(cvt(desc(DSC_K_DTYPE_FT, &d, 8), desc(DSC_K_DTYPE_F, out, 4)), NELO$_FLTOVF);
  EXPECT_EQ(out[0], 0x1234);
  // The reserved operand as a source.
  const uint16_t reserved[2] = {0x8000, 0};
  // A set sign with a zero exponent is no number in the VAX formats, and is reported as NaN.
  EXPECT_EQ(cvt(desc(DSC_K_DTYPE_F, const_cast<uint16_t*>(reserved), 4), desc(DSC_K_DTYPE_L, &l, 4)), NELO$_FLTNAN);
  // VAX G to text: the double's "%-22.15e" text.
  uint16_t g[4];
  d = 0.1;
  // The input is prepared with the format converter itself, so this checks the text step and not
  // the G encoding.
  nelo_cvt_ftof(&d, NELO_FLT_IEEE_T, g, NELO_FLT_VAX_G, 0);
  char t[22];
  uint16_t len;
  EXPECT_EQ(cvt(desc(DSC_K_DTYPE_G, g, 8), desc(DSC_K_DTYPE_T, t, 22), &len), 1u);
  EXPECT_EQ(std::string(t, 22), "1.000000000000000e-01 ");
  // One digit, the point, 15 decimals and a four-character exponent make 21, which leaves one
  // blank in the field.
  EXPECT_EQ(len, 21);
  // Integer to VAX G, with the source scale.
  int64_t q = -25;
  EXPECT_EQ(cvt(desc(DSC_K_DTYPE_Q, &q, 8, DSC_K_CLASS_SD, -1), desc(DSC_K_DTYPE_G, g, 8)), 1u);
  nelo_cvt_ftof(g, NELO_FLT_VAX_G, &d, NELO_FLT_IEEE_T, 0);
  EXPECT_EQ(d, -2.5);
}

TEST(DxDx, DynamicTextAndVaryingSources) {
  // A dynamic destination grows as the string library grows it.
  int32_t v = -98765;
  uint16_t len = 0;
  // Both descriptors are named variables passed directly. The cvt helper takes copies, so the new
  // pointer and length would be lost to the test.
  dsc_descriptor_sd src = desc(DSC_K_DTYPE_L, &v, 4);
  dsc_descriptor_sd dst = desc(DSC_K_DTYPE_T, nullptr, 0, DSC_K_CLASS_D);
  EXPECT_EQ(nelo_cvt_dx_dx(D(src), D(dst), &len), 1u);
  ASSERT_NE(dst.dsc_a_pointer, nullptr);
  EXPECT_EQ(std::string(dst.dsc_a_pointer, dst.dsc_w_length), "-98765");
  EXPECT_EQ(len, 6);
  // The storage came from the string library, so it has to be released there.
  nelo_str_free1_dx(D(dst));
  // A varying source whose count word claims more than its maximum is read to the maximum.
  char vt[2 + 4];
  const uint16_t count = 500;
  std::memcpy(vt, &count, 2);
  std::memcpy(vt + 2, "1234", 4);
  int32_t l = 0;
  // Reading stops at the descriptor's maximum of 4, which is also where the buffer ends.
  EXPECT_EQ(cvt(desc(DSC_K_DTYPE_VT, vt, 4, DSC_K_CLASS_VS), desc(DSC_K_DTYPE_L, &l, 4)), 1u);
  EXPECT_EQ(l, 1234);
}

}  // namespace

// The function is defined in a C source and has no header, so it is declared here by hand. C
// linkage is needed for the names to match, and the signature has to be kept the same in both
// places.
extern "C" cond_value convert_c_longword_to_text(int32_t value, char* text, uint16_t length);

namespace {

TEST(DxDx, CallableFromC) {
  char t[6];
  EXPECT_EQ(convert_c_longword_to_text(-42, t, 6), 1u);
  // A longword converted through plain class S descriptors built in C is padded just as in the C++
  // tests.
  EXPECT_EQ(std::string(t, 6), "-42   ");
}

}  // namespace
