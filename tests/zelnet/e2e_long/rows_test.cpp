// Positioned row operations end to end: rows of a cursor written back, deleted, inserted
// and read again on the engine.
#include "fixture.h"

using e2e::Key;
using Rows = std::vector<std::string>;

namespace {

// Each test starts with the rows 1 to 3, whose row ids equal their id values and whose photo is
// null. open() leaves its statement in stmt_, and each test releases it before reading the table
// again through a statement of its own.
class PositionedRows : public e2e::Engine {
 protected:
  void SetUp() override {
    e2e::Engine::SetUp();
    ASSERT_EQ(immed("create table emp (id integer, name varchar(20), salary double precision, photo list of byte varying)"), 0);
    insert(1, 3);
  }
  // Both ends are included; i = 2 gives the row (2, 'n2', 200). A failed ASSERT leaves only this
  // helper, not the test that called it.
  void insert(int from, int to) {
    for (int i = from; i <= to; ++i)
      ASSERT_EQ(immed("insert into emp (id, name, salary) values (" + std::to_string(i) + ", 'n" + std::to_string(i) + "', " +
                      std::to_string(100 * i) + ")"),
                1)
          << lastError();
  }
  // An open cursor on the editable select of emp (the table named at prepare).
  Curs* open(const std::string& columns) {
    // The row's key is selected as the last column, so FetchRow and the row calls count one column
    // more than the test names: 4 for "id, name, salary".
    stmt_ = prepare("select " + columns + ", dbkey as ZEL$JDBC_ROW_ID from emp order by id", 1, "emp");
    if (stmt_ == nullptr) return nullptr;
    const std::vector<uint16_t> none = e2e::wide("");
    Curs* c = DeclareCurs(ctx_, none.data(), stmt_, 0);
    // Null stands for any failure on the way, whether in declaring or in opening the cursor.
    return c != nullptr && OpenCurs(ctx_, c) == 1 ? c : nullptr;
  }
  Rows all() { return rows("select id, name, salary from emp order by id"); }

  Stmt* stmt_ = nullptr;
};

}  // namespace

TEST_F(PositionedRows, UpdateTheCurrentRowAndReadItBack) {
  Curs* c = open("id, name, salary");
  ASSERT_NE(c, nullptr) << lastError();
  ASSERT_EQ(FetchRow(ctx_, c, 0), 4);
  SetDoubleVal(ctx_, stmt_, 2, 0, 999.5);
  // The indicator is set with 1 but reads back as -1 once the row has been updated.
  SetNullInd(ctx_, stmt_, 1, 0, 1);
  // Without a key the update goes to the row on which the cursor stands.
  EXPECT_EQ(UpdateRow(ctx_, c, nullptr), 4) << lastError();
  EXPECT_EQ(GetDoubleVal(ctx_, stmt_, 2, 0), 999.5);
  EXPECT_EQ(GetNullInd(ctx_, stmt_, 1, 0), -1);
  EXPECT_EQ(GetNullInd(ctx_, stmt_, 2, 0), 0);
  // The cursor goes on from the updated row.
  ASSERT_EQ(FetchRow(ctx_, c, 0), 4) << lastError();
  EXPECT_EQ(GetIntVal(ctx_, stmt_, 0, 0), 2);
  ReleaseStmt(ctx_, stmt_, nullptr);
  EXPECT_EQ(all(), (Rows{"1|NULL|999.5", "2|n2|200", "3|n3|300"}));
  EXPECT_TRUE(errors().empty()) << lastError();
}

TEST_F(PositionedRows, UpdateByAKeyRecord) {
  insert(4, 8);  // eight rows: the record of row 8's key starts with its own length byte 8
  Curs* c = open("id, salary");
  ASSERT_EQ(FetchRow(ctx_, c, 0), 3);
  SetDoubleVal(ctx_, stmt_, 1, 0, 4242);
  // The cursor stands on row 1 while the key names row 8. The output row still holds id 1, so row
  // 8 keeping its id shows that only the column that was set is written.
  EXPECT_EQ(UpdateRow(ctx_, c, Key(8).bytes), 3) << lastError();
  EXPECT_EQ(GetIntVal(ctx_, stmt_, 0, 0), 8);  // the refresh read row 8
  EXPECT_EQ(GetDoubleVal(ctx_, stmt_, 1, 0), 4242);
  ReleaseStmt(ctx_, stmt_, nullptr);
  // Only row 8 may match: had the update gone to the cursor's own row, id 1 would appear here.
  EXPECT_EQ(rows("select id, salary from emp where salary = 4242"), (Rows{"8|4242"}));
  EXPECT_TRUE(errors().empty()) << lastError();
}

TEST_F(PositionedRows, DeleteByCursorAndByKeyThenRefreshFindsNoRow) {
  Curs* c = open("id, name, salary");
  ASSERT_EQ(FetchRow(ctx_, c, 0), 4);
  // The last argument chooses the way: 0 deletes the row under the cursor, 1 deletes by the key in
  // the output row. After the first delete the cursor still moves on to row 2.
  EXPECT_EQ(DeleteRow(ctx_, c, 0), 1) << lastError();
  ASSERT_EQ(FetchRow(ctx_, c, 0), 4);
  EXPECT_EQ(GetIntVal(ctx_, stmt_, 0, 0), 2);
  EXPECT_EQ(DeleteRow(ctx_, c, 1), 1) << lastError();
  // The key of row 2 is still in the output row, but the row is gone. That is reported as -1 and
  // adds no error.
  EXPECT_EQ(RefreshRow(ctx_, c, nullptr), -1) << lastError();
  ReleaseStmt(ctx_, stmt_, nullptr);
  EXPECT_EQ(all(), (Rows{"3|n3|300"}));
  EXPECT_TRUE(errors().empty()) << lastError();
}

TEST_F(PositionedRows, InsertANewRowAndRefreshItByItsNewKey) {
  Curs* c = open("id, name, salary");
  ASSERT_EQ(FetchRow(ctx_, c, 0), 4);
  const std::vector<uint16_t> name = e2e::wide("newcomer");
  // Only name and salary are set; the id 1 fetched with the current row is not carried into the
  // new one.
  SetStrVal(ctx_, stmt_, 1, 0, name.data());
  SetDoubleVal(ctx_, stmt_, 2, 0, 1000);
  EXPECT_EQ(InsertRow(ctx_, stmt_), 4) << lastError();
  EXPECT_EQ(GetNullInd(ctx_, stmt_, 2, 0), 0);
  // The output row's key column now holds the new row's key.
  EXPECT_EQ(RefreshRow(ctx_, c, nullptr), 4) << lastError();
  EXPECT_EQ(GetNullInd(ctx_, stmt_, 0, 0), -1);  // not set: not inserted
  EXPECT_EQ(GetDoubleVal(ctx_, stmt_, 2, 0), 1000);
  EXPECT_STREQ(M_GetLatinStrVal(ctx_, stmt_, 1, 0, 0), "newcomer");
  ReleaseStmt(ctx_, stmt_, nullptr);
  // The new row has no id, and null sorts first in this order.
  EXPECT_EQ(all(), (Rows{"NULL|newcomer|1000", "1|n1|100", "2|n2|200", "3|n3|300"}));
  EXPECT_TRUE(errors().empty()) << lastError();
}

TEST_F(PositionedRows, InsertedListColumnsAreWrittenByTheNewKey) {
  Curs* c = open("id, photo");
  ASSERT_EQ(FetchRow(ctx_, c, 0), 3);
  const std::string picture(5000, 'p');
  SetBinValL(ctx_, stmt_, 1, 0, picture.data(), static_cast<int32_t>(picture.size()));
  // The list needs a row to be written to, so the picture follows by the key that the insert
  // brought back.
  EXPECT_EQ(InsertRow(ctx_, stmt_), 3) << lastError();
  ReleaseStmt(ctx_, stmt_, nullptr);
  // The id was not set, so the new row is found by its null id.
  EXPECT_EQ(rows("select id, photo from emp where id is null"), (Rows{"NULL|" + picture}));
  EXPECT_TRUE(errors().empty()) << lastError();
}

TEST_F(PositionedRows, UpdatedListColumnsAreWrittenByTheRowsKey) {
  Curs* c = open("id, photo");
  ASSERT_EQ(FetchRow(ctx_, c, 0), 3);
  // The second fetch moves to row 2, so a picture written to the first row by mistake would show
  // in the final comparison.
  ASSERT_EQ(FetchRow(ctx_, c, 0), 3);
  const std::string picture = "a picture of row two";
  SetBinValL(ctx_, stmt_, 1, 0, picture.data(), static_cast<int32_t>(picture.size()));
  EXPECT_EQ(UpdateRow(ctx_, c, nullptr), 3) << lastError();
  ReleaseStmt(ctx_, stmt_, nullptr);
  // Rows 1 and 3 must still have no list.
  EXPECT_EQ(rows("select id, photo from emp order by id"), (Rows{"1|NULL", "2|" + picture, "3|NULL"}));
  EXPECT_TRUE(errors().empty()) << lastError();
}
