// Small floating routines: square root, logarithms, exponential, division and
// multiplication by address, rounding to 32-bit integers, and the x87 control word.
#include <sql_nelo/convert.h>

#include <cmath>

namespace {

// kLn2 and kLog2E are reciprocals, as are kLog10Of2 and kLog2Of10, so each pair converts a
// logarithm to base 2 and back.
constexpr long double kLn2 = 0.693147180559945309417232121458176568L;
constexpr long double kLog2E = 1.442695040888963407359924681001892137L;
constexpr long double kLog10Of2 = 0.301029995663981195213738894724493027L;
constexpr long double kLog2Of10 = 3.321928094887362347870319429489390175L;

// x + 0.5 truncated for positive x, x - 0.5 truncated otherwise; outside the 32-bit range
// (or NaN) the processor's integer-indefinite value.
int32_t round_half_away(long double x) {
  const long double r = x > 0 ? x + 0.5L : x - 0.5L;
  // Written as a negated test so that a NaN, which fails both comparisons, also ends here. The
  // cast below would be undefined outside these bounds.
  if (!(r > -2147483649.0L && r < 2147483648.0L)) return INT32_MIN;
  return static_cast<int32_t>(r);
}

}  // namespace

extern "C" cond_value nelo_sqrt(const float* x, float* out) {
  if (!x || !out) return NELO$_ACCESS_VIOLATION;
  *out = static_cast<float>(std::sqrt(static_cast<double>(*x)));
  return 1;
}
// ln x is taken as ln 2 times log2 x. Zero gives minus infinity and a negative x a NaN, still with
// status 1.
extern "C" cond_value nelo_log(const float* x, float* out) {
  if (!x || !out) return NELO$_ACCESS_VIOLATION;
  *out = static_cast<float>(kLn2 * std::log2(static_cast<long double>(*x)));
  return 1;
}
extern "C" cond_value nelo_exp(const float* x, float* out) {
  if (!x || !out) return NELO$_ACCESS_VIOLATION;
  // 2^(x log2 e): the integer part by scaling, the fraction by 2^f - 1.
  const long double t = static_cast<long double>(*x) * kLog2E;
  if (std::isnan(t)) {
    *out = *x;
    return 1;
  }
  // A float overflows from 2^128 on, so the cutoff changes no result; it keeps infinity out of the
  // subtraction and the int cast below.
  if (t > 200) {
    *out = HUGE_VALF;
    return 1;
  }
  if (t < -200) {
    *out = 0;
    return 1;
  }
  // For x = 1, t is about 1.4427, so i = 1 and f = 0.4427; 2^f = 1.3591, doubled, gives 2.7183.
  // For a negative t, f is negative too.
  const long double i = std::trunc(t);
  const long double f = t - i;
  *out = static_cast<float>(std::ldexp(std::expm1(f * kLn2) + 1.0L, static_cast<int>(i)));
  return 1;
}
extern "C" cond_value log2_float(const float* x, float* out) {
  if (!x || !out) return NELO$_ACCESS_VIOLATION;
  const long double log10x = kLog10Of2 * std::log2(static_cast<long double>(*x));
  *out = static_cast<float>(log10x * kLog2Of10);
  return 1;
}
// The second operand is divided by the first: a = 2 and b = 10 give 5.
extern "C" cond_value nelo_divt(const double* a, const double* b, double* out) {
  if (!a || !b || !out) return NELO$_ACCESS_VIOLATION;
  *out = *b / *a;
  return 1;
}
extern "C" cond_value nelo_mult(const double* a, const double* b, double* out) {
  if (!a || !b || !out) return NELO$_ACCESS_VIOLATION;
  *out = *a * *b;
  return 1;
}
// Returns the number itself, not a status; a null x gives INT32_MIN, just as an out-of-range value
// does, and out may be null.
extern "C" int32_t nelo_cvt_round_float_long(const float* x, int32_t* out) {
  const int32_t r = x ? round_half_away(*x) : INT32_MIN;
  if (out) *out = r;
  return r;
}
extern "C" int32_t nelo_cvt_round_dbfloat_long(const double* x, int32_t* out) {
  const int32_t r = x ? round_half_away(*x) : INT32_MIN;
  if (out) *out = r;
  return r;
}
extern "C" cond_value nelo_cvtlf(const int32_t* value, void* out_vax_f) {
  if (!value || !out_vax_f) return NELO$_ACCESS_VIOLATION;
  // A float holds 24 significant bits, so 16777217 becomes 16777216 in the default rounding mode.
  volatile float f = static_cast<float>(*value);  // rounded to single here, not later
  const float s = f;
  return nelo_cvt_ftof(&s, NELO_FLT_IEEE_S, out_vax_f, NELO_FLT_VAX_F, 0);
}
extern "C" int32_t nelo_cvt_intel_fnstcw(void) {
  uint16_t cw = 0;
  __asm__ volatile("fnstcw %0" : "=m"(cw));
  // Sign-extended: a control word with bit 15 set comes back negative.
  return static_cast<int16_t>(cw);
}
extern "C" int32_t nelo_cvt_intel_fldcw(const uint16_t* control_word) {
  if (!control_word) return NELO$_ACCESS_VIOLATION;
  // The new word stays in force after the return and governs later x87 arithmetic on this thread.
  __asm__ volatile("fldcw %0" : : "m"(*control_word));
  return 1;
}
