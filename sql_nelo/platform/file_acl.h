// Portable interface of the access-control lists of files: only operating-system
// independent declarations live here.
//
// Windows notion -> POSIX stand-in:
//   SetSecurityInfo with a DACL on a file -> the file's POSIX access ACL (libacl:
//                                       acl_init, acl_create_entry, acl_set_fd); where the
//                                       file system keeps no ACLs, the mode bits (fchmod)
//   GetSecurityInfo                   -> acl_get_file (a file without extended entries:
//                                       the three entries of its mode)
//   the file's owner and group        -> fstat's st_uid and st_gid
//
// A POSIX ACL has no denied entries: access is granted by the one class that matches
// (the owner's entry, else a named user's, else the owning and named groups', else
// others'), limited by the mask for every class but the owner's and others'. What an
// access-control list of the library's own form becomes is decided by the security
// area (sql_nelo/security/file_security.h).
#ifndef SQL_NELO_PLATFORM_FILE_ACL_H
#define SQL_NELO_PLATFORM_FILE_ACL_H

#include <cstdint>
#include <span>
#include <vector>

#include "platform/block_file.h"

namespace nelo::platform {

enum class AclTag { owner, user, owning_group, group, mask, other };

inline constexpr uint32_t kAclRead = 4;
inline constexpr uint32_t kAclWrite = 2;
inline constexpr uint32_t kAclExecute = 1;

struct FileAclEntry {
  AclTag tag = AclTag::other;
  uint32_t id = 0;           // the uid of a user entry, the gid of a group entry; else 0
  uint32_t permissions = 0;  // kAclRead | kAclWrite | kAclExecute
  bool operator==(const FileAclEntry&) const = default;
};

// Replaces the access ACL of the open file with `entries` (one owner, owning_group and
// other entry each; a mask entry is required when any user or group entry is given).
// Returns 0; kErrorNotSupported when the file's file system keeps no ACLs (nothing is
// changed then); kErrorInvalidParameter for entries that do not make a valid ACL; or the
// mapped error (kErrorAccessDenied when the caller does not own the file). Thread-safe.
uint32_t file_set_acl(BlockFile file, std::span<const FileAclEntry> entries);

// The access ACL of the file at `path` (symbolic links followed), in the system's order
// (owner, users, owning group, groups, mask, other). Returns 0 with *out set, or the
// mapped error. Thread-safe; allocates.
uint32_t file_get_acl(const char* path, std::vector<FileAclEntry>* out);

// The owner and group of the open file. Returns 0, or the mapped error. Thread-safe.
uint32_t file_owner(BlockFile file, uint32_t* uid, uint32_t* gid);

// Sets the permission bits (and set-id and sticky bits) of the open file to mode & 07777.
// Returns 0, or the mapped error. Thread-safe.
uint32_t file_set_mode(BlockFile file, uint32_t mode);

}  // namespace nelo::platform

#endif
