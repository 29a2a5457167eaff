// The SQL initialisation file name of the client.
#include <sql_nelo/config.h>

#include <cstring>

#include "config/env_internal.h"
#include "platform/process_env.h"

using namespace nelo::config;

namespace {
// The longest name the client keeps; a longer one is refused rather than cut, since a
// cut file name would name a different file.
constexpr uint32_t kMaxSqlInit = 256;
}  // namespace

extern "C" cond_value nelo_env_get_sqlinit(char* buffer, uint32_t buffer_length, uint16_t* out_length) {
  ProcessConfig& pc = process_config();
  std::lock_guard<std::recursive_mutex> hold(pc.lock);
  ClientConfig cc = client_config();
  if (!cc.env) return NELO$_ENV_NOT_INITIALISED;
  std::string name;
  if (cc.env->sqlinit_set) {
    name = cc.env->sqlinit;
  } else {
    nelo::platform::environment_variable("DBSINIT", &name);
  }
  if (out_length != nullptr) *out_length = static_cast<uint16_t>(name.size() > 0xFFFF ? 0xFFFF : name.size());
  if (name.size() > buffer_length) return NELO$_TRUNCATE_ERROR;
  if (!name.empty()) {
    if (buffer == nullptr) return NELO$_ACCESS_VIOLATION;
    std::memcpy(buffer, name.data(), name.size());
  }
  return 1;
}

extern "C" cond_value nelo_env_set_sqlinit(const char* name, uint32_t length) {
  if (name == nullptr && length != 0) return NELO$_ACCESS_VIOLATION;
  ProcessConfig& pc = process_config();
  std::lock_guard<std::recursive_mutex> hold(pc.lock);
  ClientConfig cc = client_config();
  if (!cc.env) return NELO$_ENV_NOT_INITIALISED;
  if (length > kMaxSqlInit) return NELO$_INVALID_ARGUMENT;
  cc.env->sqlinit.assign(name == nullptr ? "" : name, length);
  cc.env->sqlinit_set = length != 0;  // an empty name leaves DBSINIT in force
  return 1;
}
