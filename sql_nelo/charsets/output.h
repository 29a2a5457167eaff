// The destination of a conversion: a caller's buffer written whole character by whole
// character, and the replacement that an untranslatable character becomes.
#pragma once
#include "charsets/catalogue.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace nelo::charsets {

// What an untranslatable character becomes: mode 1 the destination's blank, mode 2 the
// caller's replacement, both in the width of the destination form (its octets per
// character when fixed-width, else one octet); any other mode drops it (n = 0).
struct Replacement {
  uint8_t octets[4] = {};
  int n = 0;

  Replacement() = default;
  Replacement(const nelo_cset* dest, int32_t mode, uint32_t replacement) {
    if (mode != 1 && mode != 2) return;
    uint32_t packed = mode == 1 ? (dest ? aux_of(dest)[0] : 0x20u) : replacement;
    n = dest && dest->min_octets == dest->max_octets ? dest->min_octets : 1;
    if (n < 1 || n > 4) n = 1;
    for (int i = 0; i < n; ++i) octets[i] = static_cast<uint8_t>(packed >> (8 * i));
  }
};

class Output {
 public:
  Output(uint8_t* dst, size_t room, Replacement r) : dst_(dst), room_(dst ? room : 0), repl_(r) {}

  // Each put writes the whole character or, when it does not fit, nothing: the output
  // is then full and every later put fails too.
  bool put(const uint8_t* s, size_t k) {
    if (k == 0) return !full_;
    if (full_ || room_ - n_ < k) return full_ = true, false;
    std::memcpy(dst_ + n_, s, k);
    n_ += k;
    return true;
  }
  bool put1(uint8_t a) {
    if (full_ || n_ == room_) return full_ = true, false;
    dst_[n_++] = a;
    return true;
  }
  bool put2(uint8_t a, uint8_t b) {
    if (full_ || room_ - n_ < 2) return full_ = true, false;
    dst_[n_] = a;
    dst_[n_ + 1] = b;
    n_ += 2;
    return true;
  }
  bool put_unit(uint16_t u) { return put2(static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8)); }
  bool replace() { return repl_.n == 0 || put(repl_.octets, static_cast<size_t>(repl_.n)); }

  // Room for at least k more octets (for loops that check once per run).
  size_t left() const { return full_ ? 0 : room_ - n_; }
  uint8_t* cursor() { return dst_ + n_; }
  void advance(size_t k) { n_ += k; }
  void set_full() { full_ = true; }

  size_t written() const { return n_; }
  bool full() const { return full_; }
  const Replacement& replacement() const { return repl_; }

 private:
  uint8_t* dst_;
  size_t room_;
  size_t n_ = 0;
  bool full_ = false;
  Replacement repl_;
};

}  // namespace nelo::charsets
