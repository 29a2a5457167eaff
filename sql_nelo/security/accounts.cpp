// Account look-ups over the account database (platform/accounts.h).
#include "security/accounts.h"

#include "platform/accounts.h"
#include "security/identity.h"

namespace nelo::security {
namespace {

// Resolves a name, bare or as domain\name, to an account with its SID and ids. Two built-in names
// are tried first, then the platform's users, then its groups. The result is built in a local, so
// *out changes only on success.
bool same_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Setting bit 0x20 folds ASCII case: 'S' (0x53) and 's' (0x73) both give 0x73.
  for (size_t i = 0; i < a.size(); ++i)
    if ((a[i] | 0x20) != (b[i] | 0x20) && a[i] != b[i]) return false;
  return true;
}

}  // namespace

uint32_t lookup_account(std::string_view name, account* out) {
  std::string_view domain;
  if (const size_t slash = name.find('\\'); slash != std::string_view::npos) {
    domain = name.substr(0, slash);
    name = name.substr(slash + 1);
  }
  // Also catches a name that ends at the backslash, such as "BUILTIN\".
  if (name.empty() || name.find('\0') != std::string_view::npos) return nelo::platform::kErrorNoneMapped;
  account a;
  // A built-in name with some other domain falls through to the ordinary lookup.
  if (same_text(name, "SYSTEM") && (domain.empty() || same_text(domain, "NT AUTHORITY"))) {
    a = account{account_kind::well_known_group, local_system(), "SYSTEM", "NT AUTHORITY", 0, 0};
  } else if (same_text(name, "Administrators") && (domain.empty() || same_text(domain, "BUILTIN"))) {
    a = account{account_kind::alias, administrators(), "Administrators", "BUILTIN", 0, state().admin_gid};
  } else {
    std::string node;
    if (const uint32_t rc = nelo::platform::node_name(&node); rc != 0) return rc;
    // Only this machine's own node name is accepted as a domain here.
    if (!domain.empty() && !same_text(domain, node)) return nelo::platform::kErrorNoneMapped;
    nelo::platform::Credentials creds;
    std::string canonical;
    uint32_t rc = nelo::platform::lookup_user(name, &creds, &canonical);
    if (rc == 0) {
      // A user hides a group of the same name; groups are tried only when no such user exists.
      a = account{account_kind::user, user_sid(creds.uid), canonical, node, creds.uid, creds.gid};
    } else if (rc == nelo::platform::kErrorNoneMapped) {
      uint32_t gid = 0;
      rc = nelo::platform::lookup_group(name, &gid, &canonical);
      if (rc != 0) return rc;
      a = account{account_kind::group, group_sid(gid), canonical, node, 0, gid};
    } else {
      return rc;
    }
  }
  *out = std::move(a);
  return 0;
}

}  // namespace nelo::security
