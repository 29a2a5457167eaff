// Portable interface of positioned file transfers for block I/O: only operating-system
// independent declarations live here.
//
// Windows notion -> POSIX stand-in:
//   CreateFile (for overlapped block I/O) -> open with O_LARGEFILE | O_CLOEXEC
//   ReadFile / WriteFile with an OVERLAPPED offset -> pread64 / pwrite64 (run on the
//                                       asynchronous I/O thread, see ipc/aio.h)
//   HANDLE of a file                  -> BlockFile, the descriptor number
//   ERROR_HANDLE_EOF, ERROR_DISK_FULL -> a read at or past the end (0 bytes), ENOSPC
#ifndef SQL_NELO_PLATFORM_BLOCK_FILE_H
#define SQL_NELO_PLATFORM_BLOCK_FILE_H

#include <cstddef>
#include <cstdint>

namespace nelo::platform {

// A file opened for block transfers; kNoBlockFile is none.
using BlockFile = intptr_t;
inline constexpr BlockFile kNoBlockFile = -1;

// Opens the existing file at `path` (or creates it, mode 0600, when `create`), for
// reading and, when `writable`, writing. Returns the file (the caller owns it and closes
// it with block_file_close), or kNoBlockFile with the last error set. Thread-safe.
BlockFile block_file_open(const char* path, bool writable, bool create);

// Closes `file`. Returns true, or false with the last error set.
bool block_file_close(BlockFile file);

// Reads up to `length` bytes at byte `offset` into `buffer` with one positioned read
// (retried on EINTR). Returns 0 with the count in *transferred (0 at or past the end of
// the file: then the result is kErrorHandleEof), or the Windows error of the failure
// with *transferred 0. Thread-safe (no file position is used).
uint32_t block_file_read(BlockFile file, void* buffer, uint32_t length, uint64_t offset, uint32_t* transferred);

// Writes `length` bytes at byte `offset` with one positioned write. Returns 0 with the
// count written in *transferred (which may be short), or the Windows error (ENOSPC:
// kErrorDiskFull) with *transferred 0. Thread-safe.
uint32_t block_file_write(BlockFile file, const void* buffer, uint32_t length, uint64_t offset, uint32_t* transferred);

}  // namespace nelo::platform

#endif
