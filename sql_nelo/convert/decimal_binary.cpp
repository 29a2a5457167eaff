#include "convert/decimal_binary.h"

#include "convert/pten_tables.h"

namespace nelo::convert {
namespace {

constexpr uint64_t kInfinityBits = 0x7FF0000000000000ull;

// Sign of w * 10^q - c * 2^f, exactly.
int compare_exact(U128 w, int32_t q, uint64_t c, int32_t f) {
  BigInt lhs(w), rhs(U128{0, c});
  if (q >= 0) {
    lhs.mul_pow5(q);
    const int32_t d = q - f;
    if (d >= 0) lhs.shl(d); else rhs.shl(-d);
  } else {
    rhs.mul_pow5(-q);
    const int32_t g = f - q;
    if (g >= 0) rhs.shl(g); else lhs.shl(-g);
  }
  return compare(lhs, rhs);
}

}  // namespace

bool decide_near_boundary(U128 a, uint64_t wn, const PowerOfTen& t, int lz, Rounding rounding, uint64_t* bits) {
  // The second product brings a exactly, and the dropped part lies in [r, r + 2) for
  // r = low * 2^64 + a.lo.
  const uint64_t c = mul64(wn, t.lo).hi;
  a.lo += c;
  a.hi += a.lo < c;
  const int k = 10 + static_cast<int>(a.hi >> 63);
  const uint64_t low = a.hi & ((uint64_t{1} << k) - 1);
  const uint64_t half = uint64_t{1} << (k - 1);
  const bool no_carry = low + 1 < (uint64_t{1} << k) || a.lo <= ~uint64_t{1};  // r + 2 <= 2^(k+64)
  if (!no_carry) return false;
  bool up;
  if (rounding == Rounding::kTruncate) {
    up = false;
  } else if (low + 1 < half || (low + 1 == half && a.lo <= ~uint64_t{1})) {  // r + 2 <= half
    up = false;
  } else if (low > half || (low == half && a.lo != 0)) {  // r > half
    up = true;
  } else {
    return false;  // within 2 units of the midpoint: the exact comparison decides
  }
  return pack_normal((a.hi >> k) + up, 116 + k + 64 + t.bexp - lz, bits);
}

DecimalToDouble decimal_to_double(U128 w, int32_t q, Rounding rounding, bool flush_subnormal) {
  const bool truncate = rounding == Rounding::kTruncate;
  DecimalToDouble out;
  if (is_zero(w)) return out;
  const PowerOfTen& t = pten_128(q);
  const int lz = clz128(w);
  bool low_nonzero = false;
  const U128 p = mul128_high(shl(w, lz), U128{t.hi, t.lo}, &low_nonzero);
  const bool exact = q >= 0 && q <= 55 && !low_nonzero;
  const int lead = 127 - clz128(p);            // 126 or 127
  const int32_t e2 = lead + 128 + t.bexp - lz;  // value in [2^e2, 2^(e2+1))
  if (e2 >= 1024) return {kInfinityBits, BinaryResult::kOverflow};
  int p_bits = e2 >= -1022 ? 53 : e2 + 1075;
  if (p_bits <= 0 || (flush_subnormal && e2 < -1022)) {
    // Only [2^-1075, 2^-1074) reaches the smallest subnormal, by rounding half up (ties to
    // even keep exactly 2^-1075 at zero).
    if (p_bits == 0 && !truncate && !flush_subnormal) {
      const bool tie = rounding == Rounding::kHalfEven && compare_exact(w, q, 1, -1075) == 0;
      if (!tie) return {1, BinaryResult::kSubnormal};
    }
    return {0, BinaryResult::kUnderflow};
  }
  const int drop = lead + 1 - p_bits;  // >= 74
  uint64_t m = shr(p, drop).lo;
  const U128 r = low_bits(p, drop);
  // The true value's dropped part lies in [r, r + 2) units of p's last bit.
  bool up;
  if (truncate) {
    const bool near_carry = cmp(add(r, U128{0, 2}), bit(drop)) > 0;
    up = false;
    if (near_carry && !exact) up = compare_exact(w, q, m + 1, e2 - p_bits + 1) >= 0;
  } else if (rounding == Rounding::kHalfUp) {
    const U128 half = bit(drop - 1);
    if (cmp(r, half) >= 0) {
      up = true;
    } else if (exact || cmp(add(r, U128{0, 2}), half) <= 0) {
      up = false;
    } else {
      up = compare_exact(w, q, 2 * m + 1, e2 - p_bits) >= 0;
    }
  } else {  // ties to even: only a dropped part of exactly one half looks at the last bit
    const U128 half = bit(drop - 1);
    const int side = cmp(r, half);
    if (side > 0) {
      up = true;
    } else if (exact) {
      up = side == 0 && (m & 1) != 0;
    } else if (cmp(add(r, U128{0, 2}), half) <= 0) {
      up = false;
    } else {
      const int c = compare_exact(w, q, 2 * m + 1, e2 - p_bits);
      up = c > 0 || (c == 0 && (m & 1) != 0);
    }
  }
  if (up) ++m;
  if (p_bits < 53) {  // subnormal: m counts units of 2^-1074 (2^52 units is the smallest normal)
    out.bits = m;
    out.result = m < (uint64_t{1} << 52) ? BinaryResult::kSubnormal : BinaryResult::kExact;
    return out;
  }
  int32_t e = e2;
  if (m == (uint64_t{1} << 53)) m >>= 1, ++e;
  if (e >= 1024) return {kInfinityBits, BinaryResult::kOverflow};
  out.bits = (static_cast<uint64_t>(e + 1023) << 52) | (m & ((uint64_t{1} << 52) - 1));
  return out;
}

DecimalToDouble digits_to_double(const char* digits, int32_t count, int32_t exp10, bool truncate,
                                 bool flush_subnormal) {
  while (count > 1 && digits[0] == '0') ++digits, --count;
  if (count <= 0 || (count == 1 && digits[0] == '0')) return {};
  const int64_t x = int64_t{exp10} + count;
  if (x > 309) return {kInfinityBits, BinaryResult::kOverflow};
  if (x < -323) return {0, BinaryResult::kUnderflow};
  const int32_t used = count < kMaxSignificantDigits ? count : kMaxSignificantDigits;
  uint64_t head = 0;
  int32_t i = 0;
  for (; i < used && i < 19; ++i) head = head * 10 + static_cast<uint32_t>(digits[i] - '0');
  U128 w{0, head};
  for (; i < used; ++i) w = mul10_add(w, static_cast<uint32_t>(digits[i] - '0'));
  return decimal_to_double(w, static_cast<int32_t>(x - used), truncate ? Rounding::kTruncate : Rounding::kHalfUp,
                           flush_subnormal);
}

}  // namespace nelo::convert
