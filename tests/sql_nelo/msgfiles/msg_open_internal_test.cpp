// Message files are read through the platform's file service, so a failure injected in
// the system-call table reaches nelo_msg_open's caller.
#include <gtest/gtest.h>
#include <sql_nelo/messages.h>

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "conditions/syserr_ring.h"
#include "platform/syscall_posix.h"

namespace {

using nelo::platform::error_from_errno;
using nelo::platform::syscalls;
using nelo::platform::SyscallTable;

TEST(MsgOpen, AnInjectedReadFailureIsOpfailWithTheSystemErrorAsSecondary) {
  char path[] = "/tmp/zel_msg_openXXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "NELO", 4), 4);
  ::close(fd);
  // The table is shared by the whole process, so it is saved by value and put back before the
  // first check on the result; a failing check cannot leave read() broken for later tests.
  const SyscallTable saved = syscalls();
  syscalls().read = [](int, void*, size_t) -> ssize_t {
    errno = EIO;
    return -1;
  };
  // The length leaves out the terminating null of the path.
  dsc_descriptor name{static_cast<uint16_t>(sizeof path - 1), DSC_K_DTYPE_T, DSC_K_CLASS_S, path};
  cond_value secondary = 0;
  const cond_value status = nelo_msg_open(&name, 0, &secondary);
  syscalls() = saved;
  std::remove(path);
  EXPECT_EQ(status, NELO$_OPFAIL);
  uint32_t code = 0;
  // The secondary status refers to a stored system error; the original code is recovered from it
  // to be compared with EIO's.
  ASSERT_TRUE(nelo::conditions::syserr_code(secondary, &code));
  EXPECT_EQ(code, error_from_errno(EIO));
}

}  // namespace
