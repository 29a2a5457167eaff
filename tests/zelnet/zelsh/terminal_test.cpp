// zelsh at a terminal, through a pseudo-terminal: line editing input, Ctrl-C cancels
// what is being typed or a query whose rows are coming and the shell stays, Ctrl-D
// discards a half-typed statement and
// leaves on an empty line, the history file is owner-only and never holds the password.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

class Terminal {
 public:
  // Starts zelsh on a new pseudo-terminal with HOME in dir.
  Terminal(const std::string& dir, const std::string& term, const std::vector<std::string>& args) {
    pid_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      ::setenv("HOME", dir.c_str(), 1);
      ::setenv("TERM", term.c_str(), 1);
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(ZELSH_PROGRAM));
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(ZELSH_PROGRAM, argv.data());
      ::_exit(127);
    }
  }
  ~Terminal() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
  }
  bool started() const { return pid_ > 0; }
  // Types as a person does: the program has had time to read what came before.
  void type(const std::string& keys) {
    ::usleep(30000);
    ASSERT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  // Reads until the text has been seen (true) or 10 s have passed (false).
  bool waitFor(const std::string& text) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (seen_.find(text, from_) == std::string::npos) {
      if (std::chrono::steady_clock::now() > end) return false;
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char b[512];
      const ssize_t n = ::read(master_, b, sizeof b);
      if (n <= 0) return false;
      seen_.append(b, static_cast<size_t>(n));
    }
    from_ = seen_.find(text, from_) + text.size();
    return true;
  }
  // Waits for the program to end; its exit status, or -1 after 10 s.
  int exitStatus() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      char b[512];
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 10) > 0 && ::read(master_, b, sizeof b) > 0) continue;
      ::usleep(1000);  // a hung-up terminal is always ready: wait between looks
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
    }
    return -1;
  }
  const std::string& seen() const { return seen_; }

 private:
  int master_ = -1;
  pid_t pid_ = -1;
  std::string seen_;
  size_t from_ = 0;
};

std::string fresh(const char* name) {
  const auto d = std::filesystem::temp_directory_path() / (std::string(name) + std::to_string(::getpid()));
  std::filesystem::remove_all(d);
  std::filesystem::create_directories(d);
  return d.string();
}

}  // namespace

class Terminals : public ::testing::TestWithParam<const char*> {};

// With an editing terminal and with a dumb one (no line editing, the same keys).
INSTANTIATE_TEST_SUITE_P(Term, Terminals, ::testing::Values("xterm", "dumb"));

TEST_P(Terminals, CtrlCCancelsTheStatementBeingTypedAndCtrlDLeaves) {
  const std::string dir = fresh((std::string("zelsh_tty_") + GetParam()).c_str());
  {
    std::ofstream(dir + "/pw") << "s3cret-pw\n";
  }
  Terminal t(dir, GetParam(), {"--create", dir + "/t.db", "--password-file", dir + "/pw"});
  ASSERT_TRUE(t.started());
  ASSERT_TRUE(t.waitFor("zelsh> ")) << t.seen();
  t.type("create table x (a integer);\r");
  ASSERT_TRUE(t.waitFor("zelsh> ")) << t.seen();
  t.type("insert into x values (41); select a + 1 as b\r");
  ASSERT_TRUE(t.waitFor("   ...> ")) << t.seen();
  t.type("from x;\r");
  ASSERT_TRUE(t.waitFor("42")) << t.seen();
  ASSERT_TRUE(t.waitFor("zelsh> ")) << t.seen();
  // Half a statement, then Ctrl-C: it is forgotten, the shell stays.
  t.type("select 'never shown' from x");
  t.type("\x03");
  ASSERT_TRUE(t.waitFor("zelsh> ")) << t.seen();
  t.type("select count(*) as n from x;\r");
  ASSERT_TRUE(t.waitFor("(1 row)")) << t.seen();
  EXPECT_EQ(t.seen().find("never shown |"), std::string::npos);
  // A statement typed with the password in it never reaches the history.
  t.type("select 's3cret-pw' as p from x;\r");
  ASSERT_TRUE(t.waitFor("(1 row)")) << t.seen();
  // Ctrl-D on a half-typed statement discards it; on an empty line it leaves.
  t.type("select\r");
  ASSERT_TRUE(t.waitFor("   ...> ")) << t.seen();
  t.type("\x04");
  ASSERT_TRUE(t.waitFor("discarded")) << t.seen();
  ASSERT_TRUE(t.waitFor("zelsh> ")) << t.seen();
  t.type("\x04");
  EXPECT_EQ(t.exitStatus(), 0) << t.seen();

  struct stat st {};
  ASSERT_EQ(::stat((dir + "/.zelsh_history").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::ifstream h(dir + "/.zelsh_history");
  std::stringstream b;
  b << h.rdbuf();
  EXPECT_NE(b.str().find("count"), std::string::npos) << b.str();
  EXPECT_EQ(b.str().find("s3cret"), std::string::npos) << b.str();
  std::filesystem::remove_all(dir);
}

TEST_P(Terminals, CtrlCStopsAQueryWhoseRowsAreComingAndTheShellStays) {
  const std::string dir = fresh((std::string("zelsh_ttyq_") + GetParam()).c_str());
  Terminal t(dir, GetParam(), {"--create", dir + "/t.db"});
  ASSERT_TRUE(t.started());
  ASSERT_TRUE(t.waitFor("zelsh> ")) << t.seen();
  t.type("create table d (a integer); insert into d values (0), (1), (2), (3), (4), (5), (6), (7), (8), (9);\r");
  ASSERT_TRUE(t.waitFor("zelsh> ")) << t.seen();
  // ten million rows: far more than arrive before the key does
  t.type("select * from d a, d b, d c, d e, d f, d g, d h;\r");
  ASSERT_TRUE(t.waitFor("-+-")) << t.seen();
  t.type("\x03");
  ASSERT_TRUE(t.waitFor("cancelled")) << t.seen().substr(t.seen().size() > 2000 ? t.seen().size() - 2000 : 0);
  ASSERT_TRUE(t.waitFor("zelsh> ")) << t.seen().substr(t.seen().size() > 2000 ? t.seen().size() - 2000 : 0);
  EXPECT_EQ(t.seen().find("(10000000 rows)"), std::string::npos);
  t.type("select 6 * 7 as answer from d where a = 0;\r");
  ASSERT_TRUE(t.waitFor("42")) << t.seen().substr(t.seen().size() > 2000 ? t.seen().size() - 2000 : 0);
  t.type("\\q\r");
  EXPECT_EQ(t.exitStatus(), 0);
  std::filesystem::remove_all(dir);
}
