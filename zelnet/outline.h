// Stored query outlines as the text of a "create outline" statement.
#pragma once

#include "statements.h"

namespace zel {

// The text of the outline (length bytes) in a scratch block of the statement, zero-
// terminated and left in use; its length without the zero goes to *outLength. Null (and
// *outLength untouched) when the outline does not start with version byte 1, or when the
// scratch block is refused (reported). An item whose operands would reach past the end
// ends the walk; the text is limited to 65535 bytes, where the walk ends too.
char* formatOutline(CCtx* ctx, Stmt* stmt, uint32_t length, const uint8_t* bytes, uint32_t* outLength);

}  // namespace zel
