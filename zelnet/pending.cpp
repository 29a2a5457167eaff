// Exports whose work is not built yet. Each reports "<name> is not yet available" through
// the normal error path (the exception callback, or a thrown text) and returns 0, so that a
// caller sees a clear error instead of a missing symbol. A null context returns 0.
#include "frame.h"

namespace {

constexpr int32_t kNotAvailable = -2031;

void notAvailable(CCtx* ctx, const char* name) {
  if (ctx == nullptr) return;
  zel::enter(ctx, name);
  std::string message = std::string(name) + " is not yet available";
  zel::throwSQLException(ctx, message.c_str(), kNotAvailable, 0);
}

}  // namespace

#define ZEL_PENDING(type, name) \
  extern "C" type name(CCtx* ctx, ...) { \
    notAvailable(ctx, #name); \
    return static_cast<type>(0); \
  }
#define ZEL_PENDING_VOID(name) \
  extern "C" void name(CCtx* ctx, ...) { notAvailable(ctx, #name); }

ZEL_PENDING(int32_t, ReadBlob)
ZEL_PENDING(int32_t, WriteBlob)
ZEL_PENDING(int32_t, WriteBlob2)
ZEL_PENDING(int32_t, WriteClob)
ZEL_PENDING(int32_t, WriteBlobSeg)
ZEL_PENDING(int32_t, OpenBlobCurs)
ZEL_PENDING(int32_t, DecBlobCurs)
ZEL_PENDING(int32_t, DecBlobCursCol)
ZEL_PENDING(int32_t, DecBlobCursCol2)
ZEL_PENDING(int32_t, InsertRow)
ZEL_PENDING(int32_t, UpdateRow)
ZEL_PENDING(int32_t, DeleteRow)
ZEL_PENDING(int32_t, RefreshRow)
ZEL_PENDING(void*, M_FetchBlobSeg)
