// The floating-format converter. Every value is decoded into one internal form (sign,
// class, and for finite values 0.1fff... x 2^e with up to 128 fraction bits), rounded to
// the destination's precision and encoded; zeros, infinities, invalid values and
// out-of-range results are mapped by fixed rules that the options can change.
#include "convert/ftof.h"

#include <sql_nelo/conditions.h>
#include <sql_nelo/convert.h>

#include <cstring>

#include "convert/wide.h"

namespace nelo::convert {
namespace {

enum class Family { kVax, kIeee, kIbm, kCray };
enum class Layout { kVaxWords, kLittle, kBig };
enum class Kind { kZero, kFinite, kInfinite, kInvalid };

struct Format {
  int bytes;
  Family family;
  Layout layout;
  int exp_bits;
  int frac_bits;  // stored fraction bits
  int bias;       // VAX and IEEE: the exponent field's bias
  int precision;  // significant bits of a normal value
};

// Indexed by format code - 1.
constexpr Format kFormats[13] = {
    {4, Family::kVax, Layout::kVaxWords, 8, 23, 128, 24},
    {8, Family::kVax, Layout::kVaxWords, 8, 55, 128, 56},
    {8, Family::kVax, Layout::kVaxWords, 11, 52, 1024, 53},
    {16, Family::kVax, Layout::kVaxWords, 15, 112, 16384, 113},
    {4, Family::kIeee, Layout::kLittle, 8, 23, 127, 24},
    {8, Family::kIeee, Layout::kLittle, 11, 52, 1023, 53},
    {16, Family::kIeee, Layout::kLittle, 15, 112, 16383, 113},
    {4, Family::kIeee, Layout::kBig, 8, 23, 127, 24},
    {8, Family::kIeee, Layout::kBig, 11, 52, 1023, 53},
    {16, Family::kIeee, Layout::kBig, 15, 112, 16383, 113},
    {4, Family::kIbm, Layout::kBig, 7, 24, 64, 24},
    {8, Family::kIbm, Layout::kBig, 7, 56, 64, 56},
    {8, Family::kCray, Layout::kBig, 15, 48, 0x4000, 48},
};

struct Value {
  bool negative = false;
  Kind kind = Kind::kZero;
  int32_t e = 0;  // finite: value = 0.frac x 2^e
  U128 frac;      // finite: bit 127 set
};

// Which octet of memory holds logical octet i (0 = the most significant).
int memory_index(const Format& f, int i) {
  switch (f.layout) {
    case Layout::kBig: return i;
    case Layout::kLittle: return f.bytes - 1 - i;
    default: return (i / 2) * 2 + (1 - i % 2);  // 16-bit little-endian words, first word most significant
  }
}

// The format's bits as one number (sign in bit 8*bytes-1), from memory and back.
U128 load(const Format& f, const uint8_t* p) {
  U128 v;
  for (int i = 0; i < f.bytes; ++i) {
    v = shl(v, 8);
    v.lo |= p[memory_index(f, i)];
  }
  return v;
}

void store(const Format& f, U128 v, uint8_t* p) {
  for (int i = f.bytes - 1; i >= 0; --i) {
    p[memory_index(f, i)] = static_cast<uint8_t>(v.lo);
    v = shr(v, 8);
  }
}

uint64_t field(U128 v, int shift, int bits) { return shr(v, shift).lo & ((uint64_t{1} << bits) - 1); }

// Puts a fraction of `bits` bits (in the low bits of `stored`) at the top of the internal
// fraction and normalises it; false when it is zero.
bool normalise(U128 stored, int bits, Value* out, int32_t e_of_top) {
  U128 frac = shl(stored, 128 - bits);
  const int lz = clz128(frac);
  if (lz == 128) return false;
  out->frac = shl(frac, lz);
  out->e = e_of_top - lz;
  return true;
}

// Decodes; returns false for an invalid source code.
Value decode(const Format& f, const uint8_t* p, uint32_t options) {
  const U128 bits = load(f, p);
  const int total = f.bytes * 8;
  Value v;
  v.negative = field(bits, total - 1, 1) != 0;
  const U128 stored = low_bits(bits, f.frac_bits);
  switch (f.family) {
    case Family::kVax: {
      const int32_t exp = static_cast<int32_t>(field(bits, f.frac_bits, f.exp_bits));
      if (exp == 0) {
        v.kind = v.negative ? Kind::kInvalid : Kind::kZero;  // sign 1: the reserved operand
        return v;
      }
      v.kind = Kind::kFinite;
      v.frac = add(shl(stored, 127 - f.frac_bits), bit(127));
      v.e = exp - f.bias;
      return v;
    }
    case Family::kIeee: {
      const int32_t exp = static_cast<int32_t>(field(bits, f.frac_bits, f.exp_bits));
      const int32_t all_ones = (1 << f.exp_bits) - 1;
      if (exp == all_ones) {
        v.kind = is_zero(stored) ? Kind::kInfinite : Kind::kInvalid;
        return v;
      }
      if (exp == 0) {
        v.kind = normalise(stored, f.frac_bits, &v, 1 - f.bias) ? Kind::kFinite : Kind::kZero;
        return v;
      }
      v.kind = Kind::kFinite;
      v.frac = add(shl(stored, 127 - f.frac_bits), bit(127));
      v.e = exp - f.bias + 1;
      return v;
    }
    case Family::kIbm: {
      // An IBM value with a zero fraction is zero whatever its exponent field says.
      if (is_zero(stored)) return v;
      const int32_t exp = static_cast<int32_t>(field(bits, f.frac_bits, 7));
      normalise(stored, f.frac_bits, &v, 4 * (exp - 64));
      const int leading_zero_bits = 4 * (exp - 64) - v.e;
      v.kind = (leading_zero_bits > 3 && !(options & kOptIbmUnnormal)) ? Kind::kInvalid : Kind::kFinite;
      return v;
    }
    case Family::kCray: {
      const int32_t exp = static_cast<int32_t>(field(bits, f.frac_bits, 15));
      if (exp == 0 && is_zero(stored)) return v;
      const bool top_set = field(stored, f.frac_bits - 1, 1) != 0;
      if (!top_set || exp == 0 || (exp >= 0x6000 && !(options & kOptCrayLarge)) ||
          (exp < 0x2000 && !(options & kOptCraySmall))) {
        v.kind = Kind::kInvalid;
        return v;
      }
      v.kind = Kind::kFinite;
      v.frac = shl(stored, 128 - f.frac_bits);
      v.e = exp - 0x4000;
      return v;
    }
  }
  return v;
}

// Rounds v.frac to p bits (0 <= p) by the rounding mode; a carry out of the fraction makes
// it 0.1 and raises the exponent. Sets the inexact flag when a nonzero bit was dropped.
void round_to(Value* v, int p, uint32_t mode, uint32_t* flags) {
  if (p >= 128) return;
  const int drop = 128 - p;
  const U128 dropped = low_bits(v->frac, drop);
  if (is_zero(dropped)) return;
  *flags |= kFlagInexact;
  const U128 kept = sub(v->frac, dropped);
  const bool first = !is_zero(low_bits(shr(dropped, drop - 1), 1));
  const bool rest = !is_zero(low_bits(dropped, drop - 1));
  const bool last_kept = p > 0 && !is_zero(low_bits(shr(v->frac, drop), 1));
  bool up = false;
  switch (mode) {
    case 2: break;
    case 16: up = first; break;
    case 1: up = first && (rest || last_kept); break;
    case 4: up = !v->negative; break;
    case 8: up = v->negative; break;
  }
  v->frac = kept;
  if (!up) return;
  if (p == 0) {
    v->frac = bit(127);
    ++v->e;
    return;
  }
  const U128 next = add(kept, bit(drop));
  if (is_zero(next)) {  // carried out of the 128 bits
    v->frac = bit(127);
    ++v->e;
  } else {
    v->frac = next;
  }
}

// Whether a directed rounding or the options make an overflow the largest finite value.
bool overflow_to_largest(bool negative, uint32_t mode, uint32_t options) {
  return mode == 2 || (mode == 4 && negative) || (mode == 8 && !negative) ||
         (options & (kOptNoInfinity | kOptAllIeee));
}

U128 sign_bit(const Format& f, bool negative) { return negative ? bit(f.bytes * 8 - 1) : U128{}; }

U128 largest(const Format& f, bool negative, int32_t exp_field) {
  U128 bits = shl(U128{0, static_cast<uint64_t>(exp_field)}, f.frac_bits);
  bits = add(bits, sub(bit(f.frac_bits), U128{0, 1}));
  return add(bits, sign_bit(f, negative));
}

U128 encode_vax(const Format& f, Value v, uint32_t mode, uint32_t options, uint32_t* flags) {
  switch (v.kind) {
    case Kind::kZero: return U128{};
    case Kind::kInfinite: *flags |= kFlagOverflow | kFlagInexact; return largest(f, v.negative, (1 << f.exp_bits) - 1);
    case Kind::kInvalid:
      if (options & (kOptInvalidToZero | kOptAllIeee)) return U128{};
      *flags |= kFlagInvalid;
      return sign_bit(f, true);
    case Kind::kFinite: break;
  }
  round_to(&v, f.precision, mode, flags);
  const int32_t emax = (1 << f.exp_bits) - 1 - f.bias;
  if (v.e < 1 - f.bias) {
    *flags |= kFlagUnderflow | kFlagInexact;
    return U128{};
  }
  if (v.e > emax) {
    *flags |= kFlagOverflow | kFlagInexact;
    return largest(f, v.negative, (1 << f.exp_bits) - 1);
  }
  U128 bits = shl(U128{0, static_cast<uint64_t>(v.e + f.bias)}, f.frac_bits);
  bits = add(bits, shr(low_bits(v.frac, 127), 127 - f.frac_bits));
  return add(bits, sign_bit(f, v.negative));
}

U128 encode_ieee(const Format& f, Value v, uint32_t mode, uint32_t options, uint32_t* flags) {
  const int32_t all_ones = (1 << f.exp_bits) - 1;
  const U128 infinity = add(shl(U128{0, static_cast<uint64_t>(all_ones)}, f.frac_bits), sign_bit(f, v.negative));
  switch (v.kind) {
    case Kind::kZero: return sign_bit(f, v.negative);
    case Kind::kInfinite:
      if (options & (kOptNoInfinity | kOptAllIeee)) {
        *flags |= kFlagInexact;
        return largest(f, v.negative, all_ones - 1);
      }
      *flags |= kFlagInfinite;
      return infinity;
    case Kind::kInvalid:
      if (options & (kOptInvalidToZero | kOptAllIeee)) return U128{};
      *flags |= kFlagInvalid;
      return sub(bit(f.bytes * 8 - 1), U128{0, 1});
    case Kind::kFinite: break;
  }
  const int32_t emin = 2 - f.bias;  // smallest exponent of a normal value
  const int32_t emax = all_ones - f.bias;
  int p = f.precision;
  if (v.e < emin) p -= emin - v.e;
  if (p < 0) {
    *flags |= kFlagUnderflow | kFlagInexact;
    return sign_bit(f, v.negative);
  }
  round_to(&v, p, mode, flags);
  if (is_zero(v.frac)) {
    *flags |= kFlagUnderflow | kFlagInexact;
    return sign_bit(f, v.negative);
  }
  if (v.e > emax) {
    if (overflow_to_largest(v.negative, mode, options)) {
      *flags |= kFlagOverflow | kFlagInexact;
      return largest(f, v.negative, all_ones - 1);
    }
    *flags |= kFlagOverflow | kFlagInexact | kFlagInfinite;
    return infinity;
  }
  if (v.e < emin) {
    if (options & (kOptFlushDenormal | kOptAllIeee)) {
      *flags |= kFlagInexact;
      return sign_bit(f, v.negative);
    }
    *flags |= kFlagDenormal;
    const int shift = 128 - f.frac_bits + (emin - 1 - v.e);
    return add(shr(v.frac, shift), sign_bit(f, v.negative));
  }
  U128 bits = shl(U128{0, static_cast<uint64_t>(v.e + f.bias - 1)}, f.frac_bits);
  bits = add(bits, shr(low_bits(v.frac, 127), 127 - f.frac_bits));
  return add(bits, sign_bit(f, v.negative));
}

// IBM: 0.F x 16^(field - 64). A value whose exponent is below the range is, with option
// 0x800, kept as an unnormalised fraction with exponent field 0 (flag 0x80).
U128 encode_ibm(const Format& f, Value v, uint32_t mode, uint32_t options, uint32_t* flags) {
  switch (v.kind) {
    case Kind::kZero: return sign_bit(f, v.negative);
    case Kind::kInfinite: *flags |= kFlagOverflow | kFlagInexact; return largest(f, v.negative, 127);
    case Kind::kInvalid: *flags |= kFlagInvalid; return U128{};  // IBM has no invalid pattern: zero
    case Kind::kFinite: break;
  }
  for (int pass = 0; pass < 2; ++pass) {
    // e = 4 * hex - s with 0 <= s <= 3 leading zero bits in the hex fraction.
    int32_t hex = v.e >= 0 ? (v.e + 3) / 4 : -((-v.e) / 4);
    int s = 4 * hex - v.e;
    int extra = 0;  // further hex digits of shift below the exponent range
    if (hex + 64 < 0) {
      if (!(options & kOptIbmUnnormal)) {
        *flags |= kFlagUnderflow | kFlagInexact;
        return sign_bit(f, v.negative);
      }
      extra = -(hex + 64);
    }
    const int p = f.precision - s - 4 * extra;
    Value r = v;
    if (p < 0) {
      r.frac = U128{};
      *flags |= kFlagInexact;
    } else {
      round_to(&r, p, mode, flags);
    }
    if (is_zero(r.frac)) {
      *flags |= kFlagUnderflow | kFlagInexact;
      return sign_bit(f, v.negative);
    }
    if (r.e != v.e && pass == 0) {  // the rounding carried: lay out the new exponent
      v = r;
      continue;
    }
    if (hex + 64 > 127) {
      *flags |= kFlagOverflow | kFlagInexact;
      return largest(f, v.negative, 127);
    }
    if (extra) {
      *flags |= kFlagIbmUnnormal;
      hex = -64;
    }
    U128 bits = shl(U128{0, static_cast<uint64_t>(hex + 64)}, f.frac_bits);
    bits = add(bits, shr(r.frac, 128 - f.frac_bits + s + 4 * extra));
    return add(bits, sign_bit(f, v.negative));
  }
  return U128{};
}

// Cray: 0.f x 2^(field - 0x4000), the ordinary range 0x2000 to 0x5FFF, the options widen
// it to 0x0001 to 0x7FFF.
U128 encode_cray(const Format& f, Value v, uint32_t mode, uint32_t options, uint32_t* flags) {
  switch (v.kind) {
    case Kind::kZero: return sign_bit(f, v.negative);
    case Kind::kInfinite:
      *flags |= kFlagOverflow | kFlagInexact;
      return largest(f, v.negative, (options & kOptCrayLarge) ? 0x7FFF : 0x5FFF);
    case Kind::kInvalid: *flags |= kFlagInvalid; return U128{};
    case Kind::kFinite: break;
  }
  round_to(&v, f.precision, mode, flags);
  int32_t exp = v.e + 0x4000;
  const int32_t top = (options & kOptCrayLarge) ? 0x7FFF : 0x5FFF;
  const int32_t bottom = (options & kOptCraySmall) ? 1 : 0x2000;
  if (exp > top) {
    *flags |= kFlagOverflow | kFlagInexact;
    return largest(f, v.negative, top);
  }
  if (exp < bottom) {
    *flags |= kFlagUnderflow | kFlagInexact;
    return sign_bit(f, v.negative);
  }
  if (exp >= 0x6000) *flags |= kFlagCrayLarge;
  if (exp < 0x2000) *flags |= kFlagCraySmall;
  U128 bits = shl(U128{0, static_cast<uint64_t>(exp)}, f.frac_bits);
  bits = add(bits, shr(v.frac, 128 - f.frac_bits));
  return add(bits, sign_bit(f, v.negative));
}

bool options_valid(const Format& src, const Format& dst, uint32_t options) {
  const uint32_t mode = options & kOptRoundMask;
  if (mode != 0 && mode != 1 && mode != 2 && mode != 4 && mode != 8 && mode != 16) return false;
  uint32_t allowed = kOptRoundMask | kOptReturnFlags;
  switch (dst.family) {
    case Family::kVax: allowed |= kOptInvalidToZero | kOptAllIeee; break;
    case Family::kIeee: allowed |= kOptInvalidToZero | kOptFlushDenormal | kOptNoInfinity | kOptAllIeee; break;
    case Family::kIbm: allowed |= kOptIbmUnnormal; break;
    case Family::kCray: allowed |= kOptCrayLarge | kOptCraySmall; break;
  }
  if (src.family == Family::kIbm) allowed |= kOptIbmUnnormal;
  if (src.family == Family::kCray) allowed |= kOptCrayLarge | kOptCraySmall;
  return (options & ~allowed) == 0;
}

}  // namespace

// The exact conversions between VAX G and IEEE double that need no rounding, without the
// general decode and encode; false when the value needs the general path.
bool ftof_fast(const void* src, uint32_t src_code, void* dst, uint32_t dst_code, uint32_t options) {
  if ((options & ~kOptReturnFlags) != 0) return false;
  const uint8_t* in = static_cast<const uint8_t*>(src);
  uint8_t* out = static_cast<uint8_t*>(dst);
  if (src_code == kVaxG && dst_code == kIeeeT) return fast_g_to_t(in, out);
  if (src_code == kIeeeT && dst_code == kVaxG) return fast_t_to_g(in, out);
  return false;
}

uint32_t ftof_engine(const void* src, uint32_t src_code, void* dst, uint32_t dst_code, uint32_t options) {
  const uint32_t report = (options & kOptReturnFlags) ? ~0u : 0u;
  if (src_code < 1 || src_code > 13) return kFlagBadSource & report;
  const Format& sf = kFormats[src_code - 1];
  const uint8_t* in = static_cast<const uint8_t*>(src);
  uint8_t* out = static_cast<uint8_t*>(dst);
  if (ftof_fast(src, src_code, dst, dst_code, options)) return 0;
  const Value v = decode(sf, in, options);
  if (dst_code < 1 || dst_code > 13) return kFlagBadDest & report;
  const Format& df = kFormats[dst_code - 1];
  if (!options_valid(sf, df, options)) return kFlagBadOptions & report;
  uint32_t mode = options & kOptRoundMask;
  if (mode == 0) mode = df.family == Family::kIeee ? 1 : 16;
  uint32_t flags = 0;
  U128 bits;
  switch (df.family) {
    case Family::kVax: bits = encode_vax(df, v, mode, options, &flags); break;
    case Family::kIeee: bits = encode_ieee(df, v, mode, options, &flags); break;
    case Family::kIbm: bits = encode_ibm(df, v, mode, options, &flags); break;
    case Family::kCray: bits = encode_cray(df, v, mode, options, &flags); break;
  }
  store(df, bits, out);
  return flags & report;
}

}  // namespace nelo::convert

extern "C" cond_value nelo_cvt_ftof(const void* src, uint32_t src_code, void* dst, uint32_t dst_code,
                                    uint32_t options) {
  using namespace nelo::convert;
  if (!src || !dst) return NELO$_ACCESS_VIOLATION;
  if (ftof_fast(src, src_code, dst, dst_code, options)) return 1;
  const uint32_t flags = ftof_engine(src, src_code, dst, dst_code, options | kOptReturnFlags);
  // The Cray range and unnormalised IBM flags answer options the caller chose: success.
  if ((flags & ~(kFlagInexact | kFlagCrayLarge | kFlagCraySmall | kFlagIbmUnnormal)) == 0) return 1;
  if (flags & (kFlagBadSource | kFlagBadDest | kFlagBadOptions)) return NELO$_CVTERR;
  if (flags & kFlagInfinite) return NELO$_FLTINF;
  if (flags & kFlagDenormal) return NELO$_FLTDENORM;
  if (flags & kFlagInvalid) return NELO$_FLTNAN;
  if (flags & kFlagOverflow) return NELO$_FLTOVF;
  if (flags & kFlagUnderflow) return NELO$_FLTUND;
  nelo_chf_signal(1, NELO$_BUGCHECK);
  return 1;
}
