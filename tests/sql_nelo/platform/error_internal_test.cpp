// The errno to Windows error table, the thread's last error and the message texts.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>

#include "platform/error.h"
#include "platform/syscall_posix.h"

namespace nelo::platform {
namespace {

// Checks the conversion of errno values to Windows codes, the last error kept for each thread, the
// message lookup and the retry wrapper by calling each directly. Expected message texts are taken
// from strerrordesc_np at run time, so no wording is fixed here. The conversion cannot be
// reversed: EACCES and EPERM both give 5.
TEST(PlatformError, ErrnoValuesMapToTheirWindowsCodes) {
  struct Case {
    int errno_value;
    uint32_t code;
  } cases[] = {
      {ENOENT, 2}, {ENOTDIR, 3}, {EMFILE, 4}, {EACCES, 5}, {EPERM, 5}, {EBADF, 6}, {ENOMEM, 8},
      {EINVAL, 87}, {EPIPE, 109}, {ENOSPC, 112}, {EEXIST, 183}, {ENAMETOOLONG, 206},
      {ECONNREFUSED, 10061}, {ETIMEDOUT, 10060},
  };
  for (const Case& c : cases) EXPECT_EQ(error_from_errno(c.errno_value), c.code) << c.errno_value;
}

TEST(PlatformError, AnErrnoWithoutCounterpartKeepsItsNumber) {
  // The errno number is or-ed with the marker bit, so the code still holds it and the message
  // lookup can find its text.
  EXPECT_EQ(error_from_errno(ENOTBLK), kErrorFromErrnoBit | ENOTBLK);
  char text[128];
  ASSERT_GT(error_message_text(kErrorFromErrnoBit | ENOTBLK, text), 0u);
  EXPECT_STREQ(text, ::strerrordesc_np(ENOTBLK));
}

TEST(PlatformError, LastErrorBelongsToTheThread) {
  set_last_error(kErrorAccessDenied);
  // Starts at 1 so that finding kErrorSuccess later proves the new thread stored its own, still
  // clear, value.
  uint32_t seen_there = 1;
  std::thread([&] {
    seen_there = last_error();
    set_last_error(kErrorInvalidParameter);
  }).join();
  EXPECT_EQ(seen_there, kErrorSuccess);
  EXPECT_EQ(last_error(), kErrorAccessDenied);
  EXPECT_EQ(fail_with_errno(ENOENT), kErrorFileNotFound);
  EXPECT_EQ(last_error(), kErrorFileNotFound);
}

TEST(PlatformError, MessageTextsAreCutToTheBufferOrAbsent) {
  char text[256];
  ASSERT_GT(error_message_text(kErrorFileNotFound, text), 0u);
  EXPECT_STREQ(text, ::strerrordesc_np(ENOENT));
  ASSERT_GT(error_message_text(kErrorWaitTimeout, text), 0u);

  // Filled without a NUL, so the terminator must come from the call: five bytes hold four
  // characters and the NUL, which the returned length leaves out.
  char small[5] = {'x', 'x', 'x', 'x', 'x'};
  EXPECT_EQ(error_message_text(kErrorFileNotFound, small), 4u);
  EXPECT_EQ(std::string(small), std::string(::strerrordesc_np(ENOENT)).substr(0, 4));

  // A code with no text must still leave an empty string, not the old contents.
  text[0] = 'x';
  EXPECT_EQ(error_message_text(999999, text), 0u);
  EXPECT_EQ(text[0], '\0');
  EXPECT_EQ(error_message_text(kErrorFileNotFound, std::span<char>()), 0u);
}

TEST(PlatformError, RetryOnEintrRepeatsOnlyInterruptedCalls) {
  int calls = 0;
  int result = retry_on_eintr([&] {
    ++calls;
    // Two calls fail with EINTR and the third gives 7, hence three calls in all.
    errno = calls < 3 ? EINTR : 0;
    return calls < 3 ? -1 : 7;
  });
  EXPECT_EQ(result, 7);
  EXPECT_EQ(calls, 3);
  calls = 0;
  result = retry_on_eintr([&] {
    ++calls;
    // An errno other than EINTR ends the loop after one call and -1 is passed on.
    errno = EIO;
    return -1;
  });
  EXPECT_EQ(result, -1);
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace nelo::platform
