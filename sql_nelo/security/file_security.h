// File security descriptors on this platform: the list of a descriptor becomes the POSIX
// access ACL of the file created with it where the file system keeps ACLs (tmpfs, ext4,
// xfs, btrfs here), else the file's mode bits.
//
// What each POSIX class gets is what the library's own access check
// (nelo_nt_check_protection) grants its identities for read data (0x1 -> r), write data
// (0x2 -> w) and execute (0x20 -> x), each right checked on its own:
//   owner            the file's owner with its groups (the process's credentials when
//                    it owns the file, else the account database's)
//   named user U     one entry for every S-1-22-1-U the list names other than the
//                    owner, checked with U's groups from the account database
//   owning group,    one entry for the file's group and for every S-1-22-2-G the list
//   named group G    names (the administrators identity S-1-5-32-544: the configured
//                    administration group), checked as a token holding that group alone
//   others           a token holding the everyone identity S-1-1-0 alone
//   mask             the union of the named users' and the groups' entries; read alone
//                    when that union is empty (an empty mask makes Linux pass the list
//                    by and give named users and groups the others' rights)
// The local system identity (root) gets no entry: root passes file permission checks on
// this system anyway. Identities of other forms hold no entry. The requested mode limits
// each class (owner by its owner bits, named users and groups by its group bits, others
// by its other bits); the process's umask does not narrow an explicit list.
//
// Denied entries. POSIX ACLs have none; a deny is carried by narrowing, never by
// widening: a class that one identity gives its members loses every right that the list
// denies any other identity its members may also hold. A named group's entry (and the
// owning group's) loses what is denied to any other group or to everyone (a member of
// both may be refused by the list where POSIX would take the union of the group
// entries); a named user whose groups cannot be looked up loses what is denied to any
// group or to everyone. A user's own denied entries are exact, since every user the list
// names has an entry of its own, which POSIX matches before any group. A privileged
// group (the administrators) keeps every right, as the access check grants it at once.
// The result may therefore grant less than the access check would for a member of
// several groups, never more. Group memberships are read when the security is applied.
//
// Without ACLs the mode bits carry the same projection: the owner exact; the group
// class what its group gets less what is denied to any identity other than the owner and
// that group; others what everyone gets less what is denied to any identity other than
// the owner, the group and everyone (named users and groups have no class of their own
// there: they fall into the group or other class).
#ifndef NELO_SECURITY_FILE_SECURITY_H
#define NELO_SECURITY_FILE_SECURITY_H

#include <sql_nelo/security.h>

#include <cstdint>
#include <vector>

#include "platform/block_file.h"
#include "platform/file_acl.h"

namespace nelo::security {

// The mode for a new file asked for with requested_mode (for example 0666) under
// attributes, for the process as the file's owner and the process's gid as its group
// (null attributes, or a descriptor without a list: requested_mode as it is). A damaged
// list grants nothing. Bits other than the permissions (set-id, sticky) stay as
// requested. Thread-safe. Use it for the mode of the open that creates the file, then
// apply_file_security on the open file.
uint32_t file_mode_for(const nelo_security_attributes* attributes, uint32_t requested_mode);

// Gives the open file `file` the security of attributes (see above): its access ACL when
// the file system keeps ACLs, else its mode bits. Returns 1 (also for null attributes
// or a descriptor without a list, which change nothing); NELO$_INVALID_ACL for a damaged
// list (the file's permission bits are then cleared: it grants nothing); the mapped
// system status when the file's owner cannot be read or the ACL or mode cannot be set
// (the file is then as it was: the caller decides whether to keep it). REQUIRES: the
// caller owns the file (a new file). Thread-safe.
cond_value apply_file_security(nelo::platform::BlockFile file, const nelo_security_attributes* attributes,
                               uint32_t requested_mode);

// The access ACL the valid list gives a file owned by uid and gid under requested_mode
// (see above): owner, named users by uid, owning group, named groups by gid, the mask
// (only with named entries), other. REQUIRES: acl_valid(list). Thread-safe.
std::vector<nelo::platform::FileAclEntry> file_acl_for(const void* list, uint32_t uid, uint32_t gid,
                                                       uint32_t requested_mode);

}  // namespace nelo::security

#endif
