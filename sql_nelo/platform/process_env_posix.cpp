// POSIX implementation of the process facts: environment, ids, user name.
#include "platform/process_env.h"

#include <cerrno>

#include <pwd.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstring>

#include "platform/syscall_posix.h"

extern char** environ;

namespace nelo::platform {

std::vector<std::string> environment_strings() {
  std::vector<std::string> out;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) out.emplace_back(*e);
  return out;
}

uint32_t current_process_id() { return static_cast<uint32_t>(::getpid()); }

uint32_t current_user_name(std::string* out) {
  struct passwd pw;
  struct passwd* found = nullptr;
  char buf[1024];
  if (::getpwuid_r(::getuid(), &pw, buf, sizeof buf, &found) != 0 || found == nullptr || found->pw_name == nullptr)
    return 2;
  *out = found->pw_name;
  return 0;
}

bool module_file_name_of(const void* address, char* out, size_t size) {
  Dl_info info;
  if (size == 0 || ::dladdr(address, &info) == 0 || info.dli_fname == nullptr) return false;
  std::strncpy(out, info.dli_fname, size - 1);
  out[size - 1] = '\0';
  return true;
}

std::string current_user_sid() {
  uid_t uid = ::getuid();
  return uid == 0 ? std::string("S-1-5-18") : "S-1-22-1-" + std::to_string(uid);
}

bool running_program_path(std::string* out) {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return false;
  out->assign(buf, static_cast<size_t>(n));
  return true;
}

void* load_module(const std::string& path) { return ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }

void* module_routine(void* module, const char* name) { return module == nullptr ? nullptr : ::dlsym(module, name); }

uint32_t last_runtime_error() { return error_from_errno(errno); }

}  // namespace nelo::platform
