// Catching the conditions a routine signals: continuing() runs a call with a handler
// that records every condition and continues; returning() runs it with the handler that
// makes the call return the condition signalled.
#pragma once
#include <sql_nelo/handlers.h>

#include <vector>

struct Signalled {
  cond_value condition;
  std::vector<uint32_t> args;
};

inline std::vector<Signalled>& signalled() {
  static std::vector<Signalled> log;
  return log;
}

inline uint32_t record_and_continue(nelo_signal_record* s, nelo_frame_record*, nelo_context*, uint32_t*) {
  if ((s->flags & NELO_EXC_UNWIND_ANY) != 0) return 0;
  Signalled seen{s->condition, {}};
  for (uint32_t i = 0; i < s->arg_count && i < NELO_SIGNAL_MAX_WORDS - 1; ++i) seen.args.push_back(s->args[i]);
  signalled().push_back(seen);
  return 1;
}

// Runs f() (returning a 32-bit result) as the establisher of handler; returns f's result
// or the value of a return unwind.
template <class F>
uint32_t establish(nelo_handler_routine handler, F f) {
  auto call = [](void* a, nelo_frame_record*) -> uint32_t { return (*static_cast<F*>(a))(); };
  return nelo_chf_call_with_handler(call, &f, handler, nullptr);
}

template <class F>
uint32_t continuing(F f) {
  signalled().clear();
  return establish(record_and_continue, f);
}

template <class F>
uint32_t returning(F f) {
  return establish(nelo$chf_sig_to_ret, f);
}

// The conditions recorded by the last continuing() call.
inline std::vector<cond_value> conditions() {
  std::vector<cond_value> c;
  for (auto& s : signalled()) c.push_back(s.condition);
  return c;
}
