// The descriptor builders and their mapping onto file modes (security/file_security.h).
#include "security/file_security.h"

#include <cstdlib>
#include <cstring>

#include "platform/accounts.h"
#include "security/acl.h"
#include "security/identity.h"

namespace nelo::security {
namespace {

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

uint32_t class_bits(const token& t, const void* list) {
  uint32_t bits = 0;
  if (check_access(t, list, 0x1) == 1) bits |= 4;
  if (check_access(t, list, 0x2) == 1) bits |= 2;
  if (check_access(t, list, 0x20) == 1) bits |= 1;
  return bits;
}

}  // namespace

uint32_t file_mode_for(const nelo_security_attributes* attributes, uint32_t requested_mode) {
  if (attributes == nullptr || attributes->security_descriptor == nullptr) return requested_mode;
  const nelo_security_descriptor* d = attributes->security_descriptor;
  if ((d->control & NELO_SD_HAS_LIST) == 0 || d->dacl == nullptr) return requested_mode;
  const void* list = d->dacl;
  if (!acl_valid(list)) return requested_mode & ~0777u;
  nelo::platform::Credentials creds;
  if (nelo::platform::process_credentials(&creds) != 0) return requested_mode & ~0777u;
  const token owner = token_of(creds.uid, creds.groups.data(), creds.groups.size());
  token group = token_of(0xFFFFFFFFu, &creds.gid, 1);
  group.user = make_sid(0, {0});  // the null identity: the group class has no user
  token others;
  others.user = make_sid(0, {0});
  others.groups.push_back(make_sid(1, {0}));  // everyone
  const uint32_t allowed = class_bits(owner, list) << 6 | class_bits(group, list) << 3 | class_bits(others, list);
  return requested_mode & (~0777u | allowed);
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
