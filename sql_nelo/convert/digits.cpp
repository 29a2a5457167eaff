// Digit generation. A value m x 2^e is scaled by a 128-bit power of ten so that its
// integer part holds the n digits wanted; when the approximation leaves the rounding
// undecided (the remainder within the error of one half, or of one for the cut), the
// digits are produced again exactly with big integers, one at a time.
#include "convert/digits.h"

#include <cstring>

#include "convert/pten_tables.h"
#include "convert/wide.h"

namespace nelo::convert {
namespace {

constexpr uint64_t kPow10[20] = {1ull, 10ull, 100ull, 1000ull, 10000ull, 100000ull, 1000000ull, 10000000ull,
                                 100000000ull, 1000000000ull, 10000000000ull, 100000000000ull, 1000000000000ull,
                                 10000000000000ull, 100000000000000ull, 1000000000000000ull,
                                 10000000000000000ull, 100000000000000000ull, 1000000000000000000ull,
                                 10000000000000000000ull};

int bit_length(uint64_t m) { return 64 - __builtin_clzll(m); }

// The decimal exponent estimate for a value in [2^(l-1), 2^l): the true X is this or one more.
int32_t estimate_exponent(int32_t l) {
  return static_cast<int32_t>((static_cast<int64_t>(l - 1) * 1292913986) >> 32) + 1;
}

// A 192-bit number as three 64-bit limbs, least significant first.
struct U192 {
  uint64_t w[3];
};

// 64 bits of p starting at bit pos (bits below 0 read as zero).
uint64_t bits_at(const U192& p, int pos) {
  if (pos <= -64 || pos >= 192) return 0;
  if (pos < 0) return p.w[0] << -pos;
  const int word = pos / 64, b = pos % 64;
  uint64_t v = p.w[word] >> b;
  if (b && word + 1 < 3) v |= p.w[word + 1] << (64 - b);
  return v;
}

// n digits of m x 2^e with the 128-bit tables; false when the rounding is undecided or
// the scaling falls outside what the approximation covers.
bool digits_fast(uint64_t m, int32_t e, int32_t n, bool truncate, uint64_t* digits, int32_t* x_out) {
  int32_t x = estimate_exponent(bit_length(m) + e);
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int32_t k = n - x;
    if (k < kPtenMin || k > kPtenMax) return false;
    const PowerOfTen& t = pten_128(k);
    const U128 a = mul64(m, t.lo), b = mul64(m, t.hi);
    U192 p{{a.lo, a.hi + b.lo, b.hi + (a.hi + b.lo < a.hi ? 1 : 0)}};
    const int s = -(e + t.bexp);  // the binary point of the scaled value
    if (s < 64 || s >= 192) return false;
    if (s < 128 && (p.w[2] >> (s - 64)) != 0) return false;
    const uint64_t integer = bits_at(p, s);
    if (integer >= kPow10[n]) {
      ++x;
      continue;
    }
    if (integer < kPow10[n - 1]) {
      --x;
      continue;
    }
    const uint64_t frac = bits_at(p, s - 64);  // the 64 bits below the point
    const bool exact = k >= 0 && k <= 55;
    // The true value exceeds the computed one by less than m units of p's last bit.
    const uint64_t window = s < 118 ? (uint64_t{1} << (117 - s)) + 1 : 1;
    uint64_t r = integer;
    if (truncate) {
      if (!exact && frac >= ~uint64_t{0} - window) return false;
    } else if (frac >= (uint64_t{1} << 63)) {
      ++r;
    } else if (!exact && frac >= (uint64_t{1} << 63) - window) {
      return false;
    }
    *digits = r;  // may be 10^n after a carry
    *x_out = x;
    return true;
  }
  return false;
}

// n digits of m x 2^e, exactly: value / 10^X as the fraction num / den in [0.1, 1).
void digits_exact(uint64_t m, int32_t e, int32_t n, bool truncate, char* out, int32_t* x_out, bool* carry) {
  BigInt num(U128{0, m}), den(U128{0, 1});
  if (e >= 0) num.shl(e); else den.shl(-e);
  int32_t x = estimate_exponent(bit_length(m) + e);
  if (x >= 0) den.mul_pow10(x); else num.mul_pow10(-x);
  while (compare(num, den) >= 0) den.mul_small(10), ++x;
  for (;;) {
    BigInt ten = num;
    ten.mul_small(10);
    if (compare(ten, den) >= 0) break;
    num = ten;
    --x;
  }
  for (int32_t i = 0; i < n; ++i) {
    num.mul_small(10);
    char d = '0';
    while (compare(num, den) >= 0) num.sub(den), ++d;
    out[i] = d;
  }
  *carry = false;
  if (!truncate) {
    num.shl(1);
    if (compare(num, den) >= 0) {
      int32_t i = n - 1;
      while (i >= 0 && out[i] == '9') out[i--] = '0';
      if (i >= 0) ++out[i]; else *carry = true;
    }
  }
  *x_out = x;
}

// The exact X of m x 2^e (10^(X-1) <= value < 10^X).
int32_t exact_exponent(uint64_t m, int32_t e) {
  uint64_t digit;
  int32_t x;
  if (digits_fast(m, e, 1, true, &digit, &x)) return x;
  char d;
  bool carry;
  digits_exact(m, e, 1, true, &d, &x, &carry);
  return x;
}

void put_text(const char* text, char* buffer, int32_t position, DigitString* out) {
  const int32_t n = static_cast<int32_t>(std::strlen(text));
  std::memcpy(buffer + position, text, n);
  out->first = position;
  out->end = position + n;
}

// The common part of both generators, for a decoded value.
void generate(bool negative, int32_t klass, uint64_t m, int32_t e, int32_t count, int32_t fraction, uint32_t options,
              char* buffer, int32_t position, DigitString* out) {
  const bool special = (options & kGenReportSpecial) != 0;
  const int32_t sign = negative ? -1 : 1;
  out->klass = klass == kClassNaN ? kClassNaN : sign * klass;
  out->result = kGenOk;
  out->exponent = 0;
  if (klass == kClassNaN || klass == kClassInfinite) {
    put_text(klass == kClassNaN ? "NaN" : "Infinity", buffer, position, out);
    if (special) out->result = klass == kClassNaN ? kGenNaN : kGenInfinity;
    return;
  }
  if (klass == kClassSubnormal && (options & kGenSubnormalIsZero)) klass = kClassZero;
  const bool fixed = (options & kGenFixed) != 0;
  const bool truncate = (options & kGenTruncate) != 0;
  int32_t n = count;
  int32_t x = 0;
  if (fixed && fraction < 0) n = 0;
  if ((fixed && fraction < 0) || (!fixed && count < 1)) {
    buffer[position] = '0';
    out->first = position, out->end = position + 1, out->exponent = 1, out->result = kGenNoDigits;
    return;
  }
  bool zero = klass == kClassZero;
  if (!zero && fixed) {
    x = exact_exponent(m, e);
    const int64_t wanted = int64_t{fraction} + x;
    n = wanted < count ? static_cast<int32_t>(wanted) : count;
    if (n < 0 || (n == 0 && truncate)) {
      zero = true;
    } else if (n == 0) {
      // Nothing is kept: the value rounds to one unit of 10^X or to zero.
      uint64_t first;
      int32_t xx;
      char d;
      bool carry;
      if (!digits_fast(m, e, 1, true, &first, &xx)) digits_exact(m, e, 1, true, &d, &xx, &carry), first = d - '0';
      if (first >= 5) {
        buffer[position] = '1';
        out->first = position, out->end = position + 1, out->exponent = x + 1;
        return;
      }
      zero = true;
    }
  }
  if (zero) {
    const int32_t z = count > 0 ? count : 1;
    std::memset(buffer + position, '0', z);
    out->first = position, out->end = position + z, out->exponent = 1;
    if (special) out->result = kGenZero;
    return;
  }
  char* digits = buffer + position;
  uint64_t value;
  bool carry = false;
  if (n <= 17 && digits_fast(m, e, n, truncate, &value, &x)) {
    carry = value == kPow10[n];
    if (carry) value = 0;
    for (int32_t i = n - 1; i >= 0; --i) digits[i] = static_cast<char>('0' + value % 10), value /= 10;
  } else {
    digits_exact(m, e, n, truncate, digits, &x, &carry);
  }
  out->first = position;
  out->end = position + n;
  if (carry) {  // 0.999... rounded up: the first digit moves one position to the left
    buffer[position - 1] = '1';
    out->first = position - 1;
    out->end = position - 1 + n;  // still n digits: 1 and n - 1 zeros
    ++x;
  }
  out->exponent = x;
  if (options & kGenDropZeros)
    while (out->end - out->first > 1 && buffer[out->end - 1] == '0') --out->end;
}

}  // namespace

namespace {

// Decodes an IEEE binary value of frac_bits stored fraction bits and the given bias.
void generate_ieee(uint64_t bits, int frac_bits, int exp_bits, int32_t bias, int32_t count, int32_t fraction,
                   uint32_t options, char* buffer, int32_t position, DigitString* out) {
  const bool negative = (bits >> (frac_bits + exp_bits)) & 1;
  const int32_t all_ones = (1 << exp_bits) - 1;
  const int32_t exp = static_cast<int32_t>((bits >> frac_bits) & static_cast<uint64_t>(all_ones));
  uint64_t m = bits & ((uint64_t{1} << frac_bits) - 1);
  int32_t klass = kClassNormal;
  int32_t e = exp - bias - frac_bits;
  if (exp == all_ones) {
    klass = m ? kClassNaN : kClassInfinite;
  } else if (exp == 0) {
    klass = m ? kClassSubnormal : kClassZero;
    e = 1 - bias - frac_bits;
  } else {
    m |= uint64_t{1} << frac_bits;
  }
  generate(negative, klass, m, e, count, fraction, options, buffer, position, out);
}

}  // namespace

void cvtas_t_to_a(const double* value, int32_t count, int32_t fraction, uint32_t options, char* buffer,
                  int32_t position, DigitString* out) {
  uint64_t bits;
  std::memcpy(&bits, value, 8);
  generate_ieee(bits, 52, 11, 1023, count, fraction, options, buffer, position, out);
}

void cvtas_s_to_a(const float* value, int32_t count, int32_t fraction, uint32_t options, char* buffer,
                  int32_t position, DigitString* out) {
  uint32_t bits;
  std::memcpy(&bits, value, 4);
  generate_ieee(bits, 23, 8, 127, count, fraction, options, buffer, position, out);
}

}  // namespace nelo::convert
