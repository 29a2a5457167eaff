// Bitmaps to arrays of keys or database keys, and to a plain (uncompressed) bitmap. Each
// conversion walks the atoms from the cursor's atom when the cursor is set.
#include <sql_nelo/bbc.h>

#include "containers/bbc_internal.h"

#include <algorithm>
#include <array>

using namespace nelo::containers;

namespace {

// The positions of the set bits of each byte value, lowest first (the rest 0).
constexpr std::array<std::array<uint8_t, 8>, 256> kBitPositions = [] {
  std::array<std::array<uint8_t, 8>, 256> t{};
  for (int v = 0; v < 256; ++v)
    for (int j = 0, n = 0; j < 8; ++j)
      if (v & (1 << j)) t[v][n++] = static_cast<uint8_t>(j);
  return t;
}();

// Calls put(i, key) for every key from the cursor's atom on, i counting from 0, at most
// capacity times; -1 when keys remain after that. While the capacity left is enough for
// every bit of an atom's tail, each of its bytes but the last stores all eight of its bit
// positions with no branch on how many keys it holds (those past its keys are stored over
// by the next byte's); the last byte, and any byte near the capacity, stores its keys one
// by one, so nothing is stored past the keys written.
template <typename Put>
int32_t each_key(const BBC& h, uint32_t capacity, uint32_t& written, Put put) {
  constexpr uint32_t kTop = uint32_t{1} << 29;  // the byte of keys 2^32 .. 2^32 + 7
  const Walker start = walker_from_cursor(h, kKeySpace);
  const uint8_t* p = start.p;
  const uint8_t* const end = start.end;
  uint32_t byte = static_cast<uint32_t>(start.base >> 3);  // where the atom's gap begins
  uint32_t n = 0;
  // The atoms are read as the walker reads them (each within the data, none past the byte
  // that closes a gap of ones at the top of the key space); a damaged one ends the walk.
  while (p < end) {
    const uint32_t w = kAtomWords[*p];
    const uint8_t* q = p + 1;
    uint32_t gap = atom_word::gap(w);
    if ((w & atom_word::kLong) && (q >= end || !read_gap_field(q, end, gap))) break;
    const uint32_t m = atom_word::tail_bytes(w);
    // the tail's bytes: the map's literals, or the one byte the header gives
    const uint8_t* lit = kByteValues.data() + atom_word::tail_byte(w);
    if (w & atom_word::kMap) {
      if (static_cast<size_t>(end - q) < m) break;
      lit = q;
      q += m;
    }
    // gap < 2^29 and byte <= kTop + 1: no overflow
    if (byte + gap + m > kTop + 1) break;
    const uint32_t tail = byte + gap;
    if (atom_word::fill_byte(w) != 0 && gap != 0) {
      // a gap of ones, ending by key 2^32 (its tail byte is at or below kTop)
      const uint64_t ones = 8ull * gap;
      const uint32_t take = static_cast<uint32_t>(std::min<uint64_t>(ones, capacity - n));
      for (uint32_t i = 0, k = byte * 8; i < take; ++i) put(n + i, k + i);
      n += take;
      if (take != ones) {
        written = n;
        return NELO_BBC_FULL;
      }
    }
    uint32_t i = 0;
    if (tail + m <= kTop && capacity - n >= 8 * m) {
      for (; i + 1 < m; ++i) {
        const uint8_t v = lit[i];
        const uint8_t* at = kBitPositions[v].data();
        const uint32_t kb = (tail + i) * 8;
        for (uint32_t j = 0; j < 8; ++j) put(n + j, kb + at[j]);
        n += kBitCount[v];
      }
    }
    for (; i < m && tail + i < kTop; ++i) {  // none of keys 2^32 on
      const uint32_t kb = (tail + i) * 8;
      for (uint32_t bits = lit[i]; bits != 0; bits &= bits - 1) {
        if (n == capacity) {
          written = n;
          return NELO_BBC_FULL;
        }
        put(n++, kb + static_cast<uint32_t>(__builtin_ctz(bits)));
      }
    }
    byte = tail + m;
    p = q;
  }
  written = n;
  return NELO_BBC_DONE;
}

}  // namespace

extern "C" int32_t nelo_bbc_to32BitArray(BBC* handle, uint32_t* count, uint32_t* keys, uint32_t origin) {
  if (handle == nullptr || count == nullptr || (keys == nullptr && *count != 0))
    return status_of(NELO$_ACCESS_VIOLATION);
  const uint32_t shift = origin - handle->refKey;
  uint32_t written;
  const int32_t s = each_key(*handle, *count, written, [&](uint32_t i, uint32_t k) { keys[i] = k + shift; });
  *count = written;
  return s;
}

extern "C" int32_t nelo_bbc_toDbkArray(BBC* handle, uint32_t* count, nelo_dbkey* keys, const nelo_dbkey* origin) {
  if (handle == nullptr || count == nullptr || origin == nullptr || (keys == nullptr && *count != 0))
    return status_of(NELO$_ACCESS_VIOLATION);
  const uint32_t shift = origin->key - handle->refKey, group = origin->group;
  uint32_t written;
  const int32_t s = each_key(*handle, *count, written, [&](uint32_t i, uint32_t k) { keys[i] = nelo_dbkey{k + shift, group}; });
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
