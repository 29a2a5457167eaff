// The binary-time text of the !%D and !%T directives: the fixed text forms of the date
// routines ("dd-MMM-yyyy hh:mm:ss.cc", the time-only "hh:mm:ss.cc", and the delta form),
// so that what the formatter writes does not change with the process locale.
#include "format/format_time.h"

#include <cstring>
#include <string>

#include "datetime/asctim.h"

namespace nelo::format {

cond_value binary_time_text(const int64_t* time, bool time_only, char (&text)[32], uint32_t& length) {
  std::string s;
  cond_value st = nelo::datetime::time_text(s, time, time_only, true);
  if (!NELO_COND_SUCCESS(st)) {
    text[0] = '\0';
    length = 0;
    return st;
  }
  length = static_cast<uint32_t>(s.size() < sizeof text ? s.size() : sizeof text);
  std::memcpy(text, s.data(), length);
  return 1;
}

}  // namespace nelo::format
