// nelo_authenticate: a PAM logon that makes the user the client's authenticated identity.
#include "security/logon.h"

#include <sql_nelo/security.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/accounts.h"
#include "platform/logon.h"
#include "security/accounts.h"
#include "security/identity.h"

namespace nelo::security {
namespace {

std::string& configuration_directory() {
  static std::string directory;
  return directory;
}

}  // namespace

void set_logon_configuration_directory(std::string directory) { configuration_directory() = std::move(directory); }

}  // namespace nelo::security

namespace sec = nelo::security;

extern "C" {

// The password is read where the caller keeps it and handed to PAM; it is not copied
// into any buffer of this routine, nor logged or traced.
NELO_API cond_value nelo_authenticate(const char* user, const char* password) {
  if (user == nullptr || password == nullptr) return NELO$_AUTH_FAILED;
  const size_t user_length = strnlen(user, 1024);
  if (user_length == 0 || user_length == 1024) return NELO$_AUTH_FAILED;
  sec::account a;
  if (sec::lookup_account(std::string_view(user, user_length), &a) != 0 || a.kind != sec::account_kind::user)
    return NELO$_AUTH_FAILED;
  const std::string& dir = sec::configuration_directory();
  if (nelo::platform::pam_logon(sec::kPamService, dir.empty() ? nullptr : dir.c_str(), a.name.c_str(),
                                std::string_view(password, strnlen(password, 4096))) != 0)
    return NELO$_AUTH_FAILED;
  nelo::platform::Credentials creds;
  std::string canonical;
  if (nelo::platform::lookup_user(a.name, &creds, &canonical) != 0) return NELO$_AUTH_FAILED;
  auto* identity = new (std::nothrow) sec::client_identity{};
  if (identity == nullptr) return NELO$_AUTH_FAILED;
  identity->user = a.sid;
  identity->name = a.name;
  identity->logon.uid = creds.uid;
  identity->logon.gid = creds.gid;
  identity->logon.group_count = static_cast<uint32_t>(std::min<size_t>(creds.groups.size(), NELO_LOGON_MAX_GROUPS));
  std::copy_n(creds.groups.begin(), identity->logon.group_count, identity->logon.groups);
  return sec::replace_identity(identity) ? 1 : NELO$_AUTH_FAILED;
}

NELO_API int nelo_sec_get_logon_token(nelo_logon_token* out) {
  const sec::client_identity* id = sec::current_identity();
  if (out == nullptr || id == nullptr) return 0;
  *out = id->logon;
  return 1;
}

}  // extern "C"
