// Reading a bitmap: testing a key, walking the keys, counting, the nearest key to a given
// one, and atoms by byte offset. Each scan resumes at the cursor when the cursor lies at
// or below where the scan starts, and from the start otherwise, so that a scan never
// misses keys that lie before the cursor.
#include <sql_nelo/bbc.h>

#include "containers/bbc_internal.h"

namespace nelo::containers {

namespace {
// An atom of at most 4 bytes (gap in the header, one tail byte) at a base below this ends
// below 2^32.
constexpr uint32_t kShortAtomBases = UINT32_MAX - 31;
}  // namespace

Walker walker_from_cursor(const BBC& h, uint64_t key) {
  Walker w(h);
  if (h.curr != nullptr && h.curr >= h.buf && h.curr <= h.buf + h.size && h.currBase >= h.refKey &&
      h.currBase <= key) {
    w.p = h.curr;
    w.base = h.currBase;
  }
  return w;
}

int32_t seek(BBC& h, uint64_t from, uint32_t* found) {
  if (from < h.refKey) from = h.refKey;
  Walker w = walker_from_cursor(h, from);
  if (from < kKeySpace) {
    while (w.load()) {
      const uint64_t k = atom_first_from(w.a, w.base, from);
      if (k < kKeySpace) {
        h.curr = const_cast<uint8_t*>(w.p);
        h.currBase = static_cast<uint32_t>(w.base);
        h.lastKey = static_cast<uint32_t>(k);
        if (found != nullptr) *found = h.lastKey;
        return NELO_BBC_DONE;
      }
      w.advance();
    }
  }
  h.curr = h.buf + h.size;
  h.currBase = static_cast<uint32_t>(from < kKeySpace && !w.damaged ? w.base : end_key(h));
  return NELO_BBC_END;
}

}  // namespace nelo::containers

using namespace nelo::containers;

extern "C" int32_t nelo_bbc_testBit(BBC* handle, uint32_t key) {
  if (handle == nullptr) return 0;
  BBC& h = *handle;
  if (key < h.refKey) return 0;
  Walker w = walker_from_cursor(h, key);
  const uint8_t* last = nullptr;
  uint64_t last_base = 0;
  while (w.load()) {
    if (key < w.end_base()) {
      h.curr = const_cast<uint8_t*>(w.p);
      h.currBase = static_cast<uint32_t>(w.base);
      return w.key_bit(key) ? 1 : 0;
    }
    last = w.p;
    last_base = w.base;
    w.advance();
  }
  if (last != nullptr) {
    h.curr = const_cast<uint8_t*>(last);
    h.currBase = static_cast<uint32_t>(last_base);
  }
  return 0;
}

extern "C" int32_t nelo_bbc_nextBit(BBC* handle, uint32_t* key, int32_t mode) {
  if (handle == nullptr || key == nullptr) return NELO_BBC_END;
  BBC& h = *handle;
  if (mode == NELO_BBC_NEXT && h.curr != nullptr) {
    // The common step, kept short: on from the cursor's atom while atoms decode and stay
    // below the top of the key space; anything else is left to the full search.
    const uint8_t* p = h.curr;
    const uint8_t* const end = h.buf + h.size;
    uint32_t base = h.currBase;
    const uint32_t last = h.lastKey;
    if (reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(h.buf) < h.size && base <= last &&
        base >= h.refKey && last != UINT32_MAX) {
      uint32_t at = last + 1;  // the first key that may be the next one
      for (;;) {
        const uint8_t* q = p + 1;
        const uint32_t w = kAtomWords[*p];
        uint32_t found;
        if ((w & (atom_word::kLong | atom_word::kMap)) == 0 && base < kShortAtomBases) [[likely]] {
          // A one-byte GAP/GAP or GAP/BIT atom (most atoms of scattered keys; the general
          // step below does the same for any atom, with the checks this one needs not): its
          // gap of at most 3 bytes and its one tail byte end below 2^32.
          const uint32_t tail = base + 8 * atom_word::gap(w), next = tail + 8;
          if (at < tail) {
            if (atom_word::fill_byte(w) != 0) {
              found = at;
              goto hit;
            }
            at = tail;
          }
          if (at < next) {
            const uint32_t bits = atom_word::tail_byte(w) & (0xFFu << (at - tail));
            if (bits != 0) {
              found = tail + static_cast<uint32_t>(__builtin_ctz(bits));
              goto hit;
            }
            at = next;
          }
          if (q >= end) break;
          p = q;
          base = next;
          continue;
        }
        {  // any other atom
          uint32_t gap = atom_word::gap(w);
          if ((w & atom_word::kLong) && (q >= end || !read_gap_field(q, end, gap))) break;
          const uint32_t m = atom_word::tail_bytes(w);
          // the atom ends below 2^32: base + 8 (gap + m) <= 2^32 - 1, that is gap + m <= ~base / 8
          if (gap + m > (~base >> 3)) break;
          const uint32_t next = base + 8 * (gap + m), tail = base + 8 * gap;
          // the tail's bytes: the map's literals, or the one byte the header gives
          const uint8_t* lit = kByteValues.data() + atom_word::tail_byte(w);
          if (w & atom_word::kMap) {
            if (static_cast<size_t>(end - q) < m) break;
            lit = q;
            q += m;
          }
          if (at < tail) {
            if (atom_word::fill_byte(w) != 0) {
              found = at;
              goto hit;
            }
            at = tail;
          }
          if (at < next) {
            uint32_t i = (at - tail) >> 3;
            uint32_t bits = lit[i] & (0xFFu << ((at - tail) & 7u));
            while (bits == 0 && ++i < m) bits = lit[i];
            if (bits != 0) {
              found = tail + 8 * i + static_cast<uint32_t>(__builtin_ctz(bits));
              goto hit;
            }
          }
          // on to the next atom
          if (q >= end) break;
          p = q;
          base = next;
          if (at < base) at = base;
          continue;
        }
      hit:
        h.curr = const_cast<uint8_t*>(p);
        h.currBase = base;
        h.lastKey = *key = found;
        return NELO_BBC_DONE;
      }
    }
    return seek(h, uint64_t{h.lastKey} + 1, key);
  }
  uint64_t from;
  if (h.curr == nullptr || mode != NELO_BBC_NEXT_BLOCK) {
    h.curr = h.buf;
    h.currBase = h.refKey;
    h.lastKey = h.refKey;
    from = h.refKey;
  } else {
    from = (uint64_t{h.lastKey} + 65536) & ~uint64_t{0xFFFF};
  }
  return seek(h, from, key);
}

namespace {

int32_t count_keys(BBC* handle, const uint8_t* end, uint32_t* count, uint32_t limit) {
  if (handle == nullptr || count == nullptr) return status_of(NELO$_ACCESS_VIOLATION);
  BBC& h = *handle;
  Walker w = walker_from_cursor(h, kKeySpace);
  const uint8_t* stop = end == nullptr || end > h.buf + h.size || end < h.buf ? h.buf + h.size : end;
  uint64_t n = 0;
  while (w.p < stop && w.load()) {
    n += atom_count(w.a);
    if (limit != 0 && n >= limit) break;
    w.advance();
  }
  *count = n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n);
  return NELO_BBC_DONE;
}

}  // namespace

extern "C" int32_t nelo_bbc_count(BBC* handle, const uint8_t* end, uint32_t* count) {
  return count_keys(handle, end, count, 0);
}

extern "C" int32_t nelo_bbc_count_lim(BBC* handle, const uint8_t* end, uint32_t* count) {
  return count_keys(handle, end, count, count != nullptr ? *count : 0);
}

extern "C" int32_t nelo_bbc_locateGEQ(BBC* handle, uint32_t key, uint32_t* found) {
  if (handle == nullptr) return NELO_BBC_END;
  return seek(*handle, key, found);
}

extern "C" int32_t nelo_bbc_locateGTR(BBC* handle, uint32_t key, uint32_t* found) {
  if (handle == nullptr) return NELO_BBC_END;
  return seek(*handle, uint64_t{key} + 1, found);
}

extern "C" int32_t nelo_bbc_locateLEQ(BBC* handle, uint32_t key, uint32_t* found) {
  if (handle == nullptr) return NELO_BBC_END;
  BBC& h = *handle;
  if (key < h.refKey) return NELO_BBC_END;
  // From the cursor first; when nothing at or below the key lies from there on, the
  // answer can only be before the cursor.
  for (int pass = 0; pass < 2; ++pass) {
    Walker w = pass == 0 ? walker_from_cursor(h, key) : Walker(h);
    const bool from_start = w.p == h.buf;
    const uint8_t* best_atom = nullptr;
    uint64_t best_base = 0, best = kKeySpace;
    while (w.load() && w.base <= key) {
      const uint64_t k = atom_last_to(w.a, w.base, key);
      if (k < kKeySpace) {
        best = k;
        best_atom = w.p;
        best_base = w.base;
      }
      w.advance();
    }
    if (best_atom != nullptr) {
      h.curr = const_cast<uint8_t*>(best_atom);
      h.currBase = static_cast<uint32_t>(best_base);
      h.lastKey = static_cast<uint32_t>(best);
      if (found != nullptr) *found = h.lastKey;
      return NELO_BBC_DONE;
    }
    if (from_start) break;
  }
  return NELO_BBC_END;
}

extern "C" int32_t nelo_bbc_findTrans(BBC* handle, uint32_t offset, uint32_t* base, uint32_t* span,
                                      uint8_t** atom) {
  if (handle == nullptr) return NELO_BBC_END;
  BBC& h = *handle;
  if (offset > h.size) offset = h.size;
  Walker w(h);
  if (h.curr != nullptr && h.curr >= h.buf && h.curr < h.buf + offset && h.currBase >= h.refKey) {
    w.p = h.curr;
    w.base = h.currBase;
  }
  const uint8_t* at = h.buf;
  uint64_t at_base = h.refKey, at_span = 0;
  while (w.load()) {
    at = w.p;
    at_base = w.base;
    at_span = 8ull * w.a.covered();
    w.advance();
    if (w.offset() >= offset) break;
  }
  h.curr = const_cast<uint8_t*>(at);
  h.currBase = static_cast<uint32_t>(at_base);
  if (base != nullptr) *base = static_cast<uint32_t>(at_base);
  if (span != nullptr) *span = static_cast<uint32_t>(at_span);
  if (atom != nullptr) *atom = const_cast<uint8_t*>(at);
  return NELO_BBC_DONE;
}

extern "C" int32_t nelo_bbc_findMiddle(BBC* handle, uint32_t* base, uint8_t** atom) {
  if (handle == nullptr) return NELO_BBC_END;
  return nelo_bbc_findTrans(handle, handle->size / 2, base, nullptr, atom);
}
