// Positioned row operations against the recording fake: the SQL texts built, the calls made,
// the changed-value marks consumed, and the statuses.
#include <cstdio>
#include <cstring>
#include <functional>

#include "bridge_fixture.h"
#include "reported.h"
#include "cursors.h"
#include "longvalues.h"
#include "records.h"

using fake::script;
using Strings = std::vector<std::string>;

namespace {

fake::Var var(int16_t type, int32_t len, int32_t octet, const char* name, const char* cset = "") {
  return fake::Var{type, len, octet, name, cset, 0};
}

// A statement whose one marker is the key and that yields no columns: the shape of the update,
// delete and refresh texts ending in "where dbkey = ?" when no column value is bound.
const fake::Description kKeyMarker{{var(QUILLON_ASCII_STRING, 8, 8, "DBKEY")}, {}};
const uint8_t kRowKey[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x08};

// Every test starts on a fetched row with an empty log and an active transaction. The operations
// then take their descriptions from the script in the order of their prepares, so a test must
// queue them in that same order.
class RowsFake : public BridgeTest {
 protected:
  // A cursor of table T on the row with kRowKey: columns A, B, C, D and the key column.
  void SetUp() override {
    BridgeTest::SetUp();
    ctx_ = connect(ZEL_INIT_NO_SETTINGS | ZEL_INIT_AUTO_COMMIT);
    // A description is a pair: parameters first, then output columns. This select has no markers,
    // so the first list is empty.
    script().describes.push_back({{},
                                  {var(SQLDA_INTEGER, 0, 4, "A"), var(SQLDA_INTEGER, 0, 4, "B"),
                                   var(SQLDA_VARCHAR, 20, 24, "C", "UTF8"), var(SQLDA_INTEGER, 0, 4, "D"),
                                   var(QUILLON_DBKEY, 8, 10, "ZEL$JDBC_ROW_ID")}});
    const std::string text = "select a, b, c, d, dbkey as ZEL$JDBC_ROW_ID from t";
    stmt_ = PrepareStmt2(ctx_, 1, 0, static_cast<int32_t>(text.size()), text.c_str(), 1, "T", nullptr);
    ASSERT_NE(stmt_, nullptr);
    const uint16_t none[] = {0};
    curs_ = DeclareCurs(ctx_, none, stmt_, 0);
    // The scripted row count is keyed by cursor name, and that name is generated by DeclareCurs,
    // so this has to come after the declare and before the open.
    script().rows[curs_->name] = 3;
    ASSERT_EQ(OpenCurs(ctx_, curs_), 1);
    // A successful fetch returns the number of columns, 5 here, not a row count.
    ASSERT_EQ(FetchRow(ctx_, curs_, 0), 5);
    // The fetched key column is filled by hand: a two-octet length word of 8, then the 8 key
    // octets, which together make the 10 octets the column was described with.
    char* key = zel::sqlvar(stmt_->outputDa, 4)->SQLDATA;
    const uint16_t n = 8;
    std::memcpy(key, &n, 2);
    std::memcpy(key + 2, kRowKey, 8);
    // Drops the prepare, open and fetch calls of the setup, so the exact log comparisons in the
    // tests start with the operation under test.
    script().log.clear();
    // Differs on purpose from the 5 columns: a result of 4 shows that an operation returned the
    // affected rows, a result of 5 that it returned the column count.
    script().rowCount = 4;
    ctx_->currTrans = zel::TRANS_SERIALIZABLE;  // a transaction is active: the operations start none
  }
  // The statement is released before the disconnect, whose output is captured because retained
  // memory would be reported there. A test that releases stmt_ itself must put a valid statement
  // back in the member.
  void TearDown() override {
    ReleaseStmt(ctx_, stmt_, nullptr);
    testing::internal::CaptureStdout();
    Disconnect(ctx_, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // nothing retained
    BridgeTest::TearDown();
  }
  int32_t indicator(int i) { return GetNullInd(ctx_, stmt_, i, 0); }
  // Text of the id given to the k-th statement prepared since first_ was taken. A test must store
  // script().nextStatementId in first_ just before the operation; with 0 left in it the expected
  // ids would be wrong.
  std::string id(int k) const { return std::to_string(first_ + k); }

  CCtx* ctx_ = nullptr;
  Stmt* stmt_ = nullptr;
  Curs* curs_ = nullptr;
  int first_ = 0;
};

}  // namespace

TEST_F(RowsFake, UpdateRowWritesTheChangedColumnsAndReadsTheRowAgain) {
  // The fourth argument 0 addresses the output row, not the parameters. Setting column 1 (B) marks
  // it as changed, and that mark is what puts it into the update's set list.
  SetIntVal(ctx_, stmt_, 1, 0, 5);
  // Setting an indicator counts as a change too: D enters the set list and goes out as null.
  SetNullInd(ctx_, stmt_, 3, 0, 1);
  // The parameters are described with a type other than the columns' INTEGER, so that the check at
  // the end can tell whether the update altered the row's own descriptions.
  script().describes.push_back({{var(QUILLON_GENERALIZED_NUMBER, 0, 24, "B"), var(QUILLON_GENERALIZED_NUMBER, 0, 24, "D")}, {}});
  script().describes.push_back(kKeyMarker);
  first_ = script().nextStatementId;
  // The 5 comes from the fetch that reads the row again, not from the scripted row count of 4.
  EXPECT_EQ(UpdateRow(ctx_, curs_, nullptr), 5);
  EXPECT_TRUE(errors().empty()) << errors().front().message;
  // Once written, the indicators are back to their plain meaning, 0 for a value and -1 for null,
  // with nothing left of the change mark.
  EXPECT_EQ(indicator(1), 0);
  EXPECT_EQ(indicator(3), -1);
  // The update statement is released before the row is read again, and the COMMIT comes last, so
  // both steps share one transaction. The refresh cursor is number 2 because CC_ names continue
  // the count that C_00000001 began.
  EXPECT_EQ(script().log,
            (Strings{"prepare update T set B = ? ,D = ?  where current of C_00000001", "execute_in_out " + id(0) + " mode=0 param=2 select=null",
                     "release_statement 1 " + id(0), "prepare select A,B,C,D, dbkey as ZEL$JDBC_ROW_ID from T where dbkey = ?",
                     "declare_cursor CC_00000002 " + id(1) + " 0 0", "allocate_data", "open_cursor CC_00000002 " + id(1), "free_data",
                     "fetch CC_00000002", "close_cursor CC_00000002", "execute_immediate COMMIT"}));
  // The two-octet length word is stripped: just the 8 key octets reach the open.
  EXPECT_EQ(script().openKeys.back(), "1122334455667708");  // the current row's key
  EXPECT_EQ(ctx_->currTrans, zel::TRANS_NONE);
  // The update's parameters took the columns' own types; the columns keep their bound ones.
  EXPECT_EQ(zel::sqlvar(stmt_->outputDa, 1)->SQLTYPE, SQLDA_INTEGER);
}

TEST_F(RowsFake, UpdateRowWithAKeyRecordAndWithoutChangedColumns) {
  SetIntVal(ctx_, stmt_, 0, 0, 9);
  // With a key record the where clause has a marker of its own, so the key follows the changed
  // column as the last parameter.
  script().describes.push_back({{var(SQLDA_INTEGER, 0, 4, "A"), var(QUILLON_ASCII_STRING, 8, 8, "DBKEY")}, {}});
  script().describes.push_back(kKeyMarker);
  // The leading 8 is part of what is sent: the expected key text begins with 08. This differs from
  // the fetched key column, where a separate length word precedes the key.
  const uint8_t record[8] = {8, 1, 2, 3, 4, 5, 6, 7};
  EXPECT_EQ(UpdateRow(ctx_, curs_, record), 5);
  EXPECT_EQ(fake::sqlTexts().front(), "update T set A = ?  where dbkey = ?");
  EXPECT_EQ(script().openKeys.back(), "0801020304050607");  // the record's n bytes from its start
  // Nothing changed: no assignment and no marker before the where clause.
  script().log.clear();
  // The first update committed and left no transaction. Without this line the next one would start
  // its own, and the first SQL text in the log would not be the update.
  ctx_->currTrans = zel::TRANS_SERIALIZABLE;
  // The first update consumed the mark on A, so this one finds no changed column. The refresh
  // select is already prepared and needs no further description.
  EXPECT_EQ(UpdateRow(ctx_, curs_, nullptr), 5);
  EXPECT_EQ(fake::sqlTexts().front(), "update T set  where current of C_00000001");
  EXPECT_EQ(errors().size(), 0u);
}

TEST_F(RowsFake, AParameterCountThatDoesNotMatchIsAnInternalError) {
  // One changed column gives one marker in the text, against the zero parameters described next.
  SetIntVal(ctx_, stmt_, 1, 0, 5);
  script().describes.push_back({});  // the update describes no parameter
  script().describes.push_back(kKeyMarker);
  EXPECT_EQ(UpdateRow(ctx_, curs_, nullptr), 5);  // reported, and carried on to the refresh
  ASSERT_FALSE(errors().empty());
  EXPECT_EQ(errors()[0].message, "Internal Error");
  EXPECT_EQ(errors()[0].status, statusText(-7008));
  EXPECT_EQ(fake::calls({"execute_in_out"}).size(), 1u);  // and went on
}

TEST_F(RowsFake, DeleteRowByCursorAndByKey) {
  // The last argument picks the row: 0 deletes at the cursor's position, 1 by the key in the row.
  // The result is the scripted row count, and no refresh follows.
  EXPECT_EQ(DeleteRow(ctx_, curs_, 0), 4);
  EXPECT_EQ(fake::sqlTexts(), (Strings{"delete from T where current of C_00000001", "COMMIT"}));
  script().log.clear();
  // No transaction now: one is started first.
  ASSERT_EQ(ctx_->currTrans, zel::TRANS_NONE);
  script().describes.push_back(kKeyMarker);
  first_ = script().nextStatementId;
  EXPECT_EQ(DeleteRow(ctx_, curs_, 1), 4);
  // Starting a transaction takes two calls, a COMMIT and then the SET TRANSACTION. The single
  // parameter is the key, and the statement is released after one use.
  EXPECT_EQ(script().log, (Strings{"execute_immediate COMMIT", "execute_immediate SET TRANSACTION READ WRITE ISOLATION LEVEL SERIALIZABLE WAIT 2",
                                   "prepare delete from T where dbkey = ?", "execute_in_out " + id(0) + " mode=0 param=1 select=null",
                                   "release_statement 1 " + id(0), "execute_immediate COMMIT"}));
  EXPECT_TRUE(errors().empty());
}

TEST_F(RowsFake, RefreshRowPreparesOnceAndReportsAVanishedRow) {
  // One description serves both refreshes, because the second reuses the prepared cursor.
  script().describes.push_back(kKeyMarker);
  EXPECT_EQ(RefreshRow(ctx_, curs_, nullptr), 5);
  ASSERT_NE(stmt_->refreshCurs, nullptr);
  EXPECT_STREQ(stmt_->refreshCurs->name, "CC_00000002");
  // No COMMIT appears: a refresh called on its own leaves the transaction open, even with
  // automatic commit on. The commit seen after an update comes from UpdateRow.
  EXPECT_EQ(fake::sqlTexts(), Strings{"select A,B,C,D, dbkey as ZEL$JDBC_ROW_ID from T where dbkey = ?"});
  script().log.clear();
  script().statuses["fetch"] = {QUILLON_END_OF_DATA};
  // End of data means the row is gone: the result is -1 and no error is reported.
  EXPECT_EQ(RefreshRow(ctx_, curs_, nullptr), -1);
  EXPECT_TRUE(fake::sqlTexts().empty());
  // The cursor is closed even though the fetch found nothing, so the next refresh can open it
  // again.
  EXPECT_EQ(fake::calls({"open_cursor", "fetch", "close_cursor"}),
            (Strings{"open_cursor CC_00000002 " + std::to_string(stmt_->refreshCurs->stmtId), "fetch CC_00000002",
                     "close_cursor CC_00000002"}));
  EXPECT_TRUE(errors().empty());
}

TEST_F(RowsFake, InsertRowInsertsTheChangedColumnsAndTakesTheNewKey) {
  SetIntVal(ctx_, stmt_, 0, 0, 1);
  SetIntVal(ctx_, stmt_, 3, 0, 4);
  // Two values and a third parameter that receives the new key from the returning clause.
  script().describes.push_back({{var(SQLDA_INTEGER, 0, 4, "A"), var(SQLDA_INTEGER, 0, 4, "D"), var(QUILLON_ASCII_STRING, 8, 8, "DBKEY")}, {}});
  first_ = script().nextStatementId;
  EXPECT_EQ(InsertRow(ctx_, stmt_), 5);
  EXPECT_TRUE(errors().empty());
  EXPECT_EQ(indicator(0), 0);
  EXPECT_EQ(indicator(3), 0);
  // B and C were not set, so they are left out of the column list. Unlike in the update, the
  // COMMIT precedes the release, and the row is not read again.
  EXPECT_EQ(script().log, (Strings{"prepare insert into T (A,D) values (?,?) returning dbkey into ?",
                                   "execute_in_out " + id(0) + " mode=0 param=3 select=null", "execute_immediate COMMIT",
                                   "release_statement 1 " + id(0)}));
  // The insert area holds the two columns and, last, the output row's key column.
  SQLDA2* ins = zel::sqlda(stmt_->insertDa);
  EXPECT_EQ(ins->SQLD, 3);
  // The pointers are equal, so the key is not copied: the returned key lands straight in the row's
  // key column, where later operations by key look for it.
  EXPECT_EQ((&ins->SQLVAR[0] + 2)->SQLDATA, zel::sqlvar(stmt_->outputDa, 4)->SQLDATA);
  EXPECT_EQ(stmt_->insertStmtId, 0u);
}

TEST_F(RowsFake, MissingHandlesAndFailures) {
  expectMissingReports(errors(), {
      {[&] { UpdateRow(ctx_, nullptr, nullptr); }, "Missing Curs in zelUpdateRow"},
      {[&] { DeleteRow(ctx_, nullptr, 0); }, "Missing Curs in zelDeleteRow"},
      {[&] { InsertRow(ctx_, nullptr); }, "Missing Stmt in zelInsertRow"},
      {[&] { RefreshRow(ctx_, nullptr, nullptr); }, "Missing Curs in zelRefreshRow"},
  });
  // A cursor without a statement of its own (a list-cursor pair).
  Curs* noStmt = DecBlobCursCol(ctx_, "T", "C", 0);
  ASSERT_NE(noStmt, nullptr);
  expectMissingReports(errors(), {
      {[&] { UpdateRow(ctx_, noStmt, nullptr); }, "Missing Stmt in zelUpdateRow"},
      {[&] { DeleteRow(ctx_, noStmt, 0); }, "Missing Stmt in zelDeleteRow"},
      {[&] { RefreshRow(ctx_, noStmt, nullptr); }, "Missing Stmt in zelRefreshRow"},
  });
  CloseCurs(ctx_, noStmt, 1);
  ctx_->currTrans = zel::TRANS_SERIALIZABLE;
  // A failed execute: reported, rolled back, the prepared statement released.
  errors().clear();
  script().log.clear();
  SetIntVal(ctx_, stmt_, 1, 0, 5);
  // No key description is queued, because a failed execute returns before the refresh is prepared.
  script().describes.push_back({{var(SQLDA_INTEGER, 0, 4, "B")}, {}});
  script().statuses["execute_in_out"] = {-803};
  script().errorText = "duplicate";
  EXPECT_EQ(UpdateRow(ctx_, curs_, nullptr), 0);
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_NE(errors()[0].message.find("in <zelnet:execute_in_out>\nduplicate"), std::string::npos);
  EXPECT_EQ(fake::sqlTexts().back(), "ROLLBACK");
  EXPECT_EQ(fake::calls({"release_statement"}).size(), 1u);
  // The zeroed id keeps a later update from using the statement just released.
  EXPECT_EQ(stmt_->updateStmtId, 0u);
  // A tolerated -1003 gives -4 without a report.
  errors().clear();
  // The rollback ended the transaction, so an active one is put back before the second case.
  ctx_->currTrans = zel::TRANS_SERIALIZABLE;
  SetIntVal(ctx_, stmt_, 1, 0, 6);
  script().describes.push_back({{var(SQLDA_INTEGER, 0, 4, "B")}, {}});
  script().statuses["execute_in_out"] = {QUILLON_UNSUPPORTED};
  EXPECT_EQ(UpdateRow(ctx_, curs_, nullptr), -4);
  EXPECT_TRUE(errors().empty());
}

TEST_F(RowsFake, NamesThatAreNotIdentifiersAreQuoted) {
  // A name with a space and two hyphens, which unquoted would start an SQL comment and cut the
  // statement short.
  const uint16_t odd[] = {'C', ' ', '-', '-', 0};
  Curs* c = DeclareCurs(ctx_, odd, stmt_, 0);
  ASSERT_NE(c, nullptr);
  script().log.clear();
  EXPECT_EQ(DeleteRow(ctx_, c, 0), 4);
  EXPECT_EQ(fake::sqlTexts().front(), "delete from T where current of \"C --\"");
  ReleaseStmt(ctx_, stmt_, c);
  // Replaces the released statement, which also gives TearDown a valid one to release.
  stmt_ = PrepareStmt2(ctx_, 1, 0, 8, "select 1", 6, "a\"b.c", nullptr);
  const uint16_t none[] = {0};
  c = DeclareCurs(ctx_, none, stmt_, 0);
  script().log.clear();
  ctx_->currTrans = zel::TRANS_SERIALIZABLE;
  DeleteRow(ctx_, c, 0);
  // The quote inside the name is doubled, and the dot does not split it, because the part before
  // the dot is no identifier. The generated cursor name needs no quotes.
  EXPECT_EQ(fake::sqlTexts().front(), "delete from \"a\"\"b.c\" where current of " + std::string(c->name));
  // A dotted chain of identifiers, quoted parts included, stays as it is.
  EXPECT_EQ(zel::sqlName("ALIAS.\"My Table\""), "ALIAS.\"My Table\"");
  EXPECT_EQ(zel::sqlName("ZEL$JDBC_ROW_ID"), "ZEL$JDBC_ROW_ID");
  EXPECT_EQ(zel::sqlName(""), "\"\"");
}

TEST_F(BridgeTest, ChangedListColumnsOfARowGoAsToBeWrittenAndAreWrittenByTheKey) {
  // A row of table P: ID, the list column BODY and the key column.
  CCtx* ctx = connect(ZEL_INIT_NO_SETTINGS);
  script().describes.push_back(
      {{}, {var(SQLDA_INTEGER, 0, 4, "ID"), var(SQLDA_SEGSTRING, 8, 8, "BODY"), var(QUILLON_DBKEY, 8, 10, "ZEL$JDBC_ROW_ID")}});
  Stmt* s = PrepareStmt2(ctx, 1, 0, 20, "select id, body, dbk", 1, "P", nullptr);
  const uint16_t none[] = {0};
  Curs* c = DeclareCurs(ctx, none, s, 0);
  script().rows[c->name] = 1;
  OpenCurs(ctx, c);
  ASSERT_EQ(FetchRow(ctx, c, 0), 3);
  char* key = zel::sqlvar(s->outputDa, 2)->SQLDATA;
  const uint16_t n = 8;
  std::memcpy(key, &n, 2);
  std::memcpy(key + 2, kRowKey, 8);
  // Descriptions for writing one list: a select that finds BODY by the row's key, then the list's
  // segments, 32000 octets of data plus a four-octet length word.
  const auto describeWrite = [] {
    script().describes.push_back({{var(QUILLON_ASCII_STRING, 8, 8, "DBKEY")}, {var(SQLDA_SEGSTRING, 8, 8, "BODY")}});
    script().describes.push_back({{}, {var(QUILLON_VARBYTE, 32000, 32004, "BODY")}});
  };
  // The update runs first and the insert second on the same statement, and the recordings are
  // cleared so that each pass is compared alone.
  for (bool insert : {false, true}) {
    script().sentLists.clear();
    script().written.clear();
    script().openKeys.clear();
    const std::string value = insert ? "inserted content" : "updated content";
    SetBinValL(ctx, s, 1, 0, value.data(), static_cast<int32_t>(value.size()));
    fake::Description statement{{var(SQLDA_SEGSTRING, 8, 8, "BODY")}, {}};
    if (insert) statement.params.push_back(var(QUILLON_ASCII_STRING, 8, 8, "DBKEY"));  // returning dbkey into ?
    script().describes.push_back(statement);
    describeWrite();
    script().describes.push_back({});  // the segment insert
    if (!insert) script().describes.push_back({{var(QUILLON_ASCII_STRING, 8, 8, "DBKEY")}, {}});  // the refresh
    EXPECT_EQ(insert ? InsertRow(ctx, s) : UpdateRow(ctx, c, nullptr), 3) << insert;
    // The statement itself carries eight FF octets in place of a list id; the content follows in a
    // separate write once the row exists.
    EXPECT_EQ(script().sentLists, Strings{"FFFFFFFFFFFFFFFF"}) << insert;
    EXPECT_EQ(script().written, Strings{value}) << insert;
    ASSERT_FALSE(script().openKeys.empty());
    // The list is found by the key in the row's key column, for the insert as well, since that
    // column is where its returning parameter points.
    EXPECT_EQ(script().openKeys.front(), "1122334455667708") << insert;
  }
  EXPECT_TRUE(errors().empty()) << errors().front().message;
  ReleaseStmt(ctx, s, nullptr);
  testing::internal::CaptureStdout();
  Disconnect(ctx, 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}
