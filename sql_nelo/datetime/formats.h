// The current client's format set and the choice of a picture by flags.
#pragma once

#include <sql_nelo/datetime.h>

#include <string>

namespace nelo::datetime {

// Fills set from the settings and the process locale.
void fill_format_set(nelo_dt_format_set& set);

// Copies into out the picture that flags choose from set, or from the current client's
// set when set is null (filled on first use; the library has one current client per
// process, whose set is reached through one slot under a lock). Flags: bit 0 date-only,
// bit 1 time-only, bit 2 input, bit 3 output; no flags give the input picture (the
// output picture when writing). False for flags that choose none.
bool chosen_picture(const nelo_dt_format_set* set, uint32_t flags, bool writing, std::string& out);

}  // namespace nelo::datetime
