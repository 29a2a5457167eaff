// Key information of a real table: a primary key, a unique constraint, a computed column.
#include "meta_fixture.h"

namespace {

// The attribute bits of M_GetColInfo that come from the key information.
int32_t keyBits(CCtx* ctx, Stmt* s, int i) {
  int32_t info[13] = {};
  if (M_GetColInfo(ctx, s, i, 0, info) == nullptr) return -1;
  return info[9] & (ZEL_COLATTR_PRIMARY | ZEL_COLATTR_IN_KEY | ZEL_COLATTR_READ_ONLY | ZEL_COLATTR_COMPUTED | ZEL_COLATTR_COMPUTED_18);
}

}  // namespace

TEST_F(MetaEndToEnd, KeyInformationOfATableWithKeysAndAComputedColumn) {
  ASSERT_EQ(immed("create table parts (pno integer, sub integer, descr varchar(20), code char(5) unique, "
                  "total computed by (pno * 2), constraint parts_pk primary key (pno, sub))"),
            0)
      << firstError();
  ASSERT_EQ(immed("insert into parts (pno, sub, descr, code) values (1, 2, 'd', 'c')"), 1) << firstError();
  Stmt* s = prepare("select pno, sub, descr, code, total, pno + 1 from parts", 0x20, "parts");
  ASSERT_NE(s, nullptr) << firstError();
  ASSERT_TRUE(errors().empty()) << firstError();
  EXPECT_EQ(keyBits(ctx_, s, 0), ZEL_COLATTR_PRIMARY | ZEL_COLATTR_IN_KEY);  // PNO: primary key, updatable
  EXPECT_EQ(keyBits(ctx_, s, 1), ZEL_COLATTR_PRIMARY | ZEL_COLATTR_IN_KEY);  // SUB
  EXPECT_EQ(keyBits(ctx_, s, 2), 0);  // DESCR: plain
  EXPECT_EQ(keyBits(ctx_, s, 3), ZEL_COLATTR_IN_KEY);  // CODE: unique
  EXPECT_EQ(keyBits(ctx_, s, 4), ZEL_COLATTR_READ_ONLY | ZEL_COLATTR_COMPUTED | ZEL_COLATTR_COMPUTED_18);  // TOTAL: computed, not updatable
  EXPECT_EQ(keyBits(ctx_, s, 5), ZEL_COLATTR_READ_ONLY);  // an expression
  // The statement works as any other, and the internal one is gone.
  ASSERT_NE(firstRow(s), nullptr) << "no row: " << firstError();
  ReleaseStmt(ctx_, s, nullptr);
  ASSERT_TRUE(errors().empty()) << firstError();
}

TEST_F(MetaEndToEnd, KeyInformationOfATableThatIsNotThereMarksNothingAsUpdatable) {
  ASSERT_EQ(immed("create table t (a integer)"), 0);
  Stmt* s = prepare("select a from t", 0x20, "nosuch");
  ASSERT_NE(s, nullptr) << firstError();
  EXPECT_EQ(keyBits(ctx_, s, 0), ZEL_COLATTR_READ_ONLY);
  ReleaseStmt(ctx_, s, nullptr);
  EXPECT_TRUE(errors().empty()) << firstError();
}

TEST_F(MetaEndToEnd, KeyInformationOnADatabaseAttachedUnderAnAlias) {
  const std::string second = dir_ + "/second.db";
  ASSERT_TRUE(createDatabase(second, {"create table t2 (a integer primary key, b integer)"})) << firstError();
  CCtx* child = Connect(driver_, ctx_, ("//local/" + second).c_str(), "", "", "", "K2", 0, 0);
  ASSERT_NE(child, nullptr) << firstError();
  ASSERT_TRUE(errors().empty()) << firstError();
  const std::string sql = "select a, b from K2.t2";
  Stmt* s = PrepareStmt2(child, 1, 0x20, static_cast<int32_t>(sql.size()), sql.c_str(), 2, "t2", nullptr);
  ASSERT_NE(s, nullptr) << firstError();
  EXPECT_EQ(keyBits(child, s, 0), ZEL_COLATTR_PRIMARY | ZEL_COLATTR_IN_KEY);
  EXPECT_EQ(keyBits(child, s, 1), 0);
  ReleaseStmt(child, s, nullptr);
  Disconnect(child, 0);
  EXPECT_TRUE(errors().empty()) << firstError();
}
