// Portable interface of accounts and credentials: only operating-system independent
// declarations live here.
//
// Windows notion -> POSIX stand-in: the process token's user and groups -> the real uid,
// the real gid and the supplementary groups (getuid, getgid, getgroups); LookupAccountName
// and LookupAccountSid -> getpwnam_r/getgrnam_r and getpwuid_r/getgrgid_r; a user's
// groups -> getgrouplist; the token's privileges -> the process's capability sets
// (/proc/thread-self/status); the computer name -> uname's node name.
#ifndef NELO_PLATFORM_ACCOUNTS_H
#define NELO_PLATFORM_ACCOUNTS_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nelo::platform {

struct Credentials {
  uint32_t uid = 0;
  uint32_t gid = 0;
  std::vector<uint32_t> groups;  // the primary group first, then the others, no repeats
};

// The real uid and gid of the process and its supplementary groups. Returns 0 with *out
// set, or the error code of the system-error ring. Thread-safe.
uint32_t process_credentials(Credentials* out);

// The user named `name`: its uid, primary gid and every group it is a member of
// (getgrouplist). Returns 0 with *out and *canonical (the name as the account database
// writes it) set, or 1332 (no such account) / the mapped error. Thread-safe.
uint32_t lookup_user(std::string_view name, Credentials* out, std::string* canonical);

// The group named `name`. Returns 0 with *gid and *canonical set, or 1332 / the mapped
// error. Thread-safe.
uint32_t lookup_group(std::string_view name, uint32_t* gid, std::string* canonical);

// The names of uid and gid. Return 0 with *name set, or 1332 when the id has no entry.
uint32_t user_name(uint32_t uid, std::string* name);
uint32_t group_name(uint32_t gid, std::string* name);

// The node name of the machine (uname). Returns 0 with *out set, or the mapped error.
uint32_t node_name(std::string* out);

struct CapabilitySets {
  uint64_t permitted = 0;
  uint64_t effective = 0;
  uint64_t ambient = 0;
};

// The calling thread's capability sets, read from /proc/thread-self/status. Returns 0
// with *out set, or the mapped error. Thread-safe.
uint32_t capability_sets(CapabilitySets* out);

inline constexpr uint32_t kErrorNoneMapped = 1332;  // ERROR_NONE_MAPPED: no such account

}  // namespace nelo::platform

#endif
