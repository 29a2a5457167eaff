// Only generic POSIX code: terminal interrupt signals as console control events.
#include "platform/runtime_console.h"

#include "platform/error.h"

#include <atomic>
#include <csignal>

namespace nelo::platform {
namespace {

// Routes SIGINT and SIGQUIT to one callback held in an atomic, which on_signal reads in signal
// context, and keeps the replaced dispositions so that a failed install or a later removal can
// restore them.
std::atomic<void (*)()> g_on_event{nullptr};
struct sigaction g_previous[2];
constexpr int k_signals[2] = {SIGINT, SIGQUIT};

void on_signal(int) {
  if (auto f = g_on_event.load()) f();
}

}  // namespace

bool console_control_install(void (*on_event)()) {
  // Stored before the handlers go in, so a signal arriving straight away finds its callback.
  g_on_event.store(on_event);
  struct sigaction action{};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int i = 0; i < 2; ++i)
    if (sigaction(k_signals[i], &action, &g_previous[i]) != 0) {
      set_last_error(kErrorInvalidParameter);
      for (int j = 0; j < i; ++j) sigaction(k_signals[j], &g_previous[j], nullptr);
      return false;
    }
  return true;
}

void console_control_remove() {
  for (int i = 0; i < 2; ++i) sigaction(k_signals[i], &g_previous[i], nullptr);
  g_on_event.store(nullptr);
}

}  // namespace nelo::platform
