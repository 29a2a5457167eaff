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

constexpr uint64_t kEndless = std::numeric_limits<uint64_t>::max();

// A bitmap as byte segments from a start key at or below its refKey; zero bytes without
// end after the data.
class Segments {
 public:
  Segments(const BBC& h, uint64_t start) : w_(h) {
    const uint64_t lead = (h.refKey - start) >> 3;
    if (lead != 0) {
      phase_ = Phase::lead;
      value = 0;
      count = lead;
    } else {
      start_atom();
    }
  }
  uint8_t value = 0;
  uint64_t count = 0;
  bool done() const { return phase_ == Phase::end; }
  void consume(uint64_t n) {
    if (phase_ == Phase::end) return;
    count -= n;
    if (count == 0) step();
  }

 private:
  enum class Phase { lead, gap, tail, end };
  void start_atom() {
    if (!w_.load()) {
      phase_ = Phase::end;
      value = 0;
      count = kEndless;
      return;
    }
    i_ = 0;
    if (w_.a.gap != 0) {
      phase_ = Phase::gap;
      value = w_.a.fill_byte();
      count = w_.a.gap;
    } else {
      enter_tail();
    }
  }
  void enter_tail() {
    phase_ = Phase::tail;
    value = w_.a.tail(i_);
    count = 1;
  }
  void step() {
    switch (phase_) {
      case Phase::lead: start_atom(); break;
      case Phase::gap: enter_tail(); break;
      case Phase::tail:
        if (++i_ < w_.a.tail_bytes()) {
          enter_tail();
        } else {
          w_.advance();
          start_atom();
        }
        break;
      case Phase::end: break;
    }
  }
  Walker w_;
  Phase phase_ = Phase::end;
  uint32_t i_ = 0;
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

uint8_t apply(int32_t op, uint8_t a, uint8_t b) {
  return op == NELO_BBC_OR ? static_cast<uint8_t>(a | b) : op == NELO_BBC_XOR ? static_cast<uint8_t>(a ^ b) : static_cast<uint8_t>(a & b);
}

// Encodes first OP second from key ref, up to and including key cut when has_cut. False
// when a key of the combination lies below ref.
bool combine(const BBC& first, const BBC& second, int32_t op, uint64_t ref, bool has_cut, uint64_t cut, Sink& out,
             uint32_t& keys) {
  const uint64_t start = std::min<uint64_t>(first.refKey, second.refKey);
  Segments a(first, start), b(second, start);
  Encoder enc(out);
  uint64_t skip = 0;  // combined bytes before ref, which must hold no key
  if (start >= ref)
    enc.zeros((start - ref) >> 3);
  else
    skip = (ref - start) >> 3;
  uint64_t n = 0;
  auto put = [&](uint8_t v, uint64_t m, uint64_t pos) {
    if (pos < skip) {
      const uint64_t s = std::min(m, skip - pos);
      if (v != 0) return false;
      m -= s;
    }
    if (m == 0) return true;
    if (m == 1) {
      enc.byte(v);
      n += kBitCount[v];
    } else {
      enc.run(v, m);
      if (v) n += 8 * m;
    }
    return true;
  };
  const uint64_t cut_byte = has_cut ? (cut - start) >> 3 : 0;
  uint64_t pos = 0;
  while (!(a.done() && b.done())) {
    if (op == NELO_BBC_AND && (a.done() || b.done())) break;
    uint64_t m = std::min(a.count, b.count);
    uint8_t v = apply(op, a.value, b.value);
    if (has_cut) {
      if (pos + m > cut_byte) {
        // the cut's byte is the last: its keys above the cut are left out
        if (!put(v, cut_byte - pos, pos)) return false;
        if (!put(static_cast<uint8_t>(v & ((2u << (cut & 7u)) - 1u)), 1, cut_byte)) return false;
        break;
      }
    }
    if (!put(v, m, pos)) return false;
    pos += m;
    a.consume(m);
    b.consume(m);
  }
  enc.finish();
  keys = static_cast<uint32_t>(n);
  return true;
}

}  // namespace

}  // namespace nelo::containers

using namespace nelo::containers;

extern "C" int32_t nelo_bbc_boolean(const BBC* first, const BBC* second, BBC* result, int32_t operation,
                                    int32_t finish) {
  if (first == nullptr || second == nullptr || result == nullptr) return status_of(NELO$_ACCESS_VIOLATION);
  if (operation != NELO_BBC_OR && operation != NELO_BBC_XOR && operation != NELO_BBC_AND)
    return status_of(NELO$_INVALID_ARGUMENT);
  bool empty_a, empty_b;
  uint64_t max_a, max_b;
  if (!survey(*first, empty_a, max_a) || !survey(*second, empty_b, max_b)) return status_of(NELO$_BADBBC);
  int32_t status = NELO_BBC_DONE;
  if (empty_a != empty_b)
    status = empty_a ? NELO_BBC_SECOND_LEFT : NELO_BBC_FIRST_LEFT;
  else if (!empty_a && max_a != max_b)
    status = max_a < max_b ? NELO_BBC_SECOND_LEFT : NELO_BBC_FIRST_LEFT;
  // With the finish flag off the merge stops where the first of the two runs out.
  const bool cut_short = finish == 0 && status != NELO_BBC_DONE;
  if (cut_short && (empty_a || empty_b)) return status;
  const uint64_t cut = std::min(max_a, max_b);
  Sink out;
  uint32_t keys = 0;
  if (result->size == 0) {
    if (!combine(*first, *second, operation, result->refKey, cut_short, cut, out, keys)) return NELO_BBC_ORDER;
    const int32_t put = install(*result, result->refKey, out.data(), out.size(), keys);
    return put == NELO_BBC_DONE ? (finish != 0 ? NELO_BBC_DONE : status) : put;
  }
  // A result that has data takes the keys one by one, as setBit gives them.
  const uint32_t start = std::min(first->refKey, second->refKey);
  combine(*first, *second, operation, start, cut_short, cut, out, keys);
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
  return finish != 0 ? NELO_BBC_DONE : status;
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
