// Identities, the process-wide security state and the client's identity.
#include "security/identity.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <new>

#include "platform/accounts.h"
#include "platform/registry.h"
#include "runtime/client.h"

namespace nelo::security {
namespace {

constexpr std::string_view kSecurityKey = "Software\\Karvel\\KarvelZel\\V8.0\\";
// Debian's administration group: its members may use sudo.
constexpr std::string_view kDefaultAdminGroup = "sudo";

// The one instance of the state: attach and detach write it here, and state() hands out the same
// object as const.
process_state& mutable_state() {
  static process_state s;
  return s;
}

// A text value of the security key, or false when it is missing or not a text.
bool registry_text(std::string_view name, std::string* out) {
  nelo::platform::OwnedRegKey key;
  if (nelo::platform::reg_open_owned(nelo::platform::RegRoot::local_machine, kSecurityKey, &key) != 0) return false;
  nelo::platform::RegValue value;
  if (nelo::platform::reg_query_value(key.get(), name, &value) != 0) return false;
  if (value.type == nelo::platform::RegType::dword) return false;
  // Assigning from c_str() stops at the first null octet, so a terminator stored with the value
  // does not end up in the text.
  out->assign(value.data.c_str());
  return !out->empty();
}

}  // namespace

// The authority is stored most significant octet first: 22 becomes 0, 0, 0, 0, 0, 22. The number
// of subs is not checked, so callers must pass no more than the identity can hold.
nelo_sid make_sid(uint64_t authority, std::initializer_list<uint32_t> subs) {
  nelo_sid s{};
  s.revision = NELO_SID_REVISION;
  for (int i = 5; i >= 0; --i, authority >>= 8) s.authority[i] = static_cast<uint8_t>(authority & 0xFF);
  for (uint32_t v : subs) s.sub_authority[s.sub_authority_count++] = v;
  return s;
}

// The count in octet 1 is read only once 8 octets are known to be there. A count of 2 then needs
// 16 octets in all.
bool sid_valid(const void* p, size_t available) {
  if (p == nullptr || available < 8) return false;
  const auto* b = static_cast<const uint8_t*>(p);
  if (b[0] != NELO_SID_REVISION || b[1] > NELO_SID_MAX_SUB_AUTHORITIES) return false;
  return available >= 8u + 4u * b[1];
}

bool sid_equal(const nelo_sid& a, const nelo_sid& b) {
  return a.sub_authority_count == b.sub_authority_count && std::memcmp(&a, &b, sid_length(a)) == 0;
}

// Root shares the local system identity, so a token for uid 0 passes is_privileged without any
// group.
nelo_sid user_sid(uint32_t uid) { return uid == 0 ? local_system() : make_sid(22, {1, uid}); }
nelo_sid group_sid(uint32_t gid) { return make_sid(22, {2, gid}); }

const nelo_sid& local_system() {
  static constinit const nelo_sid s{NELO_SID_REVISION, 1, {0, 0, 0, 0, 0, 5}, {18}};
  return s;
}

const nelo_sid& administrators() {
  static constinit const nelo_sid s{NELO_SID_REVISION, 2, {0, 0, 0, 0, 0, 5}, {32, 544}};
  return s;
}

std::string sid_text(const nelo_sid& s) {
  uint64_t authority = 0;
  for (uint8_t o : s.authority) authority = authority << 8 | o;
  std::string out = "S-" + std::to_string(s.revision) + "-" + std::to_string(authority);
  for (uint32_t i = 0; i < s.sub_authority_count; ++i) out += "-" + std::to_string(s.sub_authority[i]);
  return out;
}

// "S-1-5-32-544" gives the numbers 1, 5, 32 and 544: revision, authority and two sub-authorities.
// "S-1-5", with no sub-authority, is accepted too. *out is written only on success.
bool parse_sid(std::string_view text, nelo_sid* out) {
  if (text.size() < 4 || (text[0] != 'S' && text[0] != 's') || text[1] != '-') return false;
  text.remove_prefix(2);
  uint64_t numbers[2 + NELO_SID_MAX_SUB_AUTHORITIES];
  size_t count = 0;
  for (;;) {
    // Refuses more numbers than an identity can hold before writing past the array, and also a
    // trailing "-", which leaves the text empty here.
    if (count == std::size(numbers) || text.empty()) return false;
    uint64_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end == text.data()) return false;
    numbers[count++] = v;
    text.remove_prefix(static_cast<size_t>(end - text.data()));
    if (text.empty()) break;
    if (text[0] != '-') return false;
    text.remove_prefix(1);
  }
  // The authority has six octets, hence the limit of 48 bits.
  if (count < 2 || numbers[0] != NELO_SID_REVISION || numbers[1] >= (uint64_t{1} << 48)) return false;
  nelo_sid s = make_sid(numbers[1], {});
  for (size_t i = 2; i < count; ++i) {
    if (numbers[i] > 0xFFFFFFFFu) return false;
    s.sub_authority[s.sub_authority_count++] = static_cast<uint32_t>(numbers[i]);
  }
  *out = s;
  return true;
}

bool token::holds(const nelo_sid& s) const {
  if (sid_equal(user, s)) return true;
  return std::any_of(groups.begin(), groups.end(), [&](const nelo_sid& g) { return sid_equal(g, s); });
}

const process_state& state() { return mutable_state(); }

bool attach() {
  process_state& s = mutable_state();
  // Starting from an empty state means a failed or repeated attach keeps nothing from an earlier
  // one.
  s = process_state{};
  nelo::platform::Credentials creds;
  if (nelo::platform::process_credentials(&creds) != 0) return false;
  s.process_user = user_sid(creds.uid);
  std::string group(kDefaultAdminGroup);
  registry_text("Administrators Group", &group);
  std::string canonical;
  s.admin_group_known = nelo::platform::lookup_group(group, &s.admin_gid, &canonical) == 0;
  std::string account;
  if (registry_text("Administrator Account Name", &account)) {
    void* found = get_user_security_identifier(account.c_str());
    if (found != nullptr) {
      std::memcpy(&s.admin_account, found, nelo_nt_sid_length(found));
      std::free(found);
      // When the configured name turns out to be the administrators group, the flag stays false:
      // is_privileged tests that group anyway, and default_binary_file_lpsa would otherwise add a
      // second entry for it.
      s.admin_account_set = !sid_equal(s.admin_account, administrators());
    }
  }
  return true;
}

void detach() { mutable_state() = process_state{}; }

// A count of 0 with null gids is fine and gives a token with the user alone.
token token_of(uint32_t uid, const uint32_t* gids, size_t count) {
  token t;
  t.user = user_sid(uid);
  const process_state& s = state();
  bool admin = false;
  for (size_t i = 0; i < count; ++i) {
    t.groups.push_back(group_sid(gids[i]));
    // admin_gid is 0 while the group is unknown, so without the first test every member of gid 0
    // would become an administrator. The flag adds the identity once even if the gid is repeated.
    if (s.admin_group_known && gids[i] == s.admin_gid) admin = true;
  }
  if (admin) t.groups.push_back(administrators());
  return t;
}

// The result still belongs to the identity block and is valid only until replace_identity or
// release_identity frees it.
const client_identity* current_identity() {
  nelo::runtime::mcb* block = nelo::runtime::current_mcb();
  if (block == nullptr) return nullptr;
  auto* ib = static_cast<nelo::runtime::identity_block*>(block->slots[nelo::runtime::k_slot_identity]);
  return ib == nullptr ? nullptr : static_cast<const client_identity*>(ib->identity);
}

// Takes ownership whether it succeeds or not, so the caller must not use the pointer after false.
// The old identity is freed first, so `identity` must not be the one already stored.
bool replace_identity(client_identity* identity) {
  nelo::runtime::mcb* block = nelo::runtime::current_mcb();
  auto* ib = block == nullptr ? nullptr
                              : static_cast<nelo::runtime::identity_block*>(block->slots[nelo::runtime::k_slot_identity]);
  if (ib == nullptr) {
    delete identity;
    return false;
  }
  release_identity(ib->identity);
  ib->identity = identity;
  return true;
}

// The block keeps the identity as void*; the cast back is needed so that delete runs the
// destructor and frees the name.
void release_identity(void* identity) { delete static_cast<client_identity*>(identity); }

// The token is built anew on each call. Without a logon the credentials are read again, because
// the stored process_user has no groups.
bool client_token(token* out) {
  if (const client_identity* id = current_identity(); id != nullptr) {
    *out = token_of(id->logon.uid, id->logon.groups, id->logon.group_count);
    return true;
  }
  nelo::platform::Credentials creds;
  if (nelo::platform::process_credentials(&creds) != 0) return false;
  *out = token_of(creds.uid, creds.groups.data(), creds.groups.size());
  return true;
}

// A logon comes first, then a valid identity in the client data, then the process's user. The
// reference points into whichever was chosen, so copy it if it must outlive a change of logon or a
// detach.
const nelo_sid& client_sid() {
  if (const client_identity* id = current_identity(); id != nullptr) return id->user;
  if (nelo::runtime::client_data* c = nelo::runtime::current_client();
      c != nullptr && sid_valid(c->identity, sizeof(nelo_sid)))
    return *static_cast<const nelo_sid*>(c->identity);
  return state().process_user;
}

}  // namespace nelo::security
