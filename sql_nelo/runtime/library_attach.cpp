// Library start-up and shut-down: what runs when the library is loaded into a process and
// unloaded from it, and ending the process.
#include <sql_nelo/runtime.h>

#include "conditions/interim_output.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/process.h"
#include "platform/sync.h"
#include "platform/system_info.h"
#include "platform/thread.h"
#include "platform/virtual_memory.h"
#include "runtime/areas.h"
#include "runtime/client_setup.h"
#include "runtime/process_locks.h"
#include "runtime/processor_exceptions.h"
#include "runtime/thread_owners.h"
#include "runtime/tokens.h"

#include <cstdlib>

namespace nelo::runtime {
namespace {

enum : uint32_t { k_process_detach = 0, k_process_attach = 1, k_thread_attach = 2, k_thread_detach = 3 };

nelo_critical_section g_sections[4];
bool g_attached = false;

// Process attach, in this order; a failing step refuses the attach.
bool process_attach() {
  // 1. The process-wide critical sections: initialisation, message files, process
  //    death, standard output.
  for (nelo_critical_section& s : g_sections) nelo::platform::critical_section_init(&s);
  // 2. System information (there is no non-NT mode on this platform).
  (void)nelo::platform::system_info();
  // 3. Memory attach: the pools' granule table is static and the granularity (64 KiB) is
  //    a fact of the platform layer, so there is nothing to do. The event flags' set-up
  //    lock is static too.
  // 4. The areas, in the order of their table: security (whose failure refuses the
  //    load), message output (so that later steps can report), the environment's process
  //    set-up, file services.
  for (const area_entry* area : areas())
    if (area->process_attach != nullptr && !area->process_attach()) return false;
  // 5. The pseudo-random seed. (6, thread attach, follows in DllMain.)
  std::srand(static_cast<unsigned>(nelo::platform::utc_seconds()));
  return true;
}

void thread_attach() {
  install_processor_exceptions();
  nelo_pctl_setup_thread();
}

// Process detach. The library's code may be unmapped right after it (dlclose), so nothing
// of the library may stay reachable: its threads stop first, and last the signal handlers
// and thread-exit routines that point into it go, and the platform's tables are freed.
void process_detach() {
  stop_thread_owners();
  nelo::platform::processes_detach();
  if (mcb* current = current_mcb()) {
    // Exit handlers run even when other client blocks still hold the current one.
    if (client_data* c = client_of(current)) run_exit_handlers(c);
    release_mcb(current);
  }
  const auto table = areas();
  for (auto area = table.rbegin(); area != table.rend(); ++area)
    if ((*area)->process_detach != nullptr) (*area)->process_detach();
  for (int i = 0; i < 3; ++i) nelo::platform::critical_section_delete(&g_sections[i]);
  nelo::platform::console_control_detach();
  remove_processor_exceptions();
  nelo::platform::thread_exit_routines_detach();
  nelo::platform::code_page_tables_detach();
  nelo::platform::handles_detach();
  nelo::platform::regions_detach();
  release_token_tables();
}

__attribute__((constructor)) void on_load() {
  if (!DllMain(nullptr, k_process_attach, nullptr))
    nelo::conditions::interim_log("pctl_nt", "library start-up failed; no client block", 0, false);
}

__attribute__((destructor)) void on_unload() { DllMain(nullptr, k_process_detach, nullptr); }

}  // namespace

nelo_critical_section* initialisation_lock() { return &g_sections[0]; }
nelo_critical_section* message_file_lock() { return &g_sections[1]; }
nelo_critical_section* process_death_lock() { return &g_sections[2]; }
nelo_critical_section* standard_output_lock() { return &g_sections[3]; }

}  // namespace nelo::runtime

using namespace nelo::runtime;

extern "C" int DllMain(void*, uint32_t reason, void*) {
  switch (reason) {
    case k_process_attach:
      if (g_attached) return 1;
      if (!process_attach()) return 0;
      g_attached = true;
      thread_attach();
      return 1;
    case k_thread_attach:
      thread_attach();
      return 1;
    case k_process_detach:
      if (!g_attached) return 1;
      g_attached = false;
      process_detach();
      return 1;
    default:
      return 1;
  }
}

extern "C" void nelo_pctl_exit_process(uint32_t code) { std::exit(static_cast<int>(code & 0xFFu)); }

extern "C" void nelo_pctl_exit_noatexit(uint32_t code) {
  if (client_data* c = current_client()) c->exit_handlers = nullptr;
  std::exit(static_cast<int>(code & 0xFFu));
}

extern "C" void nelo_pctl_exit_client(void) {}
