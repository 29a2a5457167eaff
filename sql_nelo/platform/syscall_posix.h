// POSIX side of the platform layer only: the table of system calls and the errno
// conversion. Included by the *_posix.cpp files of this directory and by their tests,
// never by code outside sql_nelo/platform.
//
// Every system call of the layer goes through syscalls(), a table of function pointers
// initialised with the C library's routines (the pattern of SQLite's aSyscall[]), so that
// a test can replace one entry to inject a failure (a refused mmap, a failed spawn) without
// a special build. errno is read once, right after the call, and converted with
// error_from_errno(); the converted code is what callers see (last_error()).
#ifndef SQL_NELO_PLATFORM_SYSCALL_POSIX_H
#define SQL_NELO_PLATFORM_SYSCALL_POSIX_H

#include <dlfcn.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/acl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "platform/error.h"

namespace nelo::platform {

struct SyscallTable {
  void* (*mmap)(void*, size_t, int, int, int, off_t);
  int (*munmap)(void*, size_t);
  int (*mprotect)(void*, size_t, int);
  int (*madvise)(void*, size_t, int);
  int (*open)(const char*, int, ...);
  ssize_t (*read)(int, void*, size_t);
  ssize_t (*write)(int, const void*, size_t);
  int (*close)(int);
  int (*pipe2)(int*, int);
  int (*pthread_create)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  int (*posix_spawn)(pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*,
                     char* const*, char* const*);
  int (*posix_spawnp)(pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*,
                      char* const*, char* const*);
  pid_t (*waitpid)(pid_t, int*, int);
  void* (*dlopen)(const char*, int);
  int (*sigaction)(int, const struct sigaction*, struct sigaction*);
  int (*sigaltstack)(const stack_t*, stack_t*);
  // The C library's standard streams and environment (standard_streams_posix.cpp,
  // process_env_posix.cpp).
  size_t (*fwrite)(const void*, size_t, size_t, FILE*);
  int (*fflush)(FILE*);
  char* (*getenv)(const char*);
  int (*eventfd)(unsigned int, int);
  int (*poll)(struct pollfd*, nfds_t, int);
  ssize_t (*pread)(int, void*, size_t, off64_t);  // 64-bit offsets on every build
  ssize_t (*pwrite)(int, const void*, size_t, off64_t);
  int (*socket)(int, int, int);
  int (*connect)(int, const struct sockaddr*, socklen_t);
  ssize_t (*send)(int, const void*, size_t, int);
  ssize_t (*recv)(int, void*, size_t, int);
  // Files for record and block I/O (file_system_posix.cpp).
  int (*ftruncate)(int, off64_t);
  int (*fsync)(int);
  int (*fcntl)(int, int, ...);
  int (*unlink)(const char*);
  int (*rename)(const char*, const char*);
  // Access-control lists of files (file_acl_posix.cpp).
  int (*acl_set_fd)(int, acl_t);
};

// The process-wide table. A test may replace entries and must put the originals back
// (save the table, assign, restore); the layer reads an entry at each call. Not
// synchronised: change it only while no other thread uses the layer.
SyscallTable& syscalls();

// The Windows error code for errno value `e` (one table for the whole layer); an errno
// without a counterpart gives kErrorFromErrnoBit | e.
uint32_t error_from_errno(int e);

// Converts errno (or the error number a pthread/posix_spawn routine returned) into the
// layer's error, stores it as the thread's last error and returns it.
inline uint32_t fail_with_errno(int e) {
  uint32_t code = error_from_errno(e);
  set_last_error(code);
  return code;
}

// Calls `call` again while it fails with -1 and errno EINTR; returns its last result.
template <typename Call>
auto retry_on_eintr(Call call) -> decltype(call()) {
  decltype(call()) result;
  do {
    result = call();
  } while (result == static_cast<decltype(result)>(-1) && errno == EINTR);
  return result;
}

}  // namespace nelo::platform

#endif
