// POSIX implementation of the standard streams: the C library's stdout and stderr,
// through the system-call table. Only generic UNIX code lives here.
#include "platform/standard_streams.h"

#include <cstdio>

#include "platform/syscall_posix.h"

namespace nelo::platform {
namespace {

bool write_stream(std::FILE* stream, std::string_view text) {
  errno = 0;
  const bool written = text.empty() || syscalls().fwrite(text.data(), 1, text.size(), stream) == text.size();
  if (!written || syscalls().fflush(stream) != 0) {
    fail_with_errno(errno != 0 ? errno : EIO);
    return false;
  }
  return true;
}

}  // namespace

bool write_standard_output(std::string_view text) { return write_stream(stdout, text); }

bool write_standard_error(std::string_view text) {
  syscalls().fflush(stdout);
  return write_stream(stderr, text);
}

}  // namespace nelo::platform
