// The exported account look-ups.
#include <sql_nelo/security.h>

#include <cstring>
#include <string>

#include "platform/accounts.h"
#include "platform/process_env.h"
#include "security/accounts.h"
#include "security/identity.h"

namespace sec = nelo::security;

namespace {

// Writes text NUL-terminated into out[0, *size); *size becomes its length. False when a
// buffer or size is missing or the text does not fit (then *size is the length needed).
bool put_text(const std::string& text, char* out, uint32_t* size) {
  // A missing buffer or size fails before *size is touched.
  if (out == nullptr || size == nullptr) return false;
  // The terminator counts against the capacity but not in the size handed back: "SYSTEM" fits a
  // capacity of 7 but not 6, and *size becomes 6 in both cases.
  const bool fits = text.size() + 1 <= *size;
  if (fits) std::memcpy(out, text.c_str(), text.size() + 1);
  *size = static_cast<uint32_t>(text.size());
  return fits;
}

// Returns 0 so that callers can store the status and report failure in one statement; a null
// status is skipped.
int fail(cond_value* status, cond_value value) {
  if (status != nullptr) *status = value;
  return 0;
}

// Fills the optional identity, the names, and reports the first output that does not fit.
int put_account(const sec::account& a, void* sid, uint32_t* sid_size, char* name, uint32_t* name_size, char* domain,
                uint32_t* domain_size, cond_value* status) {
  // An output is skipped only when its buffer and size are both null. Names are written before the
  // SID, so a later failure leaves the earlier outputs filled in.
  if (name_size != nullptr || name != nullptr)
    if (!put_text(a.name, name, name_size)) return fail(status, name_size == nullptr ? NELO$_INVALID_ARGUMENT : NELO$_TXTTRU);
  if (domain_size != nullptr || domain != nullptr)
    if (!put_text(a.domain, domain, domain_size))
      return fail(status, domain_size == nullptr ? NELO$_INVALID_ARGUMENT : NELO$_TXTTRU);
  // The size alone decides whether the SID is wanted: with a null sid_size, sid is ignored.
  if (sid_size != nullptr && nelo_nt_copy_sid(sid_size, sid, &a.sid) == 0)
    return fail(status, sid == nullptr ? NELO$_INVALID_ARGUMENT : NELO$_TXTTRU);
  if (status != nullptr) *status = 1;
  return 1;
}

// Returns a platform error code, 0 on success. A null name counts as unknown, and at most 1024
// characters are read.
uint32_t checked_lookup(const char* name, sec::account* a) {
  if (name == nullptr) return nelo::platform::kErrorNoneMapped;
  return sec::lookup_account(std::string_view(name, strnlen(name, 1024)), a);
}

}  // namespace

extern "C" {

NELO_API cond_value nelo_get_client_name(char* buffer, uint32_t size) {
  if (buffer == nullptr) return NELO$_ACCESS_VIOLATION;
  std::string name;
  // A current client identity takes precedence; the platform's user is asked only when there is
  // none.
  if (const sec::client_identity* id = sec::current_identity(); id != nullptr) {
    name = id->name;
  } else if (nelo::platform::current_user_name(&name) != 0) {
    return NELO$_OPFAIL;
  }
  // size came by value, so the length put_text stores stays in this local and a caller whose
  // buffer is too small learns only the status.
  uint32_t length = size;
  return put_text(name, buffer, &length) ? 1 : NELO$_TXTTRU;
}

NELO_API int nelo_nt_get_user(char* user, uint32_t* user_size, char* domain, uint32_t* domain_size, void* sid,
                              uint32_t* sid_size, cond_value* status) {
  if (user == nullptr || user_size == nullptr || domain == nullptr || domain_size == nullptr)
    return fail(status, NELO$_INVALID_ARGUMENT);
  sec::account a;
  std::string name;
  // Starts from the platform's user name, without consulting the client identity; the lookup then
  // supplies the SID and domain.
  if (nelo::platform::current_user_name(&name) != 0 || sec::lookup_account(name, &a) != 0)
    return fail(status, NELO$_OPFAIL);
  return put_account(a, sid, sid_size, user, user_size, domain, domain_size, status);
}

NELO_API int nelo_nt_get_sid(const char* name, const char* domain, void* sid, uint32_t* sid_size, cond_value* status) {
  if (name == nullptr || sid_size == nullptr) return fail(status, NELO$_INVALID_ARGUMENT);
  // Builds the form lookup_account splits again: "BUILTIN" and "Administrators" become
  // "BUILTIN\Administrators". A null or empty domain leaves the bare name.
  std::string full = domain != nullptr && domain[0] != '\0' ? std::string(domain, strnlen(domain, 256)) + "\\" : "";
  full.append(name, strnlen(name, 1024));
  sec::account a;
  if (sec::lookup_account(full, &a) != 0) return fail(status, NELO$_OPFAIL);
  return put_account(a, sid, sid_size, nullptr, nullptr, nullptr, nullptr, status);
}

NELO_API int nelo_nt_check_account(const char* name, void* sid, uint32_t* sid_size, char* canonical,
                                   uint32_t* canonical_size, char* domain, uint32_t* domain_size, cond_value* status) {
  sec::account a;
  if (name == nullptr) return fail(status, NELO$_INVALID_ARGUMENT);
  if (checked_lookup(name, &a) != 0) return fail(status, NELO$_OPFAIL);
  if (put_account(a, sid, sid_size, canonical, canonical_size, domain, domain_size, status) == 0) return 0;
  // Success returns the account's kind rather than the 1 that put_account gives.
  return static_cast<int>(a.kind);
}

NELO_API int nelo_nt_group_exists(const char* name) {
  sec::account a;
  if (checked_lookup(name, &a) != 0) return 0;
  // Aliases count as groups, so "Administrators" gives 1, while "SYSTEM", a well-known group,
  // gives 0. A failed lookup also gives 0.
  return a.kind == sec::account_kind::group || a.kind == sec::account_kind::alias ? 1 : 0;
}

// Does nothing and reports success.
NELO_API int nelo_nt_unload_netapi32(void) { return 1; }

}  // extern "C"
