// Account look-ups: names to identities and kinds, on the account database of this
// machine. The domain of a local user or group is the machine's node name; the local
// system identity is "SYSTEM" of "NT AUTHORITY" and the administrators group
// "Administrators" of "BUILTIN".
#ifndef NELO_SECURITY_ACCOUNTS_H
#define NELO_SECURITY_ACCOUNTS_H

#include <sql_nelo/security.h>

#include <string>
#include <string_view>

namespace nelo::security {

enum class account_kind : int { none = 0, user = 1, group = 2, alias = 4, well_known_group = 5 };

struct account {
  account_kind kind = account_kind::none;
  nelo_sid sid{};
  std::string name;    // as the account database writes it
  std::string domain;
  uint32_t uid = 0;    // users
  uint32_t gid = 0;    // users (primary group) and groups
};

// Looks `name` up: "name" or "DOMAIN\name" (the domain must be the one the account would
// report, compared without regard to case). Returns 0 with *out set, else the system
// error (1332 when there is no such account).
uint32_t lookup_account(std::string_view name, account* out);

}  // namespace nelo::security

#endif
