// The bridge end to end on the real Quillon engine and a real database file.
#include "zelnet/e2e_session.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Every test drives the bridge's exported calls in the order a client would: prepare a statement,
// bind values or open a cursor, execute or fetch, then release the statement. The session base
// class supplies the context ctx_, immed for one-off statements and errors() for the messages that
// the error callback has gathered. Return values alone do not show success, so the tests also look
// at errors(), mostly at their end. The helpers here cover preparing a statement, with kind 1 for
// selects and 2 for inserts, and counting the rows of a select.
class EndToEnd : public e2e::Session {
 protected:
  Stmt* prepare(const std::string& sql, int32_t kind = 1) {
    return PrepareStmt2(ctx_, kind, 0, static_cast<int32_t>(sql.size()), sql.c_str(), 0, nullptr, nullptr);
  }

  // Reads every row of a prepared select through a declared cursor; -1 on an error.
  int countRows(Stmt* s) {
    const uint16_t none[] = {0};
    Curs* c = DeclareCurs(ctx_, none, s, 0);
    if (c == nullptr || OpenCurs(ctx_, c) != 1) return -1;
    // FetchRow returns the number of columns in the row it read and -1 after the last row, so a
    // positive result means one more row.
    int rows = 0;
    while (FetchRow(ctx_, c, 0) > 0) ++rows;
    return rows;
  }
};

}  // namespace

TEST_F(EndToEnd, ConnectReportsTheEnginesCharacterSetsAndVersion) {
  // The first word goes in as 4, the size of the array, and is overwritten with a character set
  // number.
  int32_t words[4] = {4};
  const char* info = GetDbInfo(ctx_, words);
  ASSERT_NE(info, nullptr);
  EXPECT_NE(std::string(info).find(":73502:20170104"), std::string::npos) << info;
  EXPECT_NE(std::string(info).find("Quillon"), std::string::npos) << info;
  EXPECT_EQ(words[0], 4097);  // UTF8 default character set
  EXPECT_EQ(words[1], 4097);
}

TEST_F(EndToEnd, CreateInsertSelectCountAndErrors) {
  // The result is the number of rows affected, so a successful create table gives 0. The failed
  // insert below gives 0 as well, and only errors() tells the two apart.
  EXPECT_EQ(immed("create table t (id integer, name varchar(20))"), 0);
  ASSERT_TRUE(errors().empty()) << errors().front();
  EXPECT_EQ(immed("insert into t values (1, 'one')"), 1);
  EXPECT_EQ(immed("insert into t values (2, 'two')"), 1);
  Stmt* s = prepare("select id, name from t order by id");
  ASSERT_NE(s, nullptr) << (errors().empty() ? "" : errors().front());
  EXPECT_EQ(GetColCount(ctx_, s), 2);
  EXPECT_EQ(countRows(s), 2);
  ReleaseStmt(ctx_, s, nullptr);
  // A real failure: the engine's message reaches the callback.
  EXPECT_EQ(immed("insert into nosuch values (1)"), 0);
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_NE(errors()[0].find("in <zelnet:execute_immediate>"), std::string::npos) << errors()[0];
  EXPECT_NE(errors()[0].find("QUILLON.STATUS:"), std::string::npos) << errors()[0];
}

TEST_F(EndToEnd, RollbackUndoesAndCommitKeeps) {
  // Created before the switch to manual commits, so the rollback below undoes the insert and not
  // the table.
  immed("create table r (id integer)");
  SetDefTrans(ctx_, 0, 3, 2, 0, 1);  // manual commits from here on
  EXPECT_EQ(immed("insert into r values (1)"), 1);
  EXPECT_EQ(RollTrans(ctx_), 1);
  EXPECT_EQ(immed("insert into r values (2)"), 1);
  EXPECT_EQ(CommitTrans(ctx_), 1);
  Stmt* s = prepare("select id from r");
  // Only the row with id 2 was committed; a rollback without effect would give 2 rows.
  EXPECT_EQ(countRows(s), 1);
  ReleaseStmt(ctx_, s, nullptr);
  ASSERT_TRUE(errors().empty()) << errors().front();
}

TEST_F(EndToEnd, BoundParametersAndNumericColumns) {
  ASSERT_EQ(immed("create table n (i integer, s smallint, b bigint, d double precision, r real, m decimal(9,2))"), 0);
  Stmt* ins = prepare("insert into n (i, s, b, d, r, m) values (?, ?, ?, ?, ?, ?)", 2);
  ASSERT_NE(ins, nullptr) << errors().front();
  ASSERT_EQ(GetParCount(ctx_, ins), 6);
  SetIntVal(ctx_, ins, 0, 1, -42);
  SetIntVal(ctx_, ins, 1, 1, 7);
  // Too large for 32 bits, so a value cut short on its way in or out would show.
  SetLongVal(ctx_, ins, 2, 1, 5000000000LL);
  // 2.5 and 0.5 are exact in binary, so neither column type rounds them.
  SetDoubleVal(ctx_, ins, 3, 1, 2.5);
  SetFloatVal(ctx_, ins, 4, 1, 0.5f);
  SetLongVal(ctx_, ins, 5, 1, 1234);  // decimal text: 1234 (the scale is the column's)
  ASSERT_TRUE(errors().empty()) << errors().front();
  EXPECT_EQ(ExecuteStmt(ctx_, ins), 1);
  ASSERT_TRUE(errors().empty()) << errors().front();
  ReleaseStmt(ctx_, ins, nullptr);

  Stmt* sel = prepare("select i, s, b, d, r, m from n");
  ASSERT_NE(sel, nullptr);
  const uint16_t none[] = {0};
  Curs* c = DeclareCurs(ctx_, none, sel, 0);
  ASSERT_EQ(OpenCurs(ctx_, c), 1);
  ASSERT_EQ(FetchRow(ctx_, c, 0), 6);
  EXPECT_EQ(GetIntVal(ctx_, sel, 0, 0), -42);
  EXPECT_EQ(GetShortVal(ctx_, sel, 1, 0), 7);
  EXPECT_EQ(GetLongVal(ctx_, sel, 2, 0), 5000000000LL);
  EXPECT_DOUBLE_EQ(GetDoubleVal(ctx_, sel, 3, 0), 2.5);
  EXPECT_FLOAT_EQ(GetFloatVal(ctx_, sel, 4, 0), 0.5f);
  // The two directions differ: 1234 was stored as 1234.00, while reading returns the digits
  // without the decimal point, 1234 * 10^2.
  EXPECT_EQ(GetLongVal(ctx_, sel, 5, 0), 123400);  // scaled by 10^2
  EXPECT_EQ(GetNullInd(ctx_, sel, 0, 0), 0);
  // The table holds one row, so the second fetch reports the end.
  EXPECT_EQ(FetchRow(ctx_, c, 0), -1);
  ReleaseStmt(ctx_, sel, nullptr);
  EXPECT_TRUE(errors().empty()) << errors().front();
}

TEST_F(EndToEnd, TextInEveryCharacterSetReadsBackAsTheProviderSentIt) {
  // Each text keeps to characters that its set can hold: the curly quotes, for example, exist in
  // Windows Latin-1 but not in ISO Latin-1.
  struct Case {
    const char* set;
    std::u16string text;
  } cases[] = {
      {"UTF8", u"Gr\u00fc\u00dfe \u65e5\u672c"},
      {"DEC_MCS", u"caf\u00e9"},
      {"ISOLATIN1", u"na\u00efve \u00a9"},
      {"WIN_LATIN1", u"\u201ccaf\u00e9\u201d"},
      {"UNICODE", u"\u0391\u03b2\u03b3"},
      {"DEC_KANJI", u"\u65e5\u672c\u8a9e"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // The character set belongs to the column, so each case needs a table of its own, txt0 to
    // txt5.
    const std::string table = "txt" + std::to_string(n++);
    ASSERT_EQ(immed("create table " + table + " (v varchar(40) character set " + c.set + ")"), 0) << c.set;
    Stmt* ins = prepare("insert into " + table + " (v) values (?)", 2);
    ASSERT_NE(ins, nullptr) << c.set;
    // No length is passed, so the end of the text is marked by the terminator that c_str()
    // guarantees.
    SetStrVal(ctx_, ins, 0, 1, reinterpret_cast<const uint16_t*>(c.text.c_str()));
    EXPECT_EQ(ExecuteStmt(ctx_, ins), 1) << c.set << (errors().empty() ? "" : errors().back());
    ReleaseStmt(ctx_, ins, nullptr);
    Stmt* sel = prepare("select v from " + table);
    const uint16_t none[] = {0};
    Curs* cur = DeclareCurs(ctx_, none, sel, 0);
    ASSERT_EQ(OpenCurs(ctx_, cur), 1);
    ASSERT_EQ(FetchRow(ctx_, cur, 0), 1) << c.set;
    // Declared as char, but the bytes are UTF-16 whatever the column's set. The first text has 8
    // code units, so 16 bytes are compared.
    const char* u = M_GetStrVal(ctx_, sel, 0, 0, 0);
    ASSERT_NE(u, nullptr) << c.set;
    // The result has no length: compare the bytes the text itself takes.
    EXPECT_EQ(std::memcmp(u, c.text.data(), c.text.size() * 2), 0) << c.set;
    ReleaseStmt(ctx_, sel, nullptr);
  }
  EXPECT_TRUE(errors().empty()) << errors().front();
}

TEST_F(EndToEnd, ExecuteInsertDatesAndColumnInformation) {
  ASSERT_EQ(immed("create table d (id integer, born date, seen timestamp)"), 0);
  Stmt* ins = prepare("insert into d (id, born, seen) values (?, ?, ?)", 2);
  ASSERT_NE(ins, nullptr);
  SetIntVal(ctx_, ins, 0, 1, 1);
  SetDateValL(ctx_, ins, 1, 1, 1706659200000LL);  // 2024-01-31 00:00 UTC as the provider counts
  // Milliseconds since 1970: this is 23:59:59.120 on the same day, close enough to midnight that a
  // shift in time zone or rounding up would change the date.
  SetDateValL(ctx_, ins, 2, 1, 1706745599120LL);
  EXPECT_EQ(ExecuteInsert(ctx_, ins), 1) << (errors().empty() ? "" : errors().back());
  ReleaseStmt(ctx_, ins, nullptr);
  Stmt* sel = prepare("select id, born, seen from d");
  int32_t info[13] = {};
  // Column numbers start at 0, so 1 is "born"; the engine folds the unquoted name to upper case.
  // The information is available before a cursor is opened.
  EXPECT_STREQ(M_GetColInfo(ctx_, sel, 1, 0, info), "BORN");
  EXPECT_EQ(info[0], 519);  // SQLDA2_DATETIME
  const uint16_t none[] = {0};
  Curs* c = DeclareCurs(ctx_, none, sel, 0);
  ASSERT_EQ(OpenCurs(ctx_, c), 1);
  ASSERT_EQ(FetchRow(ctx_, c, 0), 3);
  EXPECT_EQ(GetDateValL(ctx_, sel, 1, 0), 1706659200000LL);
  // Dividing by 10 drops the last digit of the milliseconds and compares hundredths of a second.
  EXPECT_EQ(GetDateValL(ctx_, sel, 2, 0) / 10, 1706745599120LL / 10);  // hundredths are kept
  EXPECT_STREQ(GetDateVal(ctx_, sel, 1, 0), "20240131");
  ReleaseStmt(ctx_, sel, nullptr);
  EXPECT_TRUE(errors().empty()) << errors().front();
}

TEST_F(EndToEnd, SelectOpensTheStatementsOwnCursorAndScrolls) {
  immed("create table s (id integer)");
  // The ids equal the row positions, so the position that a fetch returns can be checked against
  // the value it read.
  for (int i = 1; i <= 5; ++i) immed("insert into s values (" + std::to_string(i) + ")");
  Stmt* sel = prepare("select id from s order by id");
  const uint16_t none[] = {0};
  // Select declares and opens the cursor in one call, so no OpenCurs follows.
  Curs* c = Select(ctx_, none, none, sel, 0);
  ASSERT_NE(c, nullptr) << (errors().empty() ? "" : errors().front());
  ASSERT_EQ(FetchRow(ctx_, c, 0), 1);
  EXPECT_EQ(GetIntVal(ctx_, sel, 0, 0), 1);
  // FetchRowS returns the row's position, not the column count that FetchRow gives. A fourth
  // argument of 1 counts from the start, or from the end if the offset is negative; 0 counts from
  // the current row.
  EXPECT_EQ(FetchRowS(ctx_, c, 0, 1, -1), 5);  // the last row: counts, reopens, reads five
  EXPECT_EQ(GetIntVal(ctx_, sel, 0, 0), 5);
  EXPECT_EQ(FetchRowS(ctx_, c, 0, 1, 2), 2);  // back to the second
  EXPECT_EQ(GetIntVal(ctx_, sel, 0, 0), 2);
  // From row 2, one step forward gives row 3.
  EXPECT_EQ(FetchRowS(ctx_, c, 0, 0, 1), 3);  // one forward
  EXPECT_EQ(GetIntVal(ctx_, sel, 0, 0), 3);
  EXPECT_EQ(FetchRowS(ctx_, c, 0, 1, 9), -1);  // beyond the end
  ReleaseStmt(ctx_, sel, nullptr);
  Stmt* empty = prepare("select id from s where id > 99");
  // A null cursor here means no rows and not a failure; the check at the end confirms that no
  // error was reported.
  EXPECT_EQ(Select(ctx_, none, none, empty, 0), nullptr);  // empty result
  ReleaseStmt(ctx_, empty, nullptr);
  EXPECT_TRUE(errors().empty()) << errors().front();
}
