/*
 * Turns a failed check into a logged line and then a bugcheck stop, with a per-thread flag that
 * catches a second failure during the first.
 */
#include "conditions/invariant.h"

#include <sql_nelo/conditions.h>

#include <cstdio>

#include "conditions/interim_output.h"

namespace nelo::conditions {

void invariant_broken(const char* file, int line, const char* what) {
  thread_local bool reporting = false;
  char text[256];
  std::snprintf(text, sizeof text, "%s:%d: %s", file, line, what);
  if (reporting) interim_abort("INVARIANT", text);
  // Set before logging, because the log hook or a handler may itself break an invariant and
  // re-enter.
  reporting = true;
  interim_log("INVARIANT", text, 0, true);
  struct clear {
    ~clear() { reporting = false; }  // a handler may unwind past the stop
  } on_unwind;
  nelo_chf_stop(1, NELO$_BUGCHECK);
}

}  // namespace nelo::conditions
