// Setting and clearing one key in place. The atoms around the key (the one before it, the
// one holding it, and as many after it as it takes for the new encoding to end where an
// old atom ended) are decoded as bytes, the key's bit is changed on the way, and the
// bytes are encoded again into that stretch of the data; the rest of the data and the
// caller's tail bytes move along. The new stretch follows the atom format, keeps maps at
// 15 literals or fewer and never keeps a 0x00 or 0xFF byte as a literal, so an edit
// also merges a byte that became all fill into its neighbouring gap.
#include <sql_nelo/bbc.h>
#include <sql_nelo/config.h>

#include "containers/bbc_internal.h"

namespace nelo::containers {

namespace {

// Feeds atoms to the encoder, flipping bit `bit` of byte `edit` (counted in bytes from
// where feeding began) on the way.
class EditFeeder {
 public:
  EditFeeder(Encoder& enc, uint64_t edit, uint8_t bit) : enc_(enc), edit_(edit), mask_(static_cast<uint8_t>(1u << bit)) {}
  void run(uint8_t fill_byte, uint64_t n) {
    if (edit_ >= pos_ && edit_ < pos_ + n) {
      const uint64_t before = edit_ - pos_;
      enc_.run(fill_byte, before);
      enc_.byte(static_cast<uint8_t>(fill_byte ^ mask_));
      enc_.run(fill_byte, n - before - 1);
    } else {
      enc_.run(fill_byte, n);
    }
    pos_ += n;
  }
  void byte(uint8_t b) {
    enc_.byte(pos_ == edit_ ? static_cast<uint8_t>(b ^ mask_) : b);
    ++pos_;
  }
  void atom(const Atom& a) {
    run(a.fill_byte(), a.gap);
    for (uint32_t i = 0, n = a.tail_bytes(); i < n; ++i) byte(a.tail(i));
  }

 private:
  Encoder& enc_;
  uint64_t pos_ = 0;
  uint64_t edit_;
  uint8_t mask_;
};

}  // namespace

int32_t set_bit(BBC& h, uint32_t key, bool value) {
  if (key < h.refKey) return NELO_BBC_ORDER;
  Walker w = walker_from_cursor(h, key);
  const uint8_t* prev = nullptr;
  uint64_t prev_base = 0;
  bool found = false;
  while (w.load()) {
    if (key < w.end_base()) {
      found = true;
      break;
    }
    prev = w.p;
    prev_base = w.base;
    w.advance();
  }
  if (!found && w.damaged) return status_of(NELO$_BADBBC);
  if (found) {
    if (w.key_bit(key) == value) return value ? NELO_BBC_WAS_SET : NELO_BBC_WAS_CLEAR;
  } else if (!value) {
    return NELO_BBC_WAS_CLEAR;
  }

  // The stretch starts at the atom before the key's (so that a byte can join a map
  // there), else at the key's atom, else (empty data) at the end.
  const uint8_t* from = prev != nullptr ? prev : w.p;
  const uint64_t from_base = prev != nullptr ? prev_base : w.base;
  Sink out;
  Encoder enc(out);
  EditFeeder feed(enc, (key - from_base) >> 3, static_cast<uint8_t>(key & 7u));
  Walker r(h);
  r.p = from;
  r.base = from_base;
  if (found) {
    // through the key's atom, then on while the new bytes end inside an open gap
    bool more = r.load();
    while (more && r.p <= w.p) {
      feed.atom(r.a);
      r.advance();
      more = r.load();
    }
    while (more && enc.pending()) {
      feed.atom(r.a);
      r.advance();
      more = r.load();
    }
    if (!more) {
      if (r.damaged) return status_of(NELO$_BADBBC);
      enc.finish();
    }
  } else {
    if (prev != nullptr && r.load()) {
      feed.atom(r.a);
      r.advance();
    }
    feed.run(0, ((key - r.base) >> 3) + 1);  // the key's byte, flipped in the run
    enc.finish();
  }
  const uint32_t at = static_cast<uint32_t>(from - h.buf);
  const uint32_t to = found ? r.offset() : h.size;
  if (!splice(h, at, to, out.data(), out.size())) return NELO_BBC_FULL;
  h.numKeys += value ? 1u : static_cast<uint32_t>(-1);
  h.curr = h.buf + at;
  h.currBase = static_cast<uint32_t>(from_base);
  return NELO_BBC_DONE;
}

}  // namespace nelo::containers

using namespace nelo::containers;

extern "C" int32_t nelo_bbc_setBit(BBC* handle, uint32_t key, int32_t value) {
  if (handle == nullptr) return status_of(NELO$_ACCESS_VIOLATION);
  const int32_t status = set_bit(*handle, key, value != 0);
  if (status != NELO_BBC_DONE && (nelo_get_debug_flags() & 2u) != 0) nelo_bbc_dump_failure(handle, status, key);
  return status;
}
