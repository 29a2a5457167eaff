// Writes and commits on failing storage: a full disk and I/O errors (injected by the
// tests' VFS shim), the file-size limit (a child process under RLIMIT_FSIZE) and a file
// that cannot be written. Whatever fails, a commit that reports success kept its rows,
// and one that did not kept none.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <tuple>

#include "fault_vfs.h"
#include "quillon/fixture.h"

using fault_vfs::Fault;
using qt::Area;

namespace {

class Faults : public qt::Db {
 protected:
  void SetUp() override {
    fault_vfs::install();
    qt::Db::SetUp();
    ASSERT_EQ(0, run("create table t (id integer, v varchar(200))")) << error();
    ASSERT_EQ(0, run("insert into t values (0, 'before')"));
    ASSERT_EQ(0, run("commit"));
  }
  void TearDown() override {
    fault_vfs::disarm();
    fault_vfs::read_only("");
    qt::Db::TearDown();
  }
  // Rows of t, read on a fresh association (the first may be lost after an I/O error).
  int count_rows() {
    int b = associate();
    EXPECT_EQ(0, run("attach 'filename " + path("db.qdb") + "'", b)) << error(b);
    auto r = query("select count(*) from t", b);
    quillon_release(b, 0);
    return r.empty() ? -1 : std::stoi(r[0]);
  }
  static std::string row(int id) { return "insert into t values (" + std::to_string(id) + ", '" + std::string(150, 'r') + "')"; }
};

struct FaultCase {
  const char *name;
  Fault fault;
  int status;  // of the failing commit
};

// A full disk leaves the association usable; an I/O error loses it.
const FaultCase kStorageFaults[] = {{"DiskFull", Fault::disk_full, QUILLON_DISK_FULL},
                                    {"IoError", Fault::io_error, QUILLON_ASSOCIATION_LOST}};

class CommitFaults : public Faults, public ::testing::WithParamInterface<FaultCase> {};

// A commit that cannot write returns its status, says that the transaction was rolled
// back, and keeps nothing of it.
TEST_P(CommitFaults, AFailedCommitIsReportedAndKeepsNothing) {
  ASSERT_EQ(0, run(row(1))) << error();
  fault_vfs::arm(GetParam().fault);
  EXPECT_EQ(GetParam().status, run("commit"));
  EXPECT_NE(std::string::npos, error().find("rolled back")) << error();
  fault_vfs::disarm();
  EXPECT_GT(fault_vfs::refused(), 0);
  EXPECT_EQ(1, count_rows());
  if (GetParam().status == QUILLON_DISK_FULL) {
    // the association goes on once there is room again
    ASSERT_EQ(0, run(row(2))) << error();
    ASSERT_EQ(0, run("commit")) << error();
    EXPECT_EQ(2, count_rows());
  }
}

// 300 single-row commits, the storage failing part-way: every acknowledged commit kept
// its row, and no other row is there.
TEST_P(CommitFaults, AcknowledgedCommitsAreExactlyTheRowsKept) {
  int acknowledged = 0, failures = 0;
  for (int k = 1; k <= 300; ++k) {
    if (k == 100) fault_vfs::arm(GetParam().fault, 40);
    if (k == 200) fault_vfs::disarm();
    int s = run(row(k));
    if (s == 0) s = run("commit");
    else run("rollback");
    if (s == 0) {
      ++acknowledged;
    } else {
      ++failures;
      if (s == QUILLON_ASSOCIATION_LOST) break;  // nothing but release afterwards
    }
  }
  EXPECT_GT(failures, 0);
  EXPECT_EQ(1 + acknowledged, count_rows());
}

// A long explicit transaction whose writes stop fitting: no statement after the failure
// runs in a transaction the caller does not know of, and the commit fails.
TEST_P(CommitFaults, ALongTransactionThatFailsCommitsNothing) {
  ASSERT_EQ(0, run("set transaction read write"));
  fault_vfs::arm(GetParam().fault, 30);
  int first_failure = 0;
  for (int k = 1; k <= 1500; ++k) {
    int s = run(row(k));
    if (s != 0 && first_failure == 0) first_failure = k;
    if (first_failure != 0 && k > first_failure) {
      EXPECT_NE(0, s) << "statement " << k << " ran after the transaction failed";
      if (s == 0) break;
    }
  }
  int c = run("commit");
  EXPECT_NE(0, c);
  EXPECT_NE(std::string::npos, error().find("rolled back")) << error();
  fault_vfs::disarm();
  EXPECT_EQ(1, count_rows());
  if (c != QUILLON_ASSOCIATION_LOST) {
    EXPECT_EQ(0, run("rollback"));
    EXPECT_EQ(0, run(row(2))) << error();
    EXPECT_EQ(0, run("commit")) << error();
    EXPECT_EQ(2, count_rows());
  }
}

INSTANTIATE_TEST_SUITE_P(Storage, CommitFaults,
                         ::testing::ValuesIn(kStorageFaults),
                         [](const auto &info) { return std::string(info.param.name); });

// Each kind of write, failing: the write or its commit reports the failure, and what the
// database held before is what it holds after.
struct WriteCase {
  const char *name;
  const char *sql;
};

class WriteFaults : public Faults, public ::testing::WithParamInterface<std::tuple<WriteCase, FaultCase>> {};

TEST_P(WriteFaults, AFailedWriteKeepsWhatWasThere) {
  const WriteCase &write = std::get<0>(GetParam());
  const FaultCase &fault = std::get<1>(GetParam());
  ASSERT_EQ(0, run(row(1)));
  ASSERT_EQ(0, run("commit"));
  const std::vector<std::string> before = query("select id, v from t order by id");
  fault_vfs::arm(fault.fault);
  int s = run(write.sql);
  if (s == 0) s = run("commit");
  EXPECT_EQ(fault.status, s) << error();
  fault_vfs::disarm();
  if (fault.status == QUILLON_ASSOCIATION_LOST) {
    // nothing but release afterwards; another association finds the database as it was
    EXPECT_EQ(QUILLON_ASSOCIATION_LOST, run("select id from t"));
    quillon_release(a, 0);
    a = associate();
    ASSERT_EQ(0, run("attach 'filename " + path("db.qdb") + "'")) << error();
  }
  run("rollback");
  EXPECT_EQ(before, query("select id, v from t order by id"));
  // a relation whose making failed is not half there: it can be made afresh
  EXPECT_EQ(0, run("create table u (x integer, y varchar(9))")) << error();
  EXPECT_EQ(0, run(row(9))) << error();
  EXPECT_EQ(0, run("commit")) << error();
}

INSTANTIATE_TEST_SUITE_P(
    Writes, WriteFaults,
    ::testing::Combine(::testing::Values(WriteCase{"Insert", "insert into t values (5, 'x')"},
                                         WriteCase{"Update", "update t set v = 'changed'"},
                                         WriteCase{"Delete", "delete from t"},
                                         WriteCase{"Ddl", "create table u (x integer, y varchar(9))"}),
                       ::testing::ValuesIn(kStorageFaults)),
    [](const auto &info) { return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name; });

// Segments written through a list cursor on storage that fills up: the failure is
// reported (at a segment, at the close that stores the list, or at commit) and the row
// keeps the list it had.
class ListFaults : public Faults, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(ListFaults, AFailedListWriteKeepsTheOldList) {
  ASSERT_EQ(0, run("create table doc (id integer, body list of byte varying)")) << error();
  ASSERT_EQ(0, run("insert into doc (id) values (1)"));
  ASSERT_EQ(0, run("commit"));
  Area pin, pout;
  int parent = open("select body from doc where id = 1", "CM_1", pin, pout);
  ASSERT_NE(0, parent);
  ASSERT_EQ(0, quillon_fetch(a, "CM_1", 0, 0, pout.sqlda()));
  Area lin, lout, sin, sout;
  int list = 0, ins = 0;
  ASSERT_EQ(0, prepare("select body where current of CM_1", list, lin, lout)) << error();
  ASSERT_EQ(0, quillon_declare_cursor(a, "CB_2", list, QUILLON_CURSOR_LIST, QUILLON_LIST_WRITE));
  ASSERT_EQ(0, quillon_open_cursor(a, "CB_2", list, nullptr)) << error();
  ASSERT_EQ(0, prepare("insert into cursor CB_2 values (?)", ins, sin, sout)) << error();
  fault_vfs::arm(GetParam().fault, 5);
  int s = 0;
  for (int k = 0; k < 400 && s == 0; ++k) {
    sin.set(0, std::string(3000, static_cast<char>('a' + k % 26)));
    s = quillon_execute_in_out(a, 0, ins, 0, sin.sqlda(), nullptr);
  }
  if (s == 0) s = quillon_close_cursor(a, "CB_2");
  if (s == 0) s = run("commit");
  EXPECT_EQ(GetParam().status, s) << error();
  fault_vfs::disarm();
  run("rollback");
  int b = associate();
  ASSERT_EQ(0, run("attach 'filename " + path("db.qdb") + "'", b)) << error(b);
  EXPECT_EQ((std::vector<std::string>{"1|NULL"}), query("select id, body from doc", b));
  EXPECT_EQ((std::vector<std::string>{"0"}), query("select count(*) from zel$list_segments", b));
  quillon_release(b, 0);
}

INSTANTIATE_TEST_SUITE_P(Storage, ListFaults,
                         ::testing::ValuesIn(kStorageFaults),
                         [](const auto &info) { return std::string(info.param.name); });

// A database file that cannot be written is read; writes get a clear error.
TEST_F(Faults, AFileThatCannotBeWrittenIsOpenedForReading) {
  fault_vfs::read_only("db.qdb");
  int b = associate();
  ASSERT_EQ(0, run("attach 'filename " + path("db.qdb") + "'", b)) << error(b);
  EXPECT_EQ((std::vector<std::string>{"1"}), query("select count(*) from t", b));
  EXPECT_EQ(QUILLON_READ_ONLY, run("insert into t values (3, 'x')", b));
  EXPECT_NE(std::string::npos, error(b).find("reading only")) << error(b);
  EXPECT_EQ(QUILLON_READ_ONLY, run("create table u (x integer)", b));
  EXPECT_EQ(0, run("rollback", b));
  quillon_release(b, 0);
}

// Under the process's file-size limit (SIGXFSZ ignored), single-row commits go on until
// the file cannot grow: the commits acknowledged are the rows kept, and the failures say
// so with the disk-full status.
TEST_F(Faults, TheFileSizeLimitFailsCommitsHonestly) {
  quillon_release(a, 0);  // the file is folded and closed; the child opens it afresh
  a = 0;
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  const std::string db = path("db.qdb");
  pid_t child = fork();
  if (child == 0) {
    alarm(60);
    signal(SIGXFSZ, SIG_IGN);
    int b = 0;
    quillon_sqlca sqlca{};
    if (quillon_associate("", "", "", 0, 0, 0, 0, &sqlca, nullptr, &b) != 0) _exit(2);
    std::string attach = "attach 'filename " + db + "'";
    if (quillon_execute_immediate(b, 0, attach.c_str()) != 0) _exit(3);
    struct stat st {};
    ::stat(db.c_str(), &st);
    rlimit lim{static_cast<rlim_t>(st.st_size + 64 * 1024), static_cast<rlim_t>(st.st_size + 64 * 1024)};
    setrlimit(RLIMIT_FSIZE, &lim);
    int results[3] = {0, 0, 0};  // acknowledged, disk full, other failures
    for (int k = 1; k <= 1000; ++k) {
      std::string sql = row(k);
      int s = quillon_execute_immediate(b, 0, sql.c_str());
      if (s == 0) s = quillon_execute_immediate(b, 0, "commit");
      else quillon_execute_immediate(b, 0, "rollback");
      ++results[s == 0 ? 0 : s == QUILLON_DISK_FULL ? 1 : 2];
    }
    if (write(fds[1], results, sizeof results) != sizeof results) _exit(4);
    _exit(0);
  }
  close(fds[1]);
  int results[3] = {-1, -1, -1};
  ASSERT_EQ(static_cast<ssize_t>(sizeof results), read(fds[0], results, sizeof results));
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_GT(results[0], 0);
  EXPECT_GT(results[1], 0);
  EXPECT_EQ(0, results[2]);
  EXPECT_EQ(1 + results[0], count_rows());
}

}  // namespace

namespace {

// A database held exclusively by another connection: an attach waits as long as the
// declared transaction's lock wait, then reports a lock conflict (never a damaged file).
TEST_F(Faults, AnAttachThatMeetsALockReportsALockConflict) {
  quillon_release(a, 0);
  a = 0;
  sqlite3 *holder = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open(path("db.qdb").c_str(), &holder));
  ASSERT_EQ(SQLITE_OK, sqlite3_exec(holder, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; "
                                            "CREATE TABLE held (x)", nullptr, nullptr, nullptr));
  int b = associate();
  ASSERT_EQ(0, run("declare transaction read write wait 1", b));
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(QUILLON_LOCK_CONFLICT, run("attach 'filename " + path("db.qdb") + "'", b));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
  EXPECT_NE(std::string::npos, error(b).find("lock conflict")) << error(b);
  EXPECT_EQ(std::string::npos, error(b).find("not a database")) << error(b);
  sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
  EXPECT_EQ(0, run("attach 'filename " + path("db.qdb") + "'", b)) << error(b);
  quillon_release(b, 0);
}

}  // namespace

namespace {

// A database read without locks (it could not be written beside when it was attached)
// is not read while a writer has it open: its next transaction reports a lock conflict.
TEST_F(Faults, AReaderWithoutLocksStopsWhenAWriterComes) {
  quillon_release(a, 0);  // no writer: no -wal file
  a = 0;
  fault_vfs::read_only("db.qdb");
  int b = associate();
  ASSERT_EQ(0, run("attach 'filename " + path("db.qdb") + "'", b)) << error(b);
  EXPECT_EQ((std::vector<std::string>{"1"}), query("select count(*) from t", b));
  EXPECT_EQ(0, run("commit", b));
  EXPECT_FALSE(std::filesystem::exists(path("db.qdb-wal")));  // the reader made no file
  fault_vfs::read_only("");
  a = associate();
  ASSERT_EQ(0, run("attach 'filename " + path("db.qdb") + "'")) << error();
  ASSERT_EQ(0, run("insert into t values (2, 'writer')"));
  EXPECT_EQ(QUILLON_LOCK_CONFLICT, run("select count(*) from t", b));
  EXPECT_NE(std::string::npos, error(b).find("attach it again")) << error(b);
  ASSERT_EQ(0, run("commit"));
  quillon_release(b, 0);
}

}  // namespace
