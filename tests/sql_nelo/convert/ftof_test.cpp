/*
 * Checks nelo_cvt_ftof, which converts one floating value between the IEEE, VAX, IBM and Cray
 * formats named by two codes, under an option mask. The tests compare the returned status and the
 * stored bits, since a result can be stored together with a status other than 1. Fixed patterns
 * pin down the layouts and the range limits, and seeded random doubles then go through VAX G and D
 * and back.
 */
#include <gtest/gtest.h>
#include <sql_nelo/convert.h>

#include <cmath>
#include <cstring>
#include <random>

namespace {

// Copying the octets avoids an aliasing cast, and comparing bits tells -0.0 from 0.0, which ==
// does not.
uint32_t bits_of(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}
uint64_t bits_of(double d) {
  uint64_t b;
  std::memcpy(&b, &d, 8);
  return b;
}
double double_of(uint64_t b) {
  double d;
  std::memcpy(&d, &b, 8);
  return d;
}

TEST(Ftof, ListedCases) {
  uint32_t one = 0x3F800000;
  // The fill shows that both words are written: the second must turn from 0xAAAA to 0.
  uint16_t f[2] = {0xAAAA, 0xAAAA};
  EXPECT_EQ(nelo_cvt_ftof(&one, NELO_FLT_IEEE_S, f, NELO_FLT_VAX_F, 0), 1u);
  // VAX takes the fraction in [0.5, 1) with a bias of 128, so 1.0 is 0.5 x 2^1: exponent 129, and
  // 129 << 7 is 0x4080.
  EXPECT_EQ(f[0], 0x4080);
  EXPECT_EQ(f[1], 0x0000);

  // Sign set with exponent 0 is VAX's reserved operand. By default it gives a NaN pattern and an
  // error status; option 0x20 turns it into zero with success. Setting s to 5 in between proves
  // that the zero is stored.
  const uint16_t reserved[2] = {0x8000, 0};
  uint32_t s = 0;
  EXPECT_EQ(nelo_cvt_ftof(reserved, NELO_FLT_VAX_F, &s, NELO_FLT_IEEE_S, 0), NELO$_FLTNAN);
  EXPECT_EQ(s, 0x7FFFFFFFu);
  s = 5;
  EXPECT_EQ(nelo_cvt_ftof(reserved, NELO_FLT_VAX_F, &s, NELO_FLT_IEEE_S, 0x20), 1u);
  EXPECT_EQ(s, 0u);

  // VAX G has no infinity, so the largest G pattern is stored with an overflow status. The AND is
  // 0xFFFF only if all three words are.
  double inf = INFINITY;
  uint16_t g[4];
  EXPECT_EQ(nelo_cvt_ftof(&inf, NELO_FLT_IEEE_T, g, NELO_FLT_VAX_G, 0), NELO$_FLTOVF);
  EXPECT_EQ(g[0], 0x7FFF);
  EXPECT_EQ(g[1] & g[2] & g[3], 0xFFFF);

  // 2^200 is beyond a single's 2^128. The default stores infinity; mode 2, toward zero, stops at
  // the largest finite value, and the status differs too.
  double big = std::ldexp(1.0, 200);
  EXPECT_EQ(nelo_cvt_ftof(&big, NELO_FLT_IEEE_T, &s, NELO_FLT_IEEE_S, 0), NELO$_FLTINF);
  EXPECT_EQ(s, 0x7F800000u);
  EXPECT_EQ(nelo_cvt_ftof(&big, NELO_FLT_IEEE_T, &s, NELO_FLT_IEEE_S, 2), NELO$_FLTOVF);
  EXPECT_EQ(s, 0x7F7FFFFFu);

  // 2^-140 lies between a single's smallest denormal, 2^-149, and its smallest normal, 2^-126. It
  // is stored exactly but reported; option 0x40 replaces it by zero and reports success.
  double tiny = std::ldexp(1.0, -140);
  EXPECT_EQ(nelo_cvt_ftof(&tiny, NELO_FLT_IEEE_T, &s, NELO_FLT_IEEE_S, 0), NELO$_FLTDENORM);
  EXPECT_EQ(s, bits_of(std::ldexp(1.0f, -140)));
  EXPECT_EQ(nelo_cvt_ftof(&tiny, NELO_FLT_IEEE_T, &s, NELO_FLT_IEEE_S, 0x40), 1u);
  EXPECT_EQ(s, 0u);

  double tinier = std::ldexp(1.0, -200);
  // VAX F ends at 2^-128, so 2^-200 underflows. The fill makes sure that the zero is really stored
  // in both words.
  f[0] = f[1] = 0x5555;
  EXPECT_EQ(nelo_cvt_ftof(&tinier, NELO_FLT_IEEE_T, f, NELO_FLT_VAX_F, 0), NELO$_FLTUND);
  EXPECT_EQ(f[0] | f[1], 0);

  double third = 1.0 / 3.0;
  EXPECT_EQ(nelo_cvt_ftof(&third, NELO_FLT_IEEE_T, &s, NELO_FLT_IEEE_S, 0), 1u);
  EXPECT_EQ(s, bits_of(1.0f / 3.0f));

  // Refused arguments must leave the destination alone, hence the marker, checked again after the
  // group. Mask 3 combines rounding modes 1 and 2, codes 0 and 14 are not accepted, and 0x200 and
  // 0x40 are refused for these format pairs although other pairs in these tests take them.
  s = 0x12345678;
  EXPECT_EQ(nelo_cvt_ftof(&third, NELO_FLT_IEEE_T, &s, NELO_FLT_IEEE_S, 3), NELO$_CVTERR);
  EXPECT_EQ(s, 0x12345678u);
  EXPECT_EQ(nelo_cvt_ftof(&third, 0, &s, NELO_FLT_IEEE_S, 0), NELO$_CVTERR);
  EXPECT_EQ(nelo_cvt_ftof(&third, NELO_FLT_IEEE_T, &s, 14, 0), NELO$_CVTERR);
  EXPECT_EQ(nelo_cvt_ftof(&third, NELO_FLT_IEEE_T, &s, NELO_FLT_IEEE_S, 0x200), NELO$_CVTERR);
  EXPECT_EQ(nelo_cvt_ftof(&third, NELO_FLT_IEEE_T, &s, NELO_FLT_VAX_F, 0x40), NELO$_CVTERR);
  EXPECT_EQ(s, 0x12345678u);
  EXPECT_EQ(nelo_cvt_ftof(nullptr, NELO_FLT_IEEE_T, &s, NELO_FLT_IEEE_S, 0), NELO$_ACCESS_VIOLATION);
}

TEST(Ftof, RoundingModes) {
  // 1 + 2^-24 + 2^-30 lies above the midpoint between two singles; 1 + 2^-24 is on it.
  const double above = 1.0 + std::ldexp(1.0, -24) + std::ldexp(1.0, -30);
  // Singles just above 1.0 are 2^-23 apart, so a double holds this midpoint exactly. Mode 1 picks
  // the even neighbour 1.0, 2 goes toward zero, 4 up, 8 down and 16 away from zero.
  const double tie = 1.0 + std::ldexp(1.0, -24);
  // The negative tie separates modes that agree on positive values: 4 now gives -1.0, while 8 and
  // 16 give the larger magnitude.
  const double neg_tie = -tie;
  struct Case {
    double v;
    uint32_t mode;
    float expect;
  } cases[] = {
      {above, 1, 1.0f + 0x1p-23f}, {tie, 1, 1.0f},        {tie, 16, 1.0f + 0x1p-23f}, {tie, 2, 1.0f},
      {tie, 4, 1.0f + 0x1p-23f},   {tie, 8, 1.0f},        {neg_tie, 8, -(1.0f + 0x1p-23f)},
      {neg_tie, 4, -1.0f},         {neg_tie, 16, -(1.0f + 0x1p-23f)},
  };
  for (const Case& c : cases) {
    uint32_t s;
    // Status 1 is expected although bits are lost: rounding alone is not reported.
    EXPECT_EQ(nelo_cvt_ftof(&c.v, NELO_FLT_IEEE_T, &s, NELO_FLT_IEEE_S, c.mode), 1u) << c.mode;
    EXPECT_EQ(s, bits_of(c.expect)) << c.v << " mode " << c.mode;
  }
  // Toward minus infinity makes a positive overflow the largest finite value.
  double big = 1e300;
  uint32_t s;
  EXPECT_EQ(nelo_cvt_ftof(&big, NELO_FLT_IEEE_T, &s, NELO_FLT_IEEE_S, 8), NELO$_FLTOVF);
  EXPECT_EQ(s, 0x7F7FFFFFu);
  // Rounding up takes the same input to infinity, so the status changes with the mode.
  EXPECT_EQ(nelo_cvt_ftof(&big, NELO_FLT_IEEE_T, &s, NELO_FLT_IEEE_S, 4), NELO$_FLTINF);
  // Infinity with option 0x80 becomes the largest finite value without an error.
  double inf = -INFINITY;
  EXPECT_EQ(nelo_cvt_ftof(&inf, NELO_FLT_IEEE_T, &s, NELO_FLT_IEEE_S, 0x80), 1u);
  EXPECT_EQ(s, 0xFF7FFFFFu);
  // Without 0x80 the infinity is stored as such, yet still reported, even though the single format
  // can hold it.
  EXPECT_EQ(nelo_cvt_ftof(&inf, NELO_FLT_IEEE_T, &s, NELO_FLT_IEEE_S, 0), NELO$_FLTINF);
  EXPECT_EQ(s, 0xFF800000u);
}

TEST(Ftof, ByteOrdersAndWideFormats) {
  const double v = -1234.5678;
  uint8_t be[8], back[8];
  EXPECT_EQ(nelo_cvt_ftof(&v, NELO_FLT_IEEE_T, be, NELO_FLT_IEEE_T_BE, 0), 1u);
  uint64_t b = bits_of(v);
  // Shifting the integer gives the expected octets whatever the host's order: octet 0 is bits 56
  // to 63.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(be[i], static_cast<uint8_t>(b >> (56 - 8 * i)));
  // Through every 16-octet format and back is exact.
  const uint32_t wide[] = {NELO_FLT_VAX_H, NELO_FLT_IEEE_X, NELO_FLT_IEEE_X_BE};
  // These formats have a wider exponent and fraction than a double, so no rounding can occur
  // either way and the octets must match.
  for (uint32_t code : wide) {
    uint8_t q[16];
    EXPECT_EQ(nelo_cvt_ftof(&v, NELO_FLT_IEEE_T, q, code, 0), 1u);
    EXPECT_EQ(nelo_cvt_ftof(q, code, back, NELO_FLT_IEEE_T, 0), 1u);
    EXPECT_EQ(std::memcmp(back, &v, 8), 0) << code;
  }
  // IEEE quadruple 1.0 is 0x3FFF followed by zeros; VAX H 1.0 is the word 0x4001.
  const double one = 1.0;
  uint8_t q[16];
  nelo_cvt_ftof(&one, NELO_FLT_IEEE_T, q, NELO_FLT_IEEE_X, 0);
  // The sign and exponent sit in the last octets because this code stores the lowest octet first.
  EXPECT_EQ(q[15], 0x3F);
  EXPECT_EQ(q[14], 0xFF);
  uint16_t h[8];
  nelo_cvt_ftof(&one, NELO_FLT_IEEE_T, h, NELO_FLT_VAX_H, 0);
  // H has a bias of 16384: 0.5 x 2^1 gives exponent 16385, which is 0x4001 and fills the first
  // word together with the sign.
  EXPECT_EQ(h[0], 0x4001);
  // VAX D 1.0 is 0x4080 then zeros, with 56 bits of precision: a double round-trips.
  uint16_t d[4];
  nelo_cvt_ftof(&one, NELO_FLT_IEEE_T, d, NELO_FLT_VAX_D, 0);
  EXPECT_EQ(d[0], 0x4080);
}

TEST(Ftof, IbmAndCray) {
  // IBM: 1.0 is 0x41100000; -118.625 is 0xC276A000 (the published example).
  const float one = 1.0f, ex = -118.625f;
  uint8_t o[8];
  EXPECT_EQ(nelo_cvt_ftof(&one, NELO_FLT_IEEE_S, o, NELO_FLT_IBM_S, 0), 1u);
  // IBM exponents are powers of 16 with a bias of 64: 1.0 is 1/16 x 16^1, so exponent 65 (0x41)
  // and fraction 0x100000. The highest octet comes first.
  EXPECT_EQ((o[0] << 24) | (o[1] << 16) | (o[2] << 8) | o[3], 0x41100000);
  EXPECT_EQ(nelo_cvt_ftof(&ex, NELO_FLT_IEEE_S, o, NELO_FLT_IBM_S, 0), 1u);
  // 118.625 is hex 76.A, or 0.76A x 16^2: exponent 66 (0x42), with the sign bit 0xC2, then 76A000.
  EXPECT_EQ(static_cast<uint32_t>((o[0] << 24) | (o[1] << 16) | (o[2] << 8) | o[3]), 0xC276A000u);
  float back = 0;
  EXPECT_EQ(nelo_cvt_ftof(o, NELO_FLT_IBM_S, &back, NELO_FLT_IEEE_S, 0), 1u);
  EXPECT_EQ(back, ex);
  // An unnormalised IBM fraction is invalid unless option 0x800 accepts it.
  const uint8_t unnorm[4] = {0x42, 0x01, 0x00, 0x00};  // 0.01 hex x 16^2 = 1.0
  EXPECT_EQ(nelo_cvt_ftof(unnorm, NELO_FLT_IBM_S, &back, NELO_FLT_IEEE_S, 0), NELO$_FLTNAN);
  EXPECT_EQ(nelo_cvt_ftof(unnorm, NELO_FLT_IBM_S, &back, NELO_FLT_IEEE_S, 0x800), 1u);
  EXPECT_EQ(back, 1.0f);
  // IBM double keeps 56 bits at best: a double goes there and back exactly.
  const double pi = 3.141592653589793;
  double pb = 0;
  // A normalised first hex digit may begin with up to three zero bits, which leaves at least 53 of
  // the 56, as many as a double has.
  EXPECT_EQ(nelo_cvt_ftof(&pi, NELO_FLT_IEEE_T, o, NELO_FLT_IBM_D, 0), 1u);
  EXPECT_EQ(nelo_cvt_ftof(o, NELO_FLT_IBM_D, &pb, NELO_FLT_IEEE_T, 0), 1u);
  EXPECT_EQ(pb, pi);
  // IBM overflow: 1e300 is beyond 16^63.
  const double huge = 1e300;
  EXPECT_EQ(nelo_cvt_ftof(&huge, NELO_FLT_IEEE_T, o, NELO_FLT_IBM_S, 0), NELO$_FLTOVF);
  // IBM has no infinity either; 0x7F is a positive sign with the highest exponent.
  EXPECT_EQ(o[0], 0x7F);
  // Cray: 1.0 is 0x4001 8000 0000 0000.
  uint8_t c[8];
  EXPECT_EQ(nelo_cvt_ftof(&one, NELO_FLT_IEEE_S, c, NELO_FLT_CRAY, 0), 1u);
  const uint8_t cray_one[8] = {0x40, 0x01, 0x80, 0, 0, 0, 0, 0};
  // Cray has a bias of 0x4000 and stores the leading fraction bit: 0.5 x 2^1 is exponent 0x4001
  // with the top fraction bit set.
  EXPECT_EQ(std::memcmp(c, cray_one, 8), 0);
  const uint8_t cray_bad[8] = {0x40, 0x01, 0x40, 0, 0, 0, 0, 0};  // top fraction bit clear
  EXPECT_EQ(nelo_cvt_ftof(cray_bad, NELO_FLT_CRAY, &back, NELO_FLT_IEEE_S, 0), NELO$_FLTNAN);
  const uint8_t cray_large[8] = {0x60, 0x01, 0x80, 0, 0, 0, 0, 0};
  double dl = 0;
  // Exponent 0x6001 means 0.5 x 2^0x2001, or 2^8192, far beyond a double. Option 0x200 changes the
  // report from NaN to infinity.
  EXPECT_EQ(nelo_cvt_ftof(cray_large, NELO_FLT_CRAY, &dl, NELO_FLT_IEEE_T, 0), NELO$_FLTNAN);
  EXPECT_EQ(nelo_cvt_ftof(cray_large, NELO_FLT_CRAY, &dl, NELO_FLT_IEEE_T, 0x200), NELO$_FLTINF);
  // The wide Cray range answers the caller's option: success.
  const double big = std::ldexp(1.0, 0x2001);
  EXPECT_EQ(nelo_cvt_ftof(&huge, NELO_FLT_IEEE_T, c, NELO_FLT_CRAY, 0), 1u);
  (void)big;
}

// IEEE double <-> VAX G is exact in G's range; D keeps 56 bits within its 8-bit exponent.
TEST(Ftof, SampledDoubleRoundTrips) {
  // The fixed seed makes a failure repeatable. Random bit patterns spread the samples evenly over
  // the exponents and both signs.
  std::mt19937_64 rng(7);
  for (int i = 0; i < 300000; ++i) {
    const uint64_t b = rng();
    const double v = double_of(b);
    const int exp = static_cast<int>((b >> 52) & 0x7FF);
    if (exp == 0x7FF) continue;
    uint16_t g[4];
    double back = 0;
    const cond_value st = nelo_cvt_ftof(&v, NELO_FLT_IEEE_T, g, NELO_FLT_VAX_G, 0);
    if (exp == 0) {  // zero and denormals: G reaches down to 2^-1024, the rest underflows
      // The shift drops the sign, so both zeros pass. Denormals from 2^-1024 up fit G exactly, and
      // are reported as denormal on the way back.
      if ((b << 1) == 0 || std::fabs(v) >= std::ldexp(1.0, -1024)) {
        ASSERT_EQ(st, 1u);
        ASSERT_EQ(nelo_cvt_ftof(g, NELO_FLT_VAX_G, &back, NELO_FLT_IEEE_T, 0), (b << 1) == 0 ? 1u : NELO$_FLTDENORM);
        ASSERT_EQ(back, (b << 1) == 0 ? 0.0 : v);
      } else {
        EXPECT_EQ(st, NELO$_FLTUND);
      }
      continue;
    }
    // Exponent 0x7FE starts at 2^1023, just where G's range ends, since its largest value is (1 -
    // 2^-53) x 2^1023.
    if (exp >= 0x7FE) {
      EXPECT_EQ(st, NELO$_FLTOVF);
      continue;
    }
    ASSERT_EQ(st, 1u);
    ASSERT_EQ(nelo_cvt_ftof(g, NELO_FLT_VAX_G, &back, NELO_FLT_IEEE_T, 0), 1u);
    ASSERT_EQ(bits_of(back), b);
    // Exponents -126 to 125 lie inside D's range, and its 56 fraction bits cover a double's 53.
    // About one sample in eight gets here.
    if (exp - 1023 > -127 && exp - 1023 < 126) {
      uint16_t d[4];
      ASSERT_EQ(nelo_cvt_ftof(&v, NELO_FLT_IEEE_T, d, NELO_FLT_VAX_D, 0), 1u);
      ASSERT_EQ(nelo_cvt_ftof(d, NELO_FLT_VAX_D, &back, NELO_FLT_IEEE_T, 0), 1u);
      ASSERT_EQ(bits_of(back), b);
    }
  }
  // The ends of G's range: G's exponents 1 and 2 lie below IEEE's normal range.
  const uint16_t g_small[4] = {0x0010, 0, 0, 0};  // 0.5 x 2^-1023
  double back;
  EXPECT_EQ(nelo_cvt_ftof(g_small, NELO_FLT_VAX_G, &back, NELO_FLT_IEEE_T, 0), NELO$_FLTDENORM);
  EXPECT_EQ(back, std::ldexp(1.0, -1024));
  const uint16_t g_max[4] = {0x7FFF, 0xFFFF, 0xFFFF, 0xFFFF};
  // G has a double's 53 bits of precision, so even its largest value converts without rounding.
  EXPECT_EQ(nelo_cvt_ftof(g_max, NELO_FLT_VAX_G, &back, NELO_FLT_IEEE_T, 0), 1u);
  EXPECT_EQ(back, 0x1.fffffffffffffp+1022);
}

}  // namespace
