// The date-time templates go through the library's message formatter, with counting on so
// that a template never reads past its arguments.
#include "datetime/dt_template.h"

#include <sql_nelo/format.h>

#include <cstring>

namespace nelo::datetime {

cond_value format_template(char* out, uint16_t room, uint16_t* length, const char* control, const uint32_t* args,
                           int arg_count) {
  if (length != nullptr) *length = 0;
  if (room == 0) return *control != '\0' ? NELO$_TXTTRU : 1;
  dsc_descriptor ctl{static_cast<uint16_t>(std::strlen(control)), DSC_K_DTYPE_T, DSC_K_CLASS_S,
                     const_cast<char*>(control)};
  dsc_descriptor dst{room, DSC_K_DTYPE_T, DSC_K_CLASS_S, out};
  return nelo_msg_format_cl(&ctl, length, &dst, static_cast<uint32_t>(arg_count), args);
}

}  // namespace nelo::datetime
