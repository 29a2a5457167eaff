// Where the configuration state lives: the process-wide part, and the current client's
// part. The library has one current client per process, so the client fields are reached
// through one slot here; client run-down clears them.
#include "config/env_internal.h"

#include <sql_nelo/config.h>

namespace nelo::config {

ProcessConfig& process_config() {
  static ProcessConfig* config = new ProcessConfig;  // lives until the process ends
  return *config;
}

ClientConfig& client_config() {
  static ClientConfig* client = new ClientConfig;
  return *client;
}

cond_value system_error_status(uint32_t error) {
  (void)error;
  return NELO$_SYSTEM_ERROR;
}

}  // namespace nelo::config

using namespace nelo::config;

extern "C" cond_value nelo_env_process_init(void) {
  process_config();
  return 1;
}

extern "C" cond_value nelo_env_client_run_down(void) {
  ProcessConfig& pc = process_config();
  std::lock_guard<std::recursive_mutex> hold(pc.lock);
  ClientConfig& cc = client_config();
  if (!cc.env) return NELO$_ENV_NOT_INITIALISED;
  cc.env.reset();
  return 1;
}

extern "C" cond_value nelo_check_hw_version(void) { return 1; }
extern "C" cond_value nelo_check_os_version(void) { return 1; }
