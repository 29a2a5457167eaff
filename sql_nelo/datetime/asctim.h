// The text of a binary time, shared by nelo_dt_asctim and the formatter's time directives.
#pragma once

#include <sql_nelo/datetime.h>

#include <string>

namespace nelo::datetime {

// Builds the text of *time (null: now) into out (replacing it): the fixed forms when
// fixed_form, else the process locale's long date and 24-hour time. Returns 1,
// NELO$_IVTIME (a delta outside the limit) or NELO$_TXTTRU (the locale gave no texts;
// out then holds the fixed form).
cond_value time_text(std::string& out, const int64_t* time, bool time_only, bool fixed_form);

}  // namespace nelo::datetime
