// Storing a result text in a caller's descriptor.
#pragma once

#include <sql_nelo/datetime.h>

#include <string_view>

namespace nelo::datetime {

// Copies text into the descriptor's buffer, cut to the room it has (its length; for a
// varying descriptor, class 11, its maximum, with the current-length word set), without
// padding. Stores the length written through out_length when it is not null.
// Returns 1, cut_status when the text was cut, NELO$_ACCESS_VIOLATION for a null
// descriptor or a null buffer with room (nothing written).
cond_value store_text(dsc_descriptor* d, std::string_view text, uint16_t* out_length, cond_value cut_status);

}  // namespace nelo::datetime
