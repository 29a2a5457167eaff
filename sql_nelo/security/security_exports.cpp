// The exported identity, list and access-check routines, and the area's entry in the
// library's area table.
#include <sql_nelo/messages.h>
#include <sql_nelo/security.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/areas.h"
#include "security/accounts.h"
#include "security/acl.h"
#include "security/identity.h"

namespace nelo::runtime {
namespace {

// Runs before message output is set up, so a failure refuses the load without a report.
bool security_process_attach() { return nelo::security::attach(); }

void security_process_detach() { nelo::security::detach(); }

}  // namespace

// Constant initialisation means the entry holds its two function pointers before any dynamic
// initialiser runs, so reading it does not depend on the order in which source files are
// initialised.
constinit const area_entry area_security{
    .name = "security", .process_attach = security_process_attach, .process_detach = security_process_detach};

}  // namespace nelo::runtime

namespace {

namespace sec = nelo::security;

// Returns a malloc block that belongs to the caller, or null when memory runs out. The block is a
// full nelo_sid whatever the identity's length: only the octets in use are copied, and the zero
// fill keeps the unused tail defined.
void* copy_out(const nelo_sid& sid) {
  void* p = std::malloc(sizeof(nelo_sid));
  if (p != nullptr) {
    std::memset(p, 0, sizeof(nelo_sid));
    std::memcpy(p, &sid, sec::sid_length(sid));
  }
  return p;
}

}  // namespace

extern "C" {

NELO_API cond_value nelo_nt_check_protection(const void* acl, uint32_t desired) {
  if (acl == nullptr || desired == 0) return NELO$_INVALID_ARGUMENT;
  // The list has to pass validation before check_access gets it, since the caller supplies it as a
  // bare address with no size.
  if (!sec::acl_valid(acl)) return NELO$_INVALID_ACL;
  sec::token t;
  if (!sec::client_token(&t)) {
    nelo_log_nt_error_RFL("getgroups", __FILE__, __LINE__);
    return NELO$_OPFAIL;
  }
  return sec::check_access(t, acl, desired);
}

NELO_API int client_has_admin_privileges(void) {
  sec::token t;
  // A token that cannot be built counts as no privileges, because the int result has no room for
  // an error.
  if (!sec::client_token(&t)) return 0;
  if (sec::is_privileged(t)) return 1;
  auto nt_admin = [](const nelo_sid& s) {
    static constexpr uint8_t nt[6] = {0, 0, 0, 0, 0, 5};
    if (std::memcmp(s.authority, nt, 6) != 0) return false;
    for (uint32_t i = 0; i < s.sub_authority_count; ++i)
      if (s.sub_authority[i] == 500 || s.sub_authority[i] == 512 || s.sub_authority[i] == 544) return true;
    return false;
  };
  if (nt_admin(t.user)) return 1;
  for (const nelo_sid& g : t.groups)
    if (nt_admin(g)) return 1;
  return 0;
}

// Entries go in as local system, administrators, the configured admin account if set, then the
// client. A failure part way returns at once and leaves the entries already added in the list, so
// the caller must not use it unless the result is 1.
NELO_API cond_value nelo_nt_init_acl(void* acl, uint32_t size, int add_client, uint32_t client_rights,
                                     int add_privileged) {
  if (acl == nullptr) return NELO$_ACCESS_VIOLATION;
  if (!sec::acl_init(acl, size)) return NELO$_TXTTRU;
  const sec::process_state& s = sec::state();
  if (add_privileged) {
    if (!sec::acl_add(acl, NELO_ACE_ACCESS_ALLOWED, NELO_GENERIC_ALL, sec::local_system()) ||
        !sec::acl_add(acl, NELO_ACE_ACCESS_ALLOWED, NELO_GENERIC_ALL, sec::administrators()) ||
        (s.admin_account_set && !sec::acl_add(acl, NELO_ACE_ACCESS_ALLOWED, NELO_GENERIC_ALL, s.admin_account)))
      return NELO$_TXTTRU;
  }
  if (add_client) {
    const nelo_sid client = sec::client_sid();
    // A client that has just received a full-access entry as local system or the admin account
    // gets no second one; client_rights is then ignored.
    const bool skip = add_privileged && (sec::sid_equal(client, sec::local_system()) ||
                                         (s.admin_account_set && sec::sid_equal(client, s.admin_account)));
    if (!skip &&
        !sec::acl_add(acl, NELO_ACE_ACCESS_ALLOWED, client_rights == 0 ? NELO_GENERIC_ALL : client_rights, client))
      return NELO$_TXTTRU;
  }
  return 1;
}

NELO_API uint32_t nelo_nt_sid_length(const void* sid) {
  if (!sec::sid_valid(sid, sizeof(nelo_sid))) return 0;
  // The second octet of an identity is its sub-authority count, after which come 8 fixed octets in
  // total and 4 for each sub-authority: a count of 5 gives 8 + 20 = 28.
  return 8u + 4u * static_cast<const uint8_t*>(sid)[1];
}

// Hands out the address of the stored identity, not a copy, so the caller must not free it, unlike
// the results of the two routines below.
NELO_API const void* get_client_psid(void) { return &sec::client_sid(); }

// The identity comes from the process state; nothing about the calling thread is looked up.
NELO_API void* get_thread_security_identifier(void) { return copy_out(sec::state().process_user); }

NELO_API void* get_user_security_identifier(const char* name) {
  if (name == nullptr) return nullptr;
  sec::account a;
  if (sec::lookup_account(name, &a) != 0) return nullptr;
  return copy_out(a.sid);
}

NELO_API int nelo_nt_copy_sid(uint32_t* size, void* dest, const void* sid) {
  const uint32_t length = nelo_nt_sid_length(sid);
  if (size == nullptr || length == 0) return 0;
  // A null dest or a short buffer turns the call into a size query: the needed length is stored
  // and 0 returned. An invalid identity also returns 0 but leaves *size as it was.
  if (dest == nullptr || *size < length) {
    *size = length;
    return 0;
  }
  std::memmove(dest, sid, length);
  *size = length;
  return 1;
}

NELO_API int nelo_nt_equal_sid(const void* a, const void* b) {
  const uint32_t la = nelo_nt_sid_length(a);
  // The zero test comes first, so an invalid identity is not equal even to itself, and memcmp runs
  // only over a length both sides share.
  return la != 0 && la == nelo_nt_sid_length(b) && std::memcmp(a, b, la) == 0 ? 1 : 0;
}

NELO_API cond_value nelo_nt_sid_to_text(const void* sid, char* buffer, uint32_t size) {
  if (nelo_nt_sid_length(sid) == 0) return NELO$_INVALID_ARGUMENT;
  if (buffer == nullptr) return NELO$_ACCESS_VIOLATION;
  // The caller's address may be unaligned and hold only the octets in use, so just those are
  // copied into a zeroed local.
  nelo_sid s{};
  std::memcpy(&s, sid, nelo_nt_sid_length(sid));
  const std::string text = sec::sid_text(s);
  // The terminator needs room too: a text of 12 characters takes a size of 13. Nothing is written
  // when it does not fit.
  if (text.size() + 1 > size) return NELO$_TXTTRU;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return 1;
}

NELO_API cond_value nelo_nt_sid_from_text(const char* text, nelo_sid* sid) {
  if (text == nullptr || sid == nullptr) return NELO$_ACCESS_VIOLATION;
  // An identity's text is short: anything longer is refused without reading further.
  const size_t length = strnlen(text, 256);
  if (length == 256 || !sec::parse_sid(std::string_view(text, length), sid)) return NELO$_INVALID_ARGUMENT;
  return 1;
}

}  // extern "C"
