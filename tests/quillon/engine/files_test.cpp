// The engine's files: new databases are their owner's alone, and a database another user
// may only read is read without leaving files behind.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "quillon/fixture.h"

namespace {

class Files : public qt::Db {
 protected:
  void SetUp() override {
    ::umask(022);
    qt::Db::SetUp();
  }
  static unsigned mode(const std::string &p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 0777 : 01000;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> n;
    for (const auto &e : std::filesystem::directory_iterator(dir)) n.push_back(e.path().filename().string());
    std::sort(n.begin(), n.end());
    return n;
  }
};

TEST_F(Files, NewDatabasesAndTheirLogsAreTheOwnersAlone) {
  ASSERT_EQ(0, run("create table t (a integer)"));
  ASSERT_EQ(0, run("insert into t values (1)"));
  ASSERT_EQ(0, run("commit"));
  EXPECT_EQ(0600u, mode(path("db.qdb")));
  EXPECT_EQ(0600u, mode(path("db.qdb-wal")));
  EXPECT_EQ(0600u, mode(path("db.qdb-shm")));
}

// A user who may read the file but not write it, nor the directory (as on read-only
// media), queries it; writes are refused with a clear error; no file is left behind.
TEST_F(Files, AReaderOfAFileItCannotWriteQueriesItAndLeavesNoFiles) {
  ASSERT_EQ(0, run("create table t (a integer)"));
  ASSERT_EQ(0, run("insert into t values (7)"));
  ASSERT_EQ(0, run("commit"));
  quillon_release(a, 0);  // the last connection folds the log into the file and removes it
  a = 0;
  ASSERT_EQ((std::vector<std::string>{"db.qdb"}), names());
  const bool root = ::getuid() == 0;
  // the owner lets others read: a reader runs as nobody (or, for a user that is not
  // root, the file and its directory lose their write permission)
  if (root) {
    ::chmod(path("db.qdb").c_str(), 0644);
  } else {
    ::chmod(path("db.qdb").c_str(), 0444);
    ::chmod(dir.c_str(), 0555);
  }
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  pid_t child = fork();
  if (child == 0) {
    alarm(30);
    if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) _exit(2);
    int b = 0;
    quillon_sqlca sqlca{};
    if (quillon_associate("", "", "", 0, 0, 0, 0, &sqlca, nullptr, &b) != 0) _exit(3);
    std::string attach = "attach 'filename " + path("db.qdb") + "'";
    int results[4] = {quillon_execute_immediate(b, 0, attach.c_str()), 0, 0, 0};
    if (results[0] == 0) {
      quillon_sqlda2 *in = nullptr, *out = nullptr;
      int id = 0;
      results[1] = quillon_prepare(b, 0, "select a from t", &id, &in, &out);
      if (results[1] == 0) results[1] = quillon_allocate_data(b, out);
      if (results[1] == 0) results[1] = quillon_execute_in_out(b, 0, id, 0, nullptr, out);
      if (results[1] == 0 && out->SQLVAR[0].SQLTYPE == SQLDA_INTEGER) std::memcpy(&results[2], out->SQLVAR[0].SQLDATA, 4);
      results[3] = quillon_execute_immediate(b, 0, "insert into t values (8)");
    }
    char text[300];
    uint16_t n = 0;
    quillon_get_error_text(b, &n, text, sizeof text);
    quillon_release(b, 0);
    if (write(fds[1], results, sizeof results) != sizeof results || write(fds[1], text, n) != n) _exit(4);
    _exit(0);
  }
  close(fds[1]);
  int results[4] = {-1, -1, -1, -1};
  ASSERT_EQ(static_cast<ssize_t>(sizeof results), read(fds[0], results, sizeof results));
  char text[300];
  ssize_t n = read(fds[0], text, sizeof text);
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ::chmod(dir.c_str(), 0755);
  ::chmod(path("db.qdb").c_str(), 0600);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(0, results[0]) << std::string(text, static_cast<size_t>(std::max<ssize_t>(n, 0)));
  EXPECT_EQ(0, results[1]);
  EXPECT_EQ(7, results[2]);
  EXPECT_EQ(QUILLON_READ_ONLY, results[3]);
  EXPECT_NE(std::string::npos, std::string(text, static_cast<size_t>(std::max<ssize_t>(n, 0))).find("reading only"));
  EXPECT_EQ((std::vector<std::string>{"db.qdb"}), names());
  // the owner goes on writing
  a = associate();
  ASSERT_EQ(0, run("attach 'filename " + path("db.qdb") + "'")) << error();
  EXPECT_EQ(0, run("insert into t values (9)")) << error();
  EXPECT_EQ(0, run("commit")) << error();
}

}  // namespace
