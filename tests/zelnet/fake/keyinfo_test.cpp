// Key information read at prepare time, against the recording fake.
#include <cstring>

#include "bridge_fixture.h"
#include "keyinfo.h"
#include "statements.h"

using fake::script;

namespace {

// The internal query's description: the field name and five flag numbers.
fake::Description keyInfoDescription() {
  // Must be queued after the user's own description: the user's statement is prepared first and
  // takes the front entry. The name column has 31 bytes of text and 4 of length, 35 octets in all.
  fake::Description d;
  d.select.push_back({QUILLON_VARCHAR, 31, 35, "", "", 0});
  for (int i = 0; i < 5; ++i) d.select.push_back({QUILLON_GENERALIZED_NUMBER, 8, 8, "", "", 0});
  return d;
}

// The texts of the prepares after the connection's own.
std::vector<std::string> prepared() {
  // Statements beginning with BEGIN are dropped so that counts cover only the user's statement and
  // the key query. The 8 characters cut from each line are "prepare " with its blank.
  std::vector<std::string> out;
  for (const auto& line : fake::calls({"prepare"}))
    if (line.rfind("prepare BEGIN", 0) != 0) out.push_back(line.substr(8));
  return out;
}

uint32_t flagsOf(Stmt* s, int i) { return zel::par(s->outputDa, i)->flags; }

}  // namespace

TEST_F(BridgeTest, KeyInformationMarksKeyUpdatableAndExpressionColumns) {
  CCtx* ctx = connect(ZEL_INIT_NO_SETTINGS);
  script().describes.push_back({{}, {{SQLDA_INTEGER, 4, 4, "ID", "", 0},
                                     {SQLDA_VARCHAR, 20, 24, "NAME", "UTF8", 0},
                                     {SQLDA_INTEGER, 4, 4, "TWICE_ID", "", 0},
                                     {SQLDA_INTEGER, 4, 4, "TOTAL", "", 0}}});
  script().describes.push_back(keyInfoDescription());
  // Rows are matched to columns by name, not by position: TWICE_ID has no row, and ELSEWHERE names
  // no selected column and must change nothing.
  script().fetchRows = {{"ID", "1", "0", "1", "0", "0"},
                        {"NAME", "0", "0", "1", "0", "0"},
                        {"TOTAL", "0", "1", "0", "1", "1"},
                        {"ELSEWHERE", "1", "1", "1", "1", "1"}};
  script().fetchRowsEnd = true;
  const char sql[] = "select id, name, id*2, total from emp";
  // The 0x20 option together with the table name asks for the key information.
  Stmt* s = PrepareStmt2(ctx, 1, 0x20, sizeof sql - 1, sql, 3, "emp", nullptr);
  ASSERT_NE(s, nullptr) << (errors().empty() ? "" : errors().back().message);
  EXPECT_TRUE(errors().empty());
  // ID has its first and third numbers set and ends at 0x18. NAME has only the third and ends at
  // 0, so the third number is what lifts the 0x20 that TWICE_ID keeps.
  EXPECT_EQ(flagsOf(s, 0), 0x18u);
  EXPECT_EQ(flagsOf(s, 1), 0u);
  EXPECT_EQ(flagsOf(s, 2), 0x20u);  // an expression keeps "cannot be updated"
  EXPECT_EQ(flagsOf(s, 3), 0x08u | 0x20u | 0x40u | 0x80u);
  // The name was passed as "emp"; the upper-case form is kept and also goes into the query.
  EXPECT_STREQ(s->tableName, "EMP");
  int32_t info[13] = {};
  M_GetColInfo(ctx, s, 0, 0, info);
  // The mask limits the check to the five key and update attributes; other bits in info[9] may be
  // set freely.
  EXPECT_EQ(info[9] & (ZEL_COLATTR_PRIMARY | ZEL_COLATTR_IN_KEY | ZEL_COLATTR_READ_ONLY | ZEL_COLATTR_COMPUTED | ZEL_COLATTR_COMPUTED_18), ZEL_COLATTR_PRIMARY | ZEL_COLATTR_IN_KEY);
  M_GetColInfo(ctx, s, 1, 0, info);
  EXPECT_EQ(info[9] & (ZEL_COLATTR_PRIMARY | ZEL_COLATTR_IN_KEY | ZEL_COLATTR_READ_ONLY | ZEL_COLATTR_COMPUTED | ZEL_COLATTR_COMPUTED_18), 0);
  M_GetColInfo(ctx, s, 2, 0, info);
  EXPECT_EQ(info[9] & (ZEL_COLATTR_PRIMARY | ZEL_COLATTR_IN_KEY | ZEL_COLATTR_READ_ONLY | ZEL_COLATTR_COMPUTED | ZEL_COLATTR_COMPUTED_18), ZEL_COLATTR_READ_ONLY);
  M_GetColInfo(ctx, s, 3, 0, info);
  EXPECT_EQ(info[9] & (ZEL_COLATTR_PRIMARY | ZEL_COLATTR_IN_KEY | ZEL_COLATTR_READ_ONLY | ZEL_COLATTR_COMPUTED | ZEL_COLATTR_COMPUTED_18), ZEL_COLATTR_IN_KEY | ZEL_COLATTR_READ_ONLY | ZEL_COLATTR_COMPUTED | ZEL_COLATTR_COMPUTED_18);

  // One query on one cursor, closed and released; the user's statement stays prepared.
  const auto texts = prepared();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[1], zel::keyInfoQuery(nullptr, "EMP"));
  EXPECT_NE(texts[1].find("from zel$relation_constraints rc,zel$relation_constraint_flds rcf\n"), std::string::npos);
  EXPECT_NE(texts[1].find("r.zel$relation_name = 'EMP'\n and rf.zel$relation_name = r.zel$relation_name order by 1"),
            std::string::npos);
  const auto log = fake::calls({"declare_cursor", "open_cursor", "close_cursor", "release_statement"});
  ASSERT_EQ(log.size(), 4u);
  // Ids count up from 100, so the user's statement is 100 and the internal query 101. Only 101
  // appears in this log.
  EXPECT_EQ(log[0], "declare_cursor CC_00000001 101 0 0");
  EXPECT_EQ(log[1], "open_cursor CC_00000001 101");
  EXPECT_EQ(log[2], "close_cursor CC_00000001");
  EXPECT_EQ(log[3], "release_statement 1 101");
  // Four rows and the fetch that finds end of data.
  EXPECT_EQ(fake::calls({"fetch"}).size(), 5u);
  EXPECT_EQ(s->status, 0);
  // The internal statement is gone from the list: the user's statement is followed directly by the
  // system one.
  EXPECT_EQ(ctx->stmtList, s);
  EXPECT_EQ(s->nextStmt, ctx->sysStmt);
  ReleaseStmt(ctx, s, nullptr);
  testing::internal::CaptureStdout();
  Disconnect(ctx, 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(BridgeTest, KeyInformationQualifiesEveryRelationWithTheAlias) {
  const std::string with = zel::keyInfoQuery("A", "T");
  const std::string without = zel::keyInfoQuery(nullptr, "T");
  EXPECT_NE(with.find("from A.zel$relation_constraints rc,A.zel$relation_constraint_flds rcf\n"), std::string::npos);
  size_t qualified = 0;
  for (size_t at = with.find("A.zel$"); at != std::string::npos; at = with.find("A.zel$", at + 1)) ++qualified;
  // Ten relation names get the prefix. "A." adds 2 characters to each, hence the difference of 20
  // in length below.
  EXPECT_EQ(qualified, 10u);
  EXPECT_EQ(without.find("A.zel$"), std::string::npos);
  EXPECT_EQ(with.size(), without.size() + 20);
  // A quote in the table name stays inside the literal.
  EXPECT_NE(zel::keyInfoQuery(nullptr, "O'X").find("= 'O''X'\n"), std::string::npos);
}

TEST_F(BridgeTest, KeyInformationOnASecondaryConnectionUsesItsAlias) {
  CCtx* ctx = connect(ZEL_INIT_NO_SETTINGS);
  ctx->dbAlias = zel::trackedStrdup(ctx, "K2", "ctx->dbAlias");
  script().describes.push_back({{}, {{SQLDA_INTEGER, 4, 4, "ID", "", 0}}});
  script().describes.push_back(keyInfoDescription());
  // No row is scripted, so the first fetch already reports end of data and the column stays at
  // 0x20.
  script().fetchRowsEnd = true;
  Stmt* s = PrepareStmt2(ctx, 1, 0x20, 8, "select 1", 1, "t", nullptr);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(prepared().back(), zel::keyInfoQuery("K2", "T"));
  EXPECT_EQ(flagsOf(s, 0), 0x20u);
  ReleaseStmt(ctx, s, nullptr);
  Disconnect(ctx, 0);
}

TEST_F(BridgeTest, KeyInformationFailuresReleaseBothStatements) {
  // Either way one release of the internal statement and one of the user's statement.
  for (const char* call : {"declare_cursor", "open_cursor", "fetch", "close_cursor", "release_statement"}) {
    // Each round needs its own driver and an empty log, since the release count below is for one
    // round only.
    SetUp();
    CCtx* ctx = connect(ZEL_INIT_NO_SETTINGS);
    script().describes.push_back({{}, {{SQLDA_INTEGER, 4, 4, "ID", "", 0}}});
    script().describes.push_back(keyInfoDescription());
    script().fetchRowsEnd = true;
    // The single -1 hits the first call of that name, and later calls succeed. For
    // release_statement this is the release of the internal statement; the user's statement is
    // still released afterwards.
    script().statuses[call].push_back(-1);
    script().errorText = "refused";
    Stmt* s = PrepareStmt2(ctx, 1, 0x20, 8, "select 1", 1, "t", nullptr);
    EXPECT_EQ(s, nullptr) << call;
    ASSERT_FALSE(errors().empty()) << call;
    // The first error must name the call that failed, whatever the cleanup reports after it.
    EXPECT_NE(errors().front().message.find(std::string("in <zelnet:") + call + ">"), std::string::npos)
        << errors().front().message;
    EXPECT_EQ(ctx->stmtList, ctx->sysStmt) << call;
    EXPECT_EQ(ctx->cursList, nullptr) << call;
    // Two in every round, so a release that failed is not tried again.
    EXPECT_EQ(fake::calls({"release_statement"}).size(), 2u) << call;
    testing::internal::CaptureStdout();
    Disconnect(ctx, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << call;
    // Ends this round's driver before the next SetUp makes another; clearing driver_ keeps the old
    // pointer from being used again.
    Finalize(driver_);
    driver_ = nullptr;
  }
}

TEST_F(BridgeTest, KeyInformationIsNotReadWithoutTheFlagOrWithABadAlias) {
  CCtx* ctx = connect(ZEL_INIT_NO_SETTINGS);
  script().describes.push_back({{}, {{SQLDA_INTEGER, 4, 4, "ID", "", 0}}});
  Stmt* s = PrepareStmt2(ctx, 1, 0, 8, "select 1", 1, "t", nullptr);
  ASSERT_NE(s, nullptr);
  // Without the option the flags stay 0, unlike the 0x20 a column gets when the information was
  // read but had no row for it.
  EXPECT_EQ(flagsOf(s, 0), 0u);
  EXPECT_EQ(prepared().size(), 1u);
  ReleaseStmt(ctx, s, nullptr);
  // The alias is placed in the query as a bare name, outside any quotes, so one that is not a
  // plain name is refused before the query is built into a prepare.
  ctx->dbAlias = zel::trackedStrdup(ctx, "x; drop", "ctx->dbAlias");
  script().describes.push_back({{}, {{SQLDA_INTEGER, 4, 4, "ID", "", 0}}});
  EXPECT_EQ(PrepareStmt2(ctx, 1, 0x20, 8, "select 1", 1, "t", nullptr), nullptr);
  EXPECT_EQ(errors().back().message, "Invalid database alias for key information");
  // The two are the user's statements; the second was prepared before the alias was refused, and
  // is then removed from the list.
  EXPECT_EQ(prepared().size(), 2u);  // no key-information query was sent
  EXPECT_EQ(ctx->stmtList, ctx->sysStmt);
  Disconnect(ctx, 0);
}

TEST_F(BridgeTest, KeyInformationFailureWithoutACallbackIsThrownAndFreesTheStatement) {
  // With false the driver gets no error callback, so a failure reaches the caller as a thrown
  // const char*.
  makeDriver(ZEL_INIT_NO_SETTINGS, false);
  CCtx* ctx = Connect(driver_, nullptr, "//host/db_file", "user", "secret", "", "conn", 0, 0);
  script().describes.push_back({{}, {{SQLDA_INTEGER, 4, 4, "ID", "", 0}}});
  script().describes.push_back(keyInfoDescription());
  script().statuses["open_cursor"].push_back(-1);
  std::string thrown;
  try {
    PrepareStmt2(ctx, 1, 0x20, 8, "select 1", 1, "t", nullptr);
  } catch (const char* text) {
    // Copied at once, so the checks below do not depend on how long the thrown text lives.
    thrown = text;
  }
  EXPECT_NE(thrown.find("in <zelnet:open_cursor>"), std::string::npos) << thrown;
  EXPECT_EQ(ctx->stmtList, ctx->sysStmt);
  EXPECT_EQ(ctx->cursList, nullptr);
  // Both statements are released before the exception leaves PrepareStmt2; the caller gets no
  // pointer with which to do it.
  EXPECT_EQ(fake::calls({"release_statement"}).size(), 2u);
  testing::internal::CaptureStdout();
  Disconnect(ctx, 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}
