// Column information against the recording fake.
#include <cstring>

#include "bridge_fixture.h"
#include "statements.h"

using fake::script;

// The described length packs two numbers: (2 << 16) | 16 = 131088. M_GetColInfo splits it, with 16
// in info[1] and 2 in info[7], while GetAllColInfo hands the packed value on in all[1] and puts 16
// in all[7].
TEST_F(BridgeTest, ColumnInformationOfAGeneralizedNumber) {
  CCtx* ctx = connect(ZEL_INIT_NO_SETTINGS);
  script().describes.push_back({{}, {{QUILLON_GENERALIZED_NUMBER, (2 << 16) | 16, 16, "AMOUNT", "UTF8 pad", 0},
                                     {SQLDA_VARCHAR, 20, 24, "NAME", "UTF8", 0}}});
  Stmt* s = PrepareStmt2(ctx, 1, 0, 8, "select 1", 0, nullptr, nullptr);
  int32_t info[13] = {};
  const char* name = M_GetColInfo(ctx, s, 0, 0, info);
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "AMOUNT");
  EXPECT_EQ(info[0], QUILLON_GENERALIZED_NUMBER);
  EXPECT_EQ(info[1], 16);
  EXPECT_EQ(info[7], 2);
  EXPECT_EQ(info[8], 0);
  EXPECT_EQ(info[10], 4097);  // "UTF8 pad" is cut at its blank
  int32_t all[10] = {};
  char* block = GetAllColInfo(ctx, s, 0, 0, all);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(all[1], 131088);
  EXPECT_EQ(all[7], 16);
  // The block begins with a table of pointers to its texts. The name is UTF-16 and the character
  // set name is narrow text.
  auto** ptrs = reinterpret_cast<char**>(block);
  const char16_t expected[] = u"AMOUNT";
  // sizeof covers the closing zero unit too, so the name's end is checked as well.
  EXPECT_EQ(std::memcmp(ptrs[0], expected, sizeof expected), 0);
  EXPECT_STREQ(ptrs[1], "UTF8");
  // The caller owns the block and has to give it back before the statement and connection go.
  ReleaseMemory(ctx, block);
  EXPECT_EQ(M_GetColInfo(ctx, s, 2, 0, info), nullptr);
  EXPECT_EQ(errors().back().message, "Bad variable number ");
  EXPECT_EQ(M_GetColInfo(ctx, nullptr, 0, 0, info), nullptr);
  EXPECT_EQ(errors().back().message, "Missing Stmt in zelGetColInfo");
  ReleaseStmt(ctx, s, nullptr);
  testing::internal::CaptureStdout();
  Disconnect(ctx, 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// For type 497 the scale in info[7] is put into the low half of the length: 0x00070000 with 2
// gives 0x00070002. For type 453 info[7] is ignored, so the 5 leaves the length at 0x00070000.
TEST_F(BridgeTest, SetColInfoTakesScaleAndPrecisionOnlyForNumbers) {
  CCtx* ctx = connect(ZEL_INIT_NO_SETTINGS);
  script().describes.push_back({{}, {{SQLDA_VARCHAR, 20, 24, "A", "UTF8", 0}}});
  Stmt* s = PrepareStmt2(ctx, 1, 0, 8, "select 1", 0, nullptr, nullptr);
  SQLVAR* v = zel::sqlvar(s->outputDa, 0);
  int32_t info[13] = {497, 0x00070000, 4, 0, 0, 0, 0, 2, 9};
  info[3] = static_cast<int32_t>(reinterpret_cast<uintptr_t>(v->SQLDATA));
  info[4] = static_cast<int32_t>(reinterpret_cast<uintptr_t>(v->SQLIND));
  const char* texts[4] = {"B", "", "", ""};
  SetColInfo(ctx, s, 0, 0, info, texts);
  EXPECT_EQ(v->SQLTYPE, 497);
  EXPECT_EQ(v->SQLLEN, 0x00070002);
  EXPECT_EQ(v->SQLPRECISION, 9);
  EXPECT_STREQ(v->SQLNAME, "B");
  info[0] = 453;
  info[7] = 5;
  SetColInfo(ctx, s, 0, 0, info, texts);
  EXPECT_EQ(v->SQLLEN, 0x00070000);
  // The 9 stays from the first call.
  EXPECT_EQ(v->SQLPRECISION, 9);
  ReleaseStmt(ctx, s, nullptr);
  Disconnect(ctx, 0);
}
