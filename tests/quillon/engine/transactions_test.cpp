// The product's transactions on SQLite: several associations on one file.
#include <sys/wait.h>

#include <chrono>

#include "quillon/fixture.h"

using qt::Area;

// Runs two associations, a and b, against the same db.qdb and checks what each sees of the other's
// work and when one blocks the other. The fixture commits a table t holding the single row (1,
// 'one') before b attaches, so a enters each test with no work pending. Calls that name no
// association act on a, and passing b as the last argument acts for the other side. One thread
// drives both, so a lock held by a cannot be given up while b waits for it; the conflicting
// requests therefore use nowait or a bounded wait.
class Transactions : public qt::Db {
 protected:
  // Zero means there is nothing to release: TearDown then skips b, as after a setup that stopped
  // early.
  int b = 0;
  void SetUp() override {
    qt::Db::SetUp();
    ASSERT_EQ(0, run("create table t (id integer, v varchar(10))"));
    ASSERT_EQ(0, run("insert into t values (1, 'one')"));
    // Without this commit b would not see t, and a would still hold its write transaction when the
    // tests begin.
    ASSERT_EQ(0, run("commit"));
    b = associate();
    ASSERT_EQ(0, run("attach 'filename " + path("db.qdb") + "'", b)) << error(b);
  }
  void TearDown() override {
    if (b) quillon_release(b, 0);
    qt::Db::TearDown();
  }
};

TEST_F(Transactions, NothingIsCommittedUntilCommit) {
  ASSERT_EQ(0, run("declare transaction read only", b));  // a reader: it does not wait for the writer
  ASSERT_EQ(0, run("insert into t values (2, 'two')"));
  // The row a has just inserted is still uncommitted, so b counts only the row from the fixture.
  EXPECT_EQ(1u, query("select id from t", b).size());
  ASSERT_EQ(0, run("commit", b));  // b's reading transaction ends; a new one sees the latest commit
  ASSERT_EQ(0, run("commit"));
  EXPECT_EQ(2u, query("select id from t", b).size());
  ASSERT_EQ(0, run("delete from t"));
  ASSERT_EQ(0, run("rollback"));
  EXPECT_EQ(2u, query("select id from t").size());
}

TEST_F(Transactions, SecondWriterWithNowaitGetsALockConflictAtOnce) {
  ASSERT_EQ(0, run("set transaction read write nowait"));
  ASSERT_EQ(0, run("insert into t values (2, 'two')"));
  auto start = std::chrono::steady_clock::now();
  // The conflict comes from starting the transaction, before b has tried to write a row.
  EXPECT_EQ(QUILLON_LOCK_CONFLICT, run("set transaction read write nowait", b));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_NE(std::string::npos, error(b).find("lock conflict"));
  // readers go on
  EXPECT_EQ(0, run("set transaction read only nowait", b)) << error(b);
  EXPECT_EQ(1u, query("select id from t", b).size());
  ASSERT_EQ(0, run("commit", b));
  ASSERT_EQ(0, run("commit"));
  // The statement refused above succeeds now, because a's commit gave up the write lock.
  EXPECT_EQ(0, run("set transaction read write nowait", b)) << error(b);
  EXPECT_EQ(0, run("commit", b));
}

// a keeps its write transaction open to the end, so b's wait can only run out. The lower bound of
// 900 ms leaves some slack below the one second asked for, and the upper bound tells a limited
// wait from an endless one.
TEST_F(Transactions, WaitNGivesUpAfterItsLockWait) {
  ASSERT_EQ(0, run("set transaction read write wait"));
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(QUILLON_LOCK_CONFLICT, run("set transaction read write wait 1", b));
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(900));
  EXPECT_LT(waited, std::chrono::seconds(5));
}

TEST_F(Transactions, DeclaredDefaultStartsWithTheFirstStatement) {
  ASSERT_EQ(0, run("declare transaction read write nowait"));
  // Both declarations succeed although both ask to write: no lock is taken until a statement runs,
  // so b meets the conflict at its insert.
  ASSERT_EQ(0, run("declare transaction read write nowait", b));
  ASSERT_EQ(0, run("insert into t values (3, 'three')"));
  EXPECT_EQ(QUILLON_LOCK_CONFLICT, run("insert into t values (4, 'four')", b));
  ASSERT_EQ(0, run("commit"));
  EXPECT_EQ(0, run("insert into t values (4, 'four')", b)) << error(b);
  ASSERT_EQ(0, run("commit", b));
  EXPECT_EQ(3u, query("select id from t").size());
}

TEST_F(Transactions, ReadOnlyIsEnforced) {
  ASSERT_EQ(0, run("set transaction read only"));
  EXPECT_EQ(QUILLON_READ_ONLY, run("insert into t values (9, 'nine')"));
  EXPECT_EQ(QUILLON_READ_ONLY, run("create table u (x integer)"));
  // The refused insert and create leave the transaction usable, and the count is still the
  // fixture's one row.
  EXPECT_EQ(1u, query("select id from t").size());
  ASSERT_EQ(0, run("commit"));
  ASSERT_EQ(0, run("declare transaction read only"));
  EXPECT_EQ(QUILLON_READ_ONLY, run("update t set v = 'x'"));
  ASSERT_EQ(0, run("rollback"));
  EXPECT_EQ((std::vector<std::string>{"one"}), query("select v from t"));
}

TEST_F(Transactions, HeldCursorKeepsDeliveringRowsOverACommit) {
  for (int i = 2; i <= 5; ++i) ASSERT_EQ(0, run("insert into t values (" + std::to_string(i) + ", 'x')"));
  Area in, out;
  int id = open("select id from t order by id", "H", in, out);
  // One row is fetched before the commit, so the cursor stands part-way: id 1 comes now, ids 2 to
  // 5 after b has deleted them.
  ASSERT_EQ(0, quillon_fetch(a, "H", 0, 0, out.sqlda()));
  EXPECT_EQ(1, out.integer(0));
  ASSERT_EQ(0, run("commit"));
  // another writer changes the table after the commit: the held cursor keeps its rows
  ASSERT_EQ(0, run("delete from t where id > 1", b));
  ASSERT_EQ(0, run("commit", b));
  for (int expect = 2; expect <= 5; ++expect) {
    ASSERT_EQ(0, quillon_fetch(a, "H", 0, 0, out.sqlda())) << error();
    EXPECT_EQ(expect, out.integer(0));
  }
  EXPECT_EQ(100, quillon_fetch(a, "H", 0, 0, out.sqlda()));
  EXPECT_EQ(0, quillon_close_cursor(a, "H"));
  quillon_release_statement(a, 1, &id);
}

TEST_F(Transactions, HoldCursorsNoneClosesThemAtCommit) {
  ASSERT_EQ(0, run("set hold cursors 'NONE'"));
  Area in, out;
  int id = open("select id from t", "H", in, out);
  // In the test above a cursor outlives this same commit; under 'NONE' it does not, and the fetch
  // finds no open cursor.
  ASSERT_EQ(0, run("commit"));
  EXPECT_EQ(QUILLON_CURSOR_NOT_OPEN, quillon_fetch(a, "H", 0, 0, out.sqlda()));
  quillon_release_statement(a, 1, &id);
}

TEST_F(Transactions, AnotherProcessWaitsForTheWriter) {
  ASSERT_EQ(0, run("set transaction read write nowait"));
  ASSERT_EQ(0, run("insert into t values (7, 'seven')"));
  std::string db = path("db.qdb");
  pid_t child = fork();
  // The child makes its own association, since SQLite connections must not be used across a fork,
  // and leaves by _exit so that the parent's fixture is not torn down twice. Each step has its own
  // exit code, so 12 means that the write lock was not refused.
  if (child == 0) {
    int c = 0;
    quillon_sqlca ca2{};
    if (quillon_associate("", "", "", 0, 0, 5000, 5000, &ca2, nullptr, &c)) _exit(10);
    if (quillon_execute_immediate(c, 0, ("attach 'filename " + db + "'").c_str())) _exit(11);
    int s = quillon_execute_immediate(c, 0, "set transaction read write nowait");
    if (s != QUILLON_LOCK_CONFLICT) _exit(12);
    if (quillon_execute_immediate(c, 0, "set transaction read only nowait")) _exit(13);
    _exit(0);
  }
  int status = 0;
  // Waiting here, before a commits, keeps the write lock held for as long as the child runs.
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
  ASSERT_EQ(0, run("commit"));
}

// The catalogue's descriptions follow the file's schema: a relation made anew by another
// association is described as it is now at the next call.
TEST_F(Transactions, ARelationRemadeByAnotherAssociationIsDescribedAsItIsNow) {
  ASSERT_EQ(0, run("create table r (x integer)"));
  ASSERT_EQ(0, run("commit"));
  Area in, out;
  int id = 0;
  ASSERT_EQ(0, prepare("select x from r", id, in, out, b)) << error(b);
  EXPECT_EQ(SQLDA_INTEGER, out.var(0).SQLTYPE);
  quillon_release_statement(b, 1, &id);
  // Ends the transaction in which b read the old schema, so the next prepare starts from the
  // latest commit.
  ASSERT_EQ(0, run("commit", b));
  ASSERT_EQ(0, run("drop table r"));
  ASSERT_EQ(0, run("create table r (x varchar(7))"));
  ASSERT_EQ(0, run("commit"));
  Area in2, out2;
  ASSERT_EQ(0, prepare("select x from r", id, in2, out2, b)) << error(b);
  EXPECT_EQ(SQLDA_VARCHAR, out2.var(0).SQLTYPE);
  quillon_release_statement(b, 1, &id);
}

// A database file removed while a transaction writes into it: the commit does not
// report success for rows that went with the file.
TEST_F(Transactions, ACommitIntoAVanishedFileFailsAndSaysSo) {
  ASSERT_EQ(0, run("insert into t values (5, 'five')"));
  quillon_release(b, 0);
  // Keeps TearDown from releasing b a second time.
  b = 0;
  // On POSIX systems a removed file stays writable through handles already open, so write errors
  // alone would not reveal the loss at commit.
  std::filesystem::remove(path("db.qdb"));
  EXPECT_EQ(QUILLON_ASSOCIATION_LOST, run("commit"));
  EXPECT_NE(std::string::npos, error().find("rolled back")) << error();
  EXPECT_NE(std::string::npos, error().find("vanished")) << error();
}
