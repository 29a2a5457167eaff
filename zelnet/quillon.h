// Calls into the Quillon client library: each goes through callQuillon, which traces the
// call's label, sets lastCtx, times the call when the association asks for it, writes the
// elapsed lines and stores the status in the given statement block.
#pragma once

#include <quillon/quillonapi32.h>

#include "statements.h"

namespace zel {

void timerStart(CCtx* ctx);
void timerStop(CCtx* ctx, const char* label);

template <class F>
int32_t callQuillon(CCtx* ctx, Stmt* stmt, const char* label, F&& call) {
  if (traceEnabled(ctx, TRACE_CALLS)) traceLine(ctx, label, TRACE_CALLS);
  lastCtx = ctx;
  const bool timed = ctx->dotnetCtx != nullptr && (ctx->dotnetCtx->options & 0x4) != 0;
  if (timed) timerStart(ctx);
  int32_t status = call();
  if (timed) timerStop(ctx, label);
  if (stmt != nullptr) stmt->status = status;
  if (ctx->dotnetCtx != nullptr) ctx->dotnetCtx->lastStatus = status;
  return status;
}

inline bool failed(int32_t status) { return status != 0 && status != 100; }
inline int assoc(const CCtx* ctx) { return static_cast<int>(ctx->dotnetCtx->assocId); }

// After a failed call: builds the message, handles the fatal status 8000, traces under
// TRACE_ERROR, tolerates -1003 when asked (returns -4), rolls back when autoCommit is on,
// and reports (or only records) the error. Returns 0, or -4 for a tolerated -1003.
int32_t checkQuillonStatus(CCtx* ctx, Stmt* stmt, const char* label, bool tolerate, bool recordOnly);
// The text of the last client-library error into area (size bytes), per the library or
// the bridge's table of codes.
void getQuillonErrorText(CCtx* ctx, char* area, size_t size);
// "in <zelnet:" + label + ">\n" + error text + " : QUILLON.STATUS:%d".
std::string formatQuillonError(CCtx* ctx, const char* label, int32_t status);

}  // namespace zel
