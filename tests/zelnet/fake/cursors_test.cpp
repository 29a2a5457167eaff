// Cursors and fetching against the recording fake.
#include "bridge_fixture.h"
#include "cursors.h"

using fake::script;
using Strings = std::vector<std::string>;

namespace {

// An empty UTF-16 text. Given as the cursor name, it makes the bridge generate one.
const uint16_t kEmpty[] = {0};

Stmt* prepareSelect(CCtx* ctx) {
  // Scripts what the next prepare will describe: no parameters and one integer column. It has to
  // be queued before the statement is prepared.
  script().describes.push_back({{}, {fake::Var{SQLDA_INTEGER, 0, 4, "ID", "", 4}}});
  return PrepareStmt2(ctx, 1, 0, 15, "select id from t", 0, nullptr, nullptr);
}

}  // namespace

TEST_F(BridgeTest, GeneratedNamesAndPlainFetching) {
  CCtx* ctx = connect(ZEL_INIT_NO_SETTINGS);
  Stmt* s = prepareSelect(ctx);
  Curs* c = DeclareCurs(ctx, kEmpty, s, 0);
  ASSERT_NE(c, nullptr);
  EXPECT_STREQ(c->name, "C_00000001");
  // The fake finds its rows by cursor name, so they can be set only once the name is known.
  script().rows["C_00000001"] = 2;
  script().log.clear();
  EXPECT_EQ(FetchRow(ctx, c, 0), -1);  // declared, not open: no call
  EXPECT_TRUE(script().log.empty());
  EXPECT_EQ(OpenCurs(ctx, c), 1);
  EXPECT_EQ(FetchRow(ctx, c, 0), 1);
  EXPECT_EQ(FetchRow(ctx, c, 0), 1);
  EXPECT_EQ(c->currId, 2);
  // The third fetch finds the end of the two rows and closes the cursor by itself. The open flag
  // goes and the at-end flag stays.
  EXPECT_EQ(FetchRow(ctx, c, 0), -1);
  EXPECT_EQ(c->CURS_FLAGS & (zel::CURS_OPEN | zel::CURS_AT_END), zel::CURS_AT_END);
  // Answered from the at-end flag: the log below has three fetches, not four.
  EXPECT_EQ(FetchRow(ctx, c, 0), -1);
  EXPECT_EQ(fake::calls({"open_cursor", "fetch", "close_cursor"}),
            (Strings{"open_cursor C_00000001 100", "fetch C_00000001", "fetch C_00000001", "fetch C_00000001",
                     "close_cursor C_00000001"}));
  Curs* second = DeclareCurs(ctx, kEmpty, s, 0);
  EXPECT_STREQ(second->name, "C_00000002");
  // Releases both cursors with their statement. The silent Disconnect below shows that neither is
  // left over.
  ReleaseStmt(ctx, s, nullptr);
  testing::internal::CaptureStdout();
  Disconnect(ctx, 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(BridgeTest, EndOfDataCommitsWithAutoCommit) {
  CCtx* ctx = connect(ZEL_INIT_NO_SETTINGS | ZEL_INIT_AUTO_COMMIT);
  Stmt* s = prepareSelect(ctx);
  Curs* c = DeclareCurs(ctx, kEmpty, s, 0);
  script().rows[c->name] = 0;
  OpenCurs(ctx, c);
  script().log.clear();
  EXPECT_EQ(FetchRow(ctx, c, 0), -1);
  // Reaching the end of the data finishes the select, so with auto-commit its transaction ends
  // there without a call from the caller.
  EXPECT_EQ(fake::sqlTexts(), Strings{"COMMIT"});
  EXPECT_EQ(ctx->currTrans, zel::TRANS_NONE);
  ReleaseStmt(ctx, s, nullptr);
  Disconnect(ctx, 0);
}

TEST_F(BridgeTest, ModeTwoFetchesClosesAndReopens) {
  CCtx* ctx = connect(ZEL_INIT_NO_SETTINGS);
  Stmt* s = prepareSelect(ctx);
  Curs* c = DeclareCurs(ctx, kEmpty, s, 0);
  script().rows[c->name] = 3;
  OpenCurs(ctx, c);
  EXPECT_EQ(FetchRow(ctx, c, 2), 1);
  // A row was returned, but the reopened cursor stands before its first row again, so the position
  // is 0 and not 1.
  EXPECT_EQ(c->currId, 0);
  EXPECT_EQ(c->CURS_FLAGS & zel::CURS_OPEN, zel::CURS_OPEN);
  EXPECT_EQ(IsEmpty(ctx, c), 0);
  ReleaseStmt(ctx, s, nullptr);
  Disconnect(ctx, 0);
}

TEST_F(BridgeTest, SelectOnAnEmptyResultAndWithoutAnOutputArea) {
  CCtx* ctx = connect(ZEL_INIT_NO_SETTINGS);
  Stmt* s = prepareSelect(ctx);
  // The cursor does not exist yet. Select declares it, and it gets the first generated name.
  script().rows["C_00000001"] = 0;
  EXPECT_EQ(Select(ctx, kEmpty, kEmpty, s, 0), nullptr);
  ASSERT_NE(s->curs, nullptr);
  EXPECT_EQ(s->curs->CURS_FLAGS & zel::CURS_OPEN, 0u);
  zel::ZelDa* out = s->outputDa;
  // Taking the output area away makes the statement look like one that returns no rows. Select
  // then gives up before opening a cursor.
  s->outputDa = nullptr;
  script().log.clear();
  EXPECT_EQ(Select(ctx, kEmpty, kEmpty, s, 0), nullptr);
  EXPECT_TRUE(fake::calls({"open_cursor"}).empty());
  // Put back so that ReleaseStmt finds the area and can free it with the statement.
  s->outputDa = out;
  ReleaseStmt(ctx, s, nullptr);
  Disconnect(ctx, 0);
}

TEST_F(BridgeTest, ScrollingCountsOnceAndReopensToGoBack) {
  CCtx* ctx = connect(ZEL_INIT_NO_SETTINGS);
  Stmt* s = prepareSelect(ctx);
  Curs* c = DeclareCurs(ctx, kEmpty, s, 0);
  // These rows are there again after each open, which scrolling needs because it reopens the
  // cursor.
  script().rowsPerOpen[c->name] = 5;
  script().log.clear();
  // The cursor was only declared: unlike FetchRow, this call opens it itself. -1 means the last
  // row, so the rows have to be counted first.
  EXPECT_EQ(FetchRowS(ctx, c, 0, 1, -1), 5);
  EXPECT_EQ(c->maxId, 5);
  EXPECT_EQ(fake::calls({"fetch"}).size(), 6u + 5u);  // counting to end of data, then five rows
  script().log.clear();
  // -2 is the second row from the end, 4 of 5. The count is known by now, so four fetches after
  // the reopen are enough.
  EXPECT_EQ(FetchRowS(ctx, c, 0, 1, -2), 4);  // backwards: reopen and skip, no counting
  EXPECT_EQ(fake::calls({"fetch"}).size(), 4u);
  EXPECT_EQ(fake::calls({"open_cursor"}).size(), 1u);
  // Position 0 lies before the first row, so there is no current row although the call does not
  // fail.
  EXPECT_EQ(FetchRowS(ctx, c, 0, 1, 0), 0);
  EXPECT_EQ(c->CURS_FLAGS & zel::CURS_ON_ROW, 0u);
  EXPECT_EQ(FetchRowS(ctx, c, 0, 0, 7), -1);  // beyond the last row
  // The position stops one past the last row, at 6, however far beyond it the request went.
  EXPECT_EQ(c->currId, 6);
  EXPECT_EQ(c->maxId, 5);
  ReleaseStmt(ctx, s, nullptr);
  Disconnect(ctx, 0);
}

TEST_F(BridgeTest, ScrollingOnAnEmptyResult) {
  CCtx* ctx = connect(ZEL_INIT_NO_SETTINGS);
  Stmt* s = prepareSelect(ctx);
  Curs* c = DeclareCurs(ctx, kEmpty, s, 0);
  script().rowsPerOpen[c->name] = 0;
  // -2 tells an empty result from a position outside a result with rows, which gives -1.
  EXPECT_EQ(FetchRowS(ctx, c, 0, 0, 1), -2);
  EXPECT_EQ(c->currId, 0);
  EXPECT_EQ(c->maxId, 0);
  ReleaseStmt(ctx, s, nullptr);
  Disconnect(ctx, 0);
}

TEST_F(BridgeTest, CloseOfAClosedCursorAndReleaseWithNoIds) {
  CCtx* ctx = connect(ZEL_INIT_NO_SETTINGS, "//host/db", static_cast<int32_t>(zel::TRACE_CALLS));
  Stmt* s = prepareSelect(ctx);
  Curs* c = DeclareCurs(ctx, kEmpty, s, 0);
  traces().clear();
  // Closing a cursor that was never opened counts as success and leaves only a trace line.
  EXPECT_EQ(CloseCurs(ctx, c, 0), 1);
  bool saw = false;
  for (const auto& t : traces()) saw = saw || t == "cursor already closed : C_00000001";
  EXPECT_TRUE(saw);
  script().log.clear();
  s->id = 0;
  c->stmtId = 0;
  --ctx->stmtIdCounter;
  // The last argument asks for the statement to be released as well. An id of 0 is still passed to
  // the library, and no ReleaseStmt follows because the statement is gone.
  EXPECT_EQ(CloseCurs(ctx, c, 1), 1);
  EXPECT_EQ(fake::calls({"release_statement"}), Strings{"release_statement 0"});
  Disconnect(ctx, 0);
}
