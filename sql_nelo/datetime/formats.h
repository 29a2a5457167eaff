// The current client's format set and the choice of a picture by flags.
#pragma once

#include <sql_nelo/datetime.h>

namespace nelo::datetime {

// The current client's format set, filled on first use. The library has one current
// client per process; its set is reached through this one slot.
nelo_dt_format_set& client_format_set();

// Fills set from the settings and the process locale.
void fill_format_set(nelo_dt_format_set& set);

// The picture flags choose: bit 0 date-only, bit 1 time-only, bit 2 input, bit 3 output;
// no flags give the input picture (or the output picture when writing). Null for flags
// that choose none.
const char* chosen_picture(const nelo_dt_format_set& set, uint32_t flags, bool writing);

}  // namespace nelo::datetime
