// Error texts and dumps.
#pragma once

#include "frame.h"

namespace zel {

// The bridge's text for a client-library error code (with its two further words), cut
// to size - 1 characters.
void quillonCodeText(int32_t code, int32_t w1, int32_t w2, char* area, size_t size);
const char* sqlTypeName(int type);
// SQLDA2 dump under TRACE_SQLDA (withData: the first 512 data bytes and the indicator).
void traceSqlda(const CCtx* ctx, const SQLDA2* s, bool withData);
// SQLCA dump under TRACE_ERROR.
void traceSqlca(const CCtx* ctx, const SQLCA* c);
// The block dumps of the fatal path, to standard output. The password is never written.
void dumpContext(CCtx* ctx);
int32_t sqlcode(const CCtx* ctx);

}  // namespace zel
