// The IEEE single -> VAX F -> IEEE single round trip of one bit pattern, checked.
#ifndef TESTS_CONVERT_FTOF_VAXF_SUPPORT_H
#define TESTS_CONVERT_FTOF_VAXF_SUPPORT_H

#include <sql_nelo/convert.h>

#include <cmath>
#include <cstring>
#include <string>

// Returns an empty string when the pattern behaves, else a description of the fault.
inline std::string check_single_vax_round_trip(uint32_t b) {
  float v;
  std::memcpy(&v, &b, 4);
  const uint32_t exp = (b >> 23) & 0xFF;
  if (exp == 0xFF) return {};  // infinities and NaNs: not in VAX F's range
  const float mag = std::fabs(v);
  uint16_t f[2];
  uint32_t back = 0xDEADBEEF;
  const cond_value to = nelo_cvt_ftof(&b, NELO_FLT_IEEE_S, f, NELO_FLT_VAX_F, 0);
  if (mag == 0) {
    if (to != 1) return "zero to VAX F";
    if (nelo_cvt_ftof(f, NELO_FLT_VAX_F, &back, NELO_FLT_IEEE_S, 0) != 1 || back != 0) return "zero back";
    return {};
  }
  if (mag < 0x1p-128f) return to == NELO$_FLTUND ? std::string() : "below VAX F range";
  if (mag >= 0x1p127f) return to == NELO$_FLTOVF ? std::string() : "above VAX F range";
  if (to != 1) return "to VAX F failed";
  const cond_value st = nelo_cvt_ftof(f, NELO_FLT_VAX_F, &back, NELO_FLT_IEEE_S, 0);
  if (mag < 0x1p-126f) {
    // A denormal single holds fewer bits: it comes back rounded to nearest-even.
    uint32_t expect;
    const double exact = static_cast<double>(v);
    const float rounded = static_cast<float>(exact);
    std::memcpy(&expect, &rounded, 4);
    if (st != NELO$_FLTDENORM) return "denormal status";
    return back == expect ? std::string() : "denormal value";
  }
  if (st != 1) return "back failed";
  return back == b ? std::string() : "value changed";
}

#endif
