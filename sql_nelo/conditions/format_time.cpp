// The binary-time text of the !%D and !%T directives. Until the date routines exist
// there is no text to give: both directives end formatting with NELO$_UNSUPPORTED.
#include "conditions/format_time.h"

#include <sql_nelo/nelo_status.h>

namespace nelo::format {

cond_value binary_time_text(const int64_t* /*time*/, bool /*time_only*/, char (&text)[32], uint32_t& length) {
  text[0] = '\0';
  length = 0;
  return NELO$_UNSUPPORTED;
}

}  // namespace nelo::format
