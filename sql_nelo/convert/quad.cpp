// 64-bit integer arithmetic in the style of the VAX quadword instructions. Arithmetic is
// done on unsigned values so that overflow wraps instead of being undefined.
#include <sql_nelo/convert.h>

#include <cstdio>

#include "platform/standard_streams.h"

namespace {

// Provides wrapping 64-bit arithmetic, shifts, comparisons and multiword addition on integers
// passed mostly by pointer. Operands go through u to unsigned, are combined there, and come back
// through wrap, so results are taken modulo 2^64. Where an operation has two entries, the one
// taking its small operands by pointer checks those pointers and forwards to the one taking them
// by value, which checks the rest. Arithmetic entries return a condition value, while comparisons
// return -1, 0 or 1 directly. No state is kept between calls.
int64_t wrap(uint64_t v) { return static_cast<int64_t>(v); }
uint64_t u(int64_t v) { return static_cast<uint64_t>(v); }

// A positive count shifts left and a negative one right. Counts of 64 or more either way are
// answered first, because C++ leaves such shifts undefined; this also keeps -count from
// overflowing for the smallest int32_t. Right shifts round down, so -3 shifted by -1 gives -2,
// where divide by 2 would give -1.
int64_t shift_arith(int32_t count, int64_t v) {
  if (count >= 64) return 0;
  if (count >= 0) return wrap(u(v) << count);
  if (count <= -64) return v < 0 ? -1 : 0;
  return v >> -count;  // arithmetic on this compiler and target
}

// Truncating division that never traps: INT64_MIN / -1 wraps to INT64_MIN with remainder 0.
void divide(int64_t divisor, int64_t dividend, int64_t* q, int64_t* r) {
  // The caller must already have refused a zero divisor. The remainder takes the dividend's sign:
  // -7 by 2 gives -3 and -1.
  if (divisor == -1) {
    *q = wrap(0 - u(dividend));
    *r = 0;
    return;
  }
  *q = dividend / divisor;
  *r = dividend % divisor;
}

int sign3(int64_t a, int64_t b) { return a < b ? -1 : a > b ? 1 : 0; }

// Adds a to b, or subtracts a from b, over size 32-bit words with the least significant word
// first. The carry out of the last word is dropped, so the result wraps. Each word is read before
// it is written, so out may be the same array as a or b.
cond_value extended(const uint32_t* a, const uint32_t* b, uint32_t* out, int32_t size, bool subtract) {
  if (size < 1 || size > 3) {
    nelo::platform::write_standard_output(subtract ? "NELO QUAD SUBX is not supported for this size\n"
                                                   : "NELO QUAD ADDX not supported for this SIZE\n");
    return NELO$_INVALID_ARGUMENT;
  }
  if (!a || !b || !out) return NELO$_ACCESS_VIOLATION;
  uint64_t carry = subtract ? 1 : 0;  // b - a = b + ~a + 1
  for (int32_t i = 0; i < size; ++i) {
    // The complement is taken in 32 bits and then widened, so the sum stays below 2^33 and the
    // carry is 0 or 1. For {0,1} minus {1,0}, word 0 is 0 + 0xFFFFFFFE + 1 = 0xFFFFFFFF with no
    // carry, and word 1 is 1 + 0xFFFFFFFF = 2^32, which stores 0.
    const uint64_t s = uint64_t{b[i]} + (subtract ? uint64_t{~a[i]} : uint64_t{a[i]}) + carry;
    out[i] = static_cast<uint32_t>(s);
    carry = s >> 32;
  }
  return 1;
}

}  // namespace

// Returns from the enclosing function, so it suits only functions whose result is a condition
// value; the comparisons test their pointers themselves.
#define NELO_REQUIRE(...) \
  do {                    \
    if (!(__VA_ARGS__)) return NELO$_ACCESS_VIOLATION; \
  } while (0)

extern "C" cond_value nelo_quad_addq3(const int64_t* a, const int64_t* b, int64_t* out) {
  NELO_REQUIRE(a && b && out);
  *out = wrap(u(*a) + u(*b));
  return 1;
}
// The first operand is the one taken away: the result is b - a.
extern "C" cond_value nelo_quad_subq3(const int64_t* a, const int64_t* b, int64_t* out) {
  NELO_REQUIRE(a && b && out);
  *out = wrap(u(*b) - u(*a));
  return 1;
}
extern "C" cond_value nelo_quad_mulq3(const int64_t* a, const int64_t* b, int64_t* out) {
  NELO_REQUIRE(a && b && out);
  *out = wrap(u(*a) * u(*b));
  return 1;
}
// The smallest int64_t has no positive counterpart and comes back unchanged, as it does from
// nelo_quad_abs.
extern "C" cond_value nelo_quad_negq(const int64_t* a, int64_t* out) {
  NELO_REQUIRE(a && out);
  *out = wrap(0 - u(*a));
  return 1;
}
// v is widened with its sign before the unsigned cast, so adding -1 really subtracts one.
extern "C" cond_value nelo_iquad_addlq(int32_t v, int64_t* q) {
  NELO_REQUIRE(q);
  *q = wrap(u(*q) + u(int64_t{v}));
  return 1;
}
extern "C" cond_value nelo_quad_addlq(const int32_t* v, int64_t* q) {
  NELO_REQUIRE(v);
  return nelo_iquad_addlq(*v, q);
}
// Widening a first makes the multiplication 64-bit, and the product of two 32-bit values always
// fits.
extern "C" cond_value nelo_iquad_mull(int32_t a, int32_t b, int64_t* out) {
  NELO_REQUIRE(out);
  *out = int64_t{a} * b;
  return 1;
}
extern "C" cond_value nelo_quad_mull(const int32_t* a, const int32_t* b, int64_t* out) {
  NELO_REQUIRE(a && b);
  return nelo_iquad_mull(*a, *b, out);
}
extern "C" cond_value nelo_iquad_emul(int32_t a, int32_t b, int32_t c, int64_t* out) {
  NELO_REQUIRE(out);
  *out = int64_t{a} * b + c;  // at most 2^62 + 2^31 in magnitude: no overflow
  return 1;
}
extern "C" cond_value nelo_quad_emul(const int32_t* a, const int32_t* b, const int32_t* c, int64_t* out) {
  NELO_REQUIRE(a && b && c);
  return nelo_iquad_emul(*a, *b, *c, out);
}
// The remainder is smaller in magnitude than the 32-bit divisor, so narrowing it loses nothing.
extern "C" cond_value nelo_iquad_divqlq(int32_t divisor, const int64_t* dividend, int64_t* quotient,
                                        int32_t* remainder) {
  NELO_REQUIRE(dividend && quotient && remainder);
  if (divisor == 0) return NELO$_INVALID_ARGUMENT;
  int64_t q, r;
  divide(divisor, *dividend, &q, &r);
  *quotient = q;
  *remainder = static_cast<int32_t>(r);
  return 1;
}
extern "C" cond_value nelo_quad_divqlq(const int32_t* divisor, const int64_t* dividend, int64_t* quotient,
                                       int32_t* remainder) {
  NELO_REQUIRE(divisor);
  return nelo_iquad_divqlq(*divisor, dividend, quotient, remainder);
}
extern "C" cond_value nelo_quad_divq(const int64_t* divisor, const int64_t* dividend, int64_t* quotient,
                                     int64_t* remainder) {
  NELO_REQUIRE(divisor && dividend && quotient && remainder);
  // Negative divisors are refused here as well as zero, unlike in nelo_iquad_divqlq.
  if (*divisor <= 0) return NELO$_INVALID_ARGUMENT;
  divide(*divisor, *dividend, quotient, remainder);
  return 1;
}
extern "C" cond_value nelo_iquad_ashq(int32_t count, const int64_t* value, int64_t* out) {
  NELO_REQUIRE(value && out);
  *out = shift_arith(count, *value);
  return 1;
}
extern "C" cond_value nelo_quad_ashq(const int32_t* count, const int64_t* value, int64_t* out) {
  NELO_REQUIRE(count);
  return nelo_iquad_ashq(*count, value, out);
}
extern "C" cond_value nelo_quad_ashift(int32_t count, const int64_t* value, int64_t* out) {
  return nelo_iquad_ashq(count, value, out);
}
// Unlike nelo_iquad_ashq, a negative count does not reverse the direction: it gives 0, as does a
// count of 64 or more.
extern "C" cond_value nelo_quad_shiftl(int32_t count, const int64_t* value, int64_t* out) {
  NELO_REQUIRE(value && out);
  *out = (count < 0 || count >= 64) ? 0 : wrap(u(*value) << count);
  return 1;
}
// The shift is done on the unsigned value, so zeros enter from the left even when the value is
// negative.
extern "C" cond_value nelo_quad_shiftr(int32_t count, const int64_t* value, int64_t* out) {
  NELO_REQUIRE(value && out);
  *out = (count < 0 || count >= 64) ? 0 : wrap(u(*value) >> count);
  return 1;
}
extern "C" cond_value nelo_quad_abs(int64_t* q) {
  NELO_REQUIRE(q);
  if (*q < 0) *q = wrap(0 - u(*q));
  return 1;
}
extern "C" cond_value nelo_quad_incr(int64_t* q) {
  NELO_REQUIRE(q);
  *q = wrap(u(*q) + 1);
  return 1;
}
// A null pointer gives 0, which a caller cannot tell from equality.
extern "C" int32_t nelo_quad_cmp(const int64_t* a, const int64_t* b) { return (a && b) ? sign3(*a, *b) : 0; }
extern "C" int32_t nelo_quad_cmpu(const int64_t* a, const int64_t* b) {
  return (a && b) ? sign3(static_cast<uint32_t>(*a), static_cast<uint32_t>(*b)) : 0;
}
extern "C" int32_t nelo_quad_cmp_ql(const int64_t* q, int32_t v) { return q ? sign3(*q, v) : 0; }
// v is widened with zeros, so a negative *q, seen as unsigned, ranks above every v.
extern "C" int32_t nelo_quad_cmpu_ql(const int64_t* q, uint32_t v) {
  if (!q) return 0;
  const uint64_t a = u(*q);
  return a < v ? -1 : a > v ? 1 : 0;
}
extern "C" cond_value nelo_quad_addx(const uint32_t* a, const uint32_t* b, uint32_t* out, int32_t size) {
  return extended(a, b, out, size, false);
}
extern "C" cond_value nelo_quad_subx(const uint32_t* a, const uint32_t* b, uint32_t* out, int32_t size) {
  return extended(a, b, out, size, true);
}
// text needs room for 12 characters: "-2147483648" is 11, plus the terminator.
extern "C" int32_t nelo_quad_cvtqc(const int64_t* value, char* text) {
  if (!value || !text) return 0;
  const int n = std::snprintf(text, 12, "%ld", static_cast<long>(static_cast<int32_t>(*value)));
  return n < 0 ? 0 : n;
}
