// Identities and the process-wide security state: the well-known identities, the
// process's user, the administrators group and the configured administrator account;
// the identities (user and groups) a check runs against.
//
// The process-wide state is written only by process attach and detach, which run while
// no other thread uses the library; everything else reads it. It takes no lock.
#ifndef NELO_SECURITY_IDENTITY_H
#define NELO_SECURITY_IDENTITY_H

#include <sql_nelo/security.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace nelo::platform {
struct Credentials;
}

namespace nelo::security {

nelo_sid make_sid(uint64_t authority, std::initializer_list<uint32_t> subs);
inline uint32_t sid_length(const nelo_sid& s) { return 8u + 4u * s.sub_authority_count; }
// True when the octets at p (at most `available` of them) hold a valid identity.
bool sid_valid(const void* p, size_t available);
// Compares the meaningful octets of two valid identities.
bool sid_equal(const nelo_sid& a, const nelo_sid& b);
nelo_sid user_sid(uint32_t uid);   // S-1-5-18 for root, else S-1-22-1-uid
nelo_sid group_sid(uint32_t gid);  // S-1-22-2-gid
std::string sid_text(const nelo_sid& s);
bool parse_sid(std::string_view text, nelo_sid* out);

const nelo_sid& local_system();    // S-1-5-18
const nelo_sid& administrators();  // S-1-5-32-544

// What a check runs against: the user and every group.
struct token {
  nelo_sid user{};
  std::vector<nelo_sid> groups;
  bool holds(const nelo_sid& s) const;
};

struct process_state {
  nelo_sid process_user{};
  bool admin_group_known = false;  // the administration group exists
  uint32_t admin_gid = 0;
  bool admin_account_set = false;  // the account is configured and is not the administrators group
  nelo_sid admin_account{};
};

// The state set up by attach. REQUIRES: attach succeeded.
const process_state& state();

// Process attach: false when the process's credentials cannot be read. A missing or
// unreadable administrator account or administration group is no failure.
bool attach();
void detach();

// The identities of credentials: the user, its groups, and the administrators group
// when the administration group is among them.
token token_of(uint32_t uid, const uint32_t* gids, size_t count);

// The token checks run against (the logon token, else the process's credentials).
// False when the process's credentials cannot be read.
bool client_token(token* out);

// The client identity of get_client_psid.
const nelo_sid& client_sid();

// What a logon leaves in the client's identity block (identity_block::identity).
struct client_identity {
  nelo_sid user{};
  nelo_logon_token logon{};
  std::string name;
};

// The current client's authenticated identity, or null.
const client_identity* current_identity();
// Makes `identity` (owned, not null) the current client's; false (identity freed) when
// there is no current client.
bool replace_identity(client_identity* identity);
// Frees what identity_block::identity points to (null allowed).
void release_identity(void* identity);

}  // namespace nelo::security

#endif
