// Date accessors and stored literal texts against the recording fake.
#include <cstring>

#include "bridge_fixture.h"
#include "statements.h"
#include "values.h"

using fake::script;

namespace {

// The queued description is taken by the prepare just below: columns 0 and 1 are 8-byte binary
// dates, column 2 a date held as text. fake::Var carries no scale, so column 1 can be made a time
// of day only after the prepare.
Stmt* dateStatement(CCtx* ctx) {
  fake::Var date{SQLDA2_DATETIME, 8, 8, "D", "", 0};
  fake::Var num{QUILLON_GENERALIZED_DATE, 20, 20, "G", "", 0};
  script().describes.push_back({{date}, {date, date, num}});
  Stmt* s = PrepareStmt2(ctx, 1, 0, 8, "select 1", 0, nullptr, nullptr);
  zel::sqlvar(s->outputDa, 1)->SQLCHRONO_SCALE = 2;  // a time of day
  return s;
}

// Plants a raw binary value without going through SetDateValL, so reading is checked independently
// of writing.
void put64(Stmt* s, int i, int64_t v) { std::memcpy(zel::sqlvar(s->outputDa, i)->SQLDATA, &v, 8); }

std::string literal(CCtx* ctx, Stmt* s, std::initializer_list<uint8_t> bytes) {
  std::vector<uint8_t> b(bytes);
  uint32_t n = 0;
  const char* t = zel::blrLiteralToText(ctx, s, static_cast<uint32_t>(b.size()), b.data(), &n);
  return t == nullptr ? std::string("<none>") : std::string(t, n);
}

}  // namespace

TEST_F(BridgeTest, MillisecondsAndBinaryTimes) {
  CCtx* ctx = connect(ZEL_INIT_NO_SETTINGS);
  Stmt* s = dateStatement(ctx);
  put64(s, 0, zel::kEpoch1970);
  EXPECT_EQ(GetDateValL(ctx, s, 0, 0), 0);
  // Binary time counts 100-nanosecond units from 17-Nov-1858, which is 40587 days before 1970;
  // 40587 * 86400000 ms gives the expected 3506716800000, negative here.
  put64(s, 0, 0);
  EXPECT_EQ(GetDateValL(ctx, s, 0, 0), -3506716800000LL);
  // A time of day gets no epoch shift: 36000000000 / 10000 = 3600000 ms, one hour.
  put64(s, 1, 36000000000LL);
  EXPECT_EQ(GetDateValL(ctx, s, 1, 0), 3600000);
  SetDateValL(ctx, s, 0, 0, 0);
  int64_t stored = 0;
  std::memcpy(&stored, zel::sqlvar(s->outputDa, 0)->SQLDATA, 8);
  EXPECT_EQ(stored, zel::kEpoch1970);
  SetDateValL(ctx, s, 1, 0, 3600000);
  EXPECT_EQ(GetDateValL(ctx, s, 1, 0), 3600000);
  EXPECT_EQ(GetNullInd(ctx, s, 1, 0), 2);
  // A text date is returned as its digits read as one number, not as milliseconds: 14 digits are
  // filled up to 16 with 00, and 16 digits pass unchanged.
  std::strcpy(zel::sqlvar(s->outputDa, 2)->SQLDATA, "20240131235959");
  EXPECT_EQ(GetDateValL(ctx, s, 2, 0), 2024013123595900LL);
  std::strcpy(zel::sqlvar(s->outputDa, 2)->SQLDATA, "2024013123595912");
  EXPECT_EQ(GetDateValL(ctx, s, 2, 0), 2024013123595912LL);
  EXPECT_TRUE(errors().empty());
  // A value whose binary time would not fit 64 bits is refused and nothing is stored.
  SetDateValL(ctx, s, 0, 0, INT64_MAX / 1000);
  // Multiplying INT64_MAX / 1000 by 10000 would give ten times the 64-bit range. The column must
  // still hold the 0 ms stored earlier.
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_EQ(GetDateValL(ctx, s, 0, 0), 0);
  ReleaseStmt(ctx, s, nullptr);
  Disconnect(ctx, 0);
}

TEST_F(BridgeTest, ShortDateTexts) {
  CCtx* ctx = connect(ZEL_INIT_NO_SETTINGS);
  Stmt* s = dateStatement(ctx);
  SetDateValL(ctx, s, 0, 0, 1706745599000LL);  // 2024-01-31 23:59:59 from 1970 in milliseconds
  EXPECT_STREQ(GetDateVal(ctx, s, 0, 0), "20240131");
  SetDateValL(ctx, s, 1, 0, (13 * 3600 + 5 * 60 + 9) * 1000LL);
  EXPECT_STREQ(GetDateVal(ctx, s, 1, 0), "13:05:09");
  char* b = GetDateValB(ctx, s, 0, 0);
  ASSERT_NE(b, nullptr);
  uint16_t n = 0;
  std::memcpy(&n, b, 2);
  // The two-byte length in front of the text counts its terminator: 8 digits + 1 = 9.
  EXPECT_EQ(n, 9);
  EXPECT_STREQ(b + 2, "20240131");
  ReleaseMemory(ctx, b);
  // Only columns 0 to 2 exist; a bad index gives an empty text, not a null pointer, along with the
  // error.
  EXPECT_STREQ(GetDateVal(ctx, s, 7, 0), "");
  EXPECT_EQ(errors().back().message, "Bad variable number ");
  ReleaseStmt(ctx, s, nullptr);
  testing::internal::CaptureStdout();
  Disconnect(ctx, 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(BridgeTest, StoredLiteralTexts) {
  CCtx* ctx = connect(ZEL_INIT_NO_SETTINGS);
  Stmt* s = dateStatement(ctx);
  EXPECT_EQ(literal(ctx, s, {4, 96}), "CURRENT_DATE");
  EXPECT_EQ(literal(ctx, s, {4, 93}), "NULL");
  EXPECT_EQ(literal(ctx, s, {4, 106, 10, 0}), "CURRENT_USER");
  EXPECT_EQ(literal(ctx, s, {5, 21}), "<none>");
  // The value is little-endian and the byte before it a signed power of ten: 0x3039 = 12345 with
  // 0xFE = -2 gives 123.45.
  EXPECT_EQ(literal(ctx, s, {4, 21, 8, 0xFE, 0x39, 0x30, 0, 0}), "123.45");
  EXPECT_EQ(literal(ctx, s, {4, 21, 8, 0xFE, 0xB5, 0x04, 0, 0}), "12.05");
  EXPECT_EQ(literal(ctx, s, {4, 21, 8, 0xFE, 0x2E, 0xFB, 0xFF, 0xFF}), "-12.34");
  // With -5 and a scale of -1 the whole part is 0, so the sign has to be written separately from
  // it.
  EXPECT_EQ(literal(ctx, s, {4, 21, 6, 0xFF, 0xFB}), "-0.5");
  EXPECT_EQ(literal(ctx, s, {4, 21, 8, 0, 42, 0, 0, 0}), "42");
  EXPECT_EQ(literal(ctx, s, {4, 21, 14, 3, 0, 'a', 'b', 'c'}), "abc");
  EXPECT_EQ(literal(ctx, s, {4}), "");
  EXPECT_EQ(literal(ctx, s, {4, 21, 8, 0}), "<none>");  // a value cut short gives no text
  const std::string ym = literal(ctx, s, {4, 21, 178, 0x03, 0x02, 2, 0, 14, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(ym.rfind("INTERVAL '", 0), 0u) << ym;
  EXPECT_NE(ym.find("' YEAR TO MONTH"), std::string::npos) << ym;
  const std::string ts = literal(ctx, s, {4, 21, 178, 63, 0, 0, 0xFE, 0x00, 0x40, 0xEB, 0x4B, 0x67, 0x95, 0x7C, 0x00});
  EXPECT_EQ(ts.rfind("TIMESTAMP '", 0), 0u) << ts;
  EXPECT_EQ(ts.back(), '\'');
  // Midnight of 17-Nov-1858 (binary time 0) as a DATE VMS literal has no time part.
  const std::string dv = literal(ctx, s, {4, 21, 35, 0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(dv.rfind("DATE VMS '", 0), 0u) << dv;
  EXPECT_EQ(dv.find("00:00"), std::string::npos) << dv;
  ReleaseStmt(ctx, s, nullptr);
  Disconnect(ctx, 0);
}
