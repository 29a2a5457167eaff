// Console lines through a pseudo-terminal: nelo_term_readline edits lines with libedit
// (cursor keys, the beginning of the line, erasing) and recalls the lines that
// nelo_term_add_history kept; with ZEL_NOLINEDIT defined the line comes as the terminal
// gave it and nothing is kept. The reading side is a child of the test on the terminal's
// slave side; it hands each result back through a pipe.
#include <gtest/gtest.h>
#include <sql_nelo/config.h>
#include <sql_nelo/terminal.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sql_nelo/config/temp_registry.h"

namespace {

dsc_descriptor text(const char* t) {
  return dsc_descriptor{static_cast<uint16_t>(std::strlen(t)), DSC_K_DTYPE_T, DSC_K_CLASS_S, const_cast<char*>(t)};
}

class ConsoleReader {
 public:
  // Starts a child that reads lines with nelo_term_readline on a new pseudo-terminal and
  // writes "line:<text>\n" (or "eof\n" at the end) to a pipe.
  explicit ConsoleReader(bool no_line_edit) {
    registry_.product("V8.0", "/opt/z");
    int results[2];
    if (::pipe(results) != 0) return;
    pid_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      ::close(results[0]);
      ::setenv("TERM", "xterm", 1);
      ::setenv("HOME", "/nonexistent", 1);  // no ~/.editrc of the machine
      if (no_line_edit) ::setenv("ZEL_NOLINEDIT", "1", 1);
      // Logical names (ZEL_NOLINEDIT among them) are looked up in the client environment,
      // which the product version's key of the registry (made by the parent) sets up.
      dsc_descriptor program = text("readline"), version = text("V8.0");
      if (nelo_env_init(&program, &version, nullptr) != 1) ::_exit(3);
      for (;;) {
        char buffer[1025];
        uint16_t length = 0;
        std::string out;
        if (nelo_term_readline("edit> ", buffer, &length) != 1) {
          out = "eof\n";
        } else {
          out = "line:" + std::string(buffer, length) + "\n";
          nelo_term_add_history(buffer);
        }
        if (::write(results[1], out.data(), out.size()) != static_cast<ssize_t>(out.size())) ::_exit(2);
        if (out == "eof\n") ::_exit(0);
      }
    }
    ::close(results[1]);
    results_ = results[0];
  }
  ~ConsoleReader() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
    if (results_ >= 0) ::close(results_);
  }
  bool started() const { return pid_ > 0 && results_ >= 0; }

  // Waits for the prompt on the terminal, then types the keys.
  bool type(const std::string& keys) {
    if (!wait_for_prompt()) return false;
    return ::write(master_, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
  }
  // The next result of the child ("line:..." or "eof"), or "timeout" after 10 s.
  std::string result() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      const size_t nl = results_seen_.find('\n');
      if (nl != std::string::npos) {
        std::string r = results_seen_.substr(0, nl);
        results_seen_.erase(0, nl + 1);
        return r;
      }
      if (std::chrono::steady_clock::now() > end) return "timeout";
      drain_terminal();
      pollfd p{results_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char b[256];
      const ssize_t n = ::read(results_, b, sizeof b);
      if (n <= 0) return "closed";
      results_seen_.append(b, static_cast<size_t>(n));
    }
  }
  const std::string& screen() const { return screen_; }

 private:
  // Reads what the terminal shows, without waiting.
  void drain_terminal() {
    for (;;) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 0) <= 0) return;
      char b[512];
      const ssize_t n = ::read(master_, b, sizeof b);
      if (n <= 0) return;
      screen_.append(b, static_cast<size_t>(n));
    }
  }
  bool wait_for_prompt() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (screen_.find("edit> ", prompt_from_) == std::string::npos) {
      if (std::chrono::steady_clock::now() > end) return false;
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char b[512];
      const ssize_t n = ::read(master_, b, sizeof b);
      if (n <= 0) return false;
      screen_.append(b, static_cast<size_t>(n));
    }
    prompt_from_ = screen_.find("edit> ", prompt_from_) + 6;
    ::usleep(20000);  // the editor has set the terminal up behind its prompt
    return true;
  }

  TempRegistry registry_;
  int master_ = -1;
  int results_ = -1;
  pid_t pid_ = -1;
  std::string screen_, results_seen_;
  size_t prompt_from_ = 0;
};

const std::string kLeft = "\x1b[D", kUp = "\x1b[A", kBeginning = "\x01", kEndOfInput = "\x04";

TEST(ConsoleReadline, LinesAreEditedAndTheHistoryIsRecalled) {
  ConsoleReader reader(false);
  ASSERT_TRUE(reader.started());
  // The cursor moves left and a character goes in before the last one.
  ASSERT_TRUE(reader.type("abc" + kLeft + "X\r"));
  EXPECT_EQ(reader.result(), "line:abXc") << reader.screen();
  // Ctrl-A goes to the beginning of the line; Backspace erases.
  ASSERT_TRUE(reader.type("hellox\x7f" + kBeginning + "Y\r"));
  EXPECT_EQ(reader.result(), "line:Yhello") << reader.screen();
  // The up key recalls the kept lines, the latest first; a recalled line can be edited.
  ASSERT_TRUE(reader.type(kUp + kUp + "!\r"));
  EXPECT_EQ(reader.result(), "line:abXc!") << reader.screen();
  ASSERT_TRUE(reader.type(kUp + "\r"));
  EXPECT_EQ(reader.result(), "line:abXc!") << reader.screen();
  // Ctrl-D on an empty line ends the input.
  ASSERT_TRUE(reader.type(kEndOfInput));
  EXPECT_EQ(reader.result(), "eof") << reader.screen();
}

TEST(ConsoleReadline, WithoutLineEditingTheTerminalsLineComesAsItIs) {
  ConsoleReader reader(true);
  ASSERT_TRUE(reader.started());
  // The terminal's own line discipline erases (Backspace is its erase character), but a
  // cursor key is three characters of the line.
  ASSERT_TRUE(reader.type("abc\x7f" + kLeft + "X\r"));
  EXPECT_EQ(reader.result(), "line:ab" + kLeft + "X") << reader.screen();
  // Nothing was kept: the up key is characters too.
  ASSERT_TRUE(reader.type(kUp + "\r"));
  EXPECT_EQ(reader.result(), "line:" + kUp) << reader.screen();
  ASSERT_TRUE(reader.type(kEndOfInput));
  EXPECT_EQ(reader.result(), "eof") << reader.screen();
}

}  // namespace
