// Statements against the recording fake.
#include "bridge_fixture.h"
#include "records.h"
#include "statements.h"

using fake::script;
using Strings = std::vector<std::string>;

namespace {
fake::Var col(int16_t type, int32_t len, int32_t octet, const char* name, const char* cset = "") {
  return fake::Var{type, len, octet, name, cset, 0};
}
}  // namespace

TEST_F(BridgeTest, PrepareDescribesAndMarksListColumns) {
  CCtx* ctx = connect(ZEL_INIT_NO_SETTINGS);
  script().describes.push_back({{col(SQLDA_INTEGER, 0, 4, "ID")},
                                {col(SQLDA_CHAR, 8, 8, "dbkey"), col(SQLDA_CHAR, 8, 8, "key8"),
                                 col(SQLDA_CHAR, 8, 8, "CODE", "UTF8"), col(SQLDA_VARCHAR, 30, 34, "NAME", "UTF8")}});
  // Filled with -1, so an entry the prepare failed to write would not pass for a count of 0.
  int32_t result[4] = {-1, -1, -1, -1};
  Stmt* s = PrepareStmt2(ctx, 1, 0, 20, "select * from t wher", 0, nullptr, result);
  ASSERT_NE(s, nullptr);
  // The entries checked here are the output columns, the parameters and the columns marked as
  // lists, in that order.
  EXPECT_EQ(result[0], 4);
  EXPECT_EQ(result[1], 1);
  EXPECT_EQ(result[2], 1);  // key8 only: dbkey keeps its type, a text CHAR(8) too
  EXPECT_EQ(result[3], 0);
  SQLDA2* out = zel::sqlda(s->outputDa);
  // A CHAR of 8 octets without a character set is taken for a list id, which is why key8 changes
  // type. The name dbkey, matched here in lower case, and the set UTF8 on CODE each prevent that.
  EXPECT_EQ(out->SQLVAR[0].SQLTYPE, SQLDA_CHAR);
  EXPECT_EQ((&out->SQLVAR[0] + 1)->SQLTYPE, QUILLON_LIST_VARBYTE);
  EXPECT_EQ((&out->SQLVAR[0] + 2)->SQLTYPE, SQLDA_CHAR);
  EXPECT_EQ(GetColCount(ctx, s), 4);
  EXPECT_EQ(GetParCount(ctx, s), 1);
  // The columns' own octets make 58 of the 72 counted, with key8 entering at its described 8.
  EXPECT_EQ(s->outputLen, 8 + 8 + 8 + 34 + 4 + 2 * 4 + 2);  // described before the list marking
  EXPECT_EQ(ReleaseStmt(ctx, s, nullptr), 1);
  EXPECT_EQ(fake::calls({"release_statement"}).back(), "release_statement 1 100");
  testing::internal::CaptureStdout();
  Disconnect(ctx, 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(BridgeTest, CachedStatementSurvivesOneRelease) {
  CCtx* ctx = connect(ZEL_INIT_NO_SETTINGS);
  Stmt* s = PrepareStmt2(ctx, 1, 0x2, 8, "select 1", 0, nullptr, nullptr);
  ASSERT_NE(s, nullptr);
  // Flag 0x2 asks for caching, and the count starts at 2, so one release leaves the statement
  // alive.
  EXPECT_EQ(s->usage, 2);
  EXPECT_EQ(s->STMT_FLAGS, 0x4);
  EXPECT_EQ(ReleaseStmt(ctx, s, nullptr), 1);
  // Reading s is still valid here because the count only fell to 1. After the second release it is
  // not touched again.
  EXPECT_EQ(s->STMT_FLAGS, 0x4);
  EXPECT_EQ(s->usage, 1);
  EXPECT_EQ(ReleaseStmt(ctx, s, nullptr), 1);
  testing::internal::CaptureStdout();
  Disconnect(ctx, 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(BridgeTest, ExecuteRules) {
  CCtx* ctx = connect(ZEL_INIT_NO_SETTINGS | ZEL_INIT_AUTO_COMMIT);
  script().describes.push_back({{col(SQLDA_INTEGER, 0, 4, "ID")}, {}});
  Stmt* ins = PrepareStmt2(ctx, 2, 0, 26, "insert into t values (?)  ", 0, nullptr, nullptr);
  ASSERT_NE(ins, nullptr);
  // Drops the calls made by the connect and the prepare, so the list below begins with the
  // execute.
  script().log.clear();
  script().rowCount = 1;
  EXPECT_EQ(ExecuteStmt(ctx, ins), 1);
  // No transaction was active, so the execute starts one with its COMMIT and SET TRANSACTION pair,
  // and the automatic commit closes it afterwards.
  EXPECT_EQ(fake::calls({"execute_immediate", "execute_in_out"}),
            (Strings{"execute_immediate COMMIT", "execute_immediate SET TRANSACTION READ WRITE ISOLATION LEVEL SERIALIZABLE WAIT 2",
                     "execute_in_out 100 mode=0 param=1 select=null", "execute_immediate COMMIT"}));
  EXPECT_EQ(ctx->currTrans, zel::TRANS_NONE);
  // Mode 1 suppresses the automatic commit.
  AddStatementFlags(ctx, ins, 0x400);
  script().log.clear();
  ExecuteStmt(ctx, ins);
  EXPECT_EQ(fake::calls({"execute_in_out"}), Strings{"execute_in_out 100 mode=1 param=1 select=null"});
  // The last text is the start of the transaction: no COMMIT follows, so it stays open for the
  // next statement.
  EXPECT_EQ(fake::sqlTexts().back(), "SET TRANSACTION READ WRITE ISOLATION LEVEL SERIALIZABLE WAIT 2");
  // Kind 7 ends the transaction and starts none.
  script().describes.push_back({});
  Stmt* end = PrepareStmt2(ctx, 7, 0, 6, "commit", 0, nullptr, nullptr);
  script().log.clear();
  ExecuteStmt(ctx, end);
  // The commit travels as the prepared statement itself, so no immediate text is sent, neither to
  // start a transaction nor to end one.
  EXPECT_EQ(fake::calls({"execute_immediate"}).size(), 0u);
  EXPECT_EQ(ctx->currTrans, zel::TRANS_NONE);
  // -1003 from an execute is tolerated: -4, recorded, no callback.
  script().statuses["execute_in_out"] = {QUILLON_UNSUPPORTED};
  errors().clear();
  EXPECT_EQ(ExecuteStmt(ctx, end), -4);
  EXPECT_TRUE(errors().empty());
  ReleaseStmt(ctx, ins, nullptr);
  ReleaseStmt(ctx, end, nullptr);
  Disconnect(ctx, 0);
}

TEST_F(BridgeTest, ExecuteWithUndescribedParametersIsRefused) {
  CCtx* ctx = connect(ZEL_INIT_NO_SETTINGS);
  script().describes.push_back({{col(SQLDA_INTEGER, 0, 4, "ID")}, {}});
  Stmt* s = PrepareStmt2(ctx, 1, 0, 8, "update t", 0, nullptr, nullptr);
  // Forget the description the prepare made, as a caller that never described would.
  zel::freeZelDa(ctx, s->inputDa);
  // The area was just freed, so the pointer must be cleared or the later release would free it
  // again.
  s->inputDa = nullptr;
  // With its own description gone, the count of 1 in the context's system statement is what tells
  // ExecuteStmt that parameters are expected, so it refuses and returns 0.
  zel::sqlda(ctx->sysStmt->inputDa)->SQLD = 1;
  EXPECT_EQ(ExecuteStmt(ctx, s), 0);
  ASSERT_FALSE(errors().empty());
  EXPECT_EQ(errors().back().message, "Input params required");
  // The status is -7008 as eight hex digits in two's complement: 7008 is 1B60, and its negative is
  // FFFFE4A0.
  EXPECT_EQ(errors().back().status, "FFFFE4A0");
  ReleaseStmt(ctx, s, nullptr);
  Disconnect(ctx, 0);
}

TEST_F(BridgeTest, EmptyImmediateTextDoesNothing) {
  CCtx* ctx = connect(ZEL_INIT_NO_SETTINGS);
  script().log.clear();
  // The result is 0 and the log stays empty: not even a transaction is started for an empty text.
  EXPECT_EQ(ExecuteImmed2(ctx, 1, 0, ""), 0);
  EXPECT_TRUE(script().log.empty());
  Disconnect(ctx, 0);
}

TEST_F(BridgeTest, PrepareFailureReportsAndFreesTheStatement) {
  CCtx* ctx = connect(ZEL_INIT_NO_SETTINGS);
  // The key is the call name followed by the statement text, so the failure is tied to this one
  // prepare.
  script().statuses["prepare selec"] = {-1};
  script().errorText = "syntax error";
  const int before = ctx->allocCounter;
  EXPECT_EQ(PrepareStmt2(ctx, 1, 0, 5, "selec", 0, nullptr, nullptr), nullptr);
  ASSERT_EQ(errors().size(), 1u);
  // The report joins three parts: the place of the failing call, the server's error text and the
  // status.
  EXPECT_EQ(errors()[0].message, "in <zelnet:zelPrepareStmt <prepare_stmt>>\nsyntax error : QUILLON.STATUS:-1");
  // The caller gets no handle to release, so the prepare must free all it allocated itself; the
  // unchanged counter shows that it did.
  EXPECT_EQ(ctx->allocCounter, before);
  Disconnect(ctx, 0);
}
