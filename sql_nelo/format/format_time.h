// The binary-time text of the !%D and !%T directives.
#pragma once

#include <sql_nelo/cond_value.h>

#include <cstdint>

namespace nelo::format {

// The date-and-time text (time_only false) or the time-only text (true) of the binary
// time at time (not null): at most 32 characters into text, their number into length.
// Returns 1, or the failure status of the date routine (which ends formatting).
cond_value binary_time_text(const int64_t* time, bool time_only, char (&text)[32], uint32_t& length);

}  // namespace nelo::format
