// Character streams inside the library: a stream over a caller's text that needs no
// block of its own, for the text primitives.
#pragma once
#include <sql_nelo/charsets.h>

namespace nelo::charsets {

// A stream over a caller's text with the row's readers, without folding, and its csm
// handle beside it: nothing to allocate, nothing to free.
struct LocalStream {
  nelo_csm handle;
  nelo_cst stream;
  LocalStream(const nelo_cset* row, const uint8_t* text, int32_t length);
};

}  // namespace nelo::charsets
