// Loading logical names: registry keys for the SYSTEM table, the user's key or a file for
// the USER table.
#include <sql_nelo/config.h>

#include <algorithm>
#include <string>

#include "strings/dsc_text.h"
#include "config/env_internal.h"
#include "platform/process.h"
#include "platform/process_env.h"
#include "platform/thread.h"

namespace nelo::config {
namespace {

// Brings logical names in from the registry, or from a file when the key does not open. For the
// SYSTEM table a key is only opened and kept in the shared loaded list, while for the USER table
// its values are copied one by one through define. This test, which ignores case, decides whether
// a given name is already a full key path or must have a prefix put before it.
bool starts_with_product_key(std::string_view name) {
  return name.size() >= kProductKey.size() && upper(name.substr(0, kProductKey.size())) == upper(kProductKey);
}

}  // namespace

cond_value load_system_key(const std::string& path, cond_value* out_status) {
  ProcessConfig& pc = process_config();
  std::lock_guard<std::recursive_mutex> hold(pc.lock);
  std::string u = upper(path);
  // Paths are compared as text with only case folded, so a trailing backslash makes a different
  // entry. A key already listed keeps its handle and its place.
  if (std::any_of(pc.loaded.begin(), pc.loaded.end(), [&](const LoadedKey& k) { return upper(k.path) == u; })) return 1;
  platform::OwnedRegKey key;
  uint32_t rc = platform::reg_open_owned(platform::RegRoot::local_machine, path, &key);
  if (rc != platform::kRegOk) {
    if (out_status != nullptr) *out_status = system_error_status(rc);
    return NELO$_OPEN_FAILED;
  }
  // The list takes over the open handle; inserting at the front keeps the newest key first.
  pc.loaded.insert(pc.loaded.begin(), LoadedKey{std::move(key), path});
  return 1;
}

}  // namespace nelo::config

using namespace nelo::config;
namespace platform = nelo::platform;

extern "C" cond_value nelo_env_load_system(const dsc_descriptor* name, cond_value* out_status) {
  std::string_view n;
  if (!nelo::strings::descriptor_text(name, &n)) return NELO$_INSVIRMEM;
  std::string path;
  if (starts_with_product_key(n)) {
    path.assign(n);
  } else {
    ProcessConfig& pc = process_config();
    std::lock_guard<std::recursive_mutex> hold(pc.lock);
    // With version "7.1" recorded, "Extra" becomes "Software\Karvel\KarvelZel\7.1\Extra\". The
    // lock covers the read of product_key and is taken afresh by load_system_key.
    path = pc.product_key + std::string(n) + "\\";
  }
  if (load_system_key(path, out_status) == 1) return 1;
  // The file gets the name as the caller gave it, not the key path built above.
  return load_file(Which::system, std::string(n), out_status);
}

extern "C" cond_value nelo_env_load_user(const dsc_descriptor* name, cond_value* out_status) {
  std::string_view n;
  if (!nelo::strings::descriptor_text(name, &n)) return NELO$_INSVIRMEM;
  std::string pid = std::to_string(platform::current_process_id());
  // Without a client environment define fails, and the call ends here before any key is opened.
  cond_value st = define(Which::user, "ZEL_CLIENT_PID", pid);
  // The low bit is tested instead of equality with 1, so that other success statuses pass too.
  if (!(st & 1)) return st;
  std::string user;
  // With no usable user name the thread number in decimal stands in, so the name is always
  // defined.
  if (platform::current_user_name(&user) != 0 || user.empty()) user = std::to_string(platform::current_thread_id());
  if (user.size() > 255) user.resize(255);
  st = define(Which::user, "ZEL_CLIENT_NAME", user);
  if (!(st & 1)) return st;

  // Unlike the SYSTEM path, this one puts only the product prefix before the name, so a version
  // has to be part of the name itself.
  std::string path = starts_with_product_key(n) ? std::string(n) : std::string(kProductKey) + std::string(n) + "\\";
  platform::OwnedRegKey key;
  if (platform::reg_open_owned(platform::RegRoot::current_user, path, &key) != platform::kRegOk)
    return load_file(Which::user, std::string(n), out_status);
  cond_value result = 1;
  platform::RegKeyInfo info;
  uint32_t rc = platform::reg_query_info(key.get(), &info);
  for (uint32_t i = 0; rc == platform::kRegOk && i < info.values; ++i) {
    platform::RegValue v;
    rc = platform::reg_enum_value(key.get(), i, &v);
    // Values may vanish between the count and the enumeration; running out early is a normal end.
    if (rc == platform::kRegNoMoreItems) {
      rc = platform::kRegOk;
      break;
    }
    if (rc != platform::kRegOk) break;
    // Empty data must be skipped here, because size() - 1 below would wrap round. The limit of 256
    // leaves 255 characters after the closing byte is dropped.
    if (v.name.empty() || v.name.size() > 255 || v.data.empty() || v.data.size() > 256) continue;
    if (v.type != platform::RegType::sz && v.type != platform::RegType::expand_sz) {
      // Stops at the first value that is not text; names defined before it stay in the table, and
      // *out_status is not written.
      result = NELO$_OPFAIL;
      break;
    }
    st = define(Which::user, v.name, std::string_view(v.data.data(), v.data.size() - 1));
    if (!(st & 1)) {
      result = st;
      break;
    }
  }
  // Also reached when reg_query_info failed, in which case the loop never ran.
  if (rc != platform::kRegOk) {
    if (out_status != nullptr) *out_status = system_error_status(rc);
    result = NELO$_OPFAIL;
  }
  return result;
}

extern "C" cond_value nelo_env_open_and_load(const dsc_descriptor* table, const char* file_name, cond_value* out_status) {
  if (file_name == nullptr) return NELO$_ACCESS_VIOLATION;
  return load_file(select_table(table), file_name, out_status);
}
