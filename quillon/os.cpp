// The only file of the Quillon client that calls the operating system (see os.h).
#include "os.h"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace quillon::os {

int32_t process_id() { return static_cast<int32_t>(::getpid()); }

std::tm local_time_now() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r writes into the caller's own struct. std::localtime may hand out one buffer that
  // threads share.
  localtime_r(&now, &local);
  return local;
}

bool file_exists(const std::string &path) {
  // With an error_code the file-system call reports a failure, such as a directory that may not be
  // searched, as false and does not throw. The other functions here use the same form.
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

bool is_regular_file(const std::string &path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

bool make_private(const std::string &path) {
  std::error_code ec;
  std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::replace, ec);
  return !ec;
}

void remove_file(const std::string &path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

std::string canonical_path(const std::string &path) {
  std::error_code ec;
  return std::filesystem::weakly_canonical(path, ec).string();
}

bool load_global_library(const char *name, std::string *error) {
  if (::dlopen(name, RTLD_NOW | RTLD_GLOBAL)) return true;
  // dlerror hands out the text of the last failure and clears it, so it is read once and kept for
  // both the null test and the copy.
  const char *text = ::dlerror();
  *error = text ? text : "the library cannot be loaded";
  return false;
}

void *global_symbol(const char *name) { return ::dlsym(RTLD_DEFAULT, name); }

}  // namespace quillon::os
