// Addressing one value of a statement's input or output area, shared by the accessors.
#pragma once

#include "statements.h"

namespace zel {

// The SQLVAR of index in the selected area (1: inputDa, else outputDa), or null after
// reporting "Bad variable number " (-7009) when the index is outside 0..SQLD-1 or the area
// does not exist yet.
// Inline: every getter and setter asks it once a value; the report stays out of line.
SQLVAR* reportBadVariable(CCtx* ctx);
inline SQLVAR* valueVar(CCtx* ctx, Stmt* stmt, int32_t index, int32_t area, ZelDa** owner = nullptr) {
  ZelDa* da = stmt == nullptr ? nullptr : (area == 1 ? stmt->inputDa : stmt->outputDa);
  if (da == nullptr || index < 0 || index >= sqlda(da)->SQLD) return reportBadVariable(ctx);
  if (owner != nullptr) *owner = da;
  return sqlvar(da, index);
}
// The indicator a setter writes: 0 for the input area, 2 for the output area.
inline int32_t notNullIndicator(int32_t area) { return area == 1 ? 0 : 2; }
// The usable size of a variable's data area (0 when it has none).
inline uint32_t dataRoom(const SQLVAR* v) {
  return v->SQLDATA == nullptr || v->SQLOCTET_LEN <= 0 ? 0u : static_cast<uint32_t>(v->SQLOCTET_LEN);
}
// The "value does not fit" error of the setters; returns 0.
int32_t reportTooLarge(CCtx* ctx);

}  // namespace zel

namespace zel {
// The SQL literal text of a stored literal value, in a scratch block of the statement;
// null (and *outLength 0) when the value gives no text.
char* blrLiteralToText(CCtx* ctx, Stmt* stmt, uint32_t length, const uint8_t* value, uint32_t* outLength);
}  // namespace zel
