// ZelDa blocks.
#include <cstring>

#include "bridge_fixture.h"
#include "records.h"

using namespace zel;

namespace {
// Stores the name without a closing zero; SQLNAME_LEN carries its length.
void setVar(ZelDa* da, int i, int16_t type, int32_t octet, const char* name) {
  SQLVAR* v = sqlvar(da, i);
  v->SQLTYPE = type;
  v->SQLOCTET_LEN = octet;
  v->SQLNAME_LEN = static_cast<int16_t>(std::strlen(name));
  std::memcpy(v->SQLNAME, name, std::strlen(name));
}
}  // namespace

TEST_F(BridgeTest, NewAndBindSizes) {
  CCtx* ctx = connect(ZEL_INIT_NO_SETTINGS);
  ZelDa* big = newZelDa(ctx, 256, 1);
  ASSERT_NE(big, nullptr);
  // The descriptor has 16 bytes and 544 for each variable: 16 + 256 * 544 = 139280. The block adds
  // 604 to that. Bound to no variables it is 604 + 16 = 620.
  EXPECT_EQ(big->len, 139884u);
  EXPECT_EQ(sqlda(big)->SQLN, 256);
  EXPECT_EQ(sqlda(big)->SQLD, 0);
  EXPECT_EQ(sqlda(big)->SQLDABC, 139280);
  EXPECT_EQ(big->ZELDA_FLAGS, 0x4u);
  ZelDa* empty = bindZelDa(ctx, big, 0);
  EXPECT_EQ(empty->len, 620u);
  EXPECT_EQ(empty->varDataLen, 0u);

  sqlda(big)->SQLD = 4;
  setVar(big, 0, SQLDA_VARCHAR, 34, "NAME");
  setVar(big, 1, SQLDA_SEGSTRING, 8, "DOC");
  setVar(big, 2, SQLDA_INTEGER, 4, "ZEL$JDBC_ROW_ID");
  setVar(big, 3, SQLDA_INTEGER, 4, "ZEL$JDBC_ROW_IDX");
  // With -1 the count comes from SQLD, here 4, and not from the 256 variables there is room for.
  ZelDa* bound = bindZelDa(ctx, big, -1);
  EXPECT_EQ(bound->blobCount, 1u);
  // The last 16 are four indicators of 4 bytes, each placed directly before its variable's data.
  EXPECT_EQ(bound->varDataLen, 34u + 8 + 4 + 4 + 16);
  // A fresh area starts out as null.
  EXPECT_EQ(quillon_indicator(sqlvar(bound, 0)), -1);
  EXPECT_EQ(quillon_indicator(sqlvar(bound, 1)), -1);
  EXPECT_EQ(reinterpret_cast<char*>(sqlvar(bound, 0)->SQLIND) + 4, sqlvar(bound, 0)->SQLDATA);
  // Maps the first list to its variable, number 1.
  EXPECT_EQ(blob(bound, 0)->index, 1u);
  // The name must match in full: one more letter, as in the next variable, and the flag is not
  // set.
  EXPECT_EQ(par(bound, 2)->flags, ZELPAR_DBKEY);
  EXPECT_EQ(par(bound, 3)->flags, 0u);

  ZelDa* copy = copyZelDa(ctx, bound);
  EXPECT_NE(sqlvar(copy, 0)->SQLDATA, sqlvar(bound, 0)->SQLDATA);
  // The copy's pointers lead into its own block at the same offsets, so either block can be freed
  // first.
  EXPECT_EQ(sqlvar(copy, 0)->SQLDATA - reinterpret_cast<char*>(copy),
            sqlvar(bound, 0)->SQLDATA - reinterpret_cast<char*>(bound));
  // A data pointer inside the block is never freed on its own, even when flagged.
  par(copy, 0)->flags |= ZELPAR_OWN_DATA;
  for (ZelDa* da : {big, empty, bound, copy}) freeZelDa(ctx, da);
  freeZelDa(ctx, nullptr);
  testing::internal::CaptureStdout();
  Disconnect(ctx, 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}
