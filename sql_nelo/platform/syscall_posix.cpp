// POSIX side of the platform layer only: the system-call table and the one errno to
// Windows error table, with the platform's message texts.
#include "platform/syscall_posix.h"

#include <fcntl.h>
#include <sys/eventfd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace nelo::platform {

// Holds the layer's C library entry points, the tables that turn errno values into Windows codes,
// and the texts for those codes. syscalls() builds its table on the first call and returns a
// reference to that one object, so a replaced entry is seen by later callers. The initialisers go
// by position and must follow the member order of SyscallTable: swapping posix_spawn and
// posix_spawnp, which share a type, would still compile. After a failure, error_from_errno gives
// the code, set_last_error keeps it for the thread and error_message_text words it.
SyscallTable& syscalls() {
  static SyscallTable table = {
      ::mmap, ::munmap, ::mprotect, ::madvise, ::open, ::read, ::write, ::close, ::pipe2,
      ::pthread_create, ::posix_spawn, ::posix_spawnp, ::waitpid, ::dlopen, ::sigaction, ::sigaltstack,
      std::fwrite, std::fflush, std::getenv,
      ::eventfd, ::poll, ::pread64, ::pwrite64, ::socket, ::connect, ::send, ::recv,
      ::ftruncate64, ::fsync, ::fcntl64, ::unlink, ::rename,
      ::acl_set_fd,
  };
  return table;
}

namespace {

// One row serves both directions: error_from_errno searches by errno_value, error_message_text by
// windows_code.
struct ErrnoMapping {
  int errno_value;
  uint32_t windows_code;
};

// errno -> Windows error. Where several errno values share a code, the first row of that
// code gives the code's message text.
constexpr ErrnoMapping kErrnoTable[] = {
    {EPERM, kErrorAccessDenied},
    {ENOENT, kErrorFileNotFound},
    {ESRCH, kErrorNotFound},
    {EINTR, kErrorOperationAborted},
    {EIO, kErrorIoDevice},
    {ENXIO, kErrorDevNotExist},
    {E2BIG, kErrorBadEnvironment},
    {ENOEXEC, kErrorBadExeFormat},
    {EBADF, kErrorInvalidHandle},
    {ECHILD, kErrorWaitNoChildren},
    {EAGAIN, kErrorNoSystemResources},
    {ENOMEM, kErrorNotEnoughMemory},
    {EACCES, kErrorAccessDenied},
    {EFAULT, kErrorNoaccess},
    {EBUSY, kErrorBusy},
    {EEXIST, kErrorAlreadyExists},
    {EXDEV, kErrorNotSameDevice},
    {ENODEV, kErrorBadUnit},
    {ENOTDIR, kErrorPathNotFound},
    {EISDIR, kErrorAccessDenied},
    {EINVAL, kErrorInvalidParameter},
    {ENFILE, kErrorTooManyOpenFiles},
    {EMFILE, kErrorTooManyOpenFiles},
    {EFBIG, kErrorFileTooLarge},
    {ENOSPC, kErrorDiskFull},
    {ESPIPE, kErrorSeek},
    {EROFS, kErrorWriteProtect},
    {EPIPE, kErrorBrokenPipe},
    {EDEADLK, kErrorPossibleDeadlock},
    {ENAMETOOLONG, kErrorFilenameExcedRange},
    {ENOLCK, kErrorLockViolation},
    {ENOSYS, kErrorCallNotImplemented},
    {ENOTEMPTY, kErrorDirNotEmpty},
    {ELOOP, kErrorCantResolveFilename},
    {ENOTSUP, kErrorNotSupported},
    {ETIMEDOUT, kWsaETimedOut},
    {ENOTSOCK, kWsaENotSock},
    {EDESTADDRREQ, kWsaEDestAddrReq},
    {EMSGSIZE, kWsaEMsgSize},
    {EPROTOTYPE, kWsaEProtoType},
    {EPROTONOSUPPORT, kWsaEProtoNoSupport},
    {EAFNOSUPPORT, kWsaEAfNoSupport},
    {EADDRINUSE, kWsaEAddrInUse},
    {EADDRNOTAVAIL, kWsaEAddrNotAvail},
    {ENETDOWN, kWsaENetDown},
    {ENETUNREACH, kWsaENetUnreach},
    {ECONNABORTED, kWsaEConnAborted},
    {ECONNRESET, kWsaEConnReset},
    {ENOBUFS, kWsaENoBufs},
    {EISCONN, kWsaEIsConn},
    {ENOTCONN, kWsaENotConn},
    {ECONNREFUSED, kWsaEConnRefused},
    {EHOSTDOWN, kWsaEHostDown},
    {EHOSTUNREACH, kWsaEHostUnreach},
    {EINPROGRESS, kWsaEInProgress},
    {EALREADY, kWsaEAlready},
};

// Codes the layer produces that no errno stands behind.
struct OwnText {
  uint32_t windows_code;
  const char* text;
};
// Searched before kErrnoTable, so a text here wins over the errno text of the same code.
constexpr OwnText kOwnTexts[] = {
    {kErrorSuccess, "Success"},
    {kErrorInvalidFunction, "Function not supported by this object"},
    {kErrorOutOfMemory, "Not enough storage to complete the operation"},
    {kErrorHandleEof, "End of file reached"},
    {kErrorInsufficientBuffer, "Buffer too small for the data"},
    {kErrorInvalidName, "Invalid name syntax"},
    {kErrorModNotFound, "Shared library not found"},
    {kErrorProcNotFound, "Symbol not found in the shared library"},
    {kErrorWaitTimeout, "Wait timed out"},
    {kErrorStillActive, "Still active"},
    {kErrorInvalidAddress, "Address not in a usable region"},
    {kErrorTimeout, "Operation timed out"},
    {kErrorPrivilegeNotHeld, "Required privilege not held"},
};

// Cuts the text to fit and returns the length without the terminator: "Still active" in 8 chars
// becomes "Still a" and gives 7. The empty span must leave first, since size() - 1 would wrap
// round.
std::size_t copy_text(const char* source, std::span<char> text) {
  if (text.empty()) return 0;
  std::size_t n = std::min(std::strlen(source), text.size() - 1);
  std::memcpy(text.data(), source, n);
  text[n] = '\0';
  return n;
}

// Null for a number the C library does not know; error_message_text then goes on looking.
const char* errno_text(int e) {
  // strerrordesc_np reads a constant table: thread-safe, locale-free, no buffer.
  return ::strerrordesc_np(e);
}

// Each thread has its own copy, so a failure in one thread does not overwrite another's code.
thread_local uint32_t t_last_error = kErrorSuccess;

}  // namespace

uint32_t error_from_errno(int e) {
  for (const ErrnoMapping& m : kErrnoTable) {
    if (m.errno_value == e) return m.windows_code;
  }
  // The number stays in the low bits, where error_message_text finds it again: ENOTTY, which has
  // no row, is 25 on Linux and gives kErrorFromErrnoBit | 25.
  return kErrorFromErrnoBit | static_cast<uint32_t>(e);
}

uint32_t last_error() { return t_last_error; }

void set_last_error(uint32_t code) { t_last_error = code; }

std::size_t error_message_text(uint32_t code, std::span<char> text) {
  const char* source = nullptr;
  for (const OwnText& t : kOwnTexts) {
    if (t.windows_code == code) source = t.text;
  }
  // The null test makes the first matching row win: kErrorAccessDenied is worded from EPERM, not
  // from the later EACCES or EISDIR.
  for (const ErrnoMapping& m : kErrnoTable) {
    if (source == nullptr && m.windows_code == code) source = errno_text(m.errno_value);
  }
  // Undoes the fallback of error_from_errno: the upper 16 bits must equal the marker, the lower 16
  // are the errno.
  if (source == nullptr && (code & ~0xFFFFu) == kErrorFromErrnoBit) {
    source = errno_text(static_cast<int>(code & 0xFFFFu));
  }
  if (source == nullptr) {
    copy_text("", text);
    return 0;
  }
  return copy_text(source, text);
}

}  // namespace nelo::platform
