// Several processes on one database file: connections that come and go beside writers
// (whose last close folds the log into the file) wait for the locks they meet instead of
// failing, readers included.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "quillon/fixture.h"

namespace {

class Processes : public qt::Db {
 protected:
  void SetUp() override {
    qt::Db::SetUp();
    ASSERT_EQ(0, run("create table t (id integer, who integer)"));
    ASSERT_EQ(0, run("commit"));
    quillon_release(a, 0);
    a = 0;
  }

  // One child: `rounds` connections, each attaching, reading (and, for a writer,
  // inserting and committing), then releasing. Its exit status is the number of
  // failed connections; the first failure's status and text go to fd.
  [[noreturn]] void child(int who, bool writer, int rounds, int fd) {
    alarm(60);
    int failures = 0;
    bool told = false;
    auto failed = [&](int b, int s) {
      ++failures;
      if (told) return;
      told = true;
      char text[400];
      uint16_t n = 0;
      quillon_get_error_text(b, &n, text, sizeof text);
      dprintf(fd, "%d %s\n", s, std::string(text, n).c_str());
    };
    const std::string attach = "attach 'filename " + path("db.qdb") + "'";
    const std::string insert = "insert into t values (1, " + std::to_string(who) + ")";
    for (int k = 0; k < rounds; ++k) {
      int b = 0;
      quillon_sqlca sqlca{};
      if (quillon_associate("", "", "", 0, 0, 0, 0, &sqlca, nullptr, &b) != 0) _exit(100);
      int s = quillon_execute_immediate(b, 0, attach.c_str());
      if (s == 0 && !writer) s = quillon_execute_immediate(b, 0, "declare transaction read only");
      if (s == 0) {
        quillon_sqlda2 *in = nullptr, *out = nullptr;
        int id = 0;
        s = quillon_prepare(b, 0, "select count(*) from t", &id, &in, &out);
        if (s == 0) s = quillon_allocate_data(b, out);
        if (s == 0) s = quillon_execute_in_out(b, 0, id, 0, nullptr, out);
        if (id != 0) quillon_release_statement(b, 1, &id);
      }
      if (s == 0 && writer) s = quillon_execute_immediate(b, 0, insert.c_str());
      if (s == 0) s = quillon_execute_immediate(b, 0, "commit");
      if (s != 0) failed(b, s);
      quillon_release(b, 0);
    }
    _exit(failures > 99 ? 99 : failures);
  }
};

TEST_F(Processes, ConnectionsBesideOtherProcessesDoNotFail) {
  constexpr int kChildren = 6, kRounds = 60;
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  std::vector<pid_t> children;
  for (int who = 0; who < kChildren; ++who) {
    pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      child(who, who % 2 == 0, kRounds, fds[1]);
    }
    ASSERT_GT(pid, 0);
    children.push_back(pid);
  }
  close(fds[1]);
  int failures = 0;
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "a child did not finish: " << status;
    ASSERT_NE(100, WEXITSTATUS(status));
    failures += WEXITSTATUS(status);
  }
  std::string told;
  char buf[512];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) told.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  EXPECT_EQ(0, failures) << told;
  a = associate();
  ASSERT_EQ(0, run("attach 'filename " + path("db.qdb") + "'")) << error();
  EXPECT_EQ((std::vector<std::string>{std::to_string(kChildren / 2 * kRounds)}), query("select count(*) from t"));
}

}  // namespace
