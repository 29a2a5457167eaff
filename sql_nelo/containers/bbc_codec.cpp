// The atom encoder, the per-atom key helpers and the data checks of the bitmaps.
#include "containers/bbc_codec.h"

#include <algorithm>

namespace nelo::containers {

// Counts and finds the keys of single atoms, closes an encoding, and checks or edits the encoded
// data of a handle. An atom is a gap of equal fill bytes followed by its tail bytes, and
// whole-bitmap work steps from atom to atom with a Walker. Edits test the room first, so a refused
// one changes nothing.
uint32_t atom_count(const Atom& a) {
  uint32_t n = a.fill ? 8u * a.gap : 0u;
  switch (a.kind) {
    case AtomKind::map:
      for (uint32_t i = 0; i < a.count; ++i) n += kBitCount[a.literals[i]];
      return n;
    case AtomKind::gap: return n + (a.fill ? 0u : 8u);
    // The tail byte differs from the fill in one bit. With fill 1 and a gap of 2 that makes 16 + 7
    // = 23 keys.
    default: return n + (a.fill ? 7u : 1u);
  }
}

uint64_t atom_last_to(const Atom& a, uint64_t base, uint64_t to) {
  const uint64_t tail = base + 8ull * a.gap;
  // Searches from the highest tail byte down and turns to the gap last, so the first hit is the
  // answer.
  for (uint32_t i = a.tail_bytes(); i-- > 0;) {
    const uint64_t byte_base = tail + 8ull * i;
    if (byte_base > to) continue;
    uint32_t bits = a.tail(i);
    // Drops the bits above the limit: a distance of 3 gives the mask 15, which keeps bits 0 to 3.
    if (to - byte_base < 7) bits &= (2u << (to - byte_base)) - 1u;
    if (bits != 0) return byte_base + 31u - static_cast<uint32_t>(__builtin_clz(bits));
  }
  if (a.fill && a.gap != 0 && to >= base) return std::min(to, tail - 1);
  return kKeySpace;
}

void Sink::grow(size_t need) {
  const size_t cap = std::max({need, cap_ * 2, sizeof inline_});
  // Once the bytes live in the vector, resize keeps them; otherwise they must be copied over.
  if (!heap_.empty() && data_ == heap_.data()) {
    heap_.resize(cap);
  } else {  // from the inline or the lent buffer
    heap_.resize(cap);
    if (size_ != 0) std::memcpy(heap_.data(), data_, size_);
  }
  data_ = heap_.data();
  cap_ = cap;
}

void Encoder::finish() {
  if (pending_ != 0 && pending_fill_ == 1) {
    // Three pending bytes of ones add 4, because the closing zero byte is covered too.
    covered_ += pending_ + 1;
    emit(AtomKind::gap, 1, pending_, 0);
  }
  pending_ = 0;
  map_open_ = false;
}

bool check_fields(const BBC& h) {
  if (h.refKey % 8 != 0) return false;
  if (h.buf == nullptr) return h.maxLength == 0 && h.size == 0 && h.tailLength == 0;
  // The first test keeps the subtraction from wrapping below zero.
  return h.size <= h.maxLength && h.tailLength <= h.maxLength - h.size;
}

bool check_data(const BBC& h, bool check_count, uint32_t* keys) {
  if (!check_fields(h)) return false;
  Walker w(h);
  uint64_t n = 0;
  while (w.load()) {
    n += atom_count(w.a);
    w.advance();
  }
  if (w.damaged) return false;
  // A fill-1 gap ending at the last key is closed by a zero byte past the key space;
  // any other byte there would hold keys that cannot exist.
  if (w.base > kKeySpace && !(w.a.kind == AtomKind::gap && w.a.fill == 1)) return false;
  // The count is kept in 64 bits, so 2^32 keys are refused here and do not wrap to 0.
  if (n > UINT32_MAX || (check_count && n != h.numKeys)) return false;
  if (keys != nullptr) *keys = static_cast<uint32_t>(n);
  return true;
}

bool splice(BBC& h, uint32_t from, uint32_t to, const uint8_t* bytes, size_t n) {
  const uint64_t new_size = uint64_t{h.size} - (to - from) + n;
  if (new_size + h.tailLength > h.maxLength) return false;
  const uint32_t rest = h.size - to + h.tailLength;
  // The rest has to move before the new bytes are copied, or a longer replacement would overwrite
  // it. With size 10, replacing bytes 4 to 6 by five moves the last four and the tail up by three.
  if (rest != 0 && to != from + n) std::memmove(h.buf + from + n, h.buf + to, rest);
  if (n != 0) std::memcpy(h.buf + from, bytes, n);
  h.size = static_cast<uint32_t>(new_size);
  return true;
}

bool replace_tail_of_data(BBC& h, uint32_t at, const uint8_t* bytes, size_t n) {
  return splice(h, at, h.size, bytes, n);
}

uint64_t end_key(const BBC& h) {
  Walker w(h);
  while (w.load()) w.advance();
  // On damaged data the walk stops early, and this is the base of the damaged atom.
  return w.base;
}

}  // namespace nelo::containers
