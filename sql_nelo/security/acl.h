// Access-control lists: validation, building and the access check.
#ifndef NELO_SECURITY_ACL_H
#define NELO_SECURITY_ACL_H

#include <sql_nelo/security.h>

#include "security/identity.h"

#include <vector>

namespace nelo::security {

// Generic read, write and execute map to no rights, generic all to 0x73FFF.
inline constexpr uint32_t map_generic(uint32_t mask) {
  return (mask & 0x0FFFFFFFu) | ((mask & NELO_GENERIC_ALL) != 0 ? NELO_GENERIC_ALL_MAPPED : 0u);
}

// True when the list's header and every entry lie within its size and are well formed.
bool acl_valid(const void* acl);

// The privileged identities pass at once (local system, administrators, the configured
// administrator account). REQUIRES: attach succeeded.
bool is_privileged(const token& t);

// The walk of a valid list for t and desired (not yet mapped): 1 or
// NELO$_ACCESS_DENIED. REQUIRES: acl_valid(acl).
cond_value check_access(const token& t, const void* acl, uint32_t desired);

// One entry of a list, copied out of it.
struct acl_entry {
  uint8_t type;  // NELO_ACE_ACCESS_ALLOWED or NELO_ACE_ACCESS_DENIED
  uint32_t mask;  // as stored: generic rights not yet mapped
  nelo_sid sid;
};

// The entries of a valid list, in order. REQUIRES: acl_valid(acl).
std::vector<acl_entry> acl_entries(const void* acl);

// Empties a list in buffer[0, size); false when size cannot hold the header.
bool acl_init(void* buffer, uint32_t size);
// Appends an entry; false when it does not fit (the list is unchanged).
bool acl_add(void* acl, uint8_t type, uint32_t mask, const nelo_sid& sid);

}  // namespace nelo::security

#endif
