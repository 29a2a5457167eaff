// AND, OR and exclusive OR of two bitmaps. nelo_bbc_boolean works on the compressed bytes
// of both: each bitmap is read atom by atom as a gap (a run of 0x00 or 0xFF bytes) and a
// tail (literal bytes, or the one byte of a GAP/GAP or GAP/BIT atom) at byte positions
// counted from the combination's start. Two gaps combine in one step whatever their
// length; a gap that decides the result (zeros for AND, ones for OR) passes over the
// other bitmap's atoms without looking at their bytes; a gap that leaves the other's bytes
// as they are passes them on whole. The combined bytes go straight to the encoder, which
// writes into the result's own buffer when it can. The step-wise combinations move the
// bitmaps' scan positions key by key.
#include <sql_nelo/bbc.h>

#include <algorithm>
#include <limits>
#include <type_traits>

#include "containers/bbc_internal.h"

namespace nelo::containers {

namespace {

// Byte positions of a combination are counted from its start (the lower refKey); a bitmap
// covers at most 2^29 + 1 bytes from key 0, so they fit 32 bits. kNowhere is past them all.
constexpr uint32_t kNowhere = UINT32_MAX;
constexpr uint32_t kTopByte = uint32_t{1} << 29;  // the byte of keys 2^32 .. 2^32 + 7

// One operand, atom by atom: its current atom's gap covers [pos, gap_end) with fill, its
// tail [gap_end, tail_end) with the bytes at lit. Past the data (or at a damaged atom, which
// sets damaged) the operand is zeros without end. Each atom is checked as it is read: within
// the declared size, and no byte beyond the key space but the zero byte that closes a gap
// of ones ending at the last key.
class Operand {
 public:
  Operand(const BBC& h, uint32_t start) : p_(h.buf), end_(h.buf + h.size) {
    const uint32_t lead = (h.refKey - start) >> 3;
    top_ = kTopByte - (start >> 3);
    gap_end = tail_end = lead;
    fill = 0;
    if (h.size == 0) finish(false);
  }
  uint32_t gap_end = 0, tail_end = 0;
  const uint8_t* lit = nullptr;  // lit[i] is the byte at gap_end + i
  uint8_t fill = 0;              // 0x00 or 0xFF
  bool at_end() const { return gap_end == kNowhere; }
  bool damaged() const { return damaged_; }

  // Reads the next atom (the current one ends at tail_end).
  [[gnu::always_inline]] void next() {
    const uint8_t* q = p_;
    if (q >= end_) return finish(false);
    const uint32_t w = kAtomWords[*q++];
    uint32_t gap = atom_word::gap(w);
    if (w & atom_word::kLong) {
      if (q >= end_ || !read_gap_field(q, end_, gap)) return finish(true);
    }
    const uint32_t m = atom_word::tail_bytes(w);
    if (w & atom_word::kMap) {
      if (static_cast<size_t>(end_ - q) < m) return finish(true);
      lit = q;
      q += m;
    } else {
      lit = kByteValues.data() + atom_word::tail_byte(w);
    }
    // gap < 2^29 and positions stay at or below top_ + 1, so nothing here overflows
    const uint32_t ge = tail_end + gap, te = ge + m;
    if (te > top_) [[unlikely]] {
      if (te > top_ + 1 || lit[m - 1] != 0) return finish(true);
    }
    p_ = q;
    fill = atom_word::fill_byte(w);
    gap_end = ge;
    tail_end = te;
  }
  // Passes over every atom that ends at or before pos.
  [[gnu::always_inline]] void skip_to(uint32_t pos) {
    while (tail_end <= pos) next();
  }
  // Reads the rest of the data for its soundness only.
  void check_rest() {
    while (!at_end()) next();
  }

 private:
  void finish(bool damaged) {
    damaged_ = damaged_ || damaged;
    p_ = end_;
    fill = 0;
    gap_end = tail_end = kNowhere;
    lit = nullptr;
  }
  const uint8_t* p_;
  const uint8_t* end_;
  uint32_t top_;
  bool damaged_ = false;
};

// Checks a bitmap's atoms and finds its greatest key. False for damaged data.
bool survey(const BBC& h, bool& empty, uint64_t& max_key) {
  if (!check_fields(h)) return false;
  Walker w(h);
  const uint8_t* last = nullptr;
  uint64_t last_base = 0;
  Atom last_atom;
  while (w.load()) {
    const Atom& a = w.a;
    bool keys = (a.fill && a.gap != 0) || a.kind == AtomKind::bit || (a.kind == AtomKind::gap && !a.fill);
    for (uint32_t i = 0; !keys && a.kind == AtomKind::map && i < a.count; ++i) keys = a.literals[i] != 0;
    if (keys) {
      last = w.p;
      last_base = w.base;
      last_atom = a;
    }
    w.advance();
  }
  if (w.damaged) return false;
  empty = last == nullptr;
  max_key = empty ? 0 : atom_last_to(last_atom, last_base, kKeySpace - 1);
  if (!empty && max_key >= kKeySpace) return false;
  return true;
}

struct Or {
  static uint8_t apply(uint8_t a, uint8_t b) { return static_cast<uint8_t>(a | b); }
  static constexpr bool kStopsAtFirstEnd = false;
};
struct Xor {
  static uint8_t apply(uint8_t a, uint8_t b) { return static_cast<uint8_t>(a ^ b); }
  static constexpr bool kStopsAtFirstEnd = false;
};
struct And {
  static uint8_t apply(uint8_t a, uint8_t b) { return static_cast<uint8_t>(a & b); }
  static constexpr bool kStopsAtFirstEnd = true;
};

// Where the bytes before the result's refKey go: a check that they hold no key.
class MustBeZero {
 public:
  void run(uint8_t fill_byte, uint32_t) { bad_ |= fill_byte != 0; }
  void byte(uint8_t b) { bad_ |= b != 0; }
  void bytes(const uint8_t* lit, uint32_t n, uint8_t mask) {
    for (uint32_t i = 0; i < n; ++i) byte(static_cast<uint8_t>(lit[i] ^ mask));
  }
  bool ok() const { return !bad_; }

 private:
  bool bad_ = false;
};

// Combines the operands' bytes [pos, to) into out (the encoder or MustBeZero). Returns the
// position reached: to, or less when the combination ends there (both operands, or for
// AND either, at their end).
template <typename Op, typename Out>
uint32_t merge(Operand& first, Operand& second, uint32_t pos, uint32_t to, Out& out) {
  // Worked on as copies of its own, which the encoder's byte stores cannot touch, so that
  // their fields can stay in registers.
  Operand a = first, b = second;
  // the fill of a gap that decides every byte under it (none for XOR), and the mask that
  // a gap of ones applies to the other's bytes it leaves standing
  constexpr uint8_t decided = std::is_same_v<Op, And> ? 0x00 : std::is_same_v<Op, Or> ? 0xFF : 0x01;
  uint32_t emitted = pos;  // AND: the output has the bytes before this
  while (pos < to) {
    if (pos >= a.tail_end) a.next();
    if (pos >= b.tail_end) b.next();
    if constexpr (Op::kStopsAtFirstEnd) {
      if (a.at_end() || b.at_end()) break;
    } else {
      if (a.at_end() && b.at_end()) break;
    }
    if constexpr (std::is_same_v<Op, And>) {
      // A gap of zeros in either moves on to its end, passing the other's atoms unread;
      // the zero bytes reach the output only before the next byte that holds a key.
      if (pos < a.gap_end && a.fill == 0) {
        pos = std::min(a.gap_end, to);
        b.skip_to(pos);
        continue;
      }
      if (pos < b.gap_end && b.fill == 0) {
        pos = std::min(b.gap_end, to);
        a.skip_to(pos);
        continue;
      }
    }
    const bool in_a = pos < a.gap_end, in_b = pos < b.gap_end;
    if (std::is_same_v<Op, And> && (in_a || in_b)) out.run(0, pos - emitted);
    if (in_a && in_b) {
      const uint32_t stop = std::min(std::min(a.gap_end, b.gap_end), to);
      out.run(Op::apply(a.fill, b.fill), stop - pos);
      pos = stop;
    } else if (in_a || in_b) {
      Operand& g = in_a ? a : b;  // in a gap
      Operand& t = in_a ? b : a;  // in a tail
      const uint32_t limit = std::min(g.gap_end, to);
      if (g.fill == decided) {
        // the gap decides every byte it covers: the other's atoms under it go unread
        t.skip_to(limit);
        out.run(decided, limit - pos);
        emitted = pos = limit;
        continue;
      }
      // The other's bytes pass as they are (XOR with ones: complemented): the rest of its
      // tail, then its whole atoms under the gap.
      const uint8_t mask = std::is_same_v<Op, Xor> ? g.fill : 0;
      uint32_t stop = std::min(t.tail_end, limit);
      out.bytes(t.lit + (pos - t.gap_end), stop - pos, mask);
      pos = stop;
      while (pos == t.tail_end) {
        t.next();
        if (t.at_end() || t.tail_end > limit) break;
        out.run(static_cast<uint8_t>(t.fill ^ mask), t.gap_end - pos);
        out.bytes(t.lit, t.tail_end - t.gap_end, mask);
        pos = t.tail_end;
      }
    } else {
      const uint32_t stop = std::min(std::min(a.tail_end, b.tail_end), to);
      const uint8_t* la = a.lit + (pos - a.gap_end);
      const uint8_t* lb = b.lit + (pos - b.gap_end);
      if constexpr (std::is_same_v<Op, And>) {
        // Of scattered keys most bytes both hold keys in have none in common: zero bytes
        // too are left for the next byte that holds a key.
        for (uint32_t i = 0, n = stop - pos; i < n; ++i) {
          const uint8_t c = static_cast<uint8_t>(la[i] & lb[i]);
          if (c != 0) {
            out.run(0, pos + i - emitted);
            out.byte(c);
            emitted = pos + i + 1;
          }
        }
        pos = stop;
        continue;
      }
      for (uint32_t i = 0, n = stop - pos; i < n; ++i) out.byte(Op::apply(la[i], lb[i]));
      pos = stop;
    }
    emitted = pos;
  }
  if constexpr (std::is_same_v<Op, And>) out.run(0, pos - emitted);
  first = a;
  second = b;
  return pos;
}

// The byte of the operand at pos (pos at or after the start of its current atom).
uint8_t byte_at(Operand& o, uint32_t pos) {
  if (pos >= o.tail_end) o.skip_to(pos);
  if (o.at_end()) return 0;
  return pos < o.gap_end ? o.fill : o.lit[pos - o.gap_end];
}

enum class Combined { done, below_ref, damaged };

bool apart(const uint8_t* p, uint32_t n, const BBC& h) {
  const uintptr_t a = reinterpret_cast<uintptr_t>(p), b = reinterpret_cast<uintptr_t>(h.buf);
  return h.size == 0 || a + n <= b || b + h.size <= a;
}

// The result's free space may take the encoding while it is being made.
bool writable(const BBC& result, const BBC& first, const BBC& second) {
  return result.buf != nullptr && result.size == 0 && result.tailLength == 0 && result.maxLength != 0 &&
         apart(result.buf, result.maxLength, first) && apart(result.buf, result.maxLength, second);
}

// Encodes first OP second from key ref, up to and including key cut when has_cut.
template <typename Op>
Combined combine(const BBC& first, const BBC& second, uint64_t ref, bool has_cut, uint64_t cut, Sink& sink,
                 uint32_t& keys) {
  const uint32_t start = std::min(first.refKey, second.refKey);
  Operand a(first, start), b(second, start);
  Encoder out(sink);
  uint32_t pos = 0;
  if (start >= ref) {
    out.run(0, static_cast<uint32_t>((start - ref) >> 3));
  } else {
    // combined bytes before ref must hold no key
    MustBeZero before;
    const uint32_t skip = static_cast<uint32_t>((ref - start) >> 3);
    const uint32_t to = has_cut ? static_cast<uint32_t>(std::min<uint64_t>(skip, (cut - start) >> 3)) : skip;
    pos = merge<Op>(a, b, 0, to, before);
    if (!before.ok()) return a.damaged() || b.damaged() ? Combined::damaged : Combined::below_ref;
    if (pos == to && to < skip) {  // the cut byte lies before ref
      if (Op::apply(byte_at(a, pos), byte_at(b, pos)) & ((2u << (cut & 7u)) - 1u)) return Combined::below_ref;
      pos = kNowhere;
    }
  }
  if (pos != kNowhere) {
    if (has_cut) {
      const uint32_t cut_byte = static_cast<uint32_t>((cut - start) >> 3);
      if (pos <= cut_byte) pos = merge<Op>(a, b, pos, cut_byte, out);
      if (pos == cut_byte)  // keys above the cut are left out
        out.byte(static_cast<uint8_t>(Op::apply(byte_at(a, pos), byte_at(b, pos)) & ((2u << (cut & 7u)) - 1u)));
    } else {
      merge<Op>(a, b, pos, kNowhere, out);
    }
  }
  a.check_rest();
  b.check_rest();
  if (a.damaged() || b.damaged() || out.keys() > UINT32_MAX) return Combined::damaged;
  out.finish();
  keys = static_cast<uint32_t>(out.keys());
  return Combined::done;
}

Combined combine(const BBC& first, const BBC& second, int32_t op, uint64_t ref, bool has_cut, uint64_t cut, Sink& out,
                 uint32_t& keys) {
  if (op == NELO_BBC_OR) return combine<Or>(first, second, ref, has_cut, cut, out, keys);
  if (op == NELO_BBC_XOR) return combine<Xor>(first, second, ref, has_cut, cut, out, keys);
  return combine<And>(first, second, ref, has_cut, cut, out, keys);
}

}  // namespace

}  // namespace nelo::containers

using namespace nelo::containers;

extern "C" int32_t nelo_bbc_boolean(const BBC* first, const BBC* second, BBC* result, int32_t operation,
                                    int32_t finish) {
  if (first == nullptr || second == nullptr || result == nullptr) return status_of(NELO$_ACCESS_VIOLATION);
  if (operation != NELO_BBC_OR && operation != NELO_BBC_XOR && operation != NELO_BBC_AND)
    return status_of(NELO$_INVALID_ARGUMENT);
  if (!check_fields(*first) || !check_fields(*second)) return status_of(NELO$_BADBBC);
  // With the finish flag off the merge stops where the first of the two runs out, which
  // takes their greatest keys first; with it on the combination is read in one pass.
  bool empty_a = false, empty_b = false;
  uint64_t max_a = 0, max_b = 0;
  int32_t status = NELO_BBC_DONE;
  if (finish == 0) {
    if (!survey(*first, empty_a, max_a) || !survey(*second, empty_b, max_b)) return status_of(NELO$_BADBBC);
    if (empty_a != empty_b)
      status = empty_a ? NELO_BBC_SECOND_LEFT : NELO_BBC_FIRST_LEFT;
    else if (!empty_a && max_a != max_b)
      status = max_a < max_b ? NELO_BBC_SECOND_LEFT : NELO_BBC_FIRST_LEFT;
  }
  const bool cut_short = status != NELO_BBC_DONE;
  if (cut_short && (empty_a || empty_b)) return status;
  const uint64_t cut = std::min(max_a, max_b);
  uint32_t keys = 0;
  if (result->size == 0) {
    // An empty result with no caller bytes behind its data is encoded straight into its
    // buffer's free space (when that is apart from both operands' data); a result that
    // does not fit goes on in the heap and is then refused, unchanged.
    Sink out(writable(*result, *first, *second) ? result->buf : nullptr,
             writable(*result, *first, *second) ? result->maxLength : 0);
    switch (combine(*first, *second, operation, result->refKey, cut_short, cut, out, keys)) {
      case Combined::below_ref: return NELO_BBC_ORDER;
      case Combined::damaged: return status_of(NELO$_BADBBC);
      case Combined::done: break;
    }
    const int32_t put = install(*result, result->refKey, out.data(), out.size(), keys);
    return put == NELO_BBC_DONE ? status : put;
  }
  // A result that has data takes the keys one by one, as setBit gives them.
  Sink out;
  const uint32_t start = std::min(first->refKey, second->refKey);
  if (combine(*first, *second, operation, start, cut_short, cut, out, keys) == Combined::damaged)
    return status_of(NELO$_BADBBC);
  BBC view{};
  view.buf = out.data();
  view.size = view.maxLength = static_cast<uint32_t>(out.size());
  view.refKey = start;
  KeyReader r(view);
  uint32_t k;
  while (r.next(k)) {
    const int32_t s = set_bit(*result, k, true);
    if (s != NELO_BBC_DONE) return s;
  }
  return status;
}

namespace {

bool move_on(BBC* h) {
  uint32_t k;
  return nelo_bbc_nextBit(h, &k, NELO_BBC_NEXT) == NELO_BBC_DONE;
}

// The result after the second and then the first moved on.
int32_t both_moved(BBC* first, BBC* second) {
  const bool s = move_on(second), f = move_on(first);
  if (!s && !f) return NELO_BBC_END;
  if (!s) return NELO_BBC_FIRST_LEFT;
  if (!f) return NELO_BBC_SECOND_LEFT;
  return NELO_BBC_DONE;
}

}  // namespace

extern "C" int32_t nelo_bbc_nextConjunct(BBC* first, BBC* second, int32_t operation, uint32_t* key) {
  if (first == nullptr || second == nullptr || key == nullptr) return status_of(NELO$_ACCESS_VIOLATION);
  switch (operation) {
    case NELO_BBC_OR: {
      const uint32_t a = first->lastKey, b = second->lastKey;
      if (b < a) {
        *key = b;
        return move_on(second) ? NELO_BBC_DONE : NELO_BBC_FIRST_LEFT;
      }
      *key = a;
      if (b == a && !move_on(second)) return NELO_BBC_FIRST_LEFT;  // the first stays
      return move_on(first) ? NELO_BBC_DONE : NELO_BBC_SECOND_LEFT;
    }
    case NELO_BBC_XOR: {
      while (first->lastKey == second->lastKey) {
        const int32_t s = both_moved(first, second);
        if (s != NELO_BBC_DONE) return s;
      }
      if (first->lastKey < second->lastKey) {
        *key = first->lastKey;
        return move_on(first) ? NELO_BBC_DONE : NELO_BBC_SECOND_LEFT;
      }
      *key = second->lastKey;
      return move_on(second) ? NELO_BBC_DONE : NELO_BBC_FIRST_LEFT;
    }
    case NELO_BBC_AND: {
      while (first->lastKey != second->lastKey) {
        if (first->lastKey < second->lastKey) {
          if (seek(*first, second->lastKey, nullptr) != NELO_BBC_DONE) return NELO_BBC_SECOND_LEFT;
        } else if (seek(*second, first->lastKey, nullptr) != NELO_BBC_DONE) {
          return NELO_BBC_FIRST_LEFT;
        }
      }
      *key = first->lastKey;
      return both_moved(first, second);
    }
    default: return NELO_BBC_DONE;
  }
}

extern "C" int32_t nelo_bbc_nextConjunctVal(uint32_t value, BBC* handle, int32_t operation, uint32_t* key) {
  if (handle == nullptr || key == nullptr) return status_of(NELO$_ACCESS_VIOLATION);
  switch (operation) {
    case NELO_BBC_OR:
      if (value < handle->lastKey) {
        *key = value;
        return NELO_BBC_DONE;
      }
      *key = handle->lastKey;
      return move_on(handle) ? NELO_BBC_DONE : NELO_BBC_FIRST_LEFT;
    case NELO_BBC_XOR:
      if (handle->lastKey == value) {
        // The key and the bitmap's equal key cancel: the bitmap's next key is next.
        if (!move_on(handle)) return NELO_BBC_END;
        *key = handle->lastKey;
        return move_on(handle) ? NELO_BBC_DONE : NELO_BBC_FIRST_LEFT;
      }
      if (handle->lastKey < value) {
        *key = handle->lastKey;
        return move_on(handle) ? NELO_BBC_DONE : NELO_BBC_FIRST_LEFT;
      }
      *key = value;
      return NELO_BBC_DONE;
    case NELO_BBC_AND:
      if (handle->lastKey < value && seek(*handle, value, nullptr) != NELO_BBC_DONE) return NELO_BBC_FIRST_LEFT;
      *key = handle->lastKey;
      return handle->lastKey == value ? NELO_BBC_DONE : NELO_BBC_SECOND_LEFT;
    default: return NELO_BBC_DONE;
  }
}
