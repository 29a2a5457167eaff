// Fixed-width and multi-precision unsigned arithmetic for the floating conversions:
// 128-bit words (the machine has no native ones) and a small big integer for the
// exact decisions of the decimal/binary conversions.
#ifndef NELO_CONVERT_WIDE_H
#define NELO_CONVERT_WIDE_H

#include <cstdint>
#include <cstring>

namespace nelo::convert {

struct U128 {
  uint64_t hi = 0;
  uint64_t lo = 0;
};

inline bool is_zero(U128 a) { return (a.hi | a.lo) == 0; }

// Leading zero bits; 128 for zero.
inline int clz128(U128 a) {
  if (a.hi) return __builtin_clzll(a.hi);
  if (a.lo) return 64 + __builtin_clzll(a.lo);
  return 128;
}

inline U128 shl(U128 a, int n) {
  if (n <= 0) return n == 0 ? a : U128{};
  if (n >= 128) return U128{};
  if (n >= 64) return U128{a.lo << (n - 64), 0};
  return U128{(a.hi << n) | (a.lo >> (64 - n)), a.lo << n};
}

inline U128 shr(U128 a, int n) {
  if (n <= 0) return n == 0 ? a : U128{};
  if (n >= 128) return U128{};
  if (n >= 64) return U128{0, a.hi >> (n - 64)};
  return U128{a.hi >> n, (a.lo >> n) | (a.hi << (64 - n))};
}

// The low n bits (0 <= n <= 128).
inline U128 low_bits(U128 a, int n) {
  if (n >= 128) return a;
  if (n <= 0) return U128{};
  if (n >= 64) return U128{n == 64 ? 0 : a.hi & ((uint64_t{1} << (n - 64)) - 1), a.lo};
  return U128{0, a.lo & ((uint64_t{1} << n) - 1)};
}

inline U128 add(U128 a, U128 b) {
  U128 r{a.hi + b.hi, a.lo + b.lo};
  if (r.lo < a.lo) ++r.hi;
  return r;
}

inline U128 sub(U128 a, U128 b) {
  U128 r{a.hi - b.hi, a.lo - b.lo};
  if (a.lo < b.lo) --r.hi;
  return r;
}

inline int cmp(U128 a, U128 b) {
  if (a.hi != b.hi) return a.hi < b.hi ? -1 : 1;
  if (a.lo != b.lo) return a.lo < b.lo ? -1 : 1;
  return 0;
}

inline U128 bit(int n) { return shl(U128{0, 1}, n); }

// Full 64 x 64 -> 128 product from 32-bit halves (each partial product one 32 x 32 -> 64
// multiplication: the halves are held as 32-bit values so that the compiler knows it).
inline U128 mul64(uint64_t a, uint64_t b) {
  const uint32_t a0 = static_cast<uint32_t>(a), a1 = static_cast<uint32_t>(a >> 32);
  const uint32_t b0 = static_cast<uint32_t>(b), b1 = static_cast<uint32_t>(b >> 32);
  const uint64_t p00 = uint64_t{a0} * b0, p01 = uint64_t{a0} * b1, p10 = uint64_t{a1} * b0, p11 = uint64_t{a1} * b1;
  const uint64_t mid = (p00 >> 32) + static_cast<uint32_t>(p01) + static_cast<uint32_t>(p10);
  return U128{p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32), (mid << 32) | static_cast<uint32_t>(p00)};
}

// The high 128 bits of a 128 x 128 product, and whether the dropped low half is nonzero.
inline U128 mul128_high(U128 a, U128 b, bool* low_nonzero) {
  if (a.lo == 0) {  // a 64-bit factor shifted up (the common case): two partial products
    const U128 hl = mul64(a.hi, b.lo), hh = mul64(a.hi, b.hi);
    const U128 c2 = add(U128{0, hl.hi}, U128{0, hh.lo});
    *low_nonzero = hl.lo != 0;
    return U128{hh.hi + c2.hi, c2.lo};
  }
  const U128 ll = mul64(a.lo, b.lo), lh = mul64(a.lo, b.hi), hl = mul64(a.hi, b.lo), hh = mul64(a.hi, b.hi);
  // Column sums of 64-bit digits: d0 = ll.lo; d1 = ll.hi + lh.lo + hl.lo; d2 = lh.hi + hl.hi + hh.lo; d3 = hh.hi.
  U128 c1 = add(add(U128{0, ll.hi}, U128{0, lh.lo}), U128{0, hl.lo});
  U128 c2 = add(add(add(U128{0, lh.hi}, U128{0, hl.hi}), U128{0, hh.lo}), U128{0, c1.hi});
  *low_nonzero = (ll.lo | c1.lo) != 0;
  return U128{hh.hi + c2.hi, c2.lo};
}

// An unsigned integer of up to kBigLimbs 32-bit limbs, least significant first. Used only
// where a decision must be exact; sizes stay far below the capacity for double values.
class BigInt {
 public:
  static constexpr int kBigLimbs = 96;

  BigInt() = default;
  explicit BigInt(U128 v) { set(v); }

  void set(U128 v) {
    n_ = 0;
    const uint64_t parts[2] = {v.lo, v.hi};
    for (uint64_t p : parts) {
      limb_[n_++] = static_cast<uint32_t>(p);
      limb_[n_++] = static_cast<uint32_t>(p >> 32);
    }
    trim();
  }

  bool zero() const { return n_ == 0; }

  void mul_small(uint32_t m) {
    uint64_t carry = 0;
    for (int i = 0; i < n_; ++i) {
      const uint64_t p = static_cast<uint64_t>(limb_[i]) * m + carry;
      limb_[i] = static_cast<uint32_t>(p);
      carry = p >> 32;
    }
    if (carry && n_ < kBigLimbs) limb_[n_++] = static_cast<uint32_t>(carry);
  }

  void mul_pow5(int k) {
    while (k >= 13) mul_small(1220703125u), k -= 13;  // 5^13
    static const uint32_t small[13] = {1, 5, 25, 125, 625, 3125, 15625, 78125, 390625, 1953125,
                                       9765625, 48828125, 244140625};
    if (k > 0) mul_small(small[k]);
  }

  void mul_pow10(int k) {
    mul_pow5(k);
    shl(k);
  }

  void shl(int bits) {
    if (n_ == 0 || bits <= 0) return;
    const int words = bits / 32, b = bits % 32;
    if (n_ + words + 1 > kBigLimbs) return;  // beyond every size a double needs
    if (b) {
      limb_[n_] = 0;
      for (int i = n_; i > 0; --i) limb_[i] = (limb_[i] << b) | (limb_[i - 1] >> (32 - b));
      limb_[0] <<= b;
      ++n_;
    }
    if (words) {
      std::memmove(limb_ + words, limb_, sizeof(uint32_t) * n_);
      std::memset(limb_, 0, sizeof(uint32_t) * words);
      n_ += words;
    }
    trim();
  }

  // this -= other; REQUIRES: this >= other.
  void sub(const BigInt& o) {
    int64_t borrow = 0;
    for (int i = 0; i < n_; ++i) {
      int64_t d = static_cast<int64_t>(limb_[i]) - (i < o.n_ ? o.limb_[i] : 0) - borrow;
      borrow = d < 0;
      limb_[i] = static_cast<uint32_t>(d + (borrow << 32));
    }
    trim();
  }

  friend int compare(const BigInt& a, const BigInt& b) {
    if (a.n_ != b.n_) return a.n_ < b.n_ ? -1 : 1;
    for (int i = a.n_ - 1; i >= 0; --i)
      if (a.limb_[i] != b.limb_[i]) return a.limb_[i] < b.limb_[i] ? -1 : 1;
    return 0;
  }

 private:
  void trim() {
    while (n_ > 0 && limb_[n_ - 1] == 0) --n_;
  }

  uint32_t limb_[kBigLimbs] = {};
  int n_ = 0;
};

}  // namespace nelo::convert

#endif
