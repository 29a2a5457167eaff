// Signal records built from exception records (one routine for the dispatcher, the
// exported copy routine and the last-chance handler).
#ifndef NELO_CONDITIONS_SIGNAL_RECORD_BUILD_H
#define NELO_CONDITIONS_SIGNAL_RECORD_BUILD_H

#include <sql_nelo/handlers.h>

namespace nelo::conditions {

// Fills out from exception (all its parameters, up to 20 words for a raised signal).
void build_signal_record(const nelo_exception_record* exception, nelo_signal_record* out);
// Whether the exception is a bugcheck: code 0xC29A0004 with parameter 0 NELO$_BUGCHECK.
bool is_bugcheck_exception(const nelo_exception_record* exception);

}  // namespace nelo::conditions

#endif
