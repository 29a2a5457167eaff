// Portable interface of files opened for record and block I/O and of the file system
// around them (status, listing, rename, delete, free space, sharing locks): only
// operating-system independent declarations live here.
//
// Windows notion -> POSIX stand-in:
//   CreateFile dispositions (CREATE_NEW, CREATE_ALWAYS, OPEN_EXISTING, OPEN_ALWAYS)
//                                    -> open with O_CREAT|O_EXCL, O_CREAT|O_TRUNC, none,
//                                       O_CREAT; a new file gets the mode the caller
//                                       gives (from the file security descriptor,
//                                       security/file_security.h), less the umask
//   FILE_SHARE_READ / FILE_SHARE_WRITE and ERROR_SHARING_VIOLATION
//                                    -> open-file-description (OFD) read locks on four
//                                       bytes far past any data (see share_lock below)
//   GetFileAttributes, GetFileSizeEx,
//   GetFileInformationByHandle,
//   GetFileType                      -> stat / fstat (size, directory, character device,
//                                       block device, st_dev as volume serial, st_ino
//                                       as file index)
//   GetStdHandle                     -> descriptors 0, 1 and 2
//   SetEndOfFile                     -> ftruncate
//   FlushFileBuffers                 -> fsync
//   MoveFileEx (with or without REPLACE_EXISTING) -> rename / renameat2(RENAME_NOREPLACE)
//   DeleteFile                       -> unlink
//   FindFirstFile/FindNextFile       -> opendir/readdir
//   GetDiskFreeSpace                 -> statvfs (f_bavail * f_frsize)
//   GetDriveType                     -> the mount point's file-system type (statfs):
//                                       network file systems are remote, others fixed
//   WriteFile to the standard output handle -> write(1)
#ifndef SQL_NELO_PLATFORM_FILE_SYSTEM_H
#define SQL_NELO_PLATFORM_FILE_SYSTEM_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/block_file.h"

namespace nelo::platform {

enum class Disposition { kOpenExisting, kCreateNew, kCreateAlways, kOpenAlways };

// Opens (or creates, with the permission bits `mode` less the process's umask) the file
// at `path` for reading and, when `writable`, writing; `mode` applies only to a file this
// call makes. Returns the file (the caller owns it and closes it with block_file_close), or
// kNoBlockFile with the last error set (kErrorFileExists for kCreateNew on an existing
// name, kErrorFileNotFound, kErrorAccessDenied also for a directory). Thread-safe.
BlockFile file_open(const char* path, bool writable, Disposition disposition, uint32_t mode = 0600);

// The standard output as a file (not to be closed).
BlockFile file_standard_output();
// Standard stream `stream` (0 input, 1 output, 2 error) as a file, not to be closed; the
// result may name no open file (a stream the process was started without), which
// file_status then reports. kNoBlockFile for any other number.
BlockFile file_standard_stream(int stream);

struct FileStatus {
  bool is_directory = false;
  bool is_character_device = false;
  bool is_block_device = false;
  bool is_regular = false;
  uint64_t size = 0;
  uint64_t volume = 0;  // st_dev
  uint64_t index = 0;   // st_ino
};

// The status of the named file (symbolic links followed) or of an open file. Returns
// true, or false with the last error set (kErrorFileNotFound, kErrorPathNotFound).
bool file_status(const char* path, FileStatus* status);
bool file_status(BlockFile file, FileStatus* status);

// Sets the end of file at `size`. True, or false with the last error set.
bool file_set_size(BlockFile file, uint64_t size);
// Writes the file's data to its device. True, or false with the last error set.
bool file_sync(BlockFile file);
// Writes all of `buffer` at the file's own position (for streams such as standard
// output; retried on EINTR and after short writes). Returns 0 or the Windows error.
uint32_t file_write_sequential(BlockFile file, const void* buffer, uint32_t length);

// Takes the sharing locks of an open: the open reads and/or writes, and refuses other
// readers and/or writers. Each open holds OFD read locks on the bytes standing for what
// it does and what it refuses (read locks need no write access, and OFD locks belong to
// the open file description, so two opens in one process conflict as two processes
// do); then it tests, with write-lock queries, whether another open refuses what this
// one does or does what this one refuses. Locks are taken before the test, so of two
// racing opens at least one sees the other. Returns 0, kErrorSharingViolation (this
// open's locks are then released), or the Windows error of the lock call. The locks go
// when the file is closed.
uint32_t file_share_lock(BlockFile file, bool reads, bool writes, bool deny_read, bool deny_write);

// Removes the named file. True, or false with the last error set.
bool file_delete(const char* path);
// Renames old_path to new_path, replacing an existing target only when `replace`.
// True, or false with the last error set (kErrorAlreadyExists for an existing target
// without replace, kErrorFileNotFound / kErrorPathNotFound).
bool file_rename(const char* old_path, const char* new_path, bool replace);

// The names (without "." and "..") in the directory at `path`. True, or false with the
// last error set (kErrorPathNotFound for a missing directory).
bool list_directory(const char* path, std::vector<std::string>* names);

// Bytes available to an unprivileged caller on the file system holding `path`.
bool free_space(const char* path, uint64_t* bytes);
// Whether the file system holding `path` is a network one (NFS, CIFS, SMB, AFS, 9P,
// FUSE over the network cannot be told apart and counts as local).
bool is_remote_file_system(const char* path, bool* remote);

}  // namespace nelo::platform

#endif
