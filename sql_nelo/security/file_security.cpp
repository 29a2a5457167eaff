// The descriptor builders and their mapping onto file modes (security/file_security.h).
#include "security/file_security.h"

#include <cstdlib>
#include <cstring>

#include <sql_nelo/conditions.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/accounts.h"
#include "platform/error.h"
#include "platform/file_acl.h"
#include "security/acl.h"
#include "security/identity.h"

namespace nelo::security {
namespace {

namespace pf = nelo::platform;

constexpr uint32_t kFullFileAccess = 0x101FFFFFu;
constexpr uint32_t kReadControlWriteDac = 0x60000u;
// Three privileged entries and the client's, each at most 8 + 40 octets.
constexpr uint32_t kListSize = sizeof(nelo_acl) + 4 * (sizeof(nelo_ace) + sizeof(nelo_sid));

// Attributes, descriptor and list in one allocation, freed with one free().
struct block {
  nelo_security_attributes attributes;
  nelo_security_descriptor descriptor;
  alignas(4) uint8_t list[kListSize];
};

block* new_block() {
  auto* b = static_cast<block*>(std::calloc(1, sizeof(block)));
  if (b == nullptr) return nullptr;
  b->descriptor = nelo_security_descriptor{1, 0, NELO_SD_HAS_LIST, reinterpret_cast<const nelo_acl*>(b->list), 0};
  b->attributes = nelo_security_attributes{sizeof(nelo_security_attributes), &b->descriptor, 0};
  acl_init(b->list, kListSize);
  return b;
}

nelo_security_attributes& unprotected() {
  static nelo_security_descriptor descriptor{1, 0, 0, nullptr, 0};
  static nelo_security_attributes attributes{sizeof(nelo_security_attributes), &descriptor, 0};
  return attributes;
}

// Rights as POSIX permission bits: read data 0x1, write data 0x2, execute 0x20.
uint32_t rwx_of(uint32_t mask) {
  const uint32_t r = map_generic(mask);
  return ((r & 0x1u) != 0 ? pf::kAclRead : 0u) | ((r & 0x2u) != 0 ? pf::kAclWrite : 0u) |
         ((r & 0x20u) != 0 ? pf::kAclExecute : 0u);
}

uint32_t class_bits(const token& t, const void* list) {
  uint32_t bits = 0;
  if (check_access(t, list, 0x1) == 1) bits |= pf::kAclRead;
  if (check_access(t, list, 0x2) == 1) bits |= pf::kAclWrite;
  if (check_access(t, list, 0x20) == 1) bits |= pf::kAclExecute;
  return bits;
}

// The uid or gid an identity of this platform names (S-1-22-1-U, S-1-22-2-G).
std::optional<uint32_t> id_in(const nelo_sid& s, uint32_t kind) {
  const nelo_sid probe = kind == 1 ? user_sid(1000) : group_sid(1000);
  if (s.sub_authority_count != 2 || std::memcmp(s.authority, probe.authority, 6) != 0 || s.sub_authority[0] != kind)
    return std::nullopt;
  return s.sub_authority[1];
}
std::optional<uint32_t> uid_in(const nelo_sid& s) { return id_in(s, 1); }
std::optional<uint32_t> gid_in(const nelo_sid& s) { return id_in(s, 2); }

const nelo_sid& everyone() {
  static const nelo_sid s = make_sid(1, {0});
  return s;
}

// A member of a class known only by one group (or, gid absent, by being anyone).
token anonymous(std::optional<uint32_t> gid) {
  token t;
  if (gid) t = token_of(0xFFFFFFFFu, &*gid, 1);
  if (!gid) t.groups.push_back(everyone());
  t.user = make_sid(0, {0});  // the null identity: no user
  return t;
}

// The permission bits of denied entries whose identity `counts`.
template <typename Counts>
uint32_t denied_bits(const std::vector<acl_entry>& entries, Counts counts) {
  uint32_t bits = 0;
  for (const acl_entry& e : entries)
    if (e.type == NELO_ACE_ACCESS_DENIED && counts(e.sid)) bits |= rwx_of(e.mask);
  return bits;
}

// A class known by one group gets what the list grants the group, less whatever the
// list denies any identity its members may also hold (except when the group is
// privileged: privileged identities pass every check).
template <typename Counts>
uint32_t group_class_bits(uint32_t gid, const void* list, const std::vector<acl_entry>& entries, Counts also_held) {
  const token t = anonymous(gid);
  if (is_privileged(t)) return 7;
  return class_bits(t, list) & ~denied_bits(entries, also_held);
}

// The token of a user with its groups from the account database; false (the token
// holding the user alone) when they cannot be looked up.
bool user_token(uint32_t uid, const nelo::platform::Credentials& process, token* out) {
  if (uid == process.uid) {
    *out = token_of(uid, process.groups.data(), process.groups.size());
    return true;
  }
  std::string name, canonical;
  nelo::platform::Credentials account;
  if (nelo::platform::user_name(uid, &name) != 0 || nelo::platform::lookup_user(name, &account, &canonical) != 0) {
    *out = token_of(uid, nullptr, 0);
    return false;
  }
  *out = token_of(uid, account.groups.data(), account.groups.size());
  return true;
}

const void* list_of(const nelo_security_attributes* attributes) {
  if (attributes == nullptr || attributes->security_descriptor == nullptr) return nullptr;
  const nelo_security_descriptor* d = attributes->security_descriptor;
  if ((d->control & NELO_SD_HAS_LIST) == 0 || d->dacl == nullptr) return nullptr;
  return d->dacl;
}

bool is_group_like(const nelo_sid& s) { return gid_in(s).has_value() || sid_equal(s, everyone()); }

// The mode bits for a file owned by uid and gid: the owner exactly as the check treats
// it; the group and others narrowed by every denied entry of an identity their members
// may hold besides the one that gives them the class.
uint32_t mode_bits(const void* list, uint32_t uid, uint32_t gid, const nelo::platform::Credentials& process) {
  const std::vector<acl_entry> entries = acl_entries(list);
  token owner;
  user_token(uid, process, &owner);
  const auto is_owner = [&](const nelo_sid& s) { return sid_equal(s, owner.user); };
  const uint32_t group = group_class_bits(gid, list, entries, [&](const nelo_sid& s) {
    return !is_owner(s) && gid_in(s) != std::optional<uint32_t>(gid);
  });
  const uint32_t other = class_bits(anonymous(std::nullopt), list) & ~denied_bits(entries, [&](const nelo_sid& s) {
    return !is_owner(s) && gid_in(s) != std::optional<uint32_t>(gid) && !sid_equal(s, everyone());
  });
  return class_bits(owner, list) << 6 | group << 3 | other;
}

}  // namespace

uint32_t file_mode_for(const nelo_security_attributes* attributes, uint32_t requested_mode) {
  const void* list = list_of(attributes);
  if (list == nullptr) return requested_mode;
  if (!acl_valid(list)) return requested_mode & ~0777u;
  nelo::platform::Credentials creds;
  if (nelo::platform::process_credentials(&creds) != 0) return requested_mode & ~0777u;
  return requested_mode & (~0777u | mode_bits(list, creds.uid, creds.gid, creds));
}

std::vector<pf::FileAclEntry> file_acl_for(const void* list, uint32_t uid, uint32_t gid, uint32_t requested_mode) {
  nelo::platform::Credentials process;
  if (nelo::platform::process_credentials(&process) != 0) process = nelo::platform::Credentials{uid, gid, {gid}};
  const std::vector<acl_entry> entries = acl_entries(list);
  const uint32_t owner_limit = requested_mode >> 6 & 7, group_limit = requested_mode >> 3 & 7,
                 other_limit = requested_mode & 7;
  token owner;
  user_token(uid, process, &owner);
  std::set<uint32_t> uids, gids;
  for (const acl_entry& e : entries) {
    if (const auto u = uid_in(e.sid); u && *u != uid) uids.insert(*u);
    if (const auto g = gid_in(e.sid); g && *g != gid) gids.insert(*g);
    if (sid_equal(e.sid, administrators()) && state().admin_group_known && state().admin_gid != gid)
      gids.insert(state().admin_gid);
  }
  std::vector<pf::FileAclEntry> out;
  out.push_back({pf::AclTag::owner, 0, class_bits(owner, list) & owner_limit});
  uint32_t mask = 0;
  for (uint32_t u : uids) {
    token t;
    uint32_t bits = user_token(u, process, &t) ? class_bits(t, list)
                                                : class_bits(t, list) & ~denied_bits(entries, is_group_like);
    bits &= group_limit;
    mask |= bits;
    out.push_back({pf::AclTag::user, u, bits});
  }
  const auto group_entry = [&](pf::AclTag tag, uint32_t g) {
    const uint32_t bits = group_class_bits(g, list, entries, [&](const nelo_sid& s) {
      return is_group_like(s) && gid_in(s) != std::optional<uint32_t>(g);
    }) & group_limit;
    mask |= bits;
    out.push_back({tag, tag == pf::AclTag::group ? g : 0u, bits});
  };
  group_entry(pf::AclTag::owning_group, gid);
  for (uint32_t g : gids) group_entry(pf::AclTag::group, g);
  // An empty mask would make the kernel pass the list by (it reads a list only when the
  // group class bits, the mask, are not empty) and give named users and groups the
  // others' rights; read alone grants nothing more when every entry it limits is empty.
  if (!uids.empty() || !gids.empty()) out.push_back({pf::AclTag::mask, 0, mask != 0 ? mask : pf::kAclRead});
  out.push_back({pf::AclTag::other, 0, class_bits(anonymous(std::nullopt), list) & other_limit});
  return out;
}

cond_value apply_file_security(pf::BlockFile file, const nelo_security_attributes* attributes,
                               uint32_t requested_mode) {
  const void* list = list_of(attributes);
  if (list == nullptr) return 1;
  if (!acl_valid(list)) {
    pf::file_set_mode(file, requested_mode & ~0777u);
    return NELO$_INVALID_ACL;
  }
  uint32_t uid = 0, gid = 0;
  if (const uint32_t e = pf::file_owner(file, &uid, &gid); e != 0) return syserr_to_status(e);
  const uint32_t e = pf::file_set_acl(file, file_acl_for(list, uid, gid, requested_mode));
  if (e == 0) return 1;
  if (e != pf::kErrorNotSupported) return syserr_to_status(e);
  nelo::platform::Credentials process;
  if (nelo::platform::process_credentials(&process) != 0) process = nelo::platform::Credentials{uid, gid, {gid}};
  const uint32_t mode = requested_mode & (~0777u | mode_bits(list, uid, gid, process));
  if (const uint32_t m = pf::file_set_mode(file, mode); m != 0) return syserr_to_status(m);
  return 1;
}

}  // namespace nelo::security

namespace sec = nelo::security;

extern "C" {

NELO_API nelo_security_attributes* default_binary_file_lpsa(void) {
  sec::block* b = sec::new_block();
  if (b == nullptr) return nullptr;
  const sec::process_state& s = sec::state();
  sec::acl_add(b->list, NELO_ACE_ACCESS_ALLOWED, sec::kFullFileAccess, sec::local_system());
  sec::acl_add(b->list, NELO_ACE_ACCESS_ALLOWED, sec::kFullFileAccess, sec::administrators());
  if (s.admin_account_set) sec::acl_add(b->list, NELO_ACE_ACCESS_ALLOWED, sec::kFullFileAccess, s.admin_account);
  const nelo_sid client = sec::client_sid();
  if (!sec::sid_equal(client, sec::local_system()) && !(s.admin_account_set && sec::sid_equal(client, s.admin_account)))
    sec::acl_add(b->list, NELO_ACE_ACCESS_ALLOWED, sec::kReadControlWriteDac, client);
  return &b->attributes;
}

NELO_API nelo_security_attributes* lpsa_file_user_only(const void* sid) {
  if (nelo_nt_sid_length(sid) == 0) return nullptr;
  sec::block* b = sec::new_block();
  if (b == nullptr) return nullptr;
  nelo_sid copy{};
  std::memcpy(&copy, sid, nelo_nt_sid_length(sid));
  sec::acl_add(b->list, NELO_ACE_ACCESS_ALLOWED, sec::kFullFileAccess, copy);
  return &b->attributes;
}

NELO_API nelo_security_attributes* unprotected_lpsa(void) { return &sec::unprotected(); }

NELO_API void free_lpsa(nelo_security_attributes* attributes) {
  if (attributes == nullptr || attributes == &sec::unprotected()) return;
  static_assert(offsetof(sec::block, attributes) == 0, "the attributes begin the block");
  std::free(attributes);
}

}  // extern "C"
