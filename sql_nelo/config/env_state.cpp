// Where the configuration state lives: the process-wide part, and the current client's
// fields in its client data block.
#include "config/env_internal.h"

#include <sql_nelo/conditions.h>
#include <sql_nelo/config.h>

#include <atomic>

#include "runtime/areas.h"
#include "runtime/client.h"

namespace nelo::config {

namespace {
// Made on first use; freed at process detach (a later use makes a new one).
std::atomic<ProcessConfig*> g_process_config{nullptr};
}  // namespace

ProcessConfig& process_config() {
  ProcessConfig* config = g_process_config.load(std::memory_order_acquire);
  if (config != nullptr) return *config;
  auto* made = new ProcessConfig;
  if (g_process_config.compare_exchange_strong(config, made, std::memory_order_acq_rel)) return *made;
  delete made;
  return *config;
}

ClientConfig client_config() {
  runtime::client_data* c = runtime::current_client();
  if (c == nullptr) {
    struct Fields {
      void* environment = nullptr;
      uint32_t debug_flags = 0, debug_flags_read = 0;
    };
    static constinit Fields none;  // trivially destructible: nothing to free at unload
    return ClientConfig{EnvSlot(&none.environment), none.debug_flags, none.debug_flags_read};
  }
  return ClientConfig{EnvSlot(&c->environment), c->debug_flags, c->debug_flags_read};
}

cond_value system_error_status(uint32_t error) { return syserr_to_status(error); }

}  // namespace nelo::config

using namespace nelo::config;

namespace nelo::runtime {
namespace {

bool environment_process_setup() { return nelo_env_process_init() == 1; }

// After the client blocks are gone nothing reads the tables any more.
void environment_process_detach() { delete nelo::config::g_process_config.exchange(nullptr); }

void environment_client_rundown(client_data& client) {
  nelo::config::ProcessConfig& pc = nelo::config::process_config();
  std::lock_guard<std::recursive_mutex> hold(pc.lock);
  delete static_cast<nelo::config::ClientEnvironment*>(client.environment);
  client.environment = nullptr;
}

}  // namespace

constinit const area_entry area_config{
    .name = "config",
    .process_attach = environment_process_setup,
    .process_detach = environment_process_detach,
    .client_rundown = environment_client_rundown};

}  // namespace nelo::runtime

extern "C" cond_value nelo_env_process_init(void) {
  process_config();
  return 1;
}

extern "C" cond_value nelo_env_client_run_down(void) {
  ProcessConfig& pc = process_config();
  std::lock_guard<std::recursive_mutex> hold(pc.lock);
  ClientConfig cc = client_config();
  if (!cc.env) return NELO$_ENV_NOT_INITIALISED;
  cc.env.reset();
  return 1;
}

extern "C" cond_value nelo_check_hw_version(void) { return 1; }
extern "C" cond_value nelo_check_os_version(void) { return 1; }
