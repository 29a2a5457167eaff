// Decimal digit strings to IEEE doubles, rounded half up on the magnitude, to nearest with
// ties to even (what one double operation on exact operands gives), or truncated, exactly:
// a fast path with the 128-bit powers of ten (at most two 64 x 64-bit products) decides
// nearly every value of up to 19 digits; decimal_to_double decides the rest, with an exact
// big-integer comparison where the approximation cannot (exact midpoints among them).
#ifndef NELO_CONVERT_DECIMAL_BINARY_H
#define NELO_CONVERT_DECIMAL_BINARY_H

#include <cstdint>

#include "convert/pten_tables.h"
#include "convert/wide.h"

namespace nelo::convert {

// At most this many significant digits take part; further digits only raise the exponent.
constexpr int kMaxSignificantDigits = 27;

enum class BinaryResult { kExact, kOverflow, kUnderflow, kSubnormal };

struct DecimalToDouble {
  uint64_t bits = 0;  // magnitude: the sign bit is left for the caller
  BinaryResult result = BinaryResult::kExact;
};

enum class Rounding { kHalfUp, kHalfEven, kTruncate };

// value = w * 10^q, with w < 10^27 and -350 <= q <= 310, rounded to 53 bits (fewer below
// the normal range) by `rounding`. Overflow gives the bits of infinity, underflow zero.
// flush_subnormal makes results below the normal range zero.
DecimalToDouble decimal_to_double(U128 w, int32_t q, Rounding rounding, bool flush_subnormal);

// The double of the 53-bit mantissa m (2^53 after a carry) times 2^(e2 - 52) when it is
// normal; false otherwise.
inline bool pack_normal(uint64_t m, int32_t e2, uint64_t* bits) {
  if (m >> 53) m >>= 1, ++e2;
  if (e2 < -1022 || e2 > 1023) return false;
  *bits = (static_cast<uint64_t>(e2 + 1022) << 52) + m;
  return true;
}

// The fast path's rare second step: a = wn * t.hi came within the first step's error of a
// rounding boundary. Same contract as decimal_to_double_fast (below).
bool decide_near_boundary(U128 a, uint64_t wn, const PowerOfTen& t, int lz, Rounding rounding, uint64_t* bits);

// The fast path of the conversion: w * 10^q for a w of at most 64 bits, decided from w
// times the 128-bit power of ten (at most two 64 x 64-bit products; the method of
// Eisel and Lemire). A nearest rounding differs between kHalfUp and kHalfEven only at an
// exact midpoint, and this path decides nothing that lies within the approximation's
// error of a midpoint (or, truncating, of the next double): there it returns false
// without storing, as it does for a zero w, q outside the table, or a result outside the
// normal range, and the caller converts with decimal_to_double. Otherwise stores the bits
// decimal_to_double would give and returns true. Thread-safe. (Inline in the reader: it
// is a third of a short text's time.)
inline __attribute__((always_inline)) bool decimal_to_double_fast(uint64_t w, int32_t q, Rounding rounding,
                                                               uint64_t* bits) {
  if (w == 0 || q < kPtenMin || q > kPtenMax) return false;
  const int lz = __builtin_clzll(w);
  if (q == 0 && lz >= 11) return pack_normal(w << (lz - 11), 63 - lz, bits);  // an integer a double holds
  const PowerOfTen& t = pten_128(q);
  const uint64_t wn = w << lz;  // in [2^63, 2^64)
  U128 h;
  if (lz >= 32) {  // w of 32 bits (most texts): wn * t.hi is the 96-bit product of its high half
    const uint32_t w32 = static_cast<uint32_t>(wn >> 32);
    const uint64_t p0 = uint64_t{w32} * static_cast<uint32_t>(t.hi);
    const uint64_t p1 = uint64_t{w32} * static_cast<uint32_t>(t.hi >> 32);
    h = U128{p1 + (p0 >> 32), p0 << 32};
  } else {
    h = mul64(wn, t.hi);
  }
  // The true w * 10^q, in units of 2^(64 + t.bexp - lz), is S = wn * T / 2^64 with the
  // power's exact mantissa T in [t, t + 1): S lies in [a, a + 2) for a = floor(wn * t / 2^64),
  // and a in [h, h + 2^64) for the first product h = wn * t.hi. S is in [2^126, 2^128):
  // 53 bits of a.hi are kept and its k = 10 or 11 low bits, with a.lo, are the dropped
  // part, which for h lies in [low * 2^64, low * 2^64 + 2^65 + 1). With low below
  // half - 1 that is below one half; above half and below full - 1 it is above one half and
  // carries nothing into the kept bits. (32-bit operations where they are enough.)
  const uint32_t top = static_cast<uint32_t>(h.hi >> 63);
  const uint32_t full = 0x400u << top, half = full >> 1;
  const uint32_t low = static_cast<uint32_t>(h.hi) & (full - 1);
  bool up = false;
  if (rounding == Rounding::kTruncate) {
    if (low == full - 1) return decide_near_boundary(h, wn, t, lz, rounding, bits);
  } else {
    if (low - (half - 1) <= 1 || low == full - 1) return decide_near_boundary(h, wn, t, lz, rounding, bits);
    up = low > half;
  }
  const uint64_t m = (top ? h.hi >> 11 : h.hi >> 10) + up;
  return pack_normal(m, static_cast<int32_t>(126 + top + 64) + t.bexp - lz, bits);
}

// digits: count ASCII digits, the first not zero unless count is 1; value = digits x
// 10^exp10. Keeps the first kMaxSignificantDigits digits and range-checks the value
// (0.d1d2... x 10^X with X from -323 to 309) before converting.
DecimalToDouble digits_to_double(const char* digits, int32_t count, int32_t exp10, bool truncate,
                                 bool flush_subnormal);

// The U128 value w * 10 + digit.
inline U128 mul10_add(U128 w, uint32_t digit) {
  const U128 low = mul64(w.lo, 10);
  return add(U128{low.hi + w.hi * 10, low.lo}, U128{0, digit});
}

}  // namespace nelo::convert

#endif
