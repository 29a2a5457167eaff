// Digit generators: the first n significant decimal digits of a single or double value,
// rounded half up on the magnitude of the exact value (or cut).
#ifndef NELO_CONVERT_DIGITS_H
#define NELO_CONVERT_DIGITS_H

#include <cstdint>

namespace nelo::convert {

// Generator option bits.
constexpr uint32_t kGenFixed = 0x2, kGenDropZeros = 0x80, kGenTruncate = 0x400000, kGenSubnormalIsZero = 0x10000000,
                   kGenReportSpecial = 0x40000000;
// Generator results.
constexpr int32_t kGenOk = 0, kGenNoDigits = 6, kGenNaN = 10, kGenZero = 11, kGenInfinity = 12;
// Class codes (negated for negative values).
constexpr int32_t kClassNaN = 0, kClassZero = 1, kClassSubnormal = 2, kClassNormal = 3, kClassInfinite = 4;

struct DigitString {
  int32_t first = 0;     // offset of the first digit in the buffer
  int32_t end = 0;       // offset after the last digit
  int32_t exponent = 0;  // X: value = 0.d1d2... x 10^X
  int32_t klass = 0;
  int32_t result = 0;
};

// count: digits wanted (in fixed mode the limit); fraction: fraction digits of the fixed
// mode. The digits start at buffer[position] (a carry out of the first digit moves it to
// buffer[position - 1]); REQUIRES: position >= 1 and room for position + count + 1
// characters (at least 9 for the special texts).
void cvtas_s_to_a(const float* value, int32_t count, int32_t fraction, uint32_t options, char* buffer,
                  int32_t position, DigitString* out);
void cvtas_t_to_a(const double* value, int32_t count, int32_t fraction, uint32_t options, char* buffer,
                  int32_t position, DigitString* out);

}  // namespace nelo::convert

#endif
