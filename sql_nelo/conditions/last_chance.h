// The handler of last resort, reached when no establisher takes an exception.
#ifndef NELO_CONDITIONS_LAST_CHANCE_H
#define NELO_CONDITIONS_LAST_CHANCE_H

#include <sql_nelo/handlers.h>

namespace nelo::conditions {

// Hands the exception to nelo_last_chance; does not return.
[[noreturn]] void last_chance(nelo_exception_record& exception, nelo_context& context);

// Whether the exception came from the processor (its state may be damaged: the process
// then ends without running exit handlers). Set by the processor-exception entry.
void set_processor_exception_in_progress(bool on);

}  // namespace nelo::conditions

#endif
