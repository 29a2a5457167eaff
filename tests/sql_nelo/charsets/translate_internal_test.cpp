// Translation internals: the fall-through when the system lacks a code page, and the
// generated Hangul and width tables.
#include <gtest/gtest.h>
#include <iconv.h>
#include <sql_nelo/charsets.h>
#include <sql_nelo/nelo_status.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "charsets/tables.h"
#include "platform/codepage.h"

namespace {

using Bytes = std::vector<uint8_t>;

const char* g_refused = nullptr;
void* refusing_open(const char* to, const char* from) {
  if (std::strcmp(to, g_refused) == 0 || std::strcmp(from, g_refused) == 0) return nullptr;
  return nelo::platform::system_converter_open(to, from);
}

struct Refuse {
  explicit Refuse(const char* name) {
    g_refused = name;
    old = nelo::platform::replace_converter_open(refusing_open);
  }
  ~Refuse() { nelo::platform::replace_converter_open(old); }
  nelo::platform::ConverterOpen old;
};

Bytes tr(uint16_t src, uint16_t dst, const Bytes& in, cond_value* st) {
  uint8_t out[64];
  uint16_t len = sizeof out;
  *st = nelo_cs_translate(in.data(), static_cast<uint16_t>(in.size()), src, out, &len, dst, 1, 0);
  return Bytes(out, out + len);
}

TEST(CodePageFallThrough, AMissingCodePageSkipsItsSteps) {
  cond_value st;
  // ISO Latin-1 to DOS Latin-1 goes through code page 850; without it there is no
  // via-Unicode step either, and the ASCII pass remains.
  EXPECT_EQ(tr(1, 1025, {0x41, 0xE9}, &st), (Bytes{0x41, 0x82}));
  {
    Refuse r("CP850");
    EXPECT_EQ(tr(1, 1025, {0x41, 0xE9}, &st), (Bytes{0x41, 0x20}));
    EXPECT_EQ(st, 1u);
    // To UNICODE there is nothing after the method: no path.
    tr(1025, 4096, {0x41}, &st);
    EXPECT_EQ(st, NELO$_NOTRANS);
  }
  {
    Refuse r("CP932");
    // SHIFT_JIS to DEC_KANJI needs no code page; to UNICODE it does.
    EXPECT_EQ(tr(32760, 96, {0x88, 0x9F}, &st), (Bytes{0xB0, 0xA1}));
    tr(32760, 4096, {0x88, 0x9F}, &st);
    EXPECT_EQ(st, NELO$_NOTRANS);
    tr(4096, 64, {0x9C, 0x4E}, &st);
    EXPECT_EQ(st, NELO$_NOTRANS);
  }
}

TEST(CodePages, UnknownNumbersAreNotAvailable) {
  nelo::platform::CodePage none(1250);
  EXPECT_FALSE(none.available());
  nelo::platform::CodePage johab(1361);
  EXPECT_TRUE(johab.available());
  uint16_t u = 0;
  const uint8_t ga[] = {0x88, 0x61};  // the first Johab syllable
  ASSERT_TRUE(johab.to_unicode(ga, 2, &u));
  EXPECT_EQ(u, 0xAC00);
  uint8_t out[4];
  EXPECT_EQ(johab.from_unicode(0xAC00, out), 2);
  EXPECT_EQ(johab.from_unicode(0x0E01, out), 0);  // Thai: not in Johab
}

TEST(HangulTables, KsSyllablesFirstThenTheOthersInOrder) {
  using nelo::charsets::hangulForward;
  using nelo::charsets::hangulReverse;
  EXPECT_EQ(hangulForward[0], 0xAC00);
  EXPECT_EQ(hangulForward[1], 0xAC01);
  EXPECT_EQ(hangulForward[2], 0xAC04);
  EXPECT_EQ(hangulForward[3], 0xAC07);
  EXPECT_EQ(hangulReverse[0], 0x3400);
  EXPECT_EQ(hangulReverse[1], 0x3401);
  EXPECT_EQ(hangulReverse[2], 0x3D2E);
  // The first 2,350 entries are the KS X 1001 syllables in KS order.
  iconv_t cd = iconv_open("UCS-2LE", "EUC-KR");
  for (int i = 0; i < 2350; ++i) {
    char in[2] = {static_cast<char>(0xB0 + i / 94), static_cast<char>(0xA1 + i % 94)}, out[2];
    char* ip = in;
    char* op = out;
    size_t il = 2, ol = 2;
    ASSERT_NE(iconv(cd, &ip, &il, &op, &ol), static_cast<size_t>(-1));
    ASSERT_EQ(hangulForward[i], static_cast<uint8_t>(out[0]) | static_cast<uint8_t>(out[1]) << 8) << i;
  }
  iconv_close(cd);
  // The two tables are inverse where a position exists; every position is used once.
  std::set<uint16_t> seen;
  for (int i = 0; i < 6656; ++i) {
    uint16_t u = hangulForward[i];
    ASSERT_GE(u, 0xAC00);
    ASSERT_LE(u, 0xD7A3);
    EXPECT_TRUE(seen.insert(u).second);
    EXPECT_EQ(hangulReverse[u - 0xAC00], 0x3400 + i);
    if (i > 2350) {
      EXPECT_GT(u, hangulForward[i - 1]);
    }
  }
  int none = 0;
  for (int i = 0; i < 11172; ++i) none += hangulReverse[i] == 0xFFFF;
  EXPECT_EQ(none, 11172 - 6656);
}

TEST(WideCharacters, EastAsianWidthFAndW) {
  using nelo::charsets::is_wide;
  for (uint16_t u : {0x1100, 0x3000, 0x3042, 0x4E00, 0x9FFF, 0xAC00, 0xD7A3, 0xFF01, 0xFF60, 0xFFE6, 0x302A, 0x3099})
    EXPECT_TRUE(is_wide(u)) << std::hex << u;
  for (uint16_t u : {0x0041, 0x00E9, 0x1160, 0x2500, 0xFF61, 0xFFA0, 0xD800, 0xFFFD})
    EXPECT_FALSE(is_wide(u)) << std::hex << u;
}

}  // namespace
