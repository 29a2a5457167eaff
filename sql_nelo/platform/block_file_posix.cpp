// POSIX implementation of positioned file transfers: generic UNIX code only (open,
// pread64, pwrite64).
#include <fcntl.h>

#include "platform/block_file.h"
#include "platform/syscall_posix.h"

namespace nelo::platform {

BlockFile block_file_open(const char* path, bool writable, bool create) {
  if (path == nullptr) {
    set_last_error(kErrorInvalidParameter);
    return kNoBlockFile;
  }
  // Neither O_TRUNC nor O_EXCL is given, so create opens a file that already exists with its
  // contents intact. The mode 0600 passed below counts only when the file is made.
  int flags = (writable ? O_RDWR : O_RDONLY) | O_LARGEFILE | O_CLOEXEC | (create ? O_CREAT : 0);
  int fd = retry_on_eintr([&] { return syscalls().open(path, flags, 0600); });
  if (fd < 0) {
    fail_with_errno(errno);
    return kNoBlockFile;
  }
  return fd;
}

bool block_file_close(BlockFile file) {
  if (file < 0) {
    set_last_error(kErrorInvalidHandle);
    return false;
  }
  // An interrupted close counts as done and is not retried: Linux has already released the
  // descriptor, and its number may by then belong to a file another thread opened.
  if (syscalls().close(static_cast<int>(file)) != 0 && errno != EINTR) {
    fail_with_errno(errno);
    return false;
  }
  return true;
}

uint32_t block_file_read(BlockFile file, void* buffer, uint32_t length, uint64_t offset, uint32_t* transferred) {
  *transferred = 0;
  ssize_t n = retry_on_eintr(
      [&] { return syscalls().pread(static_cast<int>(file), buffer, length, static_cast<off64_t>(offset)); });
  if (n < 0) return fail_with_errno(errno);
  *transferred = static_cast<uint32_t>(n);
  // Zero bytes means end of file only if some were asked for; a request of length 0 succeeds with
  // a count of 0.
  if (n == 0 && length != 0) {
    set_last_error(kErrorHandleEof);
    return kErrorHandleEof;
  }
  return 0;
}

uint32_t block_file_write(BlockFile file, const void* buffer, uint32_t length, uint64_t offset, uint32_t* transferred) {
  *transferred = 0;
  ssize_t n = retry_on_eintr(
      [&] { return syscalls().pwrite(static_cast<int>(file), buffer, length, static_cast<off64_t>(offset)); });
  // A short write is a success here, so the caller must compare the count with length.
  if (n < 0) return fail_with_errno(errno);
  *transferred = static_cast<uint32_t>(n);
  return 0;
}

}  // namespace nelo::platform
