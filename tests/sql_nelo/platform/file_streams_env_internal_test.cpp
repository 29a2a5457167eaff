// The services that read files whole, write the standard streams, read the environment
// and the clock, with failures injected through the system-call table.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>

#include "platform/clock.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/process_env.h"
#include "platform/standard_streams.h"
#include "platform/syscall_posix.h"

namespace nelo::platform {
namespace {

// A file of the test's own, removed at the end.
struct TempFile {
  std::string path;
  // mkstemp fills in the X characters of the array itself, so the template must be a writable
  // local array and not a pointer to a literal. The descriptor is only needed to create the file:
  // the contents go in through a second opening by path. That stream is a temporary, closed at the
  // end of its statement, so the bytes are in the file before the constructor returns.
  explicit TempFile(const std::string& contents) {
    char name[] = "/tmp/zel_file_testXXXXXX";
    const int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    ::close(fd);
    path = name;
    std::ofstream(path, std::ios::binary) << contents;
  }
  ~TempFile() { std::remove(path.c_str()); }
};

// Restores the system-call table however the test ends.
struct SavedSyscalls {
  // The copy is taken when the object is constructed, so declare it before replacing an entry;
  // declared later, it would save the replacement and put that back.
  SyscallTable saved = syscalls();
  ~SavedSyscalls() { syscalls() = saved; }
};

TEST(PlatformFile, ReadsAWholeFileAndRefusesMoreThanTheLimit) {
  // The distinct first and last bytes make a lost or shifted end show in the comparison, which a
  // run of equal letters would hide.
  std::string big(200000, 'x');
  big[0] = 'a';
  big.back() = 'z';
  TempFile f(big);
  std::string got;
  // The limit is inclusive: a file of exactly 200000 bytes passes with a limit of 200000.
  EXPECT_EQ(read_whole_file(f.path.c_str(), big.size(), &got), kErrorSuccess);
  EXPECT_EQ(got, big);
  EXPECT_EQ(read_whole_file(f.path.c_str(), 1000, &got), kErrorFileTooLarge);
  // A refused file still leaves its beginning in the output, cut at the limit, so callers must
  // look at the result code and not at whether text arrived.
  EXPECT_EQ(got, big.substr(0, 1000));
  EXPECT_EQ(last_error(), kErrorFileTooLarge);
  // A device that never ends stops at the limit too.
  EXPECT_EQ(read_whole_file("/dev/zero", 70000, &got), kErrorFileTooLarge);
  EXPECT_EQ(got.size(), 70000u);
  TempFile empty("");
  EXPECT_EQ(read_whole_file(empty.path.c_str(), 10, &got), kErrorSuccess);
  // Success on an empty file also replaces what the string held, here the 70000 bytes from the
  // read before.
  EXPECT_TRUE(got.empty());
}

TEST(PlatformFile, MissingFilesAndFailedReadsGiveTheirErrorAndNoText) {
  // Starting with text shows that a failure clears the output and does not merely leave it alone.
  std::string got = "left over";
  EXPECT_EQ(read_whole_file("/nonexistent/zel/file", 100, &got), kErrorFileNotFound);
  EXPECT_TRUE(got.empty());
  EXPECT_FALSE(file_readable("/nonexistent/zel/file"));
  TempFile f("some text");
  EXPECT_TRUE(file_readable(f.path.c_str()));
  SavedSyscalls restore;
  // Only the read entry is replaced, so the file still opens and the failure comes from the first
  // read. The lambda captures nothing, which lets it convert to the plain function pointer in the
  // table.
  syscalls().read = [](int, void*, size_t) -> ssize_t {
    errno = EIO;
    return -1;
  };
  got = "left over";
  const uint32_t error = read_whole_file(f.path.c_str(), 100, &got);
  EXPECT_EQ(error, error_from_errno(EIO));
  EXPECT_EQ(last_error(), error);
  EXPECT_TRUE(got.empty());
}

TEST(PlatformFile, RelativePathsAreJoinedToTheCurrentDirectory) {
  std::string path = "/already/absolute";
  EXPECT_TRUE(absolute_path(&path));
  EXPECT_EQ(path, "/already/absolute");
  // A relative name needs no existing file: the current directory and a slash are put in front,
  // while the absolute path above came back unchanged.
  path = "lib.so";
  EXPECT_TRUE(absolute_path(&path));
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(path, std::string(cwd) + "/lib.so");
}

TEST(PlatformStandardStreams, WritesReachTheStreamsAndFailuresAreReported) {
  testing::internal::CaptureStdout();
  EXPECT_TRUE(write_standard_output("to standard output\n"));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "to standard output\n");
  testing::internal::CaptureStderr();
  EXPECT_TRUE(write_standard_error("to standard error\n"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "to standard error\n");
  SavedSyscalls restore;
  // A count of zero with errno set is how a full disk looks to the caller; the error code is
  // expected to come from that errno.
  syscalls().fwrite = [](const void*, size_t, size_t, FILE*) -> size_t {
    errno = ENOSPC;
    return 0;
  };
  EXPECT_FALSE(write_standard_output("lost"));
  EXPECT_EQ(last_error(), error_from_errno(ENOSPC));
  // The real fwrite goes back first, so the next failure can come from the flush alone. The
  // destructor of restore still puts the table back at the end.
  syscalls() = restore.saved;
  syscalls().fflush = [](FILE*) -> int {
    errno = EIO;
    return EOF;
  };
  EXPECT_FALSE(write_standard_error("not flushed"));
  EXPECT_EQ(last_error(), error_from_errno(EIO));
}

TEST(PlatformEnvironment, VariablesAreReadThroughTheTable) {
  ::setenv("ZEL_PLATFORM_TEST_VARIABLE", "value one", 1);
  std::string value = "unchanged";
  EXPECT_TRUE(environment_variable("ZEL_PLATFORM_TEST_VARIABLE", &value));
  EXPECT_EQ(value, "value one");
  ::unsetenv("ZEL_PLATFORM_TEST_VARIABLE");
  value = "unchanged";
  EXPECT_FALSE(environment_variable("ZEL_PLATFORM_TEST_VARIABLE", &value));
  // A missing variable leaves the output as it was, unlike read_whole_file, which empties it; a
  // caller can therefore preset a default.
  EXPECT_EQ(value, "unchanged");
  SavedSyscalls restore;
  syscalls().getenv = [](const char* name) -> char* {
    // The array is static because the returned pointer is read after the lambda has ended.
    static char injected[] = "injected";
    return std::string(name) == "ZEL_ANYTHING" ? injected : nullptr;
  };
  EXPECT_TRUE(environment_variable("ZEL_ANYTHING", &value));
  EXPECT_EQ(value, "injected");
}

TEST(PlatformClock, UtcSecondsFollowTheSystemClockAndSleepsLastTheirTime) {
  // time() reads a coarse clock that may lag the precise one by a tick: allow a second.
  const std::int64_t before = static_cast<std::int64_t>(std::time(nullptr));
  const std::int64_t now = utc_seconds();
  EXPECT_GE(now, before);
  EXPECT_LE(now, static_cast<std::int64_t>(std::time(nullptr)) + 1);
  const auto start = std::chrono::steady_clock::now();
  sleep_milliseconds(20);
  // Measured on the steady clock, so that a change of the system time cannot distort it. Only the
  // lower bound is checked, since a busy machine may wake the thread late.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
}

}  // namespace
}  // namespace nelo::platform
