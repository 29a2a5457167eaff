// Transaction texts and rules against the recording fake.
#include "bridge_fixture.h"
#include "transactions.h"

using fake::script;
using Strings = std::vector<std::string>;

namespace {
std::u16string_view u(const char16_t* s) { return s; }
// Only the pointer is passed on and the length is lost, so the view must end in a terminating
// zero, as the u"" literals do.
const uint16_t* w(std::u16string_view s) { return reinterpret_cast<const uint16_t*>(s.data()); }
}  // namespace

// Each row ties a kind and lockWait to the exact texts. Kind 1 gives READ COMMITTED, while -4
// sends COMMIT in place of ROLLBACK, asks for SERIALIZABLE and is stored as 3. A lockWait of 0
// becomes NOWAIT, 2 becomes WAIT 2, and -5 a bare WAIT with no number.
TEST_F(BridgeTest, StartTransTexts) {
  CCtx* ctx = connect(ZEL_INIT_NO_SETTINGS);
  struct Case {
    int32_t kind, lockWait;
    Strings texts;
    int32_t currTrans;
  } cases[] = {
      {1, 0, {"ROLLBACK", "SET TRANSACTION READ WRITE ISOLATION LEVEL READ COMMITTED NOWAIT"}, 1},
      {-4, 2, {"COMMIT", "SET TRANSACTION READ WRITE ISOLATION LEVEL SERIALIZABLE WAIT 2"}, 3},
      {0, 2, {"ROLLBACK", "SET TRANSACTION READ ONLY WAIT 2"}, 0},
      {2, -5, {"ROLLBACK", "SET TRANSACTION READ WRITE ISOLATION LEVEL REPEATABLE READ WAIT"}, 2},
  };
  for (const auto& c : cases) {
    script().log.clear();
    ctx->lockWait = c.lockWait;
    EXPECT_EQ(StartTrans(ctx, c.kind), 1);
    EXPECT_EQ(fake::sqlTexts(), c.texts) << c.kind;
    EXPECT_EQ(ctx->currTrans, c.currTrans);
  }
  // In manual mode StartTrans still reports 1 but sends nothing, so callers can't tell from the
  // result that a transaction was started.
  ctx->manualTransaction = 1;
  script().log.clear();
  EXPECT_EQ(StartTrans(ctx, 1), 1);
  EXPECT_TRUE(script().log.empty());
  Disconnect(ctx, 0);
}

TEST_F(BridgeTest, SetDefTransWithAlias) {
  CCtx* ctx = connect(ZEL_INIT_NO_SETTINGS);
  // The alias has to be in place before SetDefTrans builds its text, because it is joined to the
  // handle there: ON ZEL$DBHANDLE,DB2.
  ctx->dbAlias = zel::trackedStrdup(ctx, "DB2", "ctx->dbAlias");
  script().log.clear();
  EXPECT_EQ(SetDefTrans(ctx, 1, 3, 0, 0, 2), 1);
  EXPECT_EQ(fake::sqlTexts(),
            (Strings{"COMMIT", "DECLARE TRANSACTION ON ZEL$DBHANDLE,DB2 USING (READ WRITE ISOLATION LEVEL SERIALIZABLE NOWAIT)"}));
  EXPECT_EQ(ctx->currTrans, zel::TRANS_NONE);
  script().log.clear();
  EXPECT_EQ(SetDefTrans(ctx, 0, 1, -3, 0, 0), 1);
  // Only the last text is compared, so this check doesn't pin what goes before the declaration.
  // The wait of -3 is written out as it is, where StartTrans drops a negative number.
  EXPECT_EQ(fake::sqlTexts().back(), "DECLARE TRANSACTION ON ZEL$DBHANDLE,DB2 USING (READ ONLY WAIT -3)");
  Disconnect(ctx, 0);
}

TEST_F(BridgeTest, ExplicitTransactionsAndManualMode) {
  CCtx* ctx = connect(ZEL_INIT_NO_SETTINGS | ZEL_INIT_AUTO_COMMIT);
  script().log.clear();
  // The text is appended unchanged to SET TRANSACTION after a COMMIT. The call also switches the
  // context to manual mode and turns auto-commit off, which the SetDefTrans check below depends
  // on.
  EXPECT_EQ(StartTrans2(ctx, w(u(u"READ WRITE")), 1), 1);
  EXPECT_EQ(fake::sqlTexts(), (Strings{"COMMIT", "SET TRANSACTION READ WRITE"}));
  EXPECT_EQ(ctx->manualTransaction, 1);
  EXPECT_EQ(ctx->autoCommit, 0);
  EXPECT_EQ(ctx->currTrans, zel::TRANS_EXPLICIT);
  script().log.clear();
  EXPECT_EQ(SetDefTrans(ctx, 1, 3, 0, 0, 0), 1);  // manual mode without force bit 2: nothing sent
  EXPECT_TRUE(script().log.empty());
  // Unlike SetDefTrans above, this call sends its COMMIT and declaration even though manual mode
  // is still on.
  EXPECT_EQ(SetDefTrans2(ctx, w(u(u"READ ONLY"))), 1);
  EXPECT_EQ(fake::sqlTexts(), (Strings{"COMMIT", "DECLARE TRANSACTION READ ONLY"}));
  Disconnect(ctx, 0);
}

TEST_F(BridgeTest, TwoPhaseStartEndRestoresAutoCommit) {
  CCtx* ctx = connect(ZEL_INIT_NO_SETTINGS | ZEL_INIT_AUTO_COMMIT);
  ASSERT_EQ(ctx->autoCommit, 1);
  // The last argument selects the operation, and success is 0 here, not 1. Operation 32 creates
  // txCtx and suspends auto-commit; 33 below drops txCtx and puts auto-commit back to 1.
  EXPECT_EQ(TXOperation(ctx, 0, 1, 2, 3, 4, 32), 0);
  EXPECT_EQ(ctx->autoCommit, 0);
  ASSERT_NE(ctx->txCtx, nullptr);
  script().log.clear();
  EXPECT_EQ(TXOperation(ctx, 0, 0, 0, 0, 0, 35), 0);  // with a branch: only the id is cleared
  EXPECT_TRUE(script().log.empty());
  EXPECT_EQ(TXOperation(ctx, 0, 0, 0, 0, 0, 33), 0);
  EXPECT_EQ(ctx->autoCommit, 1);
  EXPECT_EQ(ctx->txCtx, nullptr);
  EXPECT_EQ(TXOperation(ctx, 0, 0, 0, 0, 0, 42), 0);
  // The log was last cleared before operation 35, so this single COMMIT comes from 42 and also
  // shows that 33 sent no SQL text.
  EXPECT_EQ(fake::sqlTexts(), Strings{"COMMIT"});
  EXPECT_EQ(TXOperation(ctx, 0, 0, 0, 0, 0, 38), 0);
  EXPECT_NE(ctx->twopcCtx, nullptr);
  EXPECT_EQ(TXOperation(ctx, 0, 0, 0, 0, 0, 39), 0);
  EXPECT_EQ(ctx->twopcCtx, nullptr);
  EXPECT_EQ(TXOperation(ctx, 0, 0, 0, 0, 0, 40), 0);  // FORGET without a branch does nothing
  // Both txCtx and twopcCtx are null by now, and Disconnect must then finish without printing
  // anything.
  testing::internal::CaptureStdout();
  Disconnect(ctx, 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(BridgeTest, FailedStatementRollsBackWhenAutoCommitIsOn) {
  CCtx* ctx = connect(ZEL_INIT_NO_SETTINGS | ZEL_INIT_AUTO_COMMIT);
  script().log.clear();
  // The script key joins the call and its SQL text, so -1 answers this DELETE and not the ROLLBACK
  // that follows it.
  script().statuses["execute_immediate delete from t"] = {-1};
  // 13 is the length of "delete from t" and must change with the text.
  EXPECT_EQ(ExecuteImmed2(ctx, 1, 13, "delete from t"), 0);
  EXPECT_EQ(fake::sqlTexts(), (Strings{"delete from t", "ROLLBACK"}));
  EXPECT_EQ(ctx->currTrans, zel::TRANS_NONE);
  ASSERT_EQ(errors().size(), 1u);
  Disconnect(ctx, 0);
}
