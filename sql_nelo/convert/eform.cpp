// The E form of the Fortran output editing: w characters, d digits after the point, a
// scale factor k and an exponent of e digits, written right to left into the field. The
// field is always written whole (blanks, the text, or asterisks), never beyond w.
#include <sql_nelo/convert.h>
#include <sql_nelo/memory.h>

#include <cstring>

#include "convert/digits.h"

namespace nelo::convert {
namespace {

constexpr int32_t kWritten = 0, kStars = 2, kNaN = 10, kInfinity = 12;
constexpr int32_t kFixedWork = 128;

using Generator = void (*)(const void* value, int32_t count, uint32_t options, char* buffer, int32_t position,
                           DigitString* out);

void generate_single(const void* v, int32_t count, uint32_t options, char* buffer, int32_t position, DigitString* out) {
  cvtas_s_to_a(static_cast<const float*>(v), count, 0, options, buffer, position, out);
}
void generate_double(const void* v, int32_t count, uint32_t options, char* buffer, int32_t position, DigitString* out) {
  cvtas_t_to_a(static_cast<const double*>(v), count, 0, options, buffer, position, out);
}

int32_t stars(char* field, int32_t w, int32_t result) {
  std::memset(field, '*', w);
  return result;
}

// Lays the digits out in the field. work has room for the digits (d + 2 and n + 2, and at
// least 9).
int32_t lay_out(Generator gen, const void* value, int32_t w, int32_t d, int32_t k, int32_t e, char* field,
                char* work) {
  if (d < 1 && k <= 0) return stars(field, w, kStars);
  const int64_t n64 = k > 0 ? int64_t{d} + 1 : int64_t{d} + k;
  if (n64 < 1) return stars(field, w, kStars);
  const int32_t n = static_cast<int32_t>(n64);
  // The digits after the point, the point, the exponent sign and two exponent digits at
  // least: a number cannot fit a narrower field, so no digits of a huge d are made for it.
  const bool cannot_fit = int64_t{d} + 4 > w;
  DigitString ds;
  gen(value, cannot_fit ? 1 : n, kGenReportSpecial, work, 1, &ds);
  if (ds.result != kGenOk && ds.result != kGenNaN && ds.result != kGenZero && ds.result != kGenInfinity)
    return stars(field, w, kStars);
  bool negative = ds.klass < 0;
  int32_t x = ds.exponent;
  const char* digits = work + ds.first;
  if (ds.result == kGenZero) {
    // Every digit is 0 and k is taken as 0, so the field shows d digits: with a negative k
    // that is more than the n generated.
    negative = false;
    x = 0;
    k = 0;
    if (!cannot_fit) std::memset(work + 1, '0', static_cast<size_t>(d) + 1);
    digits = work + 1;
  }
  std::memset(field, ' ', w);
  if (ds.result == kGenNaN) {
    if (w <= 3) return stars(field, w, kNaN);
    std::memcpy(field + 1, "NaN", 3);
    return kNaN;
  }
  if (ds.result == kGenInfinity) {
    if (w <= 8 + (negative ? 1 : 0)) return stars(field, w, kInfinity);
    if (negative) field[0] = '-';
    std::memcpy(field + 1, "Infinity", 8);
    return kInfinity;
  }
  if (cannot_fit) return stars(field, w, kStars);
  const int64_t printed = int64_t{x} - k;
  const uint64_t magnitude = printed < 0 ? static_cast<uint64_t>(-printed) : static_cast<uint64_t>(printed);
  int32_t needed = 1;
  for (uint64_t v = magnitude; v >= 10; v /= 10) ++needed;
  const bool letter = !(e == 0 && needed >= 3);
  if (e < needed) e = needed < 2 ? 2 : needed;
  const int64_t width = int64_t{e} + d + 2 + (negative ? 1 : 0) + (k > 0 ? 1 : 0) + (letter ? 1 : 0);
  if (width > w) return stars(field, w, kStars);
  if (k >= d + 2) return stars(field, w, kStars);
  int32_t at = w;  // next position to fill is at - 1
  uint64_t v = magnitude;
  for (int32_t i = 0; i < e; ++i) field[--at] = static_cast<char>('0' + v % 10), v /= 10;
  field[--at] = printed < 0 ? '-' : '+';
  if (letter) field[--at] = 'E';
  if (k <= 0) {
    const int32_t shown = d + k;
    at -= shown;
    std::memcpy(field + at, digits, shown);
    for (int32_t i = 0; i < -k; ++i) field[--at] = '0';
  } else {
    const int32_t shown = d - k + 1;
    at -= shown;
    std::memcpy(field + at, digits + k, shown);
  }
  field[--at] = '.';
  if (k > 0) {
    at -= k;
    std::memcpy(field + at, digits, k);
  } else if (at >= 1 && !(at == 1 && negative)) {
    field[--at] = '0';
  }
  if (negative) field[--at] = '-';
  return kWritten;
}

// The E-form field formatter: obtains the work area and formats.
int32_t format_e(Generator gen, const void* value, int32_t w, int32_t d, int32_t k, int32_t e, char* field) {
  char fixed[kFixedWork];
  char* work = fixed;
  void* block = nullptr;
  if (w >= 62 || d >= 63) {
    const int64_t larger = (w + 2 > int64_t{d} + 2) ? int64_t{w} + 2 : int64_t{d} + 2;
    const int64_t size = 2 * larger + 4;
    if (size > 0x7FFFFFFF) return kStars;
    block = nelo_mem_get_nt(nullptr, static_cast<uint32_t>(size), nullptr, 0);
    if (!block) return kStars;  // the field is left as it was
    work = static_cast<char*>(block);
  }
  const int32_t r = lay_out(gen, value, w, d, k, e, field, work);
  if (block) nelo_mem_free(block, nullptr);
  return r;
}

cond_value to_text(Generator gen, const void* value, dsc_descriptor* out, int32_t d, int32_t k, int32_t e) {
  if (!value || !out || !out->dsc_a_pointer) return NELO$_ACCESS_VIOLATION;
  char* field = out->dsc_a_pointer + (out->dsc_b_dtype == DSC_K_DTYPE_VT ? 2 : 0);
  switch (format_e(gen, value, out->dsc_w_length, d, k, e, field)) {
    case kWritten: return 1;
    case kNaN: return NELO$_FLTNAN;
    case kInfinity: return NELO$_FLTINF;
    default: return NELO$_CVTFLTFLD;
  }
}

}  // namespace
}  // namespace nelo::convert

using namespace nelo::convert;

extern "C" cond_value nelo_cvt_ieees_to_text(const float* value, dsc_descriptor* out, int32_t d, int32_t k,
                                             int32_t unused, int32_t e) {
  (void)unused;
  return to_text(generate_single, value, out, d, k, e);
}

extern "C" cond_value nelo_cvt_ieeet_to_text(const double* value, dsc_descriptor* out, int32_t d, int32_t k,
                                             int32_t unused, int32_t e) {
  (void)unused;
  return to_text(generate_double, value, out, d, k, e);
}

namespace {

// VAX values: converted to IEEE first; any outcome but a written field or asterisks is a
// conversion error (a VAX value is never a NaN or an infinity).
cond_value vax_to_text(const void* value, uint32_t vax_code, uint32_t ieee_code, Generator gen, dsc_descriptor* out,
                       int32_t d, int32_t k, int32_t e) {
  if (!value) return NELO$_ACCESS_VIOLATION;
  double ieee = 0;
  const cond_value st = nelo_cvt_ftof(value, vax_code, &ieee, ieee_code, 0);
  if (st != 1) return st;
  const cond_value r = to_text(gen, &ieee, out, d, k, e);
  return (r == 1 || r == NELO$_CVTFLTFLD || r == NELO$_ACCESS_VIOLATION) ? r : NELO$_CVTERR;
}

}  // namespace

extern "C" cond_value nelo_exe_cvt_vaxf_to_text(const void* value, dsc_descriptor* out, int32_t d, int32_t k,
                                                int32_t unused, int32_t e) {
  (void)unused;
  return vax_to_text(value, NELO_FLT_VAX_F, NELO_FLT_IEEE_S, generate_single, out, d, k, e);
}

extern "C" cond_value nelo_cvt_vaxg_to_text(const void* value, dsc_descriptor* out, int32_t d, int32_t k,
                                            int32_t unused, int32_t e) {
  (void)unused;
  return vax_to_text(value, NELO_FLT_VAX_G, NELO_FLT_IEEE_T, generate_double, out, d, k, e);
}

extern "C" cond_value nelo_exe_cvt_vaxg_to_text(const void* value, dsc_descriptor* out, int32_t d, int32_t k,
                                                int32_t unused, int32_t e) {
  return nelo_cvt_vaxg_to_text(value, out, d, k, unused, e);
}
