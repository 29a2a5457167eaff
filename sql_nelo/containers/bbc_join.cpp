// Whole bitmaps: splitting one in two, appending one to another, copies and clones, and
// comparing two.
#include <sql_nelo/bbc.h>

#include <algorithm>

#include "containers/bbc_internal.h"

using namespace nelo::containers;

// Moves the atoms from the split point on into *second, or into a new handle when *second is null.
// *second is written only on success.
extern "C" int32_t nelo_bbc_split(BBC* handle, BBC** second, uint32_t* second_ref) {
  if (handle == nullptr || second == nullptr) return status_of(NELO$_ACCESS_VIOLATION);
  BBC& h = *handle;
  // The split atom: the last one that begins before the middle byte, never the first
  // while there are two or more; with one atom or none the second gets nothing.
  Walker w(h);
  // With 10 bytes and atoms at offsets 0, 3, 6 and 8, the middle is 5 and the split falls at 3.
  // With atoms at 0 and 6 it falls at 6, because the second atom is taken wherever it begins.
  const uint32_t middle = h.size / 2;
  uint32_t at = h.size;
  uint64_t at_base = 0;
  for (uint32_t index = 0; w.load(); ++index, w.advance())
    if (index != 0 && (w.offset() < middle || at == h.size)) {
      at = w.offset();
      at_base = w.base;
    }
  if (w.damaged) return NELO_BBC_END;
  uint64_t moved_keys = 0;
  if (at == h.size) {
    at_base = w.base;
  } else {
    Walker m(h);
    // The base of this walker is not moved along, which does no harm because only the number of
    // keys in each atom is used.
    m.p = h.buf + at;
    for (; m.load(); m.advance()) moved_keys += atom_count(m.a);
  }
  const uint32_t n = h.size - at;
  BBC* s = *second;
  bool made = false;
  if (s == nullptr) {
    s = allocate_handle(&h, h.maxLength);
    if (s == nullptr) return NELO_BBC_END;
    made = true;
  }
  // The second bitmap is filled before anything is cut from the first, so a failure here leaves
  // the first whole. A handle passed in by the caller is not freed.
  if (install(*s, static_cast<uint32_t>(at_base), h.buf + at, n, static_cast<uint32_t>(moved_keys)) != NELO_BBC_DONE) {
    if (made) free_handle(s);
    return NELO_BBC_END;
  }
  splice(h, at, h.size, nullptr, 0);
  h.numKeys -= static_cast<uint32_t>(moved_keys);
  // The cursor may point into the atoms just removed.
  clear_scan(h);
  *second = s;
  if (second_ref != nullptr) *second_ref = s->refKey;
  return NELO_BBC_DONE;
}

// The second's atoms go behind the first's. Atoms hold gaps and not absolute keys, so only the
// start of the second needs encoding again, and only when there is a distance to bridge.
extern "C" int32_t nelo_bbc_append(BBC* first, const BBC* second) {
  if (first == nullptr || second == nullptr) return status_of(NELO$_ACCESS_VIOLATION);
  if (!check_data(*second, false)) return status_of(NELO$_BADBBC);
  BBC& h = *first;
  const uint64_t end = end_key(h);
  if (second->refKey < end) return NELO_BBC_OVERLAP;
  // Counted in bytes of eight keys: an end of 64 and a refKey of 200 give 136 / 8 = 17 zero bytes.
  const uint64_t distance = (second->refKey - end) >> 3;
  Sink out;
  Walker r(*second);
  if (distance != 0 && r.load()) {
    // The second's first atoms again, their gap grown by the distance; on until the new
    // bytes end where an old atom ended.
    Encoder enc(out);
    enc.zeros(distance);
    bool more = true;
    do {
      enc.run(r.a.fill_byte(), r.a.gap);
      for (uint32_t i = 0, t = r.a.tail_bytes(); i < t; ++i) enc.byte(r.a.tail(i));
      r.advance();
      more = r.load();
    } while (more && enc.pending());
    if (!more) enc.finish();
  }
  // The reader stands at the first atom not encoded again; with no distance that is offset 0, and
  // the second is copied as it is.
  const uint32_t rest = second->size - r.offset();
  const uint64_t grown = out.size() + rest;
  // Tested for both pieces together before either splice, so a full buffer leaves the first
  // unchanged. The sum is 64-bit and cannot wrap.
  if (uint64_t{h.size} + grown + h.tailLength > h.maxLength) return NELO_BBC_FULL;
  const uint32_t at = h.size;
  splice(h, at, at, out.data(), out.size());
  splice(h, h.size, h.size, second->buf + r.offset(), rest);
  h.numKeys += second->numKeys;
  return NELO_BBC_DONE;
}

// Sets the source's keys one at a time. A key already present does not stop the loop; keys set
// before a stop remain, and the result is that of the last key tried.
extern "C" int32_t nelo_bbc_simpleAppend(const BBC* source, BBC* destination) {
  if (source == nullptr || destination == nullptr) return status_of(NELO$_ACCESS_VIOLATION);
  KeyReader r(*source);
  int32_t status = NELO_BBC_DONE;
  uint32_t k;
  while (r.next(k)) {
    status = set_bit(*destination, k, true);
    if (status == NELO_BBC_FULL || status == NELO_BBC_ORDER) break;
  }
  return status;
}

// Without data the clone points at the source's own buffer, which must then outlive it.
extern "C" int32_t nelo_bbc_clone(const BBC* source, BBC** clone, int32_t with_data) {
  if (source == nullptr || clone == nullptr) return status_of(NELO$_ACCESS_VIOLATION);
  BBC* c = allocate_handle(source, with_data != 0 ? source->maxLength : 0);
  *clone = c;
  if (c == nullptr) return NELO_BBC_END;
  // Saved because the assignment below overwrites c->buf with the source's pointer.
  uint8_t* own = c->buf;
  *c = *source;
  if (with_data != 0) {
    c->buf = own;
    if (source->buf != nullptr) std::memcpy(own, source->buf, std::min(source->maxLength, source->size + source->tailLength));
    // The cursor keeps its offset but has to point into the clone's buffer.
    if (source->curr != nullptr) c->curr = own + (source->curr - source->buf);
  }
  return NELO_BBC_DONE;
}

// The destination keeps its own buffer and capacity; the source's tail bytes are not passed on.
extern "C" int32_t nelo_bbc_copy(const BBC* source, BBC* destination) {
  if (source == nullptr || destination == nullptr) return status_of(NELO$_ACCESS_VIOLATION);
  if (source == destination) return NELO_BBC_DONE;
  if (!check_data(*source, true)) return status_of(NELO$_BADBBC);
  return install(*destination, source->refKey, source->buf, source->size, source->numKeys);
}

// Compares encodings, so 0 does not prove that the keys differ; nelo_bbc_EQL settles that.
extern "C" int32_t nelo_bbc_identical(const BBC* a, const BBC* b) {
  if (a == nullptr || b == nullptr) return 0;
  return a->refKey == b->refKey && a->size == b->size && (a->size == 0 || std::memcmp(a->buf, b->buf, a->size) == 0);
}

extern "C" int32_t nelo_bbc_EQL(const BBC* a, const BBC* b) {
  if (a == nullptr || b == nullptr) return 0;
  if (nelo_bbc_identical(a, b)) return 1;
  KeyReader x(*a), y(*b);
  // Both readers advance in step, so different encodings or refKeys do not matter: keys 3, 9
  // against 3 alone end in the second round with 0.
  for (;;) {
    uint32_t p = 0, q = 0;
    const bool more_x = x.next(p), more_y = y.next(q);
    if (more_x != more_y) return 0;
    if (!more_x) return 1;
    if (p != q) return 0;
  }
}
