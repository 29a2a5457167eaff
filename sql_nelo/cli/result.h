// Handing a value to the caller's result descriptor, for both parsers.
#pragma once

#include <sql_nelo/cond_value.h>
#include <sql_nelo/descriptor.h>
#include <sql_nelo/nelo_status.h>

#include <string_view>

namespace nelo::cli {

// Copies text into result (any string class) and returns status; NELO$_STRTRU when the
// text was cut to result; NELO$_INVSTRDES, NELO$_ALLOC_FAILED or NELO$_FREEFAIL when
// nothing was stored. *result_length (when not null) receives the length stored.
cond_value deliver(std::string_view text, cond_value status, dsc_descriptor* result, uint16_t* result_length);

// Whether deliver stored the value (a cut value counts).
inline bool delivered(cond_value s) {
  return s != NELO$_INVSTRDES && s != NELO$_ALLOC_FAILED && s != NELO$_FREEFAIL;
}

}  // namespace nelo::cli
