// The descriptor conversion engine: one typed value into another, through 64-bit
// integers, IEEE doubles or the decimal number record, with decimal scales, range
// checks and one status per failure. Numeric destinations are written only after every
// check has passed.
#include <sql_nelo/convert.h>
#include <sql_nelo/memory.h>

#include <cstdio>
#include <cstring>
#include <string_view>

#include "convert/decimal_binary.h"
#include "convert/decimal_number.h"
#include "convert/text_store.h"

namespace nelo::convert {
namespace {

// The source group selects the branch taken in convert, and the destination group the one in
// from_number. kUnsupported is turned away in nelo_cvt_dx_dx before the work area is allocated.
enum class Group { kUnsigned, kSigned, kVaxFloat, kIeeeFloat, kText, kNumeric, kPacked, kUnsupported };

struct Operand {
  uint8_t dtype;  // 134 and 135 folded into 52 and 53
  Group group;
  // The value meant is the stored number times 10^scale, so 12345 with scale -2 stands for 123.45.
  int32_t scale;
  // Stays 0 for text, numeric strings and packed decimal, whose size comes from the descriptor's
  // length instead.
  int32_t bytes;  // integers and floating values
};

// Reads only the descriptor, never the data it points to, so it can run before the address checks.
// An unknown data type leaves the group at kUnsupported.
Operand classify(const dsc_descriptor* d) {
  Operand op{d->dsc_b_dtype, Group::kUnsupported, 0, 0};
  if (op.dtype == DSC_K_DTYPE_FS2) op.dtype = DSC_K_DTYPE_FS;
  if (op.dtype == DSC_K_DTYPE_FT2) op.dtype = DSC_K_DTYPE_FT;
  // The scale is taken only through the class SD layout; under any other class it stays 0.
  if (d->dsc_b_class == DSC_K_CLASS_SD) op.scale = reinterpret_cast<const dsc_descriptor_sd*>(d)->dsc_b_scale;
  switch (op.dtype) {
    case DSC_K_DTYPE_BU: case DSC_K_DTYPE_WU: case DSC_K_DTYPE_LU: case DSC_K_DTYPE_QU:
      op.group = Group::kUnsigned;
      // Relies on the four type codes being consecutive in order of size: WU is one above BU, so 1
      // << 1 gives 2 bytes. The signed types below depend on the same order.
      op.bytes = 1 << (op.dtype - DSC_K_DTYPE_BU);
      break;
    case DSC_K_DTYPE_B: case DSC_K_DTYPE_W: case DSC_K_DTYPE_L: case DSC_K_DTYPE_Q:
      op.group = Group::kSigned;
      op.bytes = 1 << (op.dtype - DSC_K_DTYPE_B);
      break;
    case DSC_K_DTYPE_F: op.group = Group::kVaxFloat, op.bytes = 4; break;
    case DSC_K_DTYPE_G: op.group = Group::kVaxFloat, op.bytes = 8; break;
    case DSC_K_DTYPE_FS: op.group = Group::kIeeeFloat, op.bytes = 4; break;
    case DSC_K_DTYPE_FT: op.group = Group::kIeeeFloat, op.bytes = 8; break;
    case DSC_K_DTYPE_T: case DSC_K_DTYPE_VT: op.group = Group::kText; break;
    case DSC_K_DTYPE_NU: case DSC_K_DTYPE_NL: case DSC_K_DTYPE_NLO: case DSC_K_DTYPE_NR: case DSC_K_DTYPE_NRO:
      op.group = Group::kNumeric;
      break;
    case DSC_K_DTYPE_P: op.group = Group::kPacked; break;
    default: break;
  }
  return op;
}

bool is_integer(Group g) { return g == Group::kUnsigned || g == Group::kSigned; }
bool is_float(Group g) { return g == Group::kVaxFloat || g == Group::kIeeeFloat; }

// Whether the descriptor's class suits its data type (CVTBADDST otherwise).
bool class_usable(const dsc_descriptor* d, const Operand& op) {
  const uint8_t c = d->dsc_b_class;
  if (op.dtype == DSC_K_DTYPE_VT) return c == DSC_K_CLASS_VS;
  if (op.dtype == DSC_K_DTYPE_T) return c == DSC_K_CLASS_S || c == DSC_K_CLASS_D || c == DSC_K_CLASS_SD;
  if (op.group == Group::kNumeric) return c == DSC_K_CLASS_SD;
  return true;
}

// A signed value as sign and magnitude, so that QU values from 2^63 on need no care.
struct Integer {
  bool negative = false;
  uint64_t magnitude = 0;
};

// Copies op.bytes bytes into the low end of a zeroed 64-bit word, which presumes a little-endian
// machine.
Integer load_integer(const Operand& op, const char* p) {
  uint64_t raw = 0;
  std::memcpy(&raw, p, op.bytes);
  Integer v;
  if (op.group == Group::kSigned && op.bytes < 8) {
    // Moves the operand's sign bit to bit 63 and shifts back arithmetically to extend it. A W
    // holding 0xFFFE has shift 48, becomes -2 and yields negative with magnitude 2.
    const int shift = 64 - 8 * op.bytes;
    const int64_t s = static_cast<int64_t>(raw << shift) >> shift;
    v.negative = s < 0;
    v.magnitude = v.negative ? 0 - static_cast<uint64_t>(s) : static_cast<uint64_t>(s);
  } else if (op.group == Group::kSigned) {
    v.negative = static_cast<int64_t>(raw) < 0;
    // Negating in unsigned arithmetic keeps the lowest Q value in range: 0x8000000000000000 gives
    // magnitude 2^63, which a signed negation could not represent.
    v.magnitude = v.negative ? 0 - raw : raw;
  } else {
    v.magnitude = raw;
  }
  return v;
}

// Range-checks and stores an integer into an integer destination.
cond_value store_integer(const Operand& op, char* p, Integer v) {
  // Scaling or truncation can leave magnitude 0 with the sign still set, as when -5 is divided by
  // 10; zero carries no sign from here on.
  if (v.magnitude == 0) v.negative = false;
  if (v.negative && op.group == Group::kUnsigned) return NELO$_CVTNEG;
  const int bits = 8 * op.bytes;
  uint64_t limit;
  if (op.group == Group::kUnsigned) {
    // The 64-bit case stands apart because shifting a 64-bit one by 64 is undefined.
    limit = bits == 64 ? UINT64_MAX : (uint64_t{1} << bits) - 1;
  } else {
    // Two's complement reaches one further on the negative side: for a byte the limit is 128 when
    // negative and 127 otherwise.
    limit = (uint64_t{1} << (bits - 1)) - (v.negative ? 0 : 1);
  }
  if (v.magnitude > limit) return NELO$_CVTOVF;
  // Wraps back to two's complement, of which the low op.bytes bytes are stored: -128 ends in 0x80.
  const uint64_t raw = v.negative ? 0 - v.magnitude : v.magnitude;
  std::memcpy(p, &raw, op.bytes);
  return 1;
}

const uint64_t kPowersOfTen[10] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};

// The factor 10^|d|: up to 10^9 for every destination, to 10^18 for Q and QU only.
bool scale_factor(int32_t d, const Operand& dst, uint64_t* factor) {
  const int32_t a = d < 0 ? -d : d;
  if (a > 18) return false;
  if (a > 9 && dst.bytes != 8) return false;
  if (!is_integer(dst.group) && a > 9) return false;
  *factor = a > 9 ? kPowersOfTen[a - 9] * kPowersOfTen[9] : kPowersOfTen[a];
  return true;
}

// Returns 10^|d|; the caller multiplies or divides according to the sign of d. Dividing by a whole
// power avoids an inexact factor such as 0.01. Powers up to 10^22 are exact in a double, and
// beyond that the result is rounded.
double power_of_ten(int32_t d) {
  double r = 1;
  for (int32_t i = 0; i < (d < 0 ? -d : d); ++i) r *= 10;
  return r;
}

// The value of a floating source as a double (F and G through the format converter).
cond_value load_float(const Operand& op, const char* p, double* out) {
  if (op.dtype == DSC_K_DTYPE_FS || op.dtype == DSC_K_DTYPE_F) {
    float f;
    if (op.dtype == DSC_K_DTYPE_F) {
      const cond_value st = nelo_cvt_ftof(p, NELO_FLT_VAX_F, &f, NELO_FLT_IEEE_S, 0);
      if (!(st & 1)) return st;
    } else {
      std::memcpy(&f, p, 4);
    }
    *out = f;
    return 1;
  }
  if (op.dtype == DSC_K_DTYPE_G) return nelo_cvt_ftof(p, NELO_FLT_VAX_G, out, NELO_FLT_IEEE_T, 0);
  std::memcpy(out, p, 8);
  return 1;
}

// Stores a double into a floating destination: single range and underflow checks, VAX
// encodings through the format converter. `finite_source` marks values that came from a
// number (text, integers): an infinite result is then an overflow for every destination.
cond_value store_float(const Operand& op, char* p, double v, bool finite_source) {
  const bool nonzero = v != 0;
  if (op.bytes == 4) {
    // The bound is the largest finite single, so an infinity is refused here whatever
    // finite_source says. A NaN fails both comparisons and goes on.
    if (v > 3.4028234663852886e+38 || v < -3.4028234663852886e+38) return NELO$_FLTOVF;
    const float f = static_cast<float>(v);
    uint32_t bits;
    std::memcpy(&bits, &f, 4);  // through memory: the single rounding really happens
    // Only a nonzero value that rounds to zero counts as underflow: 1e-50 is refused, while 1e-40
    // is still held as a subnormal single. The mask ignores the sign bit.
    if (nonzero && (bits & 0x7FFFFFFFu) == 0) return NELO$_FLTUND;
    if (op.dtype == DSC_K_DTYPE_FS) {
      std::memcpy(p, &bits, 4);
      return 1;
    }
    uint32_t vax;
    // Converts into a local first, so that a refused value leaves the destination bytes as they
    // were.
    const cond_value st = nelo_cvt_ftof(&bits, NELO_FLT_IEEE_S, &vax, NELO_FLT_VAX_F, 0);
    if (st != 1) return st;
    std::memcpy(p, &vax, 4);
    return 1;
  }
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  // An exponent field of all ones marks infinity or NaN. Values from a floating source skip this
  // test, so an infinite double reaches an FT destination unchanged.
  if (finite_source && (bits & 0x7FF0000000000000ull) == 0x7FF0000000000000ull) return NELO$_FLTOVF;
  if (op.dtype == DSC_K_DTYPE_FT) {
    std::memcpy(p, &bits, 8);
    return 1;
  }
  uint64_t vax;
  const cond_value st = nelo_cvt_ftof(&bits, NELO_FLT_IEEE_T, &vax, NELO_FLT_VAX_G, 0);
  if (st != 1) return st;
  std::memcpy(p, &vax, 8);
  return 1;
}

// Floating value to integer: scaled in floating arithmetic, range-checked, truncated.
cond_value float_to_integer(const Operand& dst, char* p, double v, int32_t d) {
  // Only a NaN differs from itself. It would pass the range comparisons below, all of them false,
  // and reach an integer cast that is undefined for it.
  if (v != v) return NELO$_CVTOVF;
  // Tested before scaling and truncation, so -0.3 is refused for an unsigned destination although
  // its integer part is 0; -0.0 is not below zero and passes.
  if (v < 0 && dst.group == Group::kUnsigned) return NELO$_CVTNEG;
  uint64_t factor;
  if (!scale_factor(d, dst, &factor)) return NELO$_CVTOVF;
  if (d > 0) v *= static_cast<double>(factor);
  if (d < 0) v /= static_cast<double>(factor);
  const int bits = 8 * dst.bytes;
  // The limits apply to the scaled value before its fraction is cut, so 127.5 into a signed byte
  // is an overflow. For 64-bit types the maximum is not representable in a double and hi rounds up
  // to 2^63 or 2^64, hence the separate comparison with >= for them.
  double hi, lo;
  if (dst.group == Group::kUnsigned) {
    hi = bits == 64 ? 18446744073709551615.0 : static_cast<double>((uint64_t{1} << bits) - 1);
    lo = 0;
  } else {
    hi = static_cast<double>((uint64_t{1} << (bits - 1)) - 1);
    lo = -static_cast<double>(uint64_t{1} << (bits - 1));
  }
  // 2^63 and 2^64 are the first values beyond the 64-bit types.
  if (bits == 64 ? (v >= hi + 1.0 || v < lo) : (v > hi || v < lo)) return NELO$_CVTOVF;
  Integer r;
  r.negative = v < 0;
  // The sign is removed before the cast because converting a negative double to an unsigned type
  // is undefined. The cast drops the fraction, so truncation is toward zero.
  r.magnitude = static_cast<uint64_t>(r.negative ? -v : v);
  return store_integer(dst, p, r);
}

// ---- numeric strings ----------------------------------------------------------------

cond_value read_numeric(const Operand& op, std::string_view s, DecimalNumber* out) {
  // Also keeps the copy into the digits buffer below within its bounds.
  if (s.size() > static_cast<size_t>(kMaxNumberText)) return NELO$_CVTBADTXT;
  bool negative = false;
  char digits[kMaxNumberText + 1];
  size_t n = 0;
  size_t begin = 0, end = s.size();
  auto take_sign = [&](char c, char plus, char minus) {
    if (c == plus || c == '+') return true;
    // An assignment, not a comparison: it records the minus sign and returns true for "sign
    // found".
    if (c == minus || c == '-') return negative = true;
    return false;
  };
  switch (op.dtype) {
    case DSC_K_DTYPE_NL:
      if (s.empty() || !take_sign(s[0], '+', '-')) return NELO$_CVTBADTXT;
      begin = 1;
      break;
    case DSC_K_DTYPE_NLO:
      if (s.empty() || !take_sign(s[0], '{', '}')) return NELO$_CVTBADTXT;
      begin = 1;
      break;
    case DSC_K_DTYPE_NR:
      if (s.empty() || !take_sign(s.back(), '+', '-')) return NELO$_CVTBADTXT;
      end = s.size() - 1;
      break;
    default: break;
  }
  for (size_t i = begin; i < end; ++i) {
    char c = s[i];
    // Only the last position may carry a sign combined with its digit, and a plain digit there
    // means positive. In "12L", L is two past J and so stands for 3 with a minus sign: -123.
    if (op.dtype == DSC_K_DTYPE_NRO && i + 1 == end && !(c >= '0' && c <= '9')) {
      if (c == '{') c = '0';
      else if (c == '}') c = '0', negative = true;
      else if (c >= 'A' && c <= 'I') c = static_cast<char>('1' + (c - 'A'));
      else if (c >= 'J' && c <= 'R') c = static_cast<char>('1' + (c - 'J')), negative = true;
      else return NELO$_CVTBADTXT;
    }
    if (c < '0' || c > '9') return NELO$_CVTBADTXT;
    digits[n++] = c;
  }
  // Reached by an empty NU or NRO field, and by a field with a separate sign and nothing else,
  // such as "+".
  if (n == 0) return NELO$_INVALID_ARGUMENT;  // a numeric string without digit positions
  std::string_view text(digits, n);
  if (!parse_number(text, out)) return NELO$_CVTBADTXT;
  out->exponent += op.scale;
  // Applied after parsing, since the text handed over had no sign. Zero is kept unsigned, so
  // "-000" reads as plain 0.
  out->negative = negative && !out->is_zero();
  return 1;
}

// Fills the whole field: digits right-aligned, zeros before them, the sign where the type puts it.
// The digits are value x 10^-scale cut to an integer, so 123.45 gives "12345" at scale -2 and
// "123" at scale 0.
cond_value write_numeric(const Operand& op, dsc_descriptor* dst, const DecimalNumber& n, uint16_t* out_len) {
  char* p = dst->dsc_a_pointer;
  const int32_t len = dst->dsc_w_length;
  const bool separate_sign = op.dtype == DSC_K_DTYPE_NL || op.dtype == DSC_K_DTYPE_NLO || op.dtype == DSC_K_DTYPE_NR;
  const int32_t positions = len - (separate_sign ? 1 : 0);
  char digits[kMaxNumberText + 24];
  int32_t count = integer_digits(n, -op.scale, digits, static_cast<int32_t>(sizeof digits));
  const bool zero = count == 1 && digits[0] == '0';
  const bool negative = n.negative && !zero;
  if (negative && op.dtype == DSC_K_DTYPE_NU) return NELO$_CVTNEG;
  // Zero needs no digit position of its own, so it fits even a field that holds only a sign.
  if (zero) count = 0;
  // Covers digits that did not fit the local buffer (-1), too many digits for the field, and a
  // signed type of length 0. The entire field, sign position included, turns to asterisks and
  // out_len is left alone.
  if (count < 0 || count > positions || positions < 0) {
    if (len > 0) std::memset(p, '*', len);
    return NELO$_CVTFLDOVF;
  }
  char* field = p + (op.dtype == DSC_K_DTYPE_NL || op.dtype == DSC_K_DTYPE_NLO ? 1 : 0);
  std::memset(field, '0', positions - count);
  std::memcpy(field + positions - count, digits, count);
  switch (op.dtype) {
    case DSC_K_DTYPE_NL: p[0] = negative ? '-' : '+'; break;
    case DSC_K_DTYPE_NLO: p[0] = negative ? '}' : '{'; break;
    case DSC_K_DTYPE_NR: p[len - 1] = negative ? '-' : '+'; break;
    case DSC_K_DTYPE_NRO:
      if (positions > 0) {
        // Folds the sign into the last digit, the reverse of read_numeric: 3 becomes 'C' when
        // positive and 'L' when negative, and 0 becomes '{' or '}'.
        const int v = field[positions - 1] - '0';
        field[positions - 1] = v == 0 ? (negative ? '}' : '{') : static_cast<char>((negative ? 'J' : 'A') + v - 1);
      }
      break;
    default: break;
  }
  if (out_len) *out_len = static_cast<uint16_t>(len);
  return 1;
}

// For packed data the descriptor length counts digits, not bytes. The digit count is not compared
// with it here; nelo_cvt_t_p receives both and its status is returned.
cond_value write_packed(const dsc_descriptor* dst, const DecimalNumber& n, int32_t scale, uint16_t* out_len) {
  const int32_t digits = dst->dsc_w_length;
  if (digits >= 32) return NELO$_INVALID_ARGUMENT;
  char text[kMaxNumberText + 26];
  // The minus sign sits ready in front of the digits, so a negative number is passed from text and
  // any other from text + 1, without moving anything.
  text[0] = '-';
  const int32_t count = integer_digits(n, -scale, text + 1, static_cast<int32_t>(sizeof text) - 1);
  if (count < 0) return NELO$_CVTFLDOVF;
  const bool negative = n.negative && !(count == 1 && text[1] == '0');
  uint16_t octets = 0;
  const cond_value st = nelo_cvt_t_p(negative ? text : text + 1, count + (negative ? 1 : 0),
                                     reinterpret_cast<uint8_t*>(dst->dsc_a_pointer), digits, &octets);
  if ((st & 1) && out_len) *out_len = octets;
  return st;
}

// ---- the engine -----------------------------------------------------------------------

struct Conversion {
  const dsc_descriptor* src;
  dsc_descriptor* dst;
  uint16_t* out_len;
  char* work;        // private work area of the call
  int32_t work_size;
  Operand s, d;
  // The stored source number times 10^diff is the stored destination number: from scale -2 to
  // scale -4 diff is 2, and 12345 becomes 1234500.
  int32_t diff;      // source scale - destination scale
};

// Cut text is still stored and its length reported; the caller chooses which status announces the
// cut. Without memory, out_len is not touched.
cond_value finish_text(Conversion& c, std::string_view text, cond_value truncated_status) {
  uint16_t stored = 0;
  const StoreResult r = store_text(c.dst, text, &stored);
  if (r == StoreResult::kNoMemory) return NELO$_ALLOC_FAILED;
  if (c.out_len) *c.out_len = stored;
  return r == StoreResult::kTruncated ? truncated_status : 1;
}

// A decimal number record into any destination.
cond_value from_number(Conversion& c, const DecimalNumber& n) {
  switch (c.d.group) {
    case Group::kUnsigned:
    case Group::kSigned: {
      Integer v;
      if (!integer_magnitude(n, -c.d.scale, &v.magnitude)) return NELO$_CVTOVF;
      v.negative = n.negative;
      if (v.negative && c.d.group == Group::kUnsigned) return NELO$_CVTNEG;
      return store_integer(c.d, c.dst->dsc_a_pointer, v);
    }
    case Group::kVaxFloat:
    case Group::kIeeeFloat: {
      const DecimalToDouble r = digits_to_double(n.digits, n.count, n.exponent - c.d.scale, false, false);
      double v;
      uint64_t bits = r.bits | (n.negative ? 0x8000000000000000ull : 0);
      std::memcpy(&v, &bits, 8);
      if (r.result == BinaryResult::kOverflow) return NELO$_FLTOVF;
      // Has to be caught here: store_float would see a plain zero and could not tell that a
      // nonzero number had vanished.
      if (!n.is_zero() && (r.bits == 0)) return NELO$_FLTUND;
      return store_float(c.d, c.dst->dsc_a_pointer, v, true);
    }
    case Group::kText: {
      const int32_t len = write_fixed(n, -c.d.scale, c.work, c.work_size);
      // A large exponent can need more characters than the work area has: 1E400 takes 401, against
      // the 300 provided for a short destination.
      if (len < 0) return NELO$_CVTFLDOVF;
      return finish_text(c, std::string_view(c.work, len), NELO$_OUTTRUNC);
    }
    case Group::kNumeric: return write_numeric(c.d, c.dst, n, c.out_len);
    case Group::kPacked: return write_packed(c.dst, n, c.d.scale, c.out_len);
    default: return NELO$_CVTUNSUP;
  }
}

// Integer to text with no scale difference: the decimal text in a field, blanks dropped.
cond_value integer_to_text(Conversion& c, Integer v) {
  // Wide enough for any value of the type: 20 characters at most for 8-byte integers, 11 for the
  // smaller ones. Only the class S field below can therefore be too narrow.
  int32_t field = c.s.bytes == 8 ? 21 : 12;
  // Class S has scale 0 and this function runs only when both scales are equal, so the field is
  // the destination length. 12345 into three characters gives "***" and CVTFLDOVF, while other
  // classes have the text cut and report CVTTXTLONG.
  if (c.dst->dsc_b_class == DSC_K_CLASS_S && c.s.scale <= 0) field = c.dst->dsc_w_length - c.s.scale;
  char digits[24];
  int32_t n = 0;
  uint64_t m = v.magnitude;
  do {
    digits[sizeof digits - 1 - n++] = static_cast<char>('0' + m % 10);
    m /= 10;
  } while (m);
  if (v.negative && v.magnitude) digits[sizeof digits - 1 - n++] = '-';
  const std::string_view text(digits + sizeof digits - n, n);
  if (n > field) {
    const int32_t stars = field < c.work_size ? field : c.work_size;
    std::memset(c.work, '*', stars > 0 ? stars : 0);
    finish_text(c, std::string_view(c.work, stars > 0 ? stars : 0), 1);
    return NELO$_CVTFLDOVF;
  }
  return finish_text(c, text, NELO$_CVTTXTLONG);
}

// The "%-13.6e" / "%-22.15e" text of a floating value, with a full stop as its point
// whatever the process locale says.
int32_t float_text(double v, bool single, char* buf, int32_t room) {
  int len = std::snprintf(buf, room, single ? "%-13.6e" : "%-22.15e", v);
  if (len < 0) return 0;
  // snprintf returns the length it wanted, which may exceed what it wrote.
  if (len >= room) len = room - 1;
  for (int i = 0; i < len; ++i)
    if (buf[i] == ',') buf[i] = '.';
  return len;
}

// Takes a direct path between integers and floating types and for most text at equal scales; the
// remaining pairs go through the decimal record and from_number.
cond_value convert(Conversion& c) {
  const char* sp = c.src->dsc_a_pointer;
  char* dp = c.dst->dsc_a_pointer;
  DecimalNumber number;
  switch (c.s.group) {
    case Group::kUnsigned:
    case Group::kSigned: {
      Integer v = load_integer(c.s, sp);
      if (is_integer(c.d.group)) {
        // Checked before scaling, so a negative value is refused for an unsigned destination even
        // if division would bring it to 0.
        if (v.negative && c.d.group == Group::kUnsigned) return NELO$_CVTNEG;
        if (c.diff != 0) {
          uint64_t factor;
          // A scale difference beyond the factor table counts as overflow whatever the value, zero
          // included.
          if (!scale_factor(c.diff, c.d, &factor)) return NELO$_CVTOVF;
          if (c.diff > 0) {
            // Dividing the maximum by the factor detects a product above 2^64 - 1 before the
            // multiplication can wrap.
            if (v.magnitude > UINT64_MAX / factor) return NELO$_CVTOVF;
            v.magnitude *= factor;
          } else {
            v.magnitude /= factor;
          }
        }
        return store_integer(c.d, dp, v);
      }
      if (is_float(c.d.group)) {
        // For a single destination the integer is rounded to single before any scaling: 16777217
        // becomes 16777216 at this point.
        double x = c.d.bytes == 4 ? static_cast<double>(static_cast<float>(v.magnitude))
                                  : static_cast<double>(v.magnitude);
        if (v.negative) x = -x;
        if (c.diff > 0) x *= power_of_ten(c.diff);
        if (c.diff < 0) x /= power_of_ten(c.diff);
        return store_float(c.d, dp, x, true);
      }
      if (c.d.group == Group::kText && c.diff == 0) return integer_to_text(c, v);
      number_from_integer(v.magnitude, v.negative, c.s.scale, &number);
      return from_number(c, number);
    }
    case Group::kVaxFloat:
    case Group::kIeeeFloat: {
      double v;
      const cond_value st = load_float(c.s, sp, &v);
      if (!(st & 1)) return st;
      if (is_integer(c.d.group)) return float_to_integer(c.d, dp, v, c.diff);
      if (is_float(c.d.group)) return store_float(c.d, dp, v, false);
      // Destinations other than integers and floats see the value as printed: 7 significant digits
      // from a single source, 16 from a double.
      const int32_t len = float_text(v, c.s.bytes == 4, c.work, c.work_size);
      if (c.d.group == Group::kText && c.diff == 0) return finish_text(c, std::string_view(c.work, len), NELO$_OUTTRUNC);
      if (!parse_number(std::string_view(c.work, len), &number)) return NELO$_CVTBADTXT;
      number.exponent += c.s.scale;
      return from_number(c, number);
    }
    case Group::kText: {
      std::string_view text;
      if (!text_of(c.src, &text)) return NELO$_ACCESS_VIOLATION;
      if (text.size() > static_cast<size_t>(kMaxNumberText)) return NELO$_CVTBADTXT;
      // Copied as it stands, without checking that it is a number; the length limit above still
      // applies.
      if (c.d.group == Group::kText && c.diff == 0) return finish_text(c, text, NELO$_OUTTRUNC);
      if (!parse_number(text, &number)) return NELO$_CVTBADTXT;
      number.exponent += c.s.scale;
      return from_number(c, number);
    }
    case Group::kNumeric: {
      const cond_value st = read_numeric(c.s, std::string_view(sp, c.src->dsc_w_length), &number);
      if (st != 1) return st;
      return from_number(c, number);
    }
    case Group::kPacked: {
      const int32_t digits = c.src->dsc_w_length;
      uint16_t len = 0;
      const cond_value st = nelo_cvt_p_t(reinterpret_cast<const uint8_t*>(sp), digits, c.work, digits, &len);
      if (st != 1) return st;
      if (!parse_number(std::string_view(c.work, len), &number)) return NELO$_CVTBADTXT;
      number.exponent += c.s.scale;
      if (c.d.group == Group::kText && c.diff == 0) {
        // The record holds its own copy of the digits, so the work area they were parsed from can
        // be overwritten.
        const int32_t n = write_fixed(number, 0, c.work, c.work_size);
        return finish_text(c, std::string_view(c.work, n < 0 ? 0 : n), NELO$_OUTTRUNC);
      }
      return from_number(c, number);
    }
    default: return NELO$_CVTUNSUP;
  }
}

}  // namespace
}  // namespace nelo::convert

// Descriptors are checked from the outside in: present, supported type, fitting class, then data
// address. Nothing is allocated or written until all of these pass.
extern "C" cond_value nelo_cvt_dx_dx(const dsc_descriptor* src, dsc_descriptor* dst, uint16_t* out_len) {
  using namespace nelo::convert;
  if (!src || !dst) return NELO$_ACCESS_VIOLATION;
  Conversion c{src, dst, out_len, nullptr, 0, classify(src), classify(dst), 0};
  if (c.s.group == Group::kUnsupported || c.d.group == Group::kUnsupported) return NELO$_CVTUNSUP;
  if (!class_usable(src, c.s) || !class_usable(dst, c.d)) return NELO$_CVTBADDST;
  // Every destination but dynamic text needs its address; every source with data too.
  const bool src_needs_address = c.s.group != Group::kText || src->dsc_w_length > 0;
  if ((!src->dsc_a_pointer && src_needs_address) ||
      (!dst->dsc_a_pointer && dst->dsc_b_class != DSC_K_CLASS_D))
    return NELO$_ACCESS_VIOLATION;
  c.diff = c.s.scale - c.d.scale;
  // At least as long as the destination, so a full-width field can be built in it, and never below
  // the longest number text accepted.
  const uint32_t size = dst->dsc_w_length > kMaxNumberText ? dst->dsc_w_length : kMaxNumberText;
  c.work = static_cast<char*>(nelo_mem_get_nt(nullptr, size, nullptr, 0));
  if (!c.work) return NELO$_ALLOC_FAILED;
  c.work_size = static_cast<int32_t>(size);
  const cond_value st = convert(c);
  // convert has many early returns but none of them frees anything; this single point releases the
  // work area for success and failure alike.
  nelo_mem_free(c.work, nullptr);
  return st;
}

// A second entry point with identical behavior; it only forwards its arguments.
extern "C" cond_value nelo_exe_cvt_dx_dx(const dsc_descriptor* src, dsc_descriptor* dst, uint16_t* out_len) {
  return nelo_cvt_dx_dx(src, dst, out_len);
}
