// Formatting the date-time text templates ("!AD!#ZL:!2ZL.!#ZL" and the rest) with an
// argument array into a caller's area.
#pragma once

#include <sql_nelo/datetime.h>

namespace nelo::datetime {

// Formats control with args into out[0 .. room), storing the length written in *length.
// Returns the formatter's status: 1, NELO$_TXTTRU when cut, or its failure.
cond_value format_template(char* out, uint16_t room, uint16_t* length, const char* control, const uint32_t* args,
                           int arg_count);

}  // namespace nelo::datetime
