// Bitmaps to arrays of keys or database keys, and to a plain (uncompressed) bitmap. Each
// conversion walks the atoms from the cursor's atom when the cursor is set.
#include <sql_nelo/bbc.h>

#include "containers/bbc_internal.h"

using namespace nelo::containers;

namespace {

// Calls put(key) for every key from the cursor's atom on, at most capacity times; -1 when
// keys remain after that.
template <typename Put>
int32_t each_key(const BBC& h, uint32_t capacity, uint32_t& written, Put put) {
  Walker w = walker_from_cursor(h, kKeySpace);
  written = 0;
  for (; w.load(); w.advance()) {
    const Atom& a = w.a;
    if (a.fill) {
      for (uint64_t k = w.base; k < w.tail_base(); ++k) {
        if (written == capacity) return NELO_BBC_FULL;
        put(static_cast<uint32_t>(k));
        ++written;
      }
    }
    for (uint32_t i = 0, n = a.tail_bytes(); i < n; ++i) {
      uint32_t bits = a.tail(i);
      const uint64_t byte_base = w.tail_base() + 8ull * i;
      while (bits != 0) {
        const uint64_t k = byte_base + static_cast<uint32_t>(__builtin_ctz(bits));
        bits &= bits - 1;
        if (k >= kKeySpace) break;
        if (written == capacity) return NELO_BBC_FULL;
        put(static_cast<uint32_t>(k));
        ++written;
      }
    }
  }
  return NELO_BBC_DONE;
}

}  // namespace

extern "C" int32_t nelo_bbc_to32BitArray(BBC* handle, uint32_t* count, uint32_t* keys, uint32_t origin) {
  if (handle == nullptr || count == nullptr || (keys == nullptr && *count != 0))
    return status_of(NELO$_ACCESS_VIOLATION);
  const uint32_t shift = origin - handle->refKey;
  uint32_t written;
  const int32_t s = each_key(*handle, *count, written, [&](uint32_t k) { keys[written] = k + shift; });
  *count = written;
  return s;
}

extern "C" int32_t nelo_bbc_toDbkArray(BBC* handle, uint32_t* count, nelo_dbkey* keys, const nelo_dbkey* origin) {
  if (handle == nullptr || count == nullptr || origin == nullptr || (keys == nullptr && *count != 0))
    return status_of(NELO$_ACCESS_VIOLATION);
  const uint32_t shift = origin->key - handle->refKey, group = origin->group;
  uint32_t written;
  const int32_t s = each_key(*handle, *count, written, [&](uint32_t k) { keys[written] = nelo_dbkey{k + shift, group}; });
  *count = written;
  return s;
}

extern "C" int32_t nelo_bbc_toBitmap(BBC* handle, uint32_t* size, uint8_t* buffer) {
  if (handle == nullptr || size == nullptr || buffer == nullptr || *size == 0) return NELO_BBC_FULL;
  const BBC& h = *handle;
  const uint64_t limit = *size;
  Walker w = walker_from_cursor(h, kKeySpace);
  uint64_t end = 0;
  for (; w.load(); w.advance()) {
    const uint64_t gap_at = (w.base - h.refKey) >> 3, tail_at = gap_at + w.a.gap;
    if (w.a.fill && w.a.gap != 0) {
      if (tail_at > limit) return NELO_BBC_FULL;
      std::memset(buffer + gap_at, 0xFF, w.a.gap);
    }
    for (uint32_t i = 0, n = w.a.tail_bytes(); i < n; ++i) {
      const uint8_t b = w.a.tail(i);
      if (b == 0) continue;
      if (tail_at + i >= limit) return NELO_BBC_FULL;
      buffer[tail_at + i] = b;
    }
    end = tail_at + w.a.tail_bytes();
  }
  // The last atom may cover zero bytes past the buffer; the size never names them.
  *size = static_cast<uint32_t>(end < limit ? end : limit);
  return NELO_BBC_DONE;
}
