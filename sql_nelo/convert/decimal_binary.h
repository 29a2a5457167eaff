// Decimal digit strings to IEEE doubles, rounded half up on the magnitude, to nearest with
// ties to even (what one double operation on exact operands gives), or truncated, exactly: an approximation with 128-bit powers of ten decides almost every value, and the
// rest (exact midpoints among them) are decided by an exact big-integer comparison.
#ifndef NELO_CONVERT_DECIMAL_BINARY_H
#define NELO_CONVERT_DECIMAL_BINARY_H

#include <cstdint>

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

// The double nearest w * 10^e (ties to even) by one double operation, as the conversion
// rules convert on their fast paths, for a w that a double holds exactly (w < 2^53, or an
// even w < 2^54) of `digits` decimal digits and either |e| <= 22, or digits <= 15 with
// 22 < e and e + digits < 38 (w is then first scaled to 15 digits, exactly). Stores the
// bits and returns true; returns false without storing when w or e is outside that, or
// when the processor cannot give the one rounding here (no SSE2 unit, or its rounding
// mode changed by the host): the caller then uses decimal_to_double with kHalfEven, which
// gives the same bits. Thread-safe.
bool one_double_operation(uint64_t w, int32_t digits, int32_t e, uint64_t* bits);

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
