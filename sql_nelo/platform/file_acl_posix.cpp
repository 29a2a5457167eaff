// POSIX implementation of file access-control lists: only generic UNIX code and the
// POSIX.1e draft ACLs of libacl live here.
#include "platform/file_acl.h"

#include <acl/libacl.h>
#include <sys/acl.h>
#include <sys/stat.h>

#include "platform/syscall_posix.h"

namespace nelo::platform {
namespace {

// Frees an acl_t when it goes.
struct AclOwner {
  acl_t acl;
  ~AclOwner() {
    // A return such as fail_with_errno(errno) computes its value before this destructor runs, so
    // the free cannot disturb the errno being reported.
    if (acl != nullptr) acl_free(acl);
  }
};

acl_tag_t tag_of(AclTag tag) {
  switch (tag) {
    case AclTag::owner: return ACL_USER_OBJ;
    case AclTag::user: return ACL_USER;
    case AclTag::owning_group: return ACL_GROUP_OBJ;
    case AclTag::group: return ACL_GROUP;
    case AclTag::mask: return ACL_MASK;
    case AclTag::other: return ACL_OTHER;
  }
  return ACL_UNDEFINED_TAG;
}

// Takes the handle by address because acl_create_entry may reallocate the ACL and store a new
// handle; the caller's AclOwner then frees the current one. On false, errno tells the cause.
bool add_entry(acl_t* acl, const FileAclEntry& e) {
  acl_entry_t entry;
  acl_permset_t set;
  if (acl_create_entry(acl, &entry) != 0 || acl_set_tag_type(entry, tag_of(e.tag)) != 0) return false;
  // Only named users and groups carry a qualifier; libacl refuses one on the other tags, so their
  // id is ignored.
  if (e.tag == AclTag::user || e.tag == AclTag::group) {
    const id_t id = e.id;
    if (acl_set_qualifier(entry, &id) != 0) return false;
  }
  // Starts from an empty set so that exactly the requested bits are granted: permissions 6 adds
  // read (4) and write (2) and leaves execute out.
  if (acl_get_permset(entry, &set) != 0 || acl_clear_perms(set) != 0) return false;
  if ((e.permissions & kAclRead) != 0 && acl_add_perm(set, ACL_READ) != 0) return false;
  if ((e.permissions & kAclWrite) != 0 && acl_add_perm(set, ACL_WRITE) != 0) return false;
  if ((e.permissions & kAclExecute) != 0 && acl_add_perm(set, ACL_EXECUTE) != 0) return false;
  return acl_set_permset(entry, set) == 0;
}

}  // namespace

uint32_t file_set_acl(BlockFile file, std::span<const FileAclEntry> entries) {
  // The count only sizes the first allocation. The ACL is built and checked wholly in memory, so
  // the file is untouched until acl_set_fd.
  AclOwner acl{acl_init(static_cast<int>(entries.size()))};
  if (acl.acl == nullptr) return fail_with_errno(errno);
  for (const FileAclEntry& e : entries)
    if (!add_entry(&acl.acl, e)) return fail_with_errno(errno);
  // Refuses incomplete or duplicate entries, for example a named user without a mask entry, or an
  // empty span.
  if (acl_valid(acl.acl) != 0) {
    set_last_error(kErrorInvalidParameter);
    return kErrorInvalidParameter;
  }
  if (syscalls().acl_set_fd(static_cast<int>(file), acl.acl) != 0) {
    const int e = errno;
    // Reported apart from other failures, so that a caller can tell a file system without ACLs
    // from a refusal and turn to the mode bits.
    if (e == ENOTSUP || e == EOPNOTSUPP) {
      set_last_error(kErrorNotSupported);
      return kErrorNotSupported;
    }
    return fail_with_errno(e);
  }
  return 0;
}

// *out is cleared only once the ACL has been read, so a failed acl_get_file leaves it as it was;
// its contents count only when 0 is returned.
uint32_t file_get_acl(const char* path, std::vector<FileAclEntry>* out) {
  AclOwner acl{acl_get_file(path, ACL_TYPE_ACCESS)};
  if (acl.acl == nullptr) return fail_with_errno(errno);
  out->clear();
  acl_entry_t entry;
  for (int which = ACL_FIRST_ENTRY; acl_get_entry(acl.acl, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
    acl_tag_t tag;
    acl_permset_t set;
    if (acl_get_tag_type(entry, &tag) != 0 || acl_get_permset(entry, &set) != 0) return fail_with_errno(errno);
    FileAclEntry e;
    switch (tag) {
      case ACL_USER_OBJ: e.tag = AclTag::owner; break;
      case ACL_USER: e.tag = AclTag::user; break;
      case ACL_GROUP_OBJ: e.tag = AclTag::owning_group; break;
      case ACL_GROUP: e.tag = AclTag::group; break;
      case ACL_MASK: e.tag = AclTag::mask; break;
      default: e.tag = AclTag::other; break;
    }
    if (tag == ACL_USER || tag == ACL_GROUP) {
      // The qualifier is an allocated copy that must be freed here; entries of other tags have
      // none and keep id 0.
      void* q = acl_get_qualifier(entry);
      if (q == nullptr) return fail_with_errno(errno);
      e.id = *static_cast<id_t*>(q);
      acl_free(q);
    }
    e.permissions = (acl_get_perm(set, ACL_READ) == 1 ? kAclRead : 0) | (acl_get_perm(set, ACL_WRITE) == 1 ? kAclWrite : 0) |
                    (acl_get_perm(set, ACL_EXECUTE) == 1 ? kAclExecute : 0);
    out->push_back(e);
  }
  return 0;
}

uint32_t file_owner(BlockFile file, uint32_t* uid, uint32_t* gid) {
  struct stat st;
  if (::fstat(static_cast<int>(file), &st) != 0) return fail_with_errno(errno);
  *uid = st.st_uid;
  *gid = st.st_gid;
  return 0;
}

uint32_t file_set_mode(BlockFile file, uint32_t mode) {
  // The mask drops file-type bits, so a whole st_mode such as 0100644 may be passed and sets 0644.
  if (retry_on_eintr([&] { return ::fchmod(static_cast<int>(file), static_cast<mode_t>(mode & 07777)); }) != 0)
    return fail_with_errno(errno);
  return 0;
}

}  // namespace nelo::platform
