// Command-line splitting, process creation with quoted arguments, exit codes and ids.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/command_line.h"
#include "platform/error.h"
#include "platform/process.h"
#include "platform/sync.h"
#include "platform/syscall_posix.h"
#include "sanitizer.h"

namespace nelo::platform {
namespace {

using Args = std::vector<std::string>;

TEST(PlatformCommandLine, WindowsQuotingRules) {
  // Backslashes count only before a quote: each pair gives one, and an odd one left over makes the
  // quote literal. Three and a quote in a\\\"b give a\"b; four in a\\\\"b c" give two and open a
  // quoted part. A doubled quote inside a quoted part gives one quote and the part goes on, so
  // a"b"" c d stays one argument. The program name is read differently: C:\dir\prog\" keeps its
  // backslash and quote. Blank lines give no arguments.
  struct Case {
    const char* line;
    Args expected;
  } cases[] = {
      {R"(prog "abc" d e)", {"prog", "abc", "d", "e"}},
      {R"(prog a\\b d"e f"g h)", {"prog", R"(a\\b)", "de fg", "h"}},
      {R"(prog a\\\"b c d)", {"prog", R"(a\"b)", "c", "d"}},
      {R"(prog a\\\\"b c" d e)", {"prog", R"(a\\b c)", "d", "e"}},
      {R"(prog a"b"" c d)", {"prog", R"(ab" c d)"}},
      {R"(prog "a""b" c)", {"prog", R"(a"b)", "c"}},
      {R"(prog "" x)", {"prog", "", "x"}},
      {R"(prog \ a\)", {"prog", R"(\)", R"(a\)"}},
      {"prog\ta\t\tb  ", {"prog", "a", "b"}},
      {R"(prog "unterminated quote)", {"prog", "unterminated quote"}},
      {R"("C:\Program Files\x.exe" a)", {R"(C:\Program Files\x.exe)", "a"}},
      {R"(C:\dir\prog\" b)", {R"(C:\dir\prog\")", "b"}},
      {R"(  "quoted"tail b)", {"quotedtail", "b"}},
      {"", {}},
      {" \t ", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(split_command_line(c.line), c.expected) << c.line;
}

// program_file_name returns the full length even when its copy is cut, so a length below the
// buffer size proves that the path is complete.
std::string self_path() {
  char path[4096];
  std::size_t n = program_file_name(path);
  EXPECT_GT(n, 0u);
  EXPECT_LT(n, sizeof path);
  return path;
}

// Copies the whole buffer in binary mode, so the zero bytes between the recorded arguments
// survive; reading by words or lines would not show them as plainly.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Creates an empty file and also publishes its name in the environment, so call it before
// process_create for the child to inherit the setting. The caller removes the file.
std::string temp_output() {
  char name[] = "/tmp/platform_child_XXXXXX";
  int fd = mkstemp(name);
  close(fd);
  setenv("PLATFORM_TEST_CHILD_OUTPUT", name, 1);
  return name;
}

// Takes over both handles: they are closed here, so anything else that needs them, such as
// process_id_of, has to come first. The exit code is read after the wait, because before the end
// it would be kErrorStillActive, and before the close, because it needs the handle.
uint32_t run_to_end(const SpawnedProcess& p) {
  EXPECT_EQ(wait_for_object(p.process, kInfinite), kWaitObject0);
  EXPECT_EQ(wait_for_object(p.thread, 0), kWaitObject0) << "the thread handle ends with the process";
  uint32_t code = 0;
  EXPECT_TRUE(process_exit_code(p.process, &code));
  close_handle(p.process);
  close_handle(p.thread);
  return code;
}

TEST(PlatformProcess, QuotedArgumentsReachTheChildAsSplit) {
  std::string output = temp_output();
  setenv("PLATFORM_TEST_CHILD_EXIT", "3", 1);
  std::string self = self_path();
  // Without the C++ escapes the line is: child "two words" a\\\"b "" last. The third argument must
  // therefore arrive as a\"b and the fourth as an empty string.
  std::string line = "child \"two words\" a\\\\\\\"b \"\" last";
  SpawnedProcess p;
  ASSERT_TRUE(process_create(self.c_str(), line.c_str(), &p));
  EXPECT_NE(p.process_id, current_process_id());
  EXPECT_EQ(process_id_of(p.process), p.process_id);
  EXPECT_EQ(run_to_end(p), 3u);
  // Each argument ends with a zero byte, and the empty one shows as two zeros in a row. Taking one
  // off sizeof drops only the terminator the compiler adds, not the written zero after last.
  static const char expected[] = "child\0two words\0a\\\"b\0\0last\0";
  EXPECT_EQ(read_file(output), std::string(expected, sizeof expected - 1));
  unlink(output.c_str());
}

TEST(PlatformProcess, ImageAloneAndInheritedDescriptors) {
  std::string output = temp_output();
  // The test before may have left this set to 3 in the same process; the exit code expected here
  // is 0.
  unsetenv("PLATFORM_TEST_CHILD_EXIT");
  int inheritable = open("/dev/null", O_RDONLY);  // no close-on-exec
  // The child learns the descriptor's number this way and reports its state after its arguments.
  setenv("PLATFORM_TEST_CHILD_FD", std::to_string(inheritable).c_str(), 1);
  std::string self = self_path();
  SpawnedProcess p;
  ASSERT_TRUE(process_create(self.c_str(), nullptr, &p));
  EXPECT_EQ(run_to_end(p), 0u);
  // The explicit length of 7 keeps the leading zero byte, which ends argv[0]; without it the
  // string would be empty.
  EXPECT_EQ(read_file(output), self + std::string("\0closed", 7)) << "argv[0] is the image; no descriptor leaks";
  close(inheritable);
  unlink(output.c_str());
}

TEST(PlatformProcess, ProgramNameIsSearchedInPath) {
  SpawnedProcess p;
  ASSERT_TRUE(process_create(nullptr, "false", &p));
  EXPECT_EQ(run_to_end(p), 1u);
  // With no image given, the first word of the line names the program, and its quotes are removed
  // before the search.
  ASSERT_TRUE(process_create(nullptr, "\"true\" ignored", &p));
  EXPECT_EQ(run_to_end(p), 0u);
}

TEST(PlatformProcess, ExitCodeIsStillActiveUntilTheChildEnds) {
  SpawnedProcess p;
  ASSERT_TRUE(process_create(nullptr, "sleep 0.2", &p));
  uint32_t code = 0;
  ASSERT_TRUE(process_exit_code(p.process, &code));
  // Asking too early is not an error: the call succeeds and gives a marker in place of a code. The
  // check relies on the child still sleeping its 0.2 seconds.
  EXPECT_EQ(code, kErrorStillActive);
  EXPECT_EQ(wait_for_object(p.process, 0), kWaitTimeout);
  EXPECT_EQ(run_to_end(p), 0u);
}

TEST(PlatformProcess, ChildEndedBySignalReportsSignalPlus128) {
  SpawnedProcess p;
  ASSERT_TRUE(process_create("/bin/sleep", "sleep 5", &p));
  kill(static_cast<pid_t>(p.process_id), SIGKILL);
  // SIGKILL is 9 on Linux, so the code is 137.
  EXPECT_EQ(run_to_end(p), 128u + SIGKILL);
}

TEST(PlatformProcess, FailuresAreReported) {
  SpawnedProcess p;
  // Under valgrind a program that cannot be started still makes a child (it runs
  // posix_spawn's shared-memory child as a fork, so the exec failure never comes back).
  if (!under_valgrind()) {
    EXPECT_FALSE(process_create("/nonexistent/program", "x", &p));
    EXPECT_EQ(last_error(), kErrorFileNotFound);
    EXPECT_EQ(p.process, nullptr);
  }
  EXPECT_FALSE(process_create(nullptr, nullptr, &p));
  EXPECT_EQ(last_error(), kErrorInvalidParameter);
  EXPECT_FALSE(process_create(nullptr, "   ", &p));
  EXPECT_EQ(last_error(), kErrorInvalidParameter);
  EXPECT_FALSE(process_create("/bin/true", nullptr, nullptr));

  SyscallTable saved = syscalls();
  // posix_spawn returns its error number and does not report through errno, so the replacement
  // returns EACCES directly.
  syscalls().posix_spawn = [](pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*,
                              char* const*, char* const*) { return EACCES; };
  bool created = process_create("/bin/true", "true", &p);
  // The error is fetched and the table restored before any check runs, so neither can be disturbed
  // by the reporting of a failed expectation.
  uint32_t error = last_error();
  syscalls() = saved;
  EXPECT_FALSE(created);
  EXPECT_EQ(error, kErrorAccessDenied);

  uint32_t code;
  EXPECT_FALSE(process_exit_code(NELO_INVALID_HANDLE, &code));
  EXPECT_EQ(last_error(), kErrorInvalidHandle);
  EXPECT_EQ(process_id_of(nullptr), 0u);
}

TEST(PlatformProcess, CurrentProcessAndProgramName) {
  EXPECT_EQ(current_process_id(), static_cast<uint32_t>(getpid()));
  std::string self = self_path();
  EXPECT_NE(self.find("test_sql_nelo_platform"), std::string::npos) << self;
  char small[4];
  EXPECT_EQ(program_file_name(small), self.size()) << "the full length, cut copy";
  // Four bytes hold three characters and the terminator.
  EXPECT_EQ(std::string(small), self.substr(0, 3));
}

}  // namespace
}  // namespace nelo::platform
