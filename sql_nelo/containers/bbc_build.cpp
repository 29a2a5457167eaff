// Building bitmaps: from ascending arrays of keys or database keys, and from the keys
// common to (or found in any of) several bitmaps. Each build is encoded aside and then
// put in place, so that a buffer without room leaves the handle as it was.
#include <sql_nelo/bbc.h>

#include "containers/bbc_internal.h"

namespace nelo::containers {

int32_t install(BBC& h, uint32_t ref, const uint8_t* bytes, size_t n, uint32_t keys) {
  if (h.buf == nullptr && n != 0) return NELO_BBC_FULL;
  if (n + h.tailLength > h.maxLength) return NELO_BBC_FULL;
  if (h.tailLength != 0 && n != h.size) std::memmove(h.buf + n, h.buf + h.size, h.tailLength);
  if (n != 0 && bytes != h.buf) std::memmove(h.buf, bytes, n);
  h.size = static_cast<uint32_t>(n);
  h.refKey = ref;
  h.numKeys = keys;
  clear_scan(h);
  return NELO_BBC_DONE;
}

namespace {

// Encodes the keys that next() yields from ref on. next() returns 1 with a key, 0 at the
// end of its keys (the build's result is then `done`), or another status that stops the
// build with that status (keeping the keys before it).
template <typename Next>
int32_t build(BBC& h, uint32_t ref, Next next, int32_t done) {
  Sink out;
  KeyEncoder enc(out, ref);
  uint32_t key;
  int32_t why;
  while ((why = next(key)) == NELO_BBC_DONE) {
    if (!enc.add(key)) {
      why = NELO_BBC_ORDER;
      break;
    }
  }
  enc.finish();
  const int32_t put = install(h, ref, out.data(), out.size(), enc.count());
  if (put != NELO_BBC_DONE) return put;
  return why == NELO_BBC_END ? done : why;
}

}  // namespace

}  // namespace nelo::containers

using namespace nelo::containers;

extern "C" int32_t nelo_bbc_from32BitArray(BBC* handle, uint32_t count, const uint32_t* keys, uint32_t reference) {
  if (handle == nullptr || (keys == nullptr && count != 0)) return status_of(NELO$_ACCESS_VIOLATION);
  uint32_t i = 0;
  return build(
      *handle, reference & ~7u,
      [&](uint32_t& k) {
        if (i == count) return NELO_BBC_END;
        k = keys[i++];
        return NELO_BBC_DONE;
      },
      NELO_BBC_DONE);
}

extern "C" int32_t nelo_bbc_fromDbkArray(BBC* handle, uint32_t count, const nelo_dbkey* keys, const nelo_dbkey* first) {
  if (handle == nullptr || first == nullptr || (keys == nullptr && count != 0))
    return status_of(NELO$_ACCESS_VIOLATION);
  uint32_t i = 0;
  return build(
      *handle, first->key & ~7u,
      [&](uint32_t& k) {
        if (i == count) return NELO_BBC_END;
        if (keys[i].group != first->group) return NELO_BBC_GROUP;
        k = keys[i++].key;
        return NELO_BBC_DONE;
      },
      NELO_BBC_DONE);
}

namespace {

bool handles_present(uint32_t count, BBC* const* handles) {
  if (count == 0 || handles == nullptr) return false;
  for (uint32_t i = 0; i < count; ++i)
    if (handles[i] == nullptr) return false;
  return true;
}

}  // namespace

extern "C" int32_t nelo_bbc_nextANDBit(uint32_t count, BBC* const* handles, uint32_t* index, uint32_t* key) {
  if (!handles_present(count, handles) || key == nullptr) return status_of(NELO$_ACCESS_VIOLATION);
  uint32_t candidate = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t k;
    if (nelo_bbc_nextBit(handles[i], &k, NELO_BBC_NEXT) != NELO_BBC_DONE) {
      if (index != nullptr) *index = i;
      return -1;
    }
    if (i == 0 || k > candidate) candidate = k;
  }
  // Move every bitmap that stands below the candidate up to it; one that lands higher
  // raises the candidate, until all stand on it.
  for (bool moved = true; moved;) {
    moved = false;
    for (uint32_t i = 0; i < count; ++i) {
      if (handles[i]->lastKey == candidate) continue;
      uint32_t k;
      if (seek(*handles[i], candidate, &k) != NELO_BBC_DONE) {
        if (index != nullptr) *index = i;
        return -1;
      }
      if (k != candidate) {
        candidate = k;
        moved = true;
      }
    }
  }
  *key = candidate;
  return NELO_BBC_DONE;
}

// The walk of nelo_bbc_nextORBit: every bitmap stands on its next key not yet given (its
// last key), or has run out (cursor at the end of its data). Each call gives the smallest
// key standing and moves on every bitmap that stands on it, so the keys come ascending
// and each once. *state records that the first call moved every bitmap onto its first key;
// *position the bitmap the key came from.
extern "C" int32_t nelo_bbc_nextORBit(uint32_t count, BBC* const* handles, uint32_t* index, uint32_t* key,
                                      uint32_t* state, uint32_t* position) {
  if (!handles_present(count, handles) || key == nullptr || state == nullptr)
    return status_of(NELO$_ACCESS_VIOLATION);
  auto live = [&](uint32_t i) { return handles[i]->curr != nullptr && handles[i]->curr != handles[i]->buf + handles[i]->size; };
  if (*state == 0) {
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t k;
      if (nelo_bbc_nextBit(handles[i], &k, NELO_BBC_NEXT) != NELO_BBC_DONE && index != nullptr) *index = i;
    }
    *state = 1;
  }
  bool any = false;
  uint32_t best = 0, from = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (!live(i)) continue;
    if (!any || handles[i]->lastKey < best) {
      best = handles[i]->lastKey;
      from = i;
      any = true;
    }
  }
  if (!any) return -1;
  for (uint32_t i = 0; i < count; ++i) {
    if (!live(i) || handles[i]->lastKey != best) continue;
    uint32_t k;
    if (nelo_bbc_nextBit(handles[i], &k, NELO_BBC_NEXT) != NELO_BBC_DONE && index != nullptr) *index = i;
  }
  *key = best;
  if (position != nullptr) *position = from;
  return NELO_BBC_DONE;
}

namespace {

template <typename Next>
int32_t build_from(uint32_t count, BBC* const* handles, BBC* result, uint32_t* index, Next next) {
  if (!handles_present(count, handles) || result == nullptr) return status_of(NELO$_ACCESS_VIOLATION);
  for (uint32_t i = 0; i < count; ++i) nelo_bbc_reset(handles[i]);
  uint32_t at_end = 0;
  const int32_t s = build(
      *result, result->refKey,
      [&](uint32_t& k) { return next(k, &at_end) == NELO_BBC_DONE ? NELO_BBC_DONE : NELO_BBC_END; }, NELO_BBC_END);
  if (index != nullptr) *index = at_end;
  return s;
}

}  // namespace

extern "C" int32_t nelo_bbc_AND(uint32_t count, BBC* const* handles, BBC* result, uint32_t* index) {
  return build_from(count, handles, result, index,
                    [&](uint32_t& k, uint32_t* at_end) { return nelo_bbc_nextANDBit(count, handles, at_end, &k); });
}

extern "C" int32_t nelo_bbc_OR(uint32_t count, BBC* const* handles, BBC* result, uint32_t* index) {
  uint32_t state = 0;
  return build_from(count, handles, result, index, [&](uint32_t& k, uint32_t* at_end) {
    return nelo_bbc_nextORBit(count, handles, at_end, &k, &state, nullptr);
  });
}
