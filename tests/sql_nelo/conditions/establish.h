// Test helpers: establishing a handler around a lambda, and a log of what handlers saw.
#ifndef TESTS_CONDITIONS_ESTABLISH_H
#define TESTS_CONDITIONS_ESTABLISH_H

#include <sql_nelo/conditions.h>
#include <sql_nelo/handlers.h>

#include <vector>

// Calls body(frame) as an establisher with handler established for it.
template <class F>
uint32_t establish(nelo_handler_routine handler, F&& body, uint32_t* enable = nullptr) {
  auto trampoline = [](void* argument, nelo_frame_record* frame) -> uint32_t {
    return (*static_cast<F*>(argument))(frame);
  };
  return nelo_chf_call_with_handler(trampoline, &body, handler, enable);
}

// What one handler call saw.
struct handler_call {
  int who;
  nelo_signal_record signal;
};

// Every handler call of the test, in order.
std::vector<handler_call>& handler_log();
void log_call(int who, const nelo_signal_record* signal);

#endif
