// Translation between catalogue sets: the path choice behind nelo_cs_translate.
#pragma once
#include "charsets/output.h"

#include <span>

namespace nelo::charsets {

// Converts the source text of set src into out (set dst) by the first path that serves
// the pair: copy, a dedicated path, HEX, to Unicode, via Unicode, the ASCII pass.
// Returns 1, NELO$_OUTTRUNC when a path through the system's code pages or a work
// buffer ran out of room, NELO$_INSVIRMEM when a work buffer was refused, or
// NELO$_NOTRANS when no path converts the pair (nothing written then). The source must
// not overlap the output.
cond_value translate(int32_t src, std::span<const uint8_t> s, int32_t dst, Output& out, int32_t mode,
                     uint32_t replacement);

// The pairs that step 1 copies unchanged.
bool is_copy_pair(int32_t src, int32_t dst);

}  // namespace nelo::charsets
