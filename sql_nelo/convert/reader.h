// The floating text reader: decimal text written in the manner of Fortran input editing
// (implied fraction digits, scale factor, blanks, optional exponent) into an IEEE double.
#ifndef NELO_CONVERT_READER_H
#define NELO_CONVERT_READER_H

#include <cstdint>

namespace nelo::convert {

// Reader option bits.
constexpr uint32_t kReadSkipTabs = 0x1, kReadSkipBlanks = 0x2, kReadSkipCommas = 0x4, kReadSkipPeriods = 0x8,
                   kReadSkipUnderscores = 0x10, kReadSkipLeadingSpace = 0x20, kReadBlankIsZero = 0x40,
                   kReadWords = 0x80, kReadScaleWithExponent = 0x400, kReadSignEnds = 0x800,
                   kReadNoDQExponent = 0x1000, kReadReportOverflow = 0x2000, kReadReportUnderflow = 0x4000,
                   kReadTrailingIsError = 0x8000, kReadTruncate = 0x400000, kReadCommaIsPoint = 0x08000000,
                   kReadFlushSubnormal = 0x10000000, kReadReportSpecial = 0x40000000;

// Reader results.
constexpr int32_t kReadOk = 0, kReadTrailing = 3, kReadEmpty = 6, kReadOverflow = 8, kReadUnderflow = 9,
                  kReadNaN = 10, kReadInfinity = 12;

// Reads the number at text[0..len): d implied fraction digits when there is no point, k
// the scale factor (subtracted from the exponent when the text has none, or always with
// kReadScaleWithExponent). Stores in *end (when not null) the first character not read and
// in *result the reader result; returns the value from at most 27 significant digits,
// correctly rounded (truncated with kReadTruncate): to nearest with ties to even where the
// conversion rules convert with one double operation (an integer of fewer than 19 digits;
// up to 15 digits, or 16 a double holds, with an exponent of at most 22 in magnitude, or
// a positive one with exponent + digits below 38), half up on the magnitude elsewhere.
double cvtas_a_to_t(const char* text, int32_t len, uint32_t options, int32_t d, int32_t k, const char** end,
                    int32_t* result);

// The same, giving the double's bits: a signalling NaN pattern survives only this way
// (loading it into the x87 registers to return it by value makes it quiet).
uint64_t cvtas_a_to_t_bits(const char* text, int32_t len, uint32_t options, int32_t d, int32_t k,
                           const char** end, int32_t* result);

}  // namespace nelo::convert

#endif
