// Access-control lists in the library's own binary form (include/sql_nelo/security.h).
// Lists come from callers: every read stays within the size the header gives, and each
// entry is checked before its identity is compared.
#include "security/acl.h"

#include <cstring>

namespace nelo::security {
namespace {

// Entries need not be aligned in a caller's buffer: they are copied out.
nelo_ace entry_at(const uint8_t* list, uint32_t offset) {
  nelo_ace e;
  std::memcpy(&e, list + offset, sizeof e);
  return e;
}

}  // namespace

// Each read is preceded by a check that it ends within head.size. The offset cannot overflow: it
// never passes head.size, which is checked before every step. The functions below that walk a list
// repeat none of this and rely on it having returned true.
bool acl_valid(const void* acl) {
  const auto* list = static_cast<const uint8_t*>(acl);
  nelo_acl head;
  std::memcpy(&head, list, sizeof head);
  if (head.revision != NELO_ACL_REVISION || head.size < sizeof(nelo_acl)) return false;
  uint32_t offset = sizeof(nelo_acl);
  for (uint32_t i = 0; i < head.entry_count; ++i) {
    if (offset + sizeof(nelo_ace) > head.size) return false;
    nelo_ace e;
    std::memcpy(&e, list + offset, sizeof e);
    // An entry holds at least its own header and the 8 fixed octets of an identity. That minimum
    // also keeps the walk moving forward, and the multiple of four keeps later entries in step.
    if (e.type > NELO_ACE_ACCESS_DENIED || e.size < sizeof(nelo_ace) + 8 || e.size % 4 != 0 ||
        offset + e.size > head.size)
      return false;
    const uint8_t* sid = list + offset + sizeof(nelo_ace);
    if (!sid_valid(sid, e.size - sizeof(nelo_ace))) return false;
    offset += e.size;
  }
  return true;
}

bool is_privileged(const token& t) {
  // The flag matters: until an account is configured admin_account is all zero octets, which would
  // equal the user of a default-constructed token.
  if (sid_equal(t.user, local_system()) || t.holds(administrators())) return true;
  const process_state& s = state();
  return s.admin_account_set && t.holds(s.admin_account);
}

cond_value check_access(const token& t, const void* acl, uint32_t desired) {
  const uint32_t wanted = map_generic(desired);
  if (is_privileged(t)) return 1;
  const auto* list = static_cast<const uint8_t*>(acl);
  nelo_acl head;
  std::memcpy(&head, list, sizeof head);
  uint32_t granted = 0;
  uint32_t offset = sizeof(nelo_acl);
  // Order decides. For wanted 0x3, an allow of 0x1 followed by an allow of 0x2 passes, but a deny
  // of 0x2 between them refuses. A deny placed after the rights are complete is never reached. If
  // wanted maps to 0, the first allowed entry the token holds passes.
  for (uint32_t i = 0; i < head.entry_count; ++i) {
    const nelo_ace e = entry_at(list, offset);
    const uint8_t* identity = list + offset + sizeof(nelo_ace);
    offset += e.size;
    nelo_sid sid{};
    // Octet 1 of an identity is its sub-authority count; acl_valid has bounded it, so the copy
    // fits sid.
    std::memcpy(&sid, identity, 8u + 4u * identity[1]);
    if (!t.holds(sid)) continue;
    const uint32_t rights = map_generic(e.mask);
    if (e.type == NELO_ACE_ACCESS_DENIED) {
      if ((rights & wanted) != 0) return NELO$_ACCESS_DENIED;
      continue;
    }
    granted |= rights;
    if ((granted & wanted) == wanted) return 1;
  }
  return NELO$_ACCESS_DENIED;
}

std::vector<acl_entry> acl_entries(const void* acl) {
  const auto* list = static_cast<const uint8_t*>(acl);
  nelo_acl head;
  std::memcpy(&head, list, sizeof head);
  std::vector<acl_entry> out;
  uint32_t offset = sizeof(nelo_acl);
  for (uint32_t i = 0; i < head.entry_count; ++i) {
    const nelo_ace e = entry_at(list, offset);
    acl_entry entry{e.type, e.mask, {}};
    std::memcpy(&entry.sid, list + offset + sizeof(nelo_ace), 8u + 4u * list[offset + sizeof(nelo_ace) + 1]);
    out.push_back(entry);
    offset += e.size;
  }
  return out;
}

bool acl_init(void* buffer, uint32_t size) {
  if (size < sizeof(nelo_acl)) return false;
  // The size field has 16 bits, so larger buffers count as 0xFFFC, the highest multiple of four
  // that fits. Others round down: 0x103 becomes 0x100.
  nelo_acl head{NELO_ACL_REVISION, 0, static_cast<uint16_t>(size > 0xFFFCu ? 0xFFFCu : size & ~3u), 0, 0};
  std::memcpy(buffer, &head, sizeof head);
  return true;
}

bool acl_add(void* acl, uint8_t type, uint32_t mask, const nelo_sid& sid) {
  auto* list = static_cast<uint8_t*>(acl);
  nelo_acl head;
  std::memcpy(&head, list, sizeof head);
  uint32_t offset = sizeof(nelo_acl);
  // The end of the used part is found by walking the entries, so the list must already be valid.
  // Nothing is written until the new entry is known to fit.
  for (uint32_t i = 0; i < head.entry_count; ++i) offset += entry_at(list, offset).size;
  const uint32_t size = sizeof(nelo_ace) + sid_length(sid);
  if (offset + size > head.size) return false;
  const nelo_ace e{type, 0, static_cast<uint16_t>(size), mask};
  std::memcpy(list + offset, &e, sizeof e);
  std::memcpy(list + offset + sizeof e, &sid, sid_length(sid));
  ++head.entry_count;
  std::memcpy(list, &head, sizeof head);
  return true;
}

}  // namespace nelo::security
