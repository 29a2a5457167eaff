// AND, OR and exclusive OR of two bitmaps. nelo_bbc_boolean works on the compressed bytes
// of both: each bitmap is read as a stream of segments (runs of 0x00 or 0xFF bytes, or
// single tail bytes), two runs are combined in one step whatever their length, and the
// combined bytes go straight to the encoder. The step-wise combinations move the
// bitmaps' scan positions key by key.
#include <sql_nelo/bbc.h>

#include <algorithm>
#include <limits>

#include "containers/bbc_internal.h"

namespace nelo::containers {

namespace {

constexpr uint32_t kEndless = UINT32_MAX;

// A bitmap as byte segments from a start key at or below its refKey: a run of count
// equal fill bytes (lit null, value the byte), or count literal bytes at lit (a map's
// literals together, or the one tail byte of a GAP/GAP or GAP/BIT atom); zero bytes
// without end after the data. Byte counts fit 32 bits: a bitmap covers at most 2^29 + 1
// bytes, which is checked on the way.
class Segments {
 public:
  Segments(const BBC& h, uint32_t start)
      : p_(h.buf), end_(h.buf + h.size), room_((uint32_t{1} << 29) + 1 - (h.refKey >> 3)) {
    const uint32_t lead = (h.refKey - start) >> 3;
    if (lead != 0) {
      value = 0;
      count = lead;
      lead_ = true;
    } else {
      start_atom();
    }
  }
  const uint8_t* lit = nullptr;
  uint8_t value = 0;
  uint32_t count = 0;
  bool done() const { return done_; }
  bool damaged() const { return damaged_; }
  void consume(uint32_t n) {
    if (done_) return;
    count -= n;
    if (lit != nullptr) lit += n;
    if (count == 0) step();
  }

 private:
  void start_atom() {
    lit = nullptr;
    if (!read_atom(p_, end_, a_) || a_.covered() > room_) {
      damaged_ = p_ < end_;
      done_ = true;
      value = 0;
      count = kEndless;
      return;
    }
    room_ -= a_.covered();
    p_ += a_.length;
    if (a_.gap != 0) {
      in_gap_ = true;
      value = a_.fill_byte();
      count = a_.gap;
    } else {
      enter_tail();
    }
  }
  void enter_tail() {
    in_gap_ = false;
    if (a_.kind == AtomKind::map) {
      lit = a_.literals;
      count = a_.count;
    } else {
      one_ = a_.tail(0);
      lit = &one_;
      count = 1;
    }
  }
  void step() {
    if (lead_) {
      lead_ = false;
      start_atom();
    } else if (in_gap_) {
      enter_tail();
    } else {
      start_atom();
    }
  }
  const uint8_t* p_;
  const uint8_t* end_;
  uint32_t room_;
  Atom a_;
  uint8_t one_ = 0;
  bool in_gap_ = false, lead_ = false, done_ = false, damaged_ = false;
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
};
struct Xor {
  static uint8_t apply(uint8_t a, uint8_t b) { return static_cast<uint8_t>(a ^ b); }
};
struct And {
  static uint8_t apply(uint8_t a, uint8_t b) { return static_cast<uint8_t>(a & b); }
};

enum class Combined { done, below_ref, damaged };

// Encodes first OP second from key ref, up to and including key cut when has_cut.
template <typename Op>
Combined combine(const BBC& first, const BBC& second, bool stop_at_first_end, uint64_t ref, bool has_cut, uint64_t cut,
             Sink& out, uint32_t& keys) {
  const uint32_t start = std::min(first.refKey, second.refKey);
  Segments a(first, start), b(second, start);
  Encoder enc(out);
  uint32_t skip = 0;  // combined bytes before ref, which must hold no key
  if (start >= ref)
    enc.zeros(static_cast<uint32_t>((start - ref) >> 3));
  else
    skip = static_cast<uint32_t>((ref - start) >> 3);
  uint64_t n = 0;
  const uint32_t cut_byte = has_cut ? static_cast<uint32_t>((cut - start) >> 3) : 0;
  const uint8_t cut_mask = static_cast<uint8_t>((2u << (cut & 7u)) - 1u);
  uint32_t pos = 0;
  while (!(a.done() && b.done())) {
    if (stop_at_first_end && (a.done() || b.done())) break;
    uint32_t m = std::min(a.count, b.count);
    bool last = false;
    if (has_cut && uint64_t{pos} + m > cut_byte) {
      m = cut_byte - pos + 1;
      last = true;
    }
    if (a.lit == nullptr && b.lit == nullptr && !last && pos >= skip) {
      const uint8_t v = Op::apply(a.value, b.value);
      if (v != 0 && start + 8 * (uint64_t{pos} + m) > kKeySpace) return Combined::damaged;
      enc.run(v, m);
      if (v != 0) n += 8ull * m;
    } else if (!last && pos >= skip && start + 8 * (uint64_t{pos} + m) <= kKeySpace) {
      // bytes one by one; zero bytes gathered into runs
      uint32_t zeros = 0;
      for (uint32_t i = 0; i < m; ++i) {
        const uint8_t v = Op::apply(a.lit != nullptr ? a.lit[i] : a.value, b.lit != nullptr ? b.lit[i] : b.value);
        if (v == 0) {
          ++zeros;
          continue;
        }
        if (zeros != 0) {
          enc.zeros(zeros);
          zeros = 0;
        }
        enc.byte(v);
        n += kBitCount[v];
      }
      enc.zeros(zeros);
    } else {
      for (uint32_t i = 0; i < m; ++i) {
        uint8_t v = Op::apply(a.lit != nullptr ? a.lit[i] : a.value, b.lit != nullptr ? b.lit[i] : b.value);
        if (last && i + 1 == m) v &= cut_mask;  // keys above the cut are left out
        if (pos + i < skip) {
          if (v != 0) return Combined::below_ref;
          continue;
        }
        if (v != 0 && start + 8 * (uint64_t{pos} + i) >= kKeySpace) return Combined::damaged;
        enc.byte(v);
        n += kBitCount[v];
      }
    }
    if (last) break;
    pos += m;
    a.consume(m);
    b.consume(m);
  }
  // AND stops at the first end: the rest of the other is read for its soundness only
  while (!a.done()) a.consume(a.count);
  while (!b.done()) b.consume(b.count);
  if (a.damaged() || b.damaged()) return Combined::damaged;
  enc.finish();
  keys = static_cast<uint32_t>(n);
  return Combined::done;
}

Combined combine(const BBC& first, const BBC& second, int32_t op, uint64_t ref, bool has_cut, uint64_t cut, Sink& out,
             uint32_t& keys) {
  if (op == NELO_BBC_OR) return combine<Or>(first, second, false, ref, has_cut, cut, out, keys);
  if (op == NELO_BBC_XOR) return combine<Xor>(first, second, false, ref, has_cut, cut, out, keys);
  return combine<And>(first, second, true, ref, has_cut, cut, out, keys);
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
  Sink out;
  uint32_t keys = 0;
  if (result->size == 0) {
    switch (combine(*first, *second, operation, result->refKey, cut_short, cut, out, keys)) {
      case Combined::below_ref: return NELO_BBC_ORDER;
      case Combined::damaged: return status_of(NELO$_BADBBC);
      case Combined::done: break;
    }
    const int32_t put = install(*result, result->refKey, out.data(), out.size(), keys);
    return put == NELO_BBC_DONE ? status : put;
  }
  // A result that has data takes the keys one by one, as setBit gives them.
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
