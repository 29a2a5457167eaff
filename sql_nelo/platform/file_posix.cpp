// POSIX implementation of reading files whole. Only generic UNIX code lives here.
#include "platform/file.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "platform/syscall_posix.h"

namespace nelo::platform {

uint32_t read_whole_file(const char* path, size_t limit, std::string* contents) {
  contents->clear();
  const int fd = retry_on_eintr([&] { return syscalls().open(path, O_RDONLY | O_CLOEXEC); });
  if (fd < 0) return fail_with_errno(errno);
  char block[65536];
  for (;;) {
    // A read may return less than a full block, so only a result of 0 counts as the end of the
    // file.
    const ssize_t got = retry_on_eintr([&] { return syscalls().read(fd, block, sizeof block); });
    if (got < 0) {
      // Taken before the close, which may overwrite errno.
      const uint32_t error = fail_with_errno(errno);
      syscalls().close(fd);
      contents->clear();
      return error;
    }
    if (got == 0) break;
    // The size never exceeds limit, so the subtraction cannot wrap. With limit 100000, a first
    // read of 65536 leaves room for 34464; a second of 40000 is cut to that and reported as too
    // large. A file of exactly limit octets succeeds.
    if (static_cast<size_t>(got) > limit - contents->size()) {
      contents->append(block, limit - contents->size());
      syscalls().close(fd);
      set_last_error(kErrorFileTooLarge);
      return kErrorFileTooLarge;
    }
    contents->append(block, static_cast<size_t>(got));
  }
  syscalls().close(fd);  // read-only: nothing is lost when the close fails
  return kErrorSuccess;
}

bool file_readable(const char* path) {
  const int fd = retry_on_eintr([&] { return syscalls().open(path, O_RDONLY | O_CLOEXEC); });
  if (fd < 0) return false;
  syscalls().close(fd);
  return true;
}

bool absolute_path(std::string* path) {
  std::error_code ec;
  // The error_code overload reports a failure without throwing, and *path is assigned only after
  // it succeeds.
  std::filesystem::path absolute = std::filesystem::absolute(*path, ec);
  if (ec) return false;
  *path = absolute.string();
  return true;
}

}  // namespace nelo::platform
