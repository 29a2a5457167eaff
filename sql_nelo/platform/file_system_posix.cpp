// POSIX implementation of record and block files and the file system around them. Only
// generic UNIX code lives here (Linux: OFD locks, renameat2 and statfs magic numbers).
#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "platform/syscall_posix.h"

namespace nelo::platform {
namespace {

// The lock bytes of the sharing modes: far past any data a 32-bit client can address,
// and inside the range a 64-bit offset can lock.
constexpr off64_t kShareLockBase = 0x7FFFFFFF00000000LL;
// Offsets from kShareLockBase. The order is relied on: file_share_lock indexes its flags by these
// values and releases all four bytes as one range starting at 0.
enum : off64_t { kLockReads = 0, kLockWrites = 1, kLockDenyRead = 2, kLockDenyWrite = 3 };

void fill_status(const struct stat64& st, FileStatus* status) {
  status->is_directory = S_ISDIR(st.st_mode);
  status->is_character_device = S_ISCHR(st.st_mode);
  status->is_block_device = S_ISBLK(st.st_mode);
  status->is_regular = S_ISREG(st.st_mode);
  status->size = static_cast<uint64_t>(st.st_size);
  status->volume = static_cast<uint64_t>(st.st_dev);
  status->index = static_cast<uint64_t>(st.st_ino);
}

// The braces zero l_pid, which the F_OFD_* commands require; any other value there makes fcntl
// fail with EINVAL.
struct flock64 lock_of(short type, off64_t byte) {
  struct flock64 lock{};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = kShareLockBase + byte;
  lock.l_len = 1;
  return lock;
}

// Whether another open holds a read lock on `byte` (a write lock there would conflict).
// -1 with the error stored when the query fails.
int held_elsewhere(int fd, off64_t byte) {
  // The query places no lock. Locks held through fd's own open file description never conflict
  // with it, so only other opens are reported; the kernel sets l_type to F_UNLCK when the byte is
  // free.
  struct flock64 lock = lock_of(F_WRLCK, byte);
  if (syscalls().fcntl(fd, F_OFD_GETLK, &lock) != 0) {
    fail_with_errno(errno);
    return -1;
  }
  return lock.l_type != F_UNLCK ? 1 : 0;
}

}  // namespace

// Returns a descriptor the caller owns, or kNoBlockFile with the last error set. `mode` matters
// only when the call creates the file, and the process umask still narrows it.
BlockFile file_open(const char* path, bool writable, Disposition disposition, uint32_t mode) {
  if (path == nullptr) {
    set_last_error(kErrorInvalidParameter);
    return kNoBlockFile;
  }
  int flags = (writable ? O_RDWR : O_RDONLY) | O_LARGEFILE | O_CLOEXEC;
  switch (disposition) {
    case Disposition::kOpenExisting: break;
    case Disposition::kCreateNew: flags |= O_CREAT | O_EXCL; break;
    case Disposition::kCreateAlways: flags |= O_CREAT | O_TRUNC; break;
    case Disposition::kOpenAlways: flags |= O_CREAT; break;
  }
  const int fd = retry_on_eintr([&] { return syscalls().open(path, flags, static_cast<mode_t>(mode & 07777)); });
  if (fd < 0) {
    const int e = errno;
    // Only O_EXCL, thus kCreateNew, yields EEXIST here; it gets its own code instead of the
    // general errno mapping.
    if (e == EEXIST) {
      set_last_error(kErrorFileExists);
    } else {
      fail_with_errno(e);
    }
    return kNoBlockFile;
  }
  return fd;
}

BlockFile file_standard_output() { return STDOUT_FILENO; }

BlockFile file_standard_stream(int stream) {
  switch (stream) {
    case 0: return STDIN_FILENO;
    case 1: return STDOUT_FILENO;
    case 2: return STDERR_FILENO;
    default: return kNoBlockFile;
  }
}

// Follows symbolic links, so the status is that of the target. *status is left untouched on
// failure.
bool file_status(const char* path, FileStatus* status) {
  struct stat64 st;
  if (::stat64(path, &st) != 0) {
    fail_with_errno(errno);
    return false;
  }
  fill_status(st, status);
  return true;
}

bool file_status(BlockFile file, FileStatus* status) {
  struct stat64 st;
  if (::fstat64(static_cast<int>(file), &st) != 0) {
    fail_with_errno(errno);
    return false;
  }
  fill_status(st, status);
  return true;
}

// Growing a file fills the new part with zeros, and the file offset stays where it was. A size
// above the signed 64-bit range turns negative in the cast and is refused by the kernel.
bool file_set_size(BlockFile file, uint64_t size) {
  if (retry_on_eintr([&] { return syscalls().ftruncate(static_cast<int>(file), static_cast<off64_t>(size)); }) != 0) {
    fail_with_errno(errno);
    return false;
  }
  return true;
}

bool file_sync(BlockFile file) {
  if (retry_on_eintr([&] { return syscalls().fsync(static_cast<int>(file)); }) != 0) {
    const int e = errno;
    // Pipes, terminals and sockets have nothing to flush.
    if (e == EINVAL || e == EROFS) return true;
    fail_with_errno(e);
    return false;
  }
  return true;
}

// Writes at the current offset until all is out, since write may accept only part: with length
// 10000 and a first result of 4096, p moves on and 5904 remain. After an error, the octets already
// accepted stay written.
uint32_t file_write_sequential(BlockFile file, const void* buffer, uint32_t length) {
  const char* p = static_cast<const char*>(buffer);
  while (length > 0) {
    const ssize_t n = retry_on_eintr([&] { return syscalls().write(static_cast<int>(file), p, length); });
    if (n < 0) return fail_with_errno(errno);
    // Without this exit, a write that accepts nothing would repeat forever.
    if (n == 0) {
      set_last_error(kErrorWriteFault);
      return kErrorWriteFault;
    }
    p += n;
    length -= static_cast<uint32_t>(n);
  }
  return 0;
}

// Announces this open's uses and refusals as shared read locks, then looks for conflicting ones.
// Locking before looking matters: of two opens racing, at least one sees the other, though both
// may be refused. For reads plus deny_write, bytes 0 and 3 are locked, then bytes 2 (deny read)
// and 1 (writes) are queried.
uint32_t file_share_lock(BlockFile file, bool reads, bool writes, bool deny_read, bool deny_write) {
  const int fd = static_cast<int>(file);
  const bool mine[4] = {reads, writes, deny_read, deny_write};
  for (off64_t byte = 0; byte < 4; ++byte) {
    if (!mine[byte]) continue;
    struct flock64 lock = lock_of(F_RDLCK, byte);
    if (syscalls().fcntl(fd, F_OFD_SETLK, &lock) != 0) {
      const int e = errno;
      return e == EAGAIN || e == EACCES ? (set_last_error(kErrorSharingViolation), kErrorSharingViolation)
                                        : fail_with_errno(e);
    }
  }
  // What this open does against what others refuse, and the other way round.
  const off64_t against[4] = {kLockDenyRead, kLockDenyWrite, kLockReads, kLockWrites};
  for (off64_t byte = 0; byte < 4; ++byte) {
    if (!mine[byte]) continue;
    const int held = held_elsewhere(fd, against[byte]);
    if (held != 0) {
      // A failed query has already stored its error; a lock found means a sharing violation.
      const uint32_t error = held < 0 ? last_error() : kErrorSharingViolation;
      // One four-byte unlock drops whatever the first loop took; unlocking bytes not held is
      // harmless.
      struct flock64 unlock = lock_of(F_UNLCK, 0);
      unlock.l_len = 4;
      syscalls().fcntl(fd, F_OFD_SETLK, &unlock);
      set_last_error(error);
      return error;
    }
  }
  return 0;
}

bool file_delete(const char* path) {
  if (syscalls().unlink(path) != 0) {
    fail_with_errno(errno);
    return false;
  }
  return true;
}

bool file_rename(const char* old_path, const char* new_path, bool replace) {
  if (replace) {
    if (syscalls().rename(old_path, new_path) != 0) {
      fail_with_errno(errno);
      return false;
    }
    return true;
  }
  // The kernel checks for the target and renames in one step, so no other process can create
  // new_path in between.
  if (::renameat2(AT_FDCWD, old_path, AT_FDCWD, new_path, RENAME_NOREPLACE) != 0) {
    const int e = errno;
    // EINVAL and ENOSYS can mean that the flag or the call is unsupported; other errors are final.
    if (e != EINVAL && e != ENOSYS) {
      fail_with_errno(e);
      return false;
    }
    // A file system without RENAME_NOREPLACE: a hard link fails on an existing target.
    if (::link(old_path, new_path) != 0) {
      fail_with_errno(errno);
      return false;
    }
    // Both names exist at this point. If the old one cannot be removed, the new one is taken back,
    // with errno saved first because that unlink may overwrite it.
    if (syscalls().unlink(old_path) != 0) {
      const int u = errno;
      syscalls().unlink(new_path);
      fail_with_errno(u);
      return false;
    }
  }
  return true;
}

// Names come in the directory's own order, unsorted. When reading fails midway, those gathered so
// far remain in *names.
bool list_directory(const char* path, std::vector<std::string>* names) {
  names->clear();
  DIR* dir = ::opendir(path);
  if (dir == nullptr) {
    const int e = errno;
    // A missing directory is reported as a bad path component rather than as a missing file.
    fail_with_errno(e == ENOENT ? ENOTDIR : e);
    return false;
  }
  for (;;) {
    // readdir64 returns null both at the end and on error; only errno, cleared beforehand, tells
    // them apart.
    errno = 0;
    struct dirent64* entry = ::readdir64(dir);
    if (entry == nullptr) break;
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names->push_back(name);
  }
  // Saved before closedir can change it.
  const int e = errno;
  ::closedir(dir);
  if (e != 0) {
    fail_with_errno(e);
    return false;
  }
  return true;
}

// Counts the blocks open to unprivileged users, in f_frsize units: 1000 blocks of 4096 give
// 4096000 octets.
bool free_space(const char* path, uint64_t* bytes) {
  struct statvfs64 st;
  if (::statvfs64(path, &st) != 0) {
    fail_with_errno(errno);
    return false;
  }
  *bytes = static_cast<uint64_t>(st.f_bavail) * static_cast<uint64_t>(st.f_frsize);
  return true;
}

bool is_remote_file_system(const char* path, bool* remote) {
  struct statfs64 st;
  if (::statfs64(path, &st) != 0) {
    fail_with_errno(errno);
    return false;
  }
  constexpr unsigned long kCifs = 0xFF534D42UL, kSmb2 = 0xFE534D42UL, kAfs = 0x5346414FUL, kV9fs = 0x01021997UL;
  // Where f_type is a signed 32-bit field, values such as 0xFF534D42 read as negative; the cast
  // makes them comparable again.
  const unsigned long type = static_cast<unsigned long>(st.f_type);
  *remote = type == NFS_SUPER_MAGIC || type == SMB_SUPER_MAGIC || type == kCifs || type == kSmb2 || type == kAfs ||
            type == kV9fs;
  return true;
}

}  // namespace nelo::platform
