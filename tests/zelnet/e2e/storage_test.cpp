// The bridge on storage that stops taking writes (the file-size limit of a child
// process, SIGXFSZ ignored): a statement whose automatic commit fails, and an explicit
// commit that fails, are reported with their status and say that the transaction was
// rolled back; the rows kept are exactly those whose commit was acknowledged.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "zelnet/e2e_session.h"

namespace {

class Storage : public e2e::Session {
 protected:
  // Rows of t, read through a cursor; -1 on an error.
  int countRows() {
    const std::string sql = "select id from t";
    Stmt* s = PrepareStmt2(ctx_, 1, 0, static_cast<int32_t>(sql.size()), sql.c_str(), 0, nullptr, nullptr);
    const uint16_t none[] = {0};
    Curs* c = s != nullptr ? DeclareCurs(ctx_, none, s, 0) : nullptr;
    if (c == nullptr || OpenCurs(ctx_, c) != 1) return -1;
    int rows = 0;
    while (FetchRow(ctx_, c, 0) > 0) ++rows;
    ReleaseStmt(ctx_, s, nullptr);
    return rows;
  }
};

// Child: a connection of its own under the limit. Writes to fd: acknowledged statements,
// failed ones, failures reported with -1027 that say "rolled back", whether the
// explicit commit of a 200-row transaction failed so, and whether a prepared statement's
// automatic commit did.
[[noreturn]] void underTheLimit(Driver* driver, const std::string& spec, const std::string& db, int fd,
                                std::vector<std::string>& errors) {
  alarm(60);
  signal(SIGXFSZ, SIG_IGN);
  CCtx* c = Connect(driver, nullptr, spec.c_str(), "", "", "", "limited", 0, 0);
  if (c == nullptr || !errors.empty()) _exit(2);
  struct stat st {}, wal {};
  ::stat(db.c_str(), &st);
  ::stat((db + "-wal").c_str(), &wal);
  const rlim_t cap = static_cast<rlim_t>(std::max(st.st_size, wal.st_size) + 96 * 1024);
  rlimit lim{cap, cap};
  setrlimit(RLIMIT_FSIZE, &lim);
  int results[5] = {0, 0, 0, 0, 0};
  for (int k = 1; k <= 600; ++k) {
    const size_t before = errors.size();
    const std::string sql = "insert into t values (" + std::to_string(k) + ", '" + std::string(150, 'r') + "')";
    ExecuteImmed2(c, 2, static_cast<int32_t>(sql.size()), sql.c_str());
    if (errors.size() == before) {
      ++results[0];
      continue;
    }
    ++results[1];
    const std::string& e = errors.back();
    // "status code message": the status in hexadecimal, the SQLCODE in decimal
    if (e.find(" -1027 ") != std::string::npos && e.find("rolled back") != std::string::npos) ++results[2];
  }
  // a prepared statement whose automatic commit fails says so too
  const std::string prepared = "insert into t values (5000, 'prepared')";
  Stmt* ps = PrepareStmt2(c, 2, 0, static_cast<int32_t>(prepared.size()), prepared.c_str(), 0, nullptr, nullptr);
  size_t before = errors.size();
  if (ps != nullptr && ExecuteStmt(c, ps) == 0 && errors.size() > before && errors.back().find(" -1027 ") != std::string::npos &&
      errors.back().find("rolled back") != std::string::npos)
    results[4] = 1;
  if (ps != nullptr) ReleaseStmt(c, ps, nullptr);
  // an explicit transaction of 200 rows: its commit fails and says so
  const uint16_t options[] = {'R', 'E', 'A', 'D', ' ', 'W', 'R', 'I', 'T', 'E', 0};
  StartTrans2(c, options, 1);
  for (int k = 1000; k < 1200; ++k) {
    const std::string sql = "insert into t values (" + std::to_string(k) + ", 'x')";
    ExecuteImmed2(c, 2, static_cast<int32_t>(sql.size()), sql.c_str());
  }
  before = errors.size();
  CommitTrans(c);
  if (errors.size() > before && errors.back().find("rolled back") != std::string::npos) results[3] = 1;
  if (write(fd, results, sizeof results) != sizeof results) _exit(3);
  _exit(0);
}

}  // namespace

TEST_F(Storage, FailedCommitsAreReportedAndTheAcknowledgedRowsAreKept) {
  ASSERT_EQ(immed("create table t (id integer, v varchar(200))"), 0) << firstError();
  ASSERT_TRUE(errors().empty()) << firstError();
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    underTheLimit(driver_, "//local/" + path_, path_, fds[1], errors());
  }
  close(fds[1]);
  int results[5] = {-1, -1, -1, -1, -1};
  ASSERT_EQ(static_cast<ssize_t>(sizeof results), read(fds[0], results, sizeof results));
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_GT(results[0], 0);             // some commits went through
  EXPECT_GT(results[1], 0);             // the limit was reached
  EXPECT_EQ(results[1], results[2]);    // every failure: status -1027, "rolled back"
  EXPECT_EQ(results[3], 1);             // the explicit commit failed and said so
  EXPECT_EQ(results[4], 1);             // so did the prepared statement's automatic commit
  EXPECT_EQ(countRows(), results[0]);  // exactly the acknowledged rows
}
