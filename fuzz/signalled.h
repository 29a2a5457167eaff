// Runs a piece of a fuzz target as an establisher with a handler that turns any condition
// signalled inside it into its result (a return unwind), as a careful caller of a routine
// that signals would. Routines that signal a malformed input (NELO$_BUGCHECK for a broken
// record, for example) are then judged by what they leave behind, not ended by it.
#pragma once
#include <sql_nelo/handlers.h>
#include <sql_nelo/terminal.h>

#include <cstdint>

namespace fuzz {

template <class F>
uint32_t signals_returned(F&& body) {
  auto trampoline = [](void* argument, nelo_frame_record*) -> uint32_t {
    (*static_cast<F*>(argument))();
    return 1;
  };
  return nelo_chf_call_with_handler(trampoline, &body, nelo$chf_sig_to_ret, nullptr);
}

// The same, with the library's terminal output (reports, dumps) discarded.
template <class F>
uint32_t quietly(F&& body) {
  static const bool quiet = (nelo_io_set_output_callback([](void*, const char*, uint32_t) {}, nullptr), true);
  (void)quiet;
  return signals_returned(static_cast<F&&>(body));
}

}  // namespace fuzz
