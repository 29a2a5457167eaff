// POSIX implementation of the process facts: environment, ids, user name.
#include "platform/process_env.h"

#include <pwd.h>
#include <unistd.h>

#include <cstring>

#include "platform/syscall_posix.h"

// Each function here reads its answer from the process environment or the user database at the
// moment of the call and keeps no state.
extern char** environ;

namespace nelo::platform {

std::vector<std::string> environment_strings() {
  std::vector<std::string> out;
  // environ itself can be null, for instance after clearenv; the result is then empty.
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) out.emplace_back(*e);
  return out;
}

uint32_t current_user_name(std::string* out) {
  struct passwd pw;
  struct passwd* found = nullptr;
  char buf[1024];
  // getpwuid_r reports a missing entry by returning 0 with found null, so both are tested.
  if (::getpwuid_r(::getuid(), &pw, buf, sizeof buf, &found) != 0 || found == nullptr || found->pw_name == nullptr)
    return 2;
  *out = found->pw_name;
  return 0;
}

std::string current_user_sid() {
  uid_t uid = ::getuid();
  return uid == 0 ? std::string("S-1-5-18") : "S-1-22-1-" + std::to_string(uid);
}

bool environment_variable(const char* name, std::string* value) {
  const char* v = syscalls().getenv(name);
  if (v == nullptr) return false;
  value->assign(v);
  return true;
}

}  // namespace nelo::platform
