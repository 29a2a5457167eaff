// Control-C capture: while enabled, a console control event marks a control-C as arrived
// and is reported handled, so the process goes on. The mark is set by the platform's
// signal handler itself (a lock-free atomic), so capture needs no thread and keeps
// working in a child made by fork.
#include <sql_nelo/runtime.h>

#include "platform/console.h"

#include <atomic>

namespace {

std::atomic<int> g_enabled{0};
std::atomic<int> g_installed{0};
std::atomic<int> g_pending{0};

}  // namespace

extern "C" int nelo_utl_enable_cntrl_c(void) {
  g_pending.store(0);
  if (!g_installed.load()) {
    if (!nelo::platform::console_control_set_flag(&g_pending)) return 0;
    g_installed.store(1);
  }
  g_enabled.store(1);
  return 1;
}

extern "C" int nelo_utl_disable_cntrl_c(void) {
  if (g_installed.exchange(0)) nelo::platform::console_control_set_flag(nullptr);
  g_enabled.store(0);
  g_pending.store(0);
  return 1;
}

extern "C" int nelo_utl_cntrl_c_enabled(void) { return g_enabled.load(); }

extern "C" int nelo_utl_check_cntrl_c(void) { return g_pending.exchange(0); }

extern "C" void nelo_utl_set_cntrl_c(void) { g_pending.store(1); }
