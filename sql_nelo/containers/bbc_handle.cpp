// Bitmap handles: creation with a buffer behind the handle, attaching caller data (checked
// before it is used), deletion, the scan state and the field report.
#include <sql_nelo/bbc.h>

#include <cstdlib>

#include "containers/bbc_codec.h"
#include "containers/bbc_internal.h"

namespace nelo::containers {

// Handle and buffer share one block, so a single free releases both. The new handle takes over the
// four routine fields, which lets free_handle give the block back through the caller's routine
// later.
BBC* allocate_handle(const BBC* routines, uint32_t buffer_size) {
  // The total is kept in 32 bits; without this test a huge buffer_size would wrap to a small block
  // while maxLength still claimed the full size.
  if (buffer_size > UINT32_MAX - sizeof(BBC)) return nullptr;
  const uint32_t total = static_cast<uint32_t>(sizeof(BBC)) + buffer_size;
  nelo_bbc_allocate_routine allocate = routines != nullptr ? routines->allocate : nullptr;
  void* block = allocate != nullptr ? allocate(total, routines->allocateArgument) : std::malloc(total);
  if (block == nullptr) return nullptr;
  BBC* h = static_cast<BBC*>(block);
  *h = BBC{};
  if (routines != nullptr) {
    h->allocate = routines->allocate;
    h->free = routines->free;
    h->allocateArgument = routines->allocateArgument;
    h->freeArgument = routines->freeArgument;
  }
  // h + 1 is the first byte behind the handle, where the buffer begins.
  h->buf = reinterpret_cast<uint8_t*>(h + 1);
  h->maxLength = buffer_size;
  return h;
}

// The choice rests on the free routine alone, so a caller that supplies its own allocate routine
// must supply the matching free routine too.
void free_handle(BBC* h) {
  if (h->free != nullptr)
    h->free(h, h->freeArgument);
  else
    std::free(h);
}

// A null curr makes walker_from_cursor start at the first atom and nelo_bbc_nextBit begin a new
// scan. The data itself is untouched.
void clear_scan(BBC& h) {
  h.curr = nullptr;
  h.currBase = 0;
  h.lastKey = 0;
}

}  // namespace nelo::containers

using namespace nelo::containers;

extern "C" int32_t nelo_bbc_create(BBC** handle, uint32_t size, nelo_bbc_allocate_routine allocate,
                                   nelo_bbc_free_routine free_routine, void* allocate_argument, void* free_argument) {
  if (handle == nullptr) return static_cast<int32_t>(NELO$_ACCESS_VIOLATION);
  // Serves only to carry the routines and their arguments into allocate_handle, which copies them.
  BBC routines{};
  routines.allocate = allocate;
  routines.free = free_routine;
  routines.allocateArgument = allocate_argument;
  routines.freeArgument = free_argument;
  *handle = allocate_handle(&routines, size);
  return *handle != nullptr ? NELO_BBC_DONE : NELO_BBC_END;
}

// Attaches the buffer without copying it, so it must outlive its use through the handle. A null
// result for a non-null handle still leaves that handle set up, as an empty bitmap.
extern "C" BBC* nelo_bbc_init(BBC* handle, uint8_t* buffer, uint32_t size, uint32_t maxLength, uint32_t refKey,
                              uint32_t callerWord2, uint32_t numKeys, uint32_t tailLength) {
  if (handle == nullptr) return nullptr;
  BBC& h = *handle;
  h.buf = buffer;
  h.size = size;
  h.maxLength = maxLength;
  h.refKey = refKey;
  h.callerWord2 = callerWord2;
  h.numKeys = numKeys;
  h.tailLength = tailLength;
  h.callerWord1 = 0;
  clear_scan(h);
  // The fields are filled in first because check_data reads them from the handle.
  if (check_data(h, true)) return handle;
  // Damaged or impossible: an empty bitmap that every routine can use safely.
  h.size = 0;
  h.numKeys = 0;
  h.tailLength = 0;
  // Each data byte covers eight keys, so the base is rounded down to a multiple of 8: 77 becomes
  // 72.
  h.refKey = refKey & ~7u;
  if (buffer == nullptr) h.maxLength = 0;
  return nullptr;
}

// For a handle whose memory was not set up before: nelo_bbc_init leaves the routine fields as they
// are, so they are cleared here. With free null, nelo_bbc_delete would pass the handle to
// std::free, so one on the stack must not go there.
extern "C" BBC* nelo_bbc_local_init(BBC* handle, uint8_t* buffer, uint32_t size, uint32_t maxLength, uint32_t refKey,
                                    uint32_t callerWord2, uint32_t numKeys, uint32_t tailLength) {
  if (handle == nullptr) return nullptr;
  handle->allocate = nullptr;
  handle->free = nullptr;
  handle->allocateArgument = nullptr;
  handle->freeArgument = nullptr;
  return nelo_bbc_init(handle, buffer, size, maxLength, refKey, callerWord2, numKeys, tailLength);
}

extern "C" int32_t nelo_bbc_delete(BBC* handle) {
  if (handle == nullptr) return NELO_BBC_END;
  free_handle(handle);
  return NELO_BBC_DONE;
}

// Forgets the scan position and callerWord1; the keys, their count and callerWord2 stay.
extern "C" int32_t nelo_bbc_reset(BBC* handle) {
  if (handle == nullptr) return NELO_BBC_END;
  clear_scan(*handle);
  handle->callerWord1 = 0;
  return NELO_BBC_DONE;
}

// Each output pointer may be null, and that field is then skipped.
extern "C" int32_t nelo_bbc_getInfo(const BBC* handle, uint32_t* size, uint32_t* maxLength, uint32_t* refKey,
                                    uint32_t* callerWord2, uint32_t* currBase, uint32_t* numKeys,
                                    uint32_t* callerWord1, uint32_t* tailLength, uint32_t* lastKey) {
  if (handle == nullptr) return NELO_BBC_END;
  const BBC& h = *handle;
  if (size) *size = h.size;
  if (maxLength) *maxLength = h.maxLength;
  if (refKey) *refKey = h.refKey;
  if (callerWord2) *callerWord2 = h.callerWord2;
  if (currBase) *currBase = h.currBase;
  if (numKeys) *numKeys = h.numKeys;
  if (callerWord1) *callerWord1 = h.callerWord1;
  if (tailLength) *tailLength = h.tailLength;
  if (lastKey) *lastKey = h.lastKey;
  return NELO_BBC_DONE;
}
