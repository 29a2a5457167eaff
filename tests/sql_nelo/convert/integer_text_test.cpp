/*
 * Checks the conversions between text and integers, packed decimal, 64-bit integer arithmetic and
 * small floating helpers against fixed cases. Text passes either as pointer and length or through
 * descriptors made by desc(). Many outputs hold a marker value beforehand, so that a refused call
 * can be shown to leave them alone. Some cases reuse the result of the one before, so their order
 * matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "descriptors.h"

namespace {

// The cases sit on both sides of each limit. Hex and octal fill 32 bits, so FFFFFFFF is -1 while
// 1FFFFFFFF needs 33 bits and fails; decimal stops at the signed range. Leading blanks and tabs
// pass, a trailing blank does not.
TEST(IntegerText, DtbHtbOtb) {
  struct Case {
    int32_t (*fn)(int32_t, const char*, int32_t*);
    const char* text;
    int32_t ok;
    int32_t value;
  } cases[] = {
      {nelo_cvt_dtb, " -0042", 1, -42},
      {nelo_cvt_dtb, "3000000000", 0, 0},
      {nelo_cvt_dtb, "2147483647", 1, 2147483647},
      {nelo_cvt_dtb, "2147483648", 0, 0},
      {nelo_cvt_dtb, "-2147483648", 1, INT32_MIN},
      {nelo_cvt_dtb, "\t+17", 1, 17},
      {nelo_cvt_dtb, "12 ", 0, 0},
      {nelo_cvt_dtb, "000", 1, 0},
      {nelo_cvt_dtb, "-", 0, 0},
      {nelo_cvt_dtb, "12x", 0, 0},
      {nelo_cvt_htb, "FFFFFFFF", 1, -1},
      {nelo_cvt_htb, "1FFFFFFFF", 0, 0},
      {nelo_cvt_htb, "00000000ff", 1, 255},
      {nelo_cvt_htb, "7fffffff", 1, 0x7FFFFFFF},
      {nelo_cvt_otb, "37777777777", 1, -1},
      {nelo_cvt_otb, "40000000000", 0, 0},
      {nelo_cvt_otb, "777", 1, 511},
      {nelo_cvt_otb, "8", 0, 0},
  };
  for (const Case& c : cases) {
    int32_t v = 12345;
    EXPECT_EQ(c.fn(static_cast<int32_t>(std::string(c.text).size()), c.text, &v), c.ok) << c.text;
    // On failure the marker 12345 must survive.
    EXPECT_EQ(v, c.ok ? c.value : 12345) << c.text;
  }
  int32_t v;
  EXPECT_EQ(nelo_cvt_dtb(0, "", &v), 0);
  EXPECT_EQ(nelo_cvt_dtb(3, nullptr, &v), 0);
}

// Runs one of the descriptor readers on a text and widens the stored integer to 64 bits. It also
// reports a fault if a failing call touched the output.
cond_value read(cond_value (*fn)(const dsc_descriptor*, void*, uint32_t, uint32_t), const char* text, uint32_t size,
                uint32_t flags, int64_t* out) {
  std::string t = text;
  dsc_descriptor_sd d = desc(DSC_K_DTYPE_T, t.data(), t.size());
  int32_t v = 0x55555555;
  const cond_value st = fn(D(d), &v, size, flags);
  // A size of 1 or 2 changes just the low octets of v, so the rest of the marker is cut off by
  // narrowing. Unsigned results get sign-extended as well: 65535 in two octets comes out as -1.
  if (size == 1) *out = static_cast<int8_t>(v);
  else if (size == 2) *out = static_cast<int16_t>(v);
  else *out = v;
  if (st != 1 && v != 0x55555555) ADD_FAILURE() << "written on failure: " << text;
  return st;
}

TEST(IntegerText, TiTuTz) {
  int64_t v;
  // A blank inside the number counts as the digit 0 unless it is skipped, hence 102 and then 12.
  EXPECT_EQ(read(nelo_cvt_ti_l, "1 2", 4, 0, &v), 1u);
  EXPECT_EQ(v, 102);
  EXPECT_EQ(read(nelo_cvt_ti_l, "1 2", 4, NELO_CVT_M_SKIPBLANKS, &v), 1u);
  EXPECT_EQ(v, 12);
  EXPECT_EQ(read(nelo_cvt_ti_l, "  -32768", 2, 0, &v), 1u);
  EXPECT_EQ(v, -32768);
  EXPECT_EQ(read(nelo_cvt_ti_l, "32768", 2, 0, &v), NELO$_CVTERR);
  EXPECT_EQ(read(nelo_cvt_ti_l, "1\t2", 4, 0, &v), NELO$_CVTERR);
  EXPECT_EQ(read(nelo_cvt_ti_l, "1\t2", 4, NELO_CVT_M_SKIPTABS, &v), 1u);
  EXPECT_EQ(v, 12);
  EXPECT_EQ(read(nelo_cvt_ti_l, "-128", 1, 0, &v), 1u);
  EXPECT_EQ(v, -128);
  EXPECT_EQ(read(nelo_cvt_ti_l, "12a", 4, 0, &v), NELO$_CVTERR);
  // A size of 3 is refused; 1, 2 and 4 are accepted.
  EXPECT_EQ(read(nelo_cvt_ti_l, "1", 3, 0, &v), NELO$_CVTERR);
  EXPECT_EQ(read(nelo_cvt_tu_l, "65535", 2, 0, &v), 1u);
  EXPECT_EQ(v & 0xFFFF, 65535);
  EXPECT_EQ(read(nelo_cvt_tu_l, "65536", 2, 0, &v), NELO$_CVTERR);
  EXPECT_EQ(read(nelo_cvt_tu_l, "-1", 4, 0, &v), NELO$_CVTERR);
  EXPECT_EQ(read(nelo_cvt_tu_l, "4294967295", 4, 0, &v), 1u);
  EXPECT_EQ(v, -1);
  EXPECT_EQ(read(nelo_cvt_tz_l, "fF", 1, 0, &v), 1u);
  EXPECT_EQ(v, -1);
  EXPECT_EQ(read(nelo_cvt_tz_l, "100", 1, 0, &v), NELO$_CVTERR);
  EXPECT_EQ(read(nelo_cvt_tz_l, "DEADBEEF", 4, 0, &v), 1u);
  EXPECT_EQ(static_cast<uint32_t>(v), 0xDEADBEEFu);
  EXPECT_EQ(nelo_cvt_ti_l(nullptr, &v, 4, 0), NELO$_ACCESS_VIOLATION);
}

TEST(IntegerText, LTiTuTz) {
  char buf[8];
  // The field is six characters of an eight-character buffer, which leaves room to detect a write
  // past it.
  dsc_descriptor_sd out = desc(DSC_K_DTYPE_T, buf, 6);
  int32_t v = 42;
  // At least three digits and flag 1 for a plus sign turn 42 into +042, set to the right in the
  // field.
  EXPECT_EQ(nelo_cvt_l_ti(&v, D(out), 3, 4, 1), 1u);
  EXPECT_EQ(std::string(buf, 6), "  +042");
  v = -7;
  EXPECT_EQ(nelo_cvt_l_ti(&v, D(out), 0, 4, 0), 1u);
  EXPECT_EQ(std::string(buf, 6), "    -7");
  // With a minimum of 0 digits, the value zero leaves the field blank.
  v = 0;
  EXPECT_EQ(nelo_cvt_l_ti(&v, D(out), 0, 4, 0), 1u);
  EXPECT_EQ(std::string(buf, 6), "      ");
  int16_t h = -1;
  // Two octets of -1 read as unsigned give 65535, and flag 1 adds no plus here.
  EXPECT_EQ(nelo_cvt_l_tu(&h, D(out), 0, 2, 1), 1u);
  EXPECT_EQ(std::string(buf, 6), " 65535");
  v = 0xBEEF;
  EXPECT_EQ(nelo_cvt_l_tz(&v, D(out), 6, 4, 0), 1u);
  EXPECT_EQ(std::string(buf, 6), "00BEEF");
  // This needs eleven characters, so the six-character field fills with asterisks and the z after
  // it must stay.
  v = -2000000000;
  buf[6] = 'z';
  EXPECT_EQ(nelo_cvt_l_ti(&v, D(out), 0, 4, 0), NELO$_CVTFLDOVF);
  EXPECT_EQ(std::string(buf, 7), "******z");
  // A varying output receives the text behind its count word.
  char vt[2 + 10];
  dsc_descriptor_sd vd = desc(DSC_K_DTYPE_VT, vt, 10, DSC_K_CLASS_VS);
  v = 1234;
  EXPECT_EQ(nelo_cvt_l_ti(&v, D(vd), 0, 4, 0), 1u);
  uint16_t count;
  std::memcpy(&count, vt, 2);
  // The varying form is not padded: the count is 4 and the text starts right behind it.
  EXPECT_EQ(std::string(vt + 2, count), "1234");
  EXPECT_EQ(nelo_cvt_l_ti(&v, D(out), 0, 8, 0), NELO$_INVALID_ARGUMENT);
}

TEST(Packed, TextToPackedAndBack) {
  uint8_t p[3] = {0xEE, 0xEE, 0xEE};
  uint16_t n = 0;
  // Packed decimal keeps one digit per half-octet and the sign in the last one, C for plus and D
  // for minus. Three digits and a sign take two octets, the count returned in n. Minus zero is
  // stored as plus.
  EXPECT_EQ(nelo_cvt_t_p("-0", 2, p, 3, &n), 1u);
  EXPECT_EQ(p[0], 0x00);
  EXPECT_EQ(p[1], 0x0C);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(nelo_cvt_t_p("-123", 4, p, 3, &n), 1u);
  EXPECT_EQ(p[0], 0x12);
  EXPECT_EQ(p[1], 0x3D);
  EXPECT_EQ(nelo_cvt_t_p("1234", 4, p, 3, &n), NELO$_CVTFLDOVF);
  // Four digits and a sign make five half-octets, so a zero is put in front to fill three octets:
  // 00 01 2D.
  EXPECT_EQ(nelo_cvt_t_p(" -+0012 ", 8, p, 4, &n), 1u);  // 4 digits: a leading zero half-octet
  EXPECT_EQ(p[0], 0x00);
  EXPECT_EQ(p[1], 0x01);
  EXPECT_EQ(p[2], 0x2D);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(nelo_cvt_t_p("   ", 3, p, 3, &n), NELO$_INVALID_ARGUMENT);
  EXPECT_EQ(nelo_cvt_t_p("12", -1, p, 3, &n), NELO$_INVALID_ARGUMENT);
  EXPECT_EQ(nelo_cvt_t_p("12", 2, p, 32, &n), NELO$_INVALID_ARGUMENT);
  EXPECT_EQ(nelo_cvt_t_p("1x", 2, p, 3, &n), NELO$_CVTBADTXT);
  // The length decides, not the text: with 0 the x is not looked at, whereas three blanks are
  // refused above.
  EXPECT_EQ(nelo_cvt_t_p("x", 0, p, 3, &n), 1u);

  const uint8_t plus[2] = {0x12, 0x3C}, minus[2] = {0x12, 0x3D}, minus_b[2] = {0x12, 0x3B}, zero_minus[2] = {0, 0x0D};
  char t[16];
  EXPECT_EQ(nelo_cvt_p_t(plus, 3, t, 5, &n), 1u);
  EXPECT_EQ(std::string(t), "00123");
  EXPECT_EQ(n, 5);
  EXPECT_EQ(nelo_cvt_p_t(minus, 3, t, 5, &n), 1u);
  // The sign comes on top of the five digits, so n is 6 and the buffer needs room for it and for
  // the terminating null.
  EXPECT_EQ(std::string(t), "-00123");
  EXPECT_EQ(n, 6);
  EXPECT_EQ(nelo_cvt_p_t(minus_b, 3, t, 3, &n), 1u);
  EXPECT_EQ(std::string(t), "-123");
  EXPECT_EQ(nelo_cvt_p_t(zero_minus, 3, t, 2, &n), 1u);
  EXPECT_EQ(std::string(t), "00") << "a negative-signed zero is written as zero";
  // The marker shows that an overflow leaves the output as it was.
  std::memset(t, 'q', sizeof t);
  EXPECT_EQ(nelo_cvt_p_t(plus, 3, t, 2, &n), NELO$_CVTFLDOVF);
  EXPECT_EQ(t[0], 'q');
  const uint8_t lead_zero[2] = {0x01, 0x2C};
  // Leading zeros do not count toward overflow: 012 fits in two digits.
  EXPECT_EQ(nelo_cvt_p_t(lead_zero, 3, t, 2, &n), 1u);
  EXPECT_EQ(std::string(t), "12");
  const uint8_t bad[2] = {0x1A, 0x2C};
  EXPECT_EQ(nelo_cvt_p_t(bad, 3, t, 5, &n), NELO$_CVTBADTXT);
}

TEST(Quad, Arithmetic) {
  int64_t a = 5, b = 3, out = 0;
  nelo_quad_subq3(&a, &b, &out);
  EXPECT_EQ(out, -2);
  nelo_quad_addq3(&a, &b, &out);
  EXPECT_EQ(out, 8);
  int64_t big = INT64_MAX;
  // The product keeps its low 64 bits: (2^63 - 1)^2 is 2^126 - 2^64 + 1, which leaves 1.
  nelo_quad_mulq3(&big, &big, &out);
  EXPECT_EQ(out, 1);
  nelo_quad_negq(&a, &out);
  EXPECT_EQ(out, -5);
  int32_t v = -10;
  // This call adds into its second argument, so a goes from 5 to -5 here and to 2 with the next
  // call.
  nelo_quad_addlq(&v, &a);
  EXPECT_EQ(a, -5);
  nelo_iquad_addlq(7, &a);
  EXPECT_EQ(a, 2);
  nelo_iquad_mull(INT32_MIN, INT32_MIN, &out);
  EXPECT_EQ(out, int64_t{1} << 62);
  int32_t x = 100000, y = -100000, z = 5;
  // The product is formed in 64 bits before z is added: -10^10 + 5.
  nelo_quad_emul(&x, &y, &z, &out);
  EXPECT_EQ(out, -9999999995LL);
  int64_t dividend = -17, q = 0;
  int32_t r = 0;
  // Division truncates toward zero and the remainder takes the dividend's sign: -17 = 5 x -3 - 2.
  EXPECT_EQ(nelo_iquad_divqlq(5, &dividend, &q, &r), 1u);
  EXPECT_EQ(q, -3);
  EXPECT_EQ(r, -2);
  q = 99;
  EXPECT_EQ(nelo_iquad_divqlq(0, &dividend, &q, &r), NELO$_INVALID_ARGUMENT);
  EXPECT_EQ(q, 99);
  int64_t d = -4, rr = 0;
  // divq refuses a negative divisor, unlike divqlq, which takes -1 below. The 99 shows that q is
  // kept.
  EXPECT_EQ(nelo_quad_divq(&d, &dividend, &q, &rr), NELO$_INVALID_ARGUMENT);
  EXPECT_EQ(q, 99);
  int64_t min = INT64_MIN, neg1 = -1;
  // The true quotient 2^63 does not fit in 64 bits, and a plain C++ division would be undefined.
  // The expected answer is the wrapped INT64_MIN with success.
  EXPECT_EQ(nelo_iquad_divqlq(-1, &min, &q, &r), 1u);
  EXPECT_EQ(q, INT64_MIN);
  (void)neg1;
  d = 4;
  EXPECT_EQ(nelo_quad_divq(&d, &dividend, &q, &rr), 1u);
  EXPECT_EQ(q, -4);
  EXPECT_EQ(rr, -1);
  int64_t m8 = -8;
  // A negative count shifts right and keeps the sign: -8 becomes -2.
  nelo_iquad_ashq(-2, &m8, &out);
  EXPECT_EQ(out, -2);
  nelo_quad_ashift(3, &m8, &out);
  EXPECT_EQ(out, -64);
  int32_t c = -70;
  // A count beyond 63 must still give the sign fill, -1; a plain C++ shift by 70 would be
  // undefined.
  nelo_quad_ashq(&c, &m8, &out);
  EXPECT_EQ(out, -1);
  // shiftr brings in zeros instead: the top four bits of -8 are all ones, which gives 15.
  nelo_quad_shiftr(60, &m8, &out);
  EXPECT_EQ(out, 15);
  nelo_quad_shiftl(1, &m8, &out);
  EXPECT_EQ(out, -16);
  nelo_quad_abs(&m8);
  EXPECT_EQ(m8, 8);
  nelo_quad_incr(&m8);
  EXPECT_EQ(m8, 9);
  int64_t p1 = 0x100000001LL, p2 = 0x2;
  EXPECT_EQ(nelo_quad_cmp(&p1, &p2), 1);
  EXPECT_EQ(nelo_quad_cmpu(&p1, &p2), -1) << "low 32 bits only";
  EXPECT_EQ(nelo_quad_cmp_ql(&dividend, -17), 0);
  // Unlike cmpu above, this comparison sees the high half: 0x100000001 is greater than 0xFFFFFFFF.
  EXPECT_EQ(nelo_quad_cmpu_ql(&p1, 0xFFFFFFFFu), 1);
  const uint32_t xa[3] = {0xFFFFFFFF, 0xFFFFFFFF, 0}, xb[3] = {1, 0, 0};
  uint32_t xo[3] = {9, 9, 9};
  // The lowest word comes first, and the carry has to run through two full words into the third.
  nelo_quad_addx(xa, xb, xo, 3);
  EXPECT_EQ(xo[0], 0u);
  EXPECT_EQ(xo[1], 0u);
  EXPECT_EQ(xo[2], 1u);
  // The first operand is subtracted from the second, and the output may be the same array as an
  // input.
  nelo_quad_subx(xb, xo, xo, 3);  // (2^64) - 1
  EXPECT_EQ(xo[0], 0xFFFFFFFFu);
  EXPECT_EQ(xo[1], 0xFFFFFFFFu);
  EXPECT_EQ(xo[2], 0u);
  testing::internal::CaptureStdout();
  EXPECT_EQ(nelo_quad_addx(xa, xb, xo, 4), NELO$_INVALID_ARGUMENT);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "NELO QUAD ADDX not supported for this SIZE\n");
  char text[12];
  int64_t big_low = 0x1FFFFFFFFLL;  // low 32 bits are -1
  // The low half alone is converted, as a signed number, and the return value is the length of the
  // text.
  EXPECT_EQ(nelo_quad_cvtqc(&big_low, text), 2);
  EXPECT_EQ(std::string(text), "-1");
}

TEST(FloatUtilities, Results) {
  float x = 2.0f, r = 0;
  nelo_sqrt(&x, &r);
  EXPECT_FLOAT_EQ(r, 1.41421356f);
  x = 10.0f;
  nelo_log(&x, &r);
  EXPECT_FLOAT_EQ(r, 2.30258509f);
  x = 1.5f;
  nelo_exp(&x, &r);
  EXPECT_FLOAT_EQ(r, 4.48168907f);
  x = -3.25f;
  nelo_exp(&x, &r);
  EXPECT_FLOAT_EQ(r, 0.0387742078f);
  x = 1024.0f;
  log2_float(&x, &r);
  EXPECT_FLOAT_EQ(r, 10.0f);
  double a = 4, b = 10, o = 0;
  // The divisor comes first: 10 / 4.
  nelo_divt(&a, &b, &o);
  EXPECT_EQ(o, 2.5);
  nelo_mult(&a, &b, &o);
  EXPECT_EQ(o, 40);
  const float fs[] = {2.5f, -2.5f, 2.4f, -0.4f, 3e9f, NAN};
  // Halves round away from zero; NaN and values beyond 32 bits give INT32_MIN.
  const int32_t expect[] = {3, -3, 2, 0, INT32_MIN, INT32_MIN};
  for (int i = 0; i < 6; ++i) {
    int32_t l = 7;
    EXPECT_EQ(nelo_cvt_round_float_long(&fs[i], &l), expect[i]) << fs[i];
    EXPECT_EQ(l, expect[i]);
  }
  const double dd = -1234567.5;
  int32_t l;
  EXPECT_EQ(nelo_cvt_round_dbfloat_long(&dd, &l), -1234568);
  int32_t iv = 1;
  uint16_t f[2];
  EXPECT_EQ(nelo_cvtlf(&iv, f), 1u);
  EXPECT_EQ(f[0], 0x4080);
  const int32_t cw = nelo_cvt_intel_fnstcw();
  // Setting both rounding-control bits of the x87 control word selects truncation. The saved word
  // must be put back at the end, or later x87 arithmetic on this thread would truncate too.
  const uint16_t truncating = static_cast<uint16_t>(cw | 0x0C00);
  EXPECT_EQ(nelo_cvt_intel_fldcw(&truncating), 1);
  EXPECT_EQ(nelo_cvt_intel_fnstcw() & 0xFFFF, truncating);
  const uint16_t restore = static_cast<uint16_t>(cw);
  nelo_cvt_intel_fldcw(&restore);
  EXPECT_EQ(nelo_cvt_intel_fnstcw(), cw);
}

}  // namespace
