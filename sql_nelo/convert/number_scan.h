// The first stage of the floating text reader: the text's sign, significant digits and
// decimal exponent, before any conversion. Two scanners give the same record: one for the
// plain form that nearly every caller writes, and one for every form the options allow.
#ifndef NELO_CONVERT_NUMBER_SCAN_H
#define NELO_CONVERT_NUMBER_SCAN_H

#include <cstdint>

#include "convert/wide.h"

namespace nelo::convert {

// Left uninitialised by its default constructor (the plain scanner sets what it needs);
// ScannedNumber{} is the record of no text read.
struct ScannedNumber {
  uint64_t head;       // the first 19 significant digits (all of them when stored <= 19)
  U128 wide;               // all stored digits once there are more than 19
  int32_t stored;      // significant digits stored (at most 27)
  int32_t exp10;       // adjustment from dropped integer digits and fraction digits
  int32_t written;     // the written exponent, with its sign
  int32_t next;        // offset of the first character not read
  uint64_t special;    // the value of a NaN or infinity word, or of a text ending inside one
  int32_t special_result;
  bool negative;
  bool point;
  bool has_exponent;
  bool exponent_too_long;  // more than 4 significant exponent digits
  bool exponent_negative;
  bool special_done;       // a word was read (or the text ended inside one)
};

// The plain form: [white space, with the leading-space option] [sign] digits [point digits]
// [E or e [sign] digits], filling the whole text, with at least one mantissa digit, at most
// 19 significant digits and at most 4 significant exponent digits, under options that give
// '.' its meaning of decimal point. Fills *n as scan_general would (but for wide and
// special, which the record of such a text does not use) and returns true; returns false
// for every other text (*n is then unspecified). REQUIRES: len > 0.
bool scan_plain(const char* text, int32_t len, uint32_t options, ScannedNumber* n);

// Every form the reader options allow; sets every field of *n. REQUIRES: len > 0.
void scan_general(const char* text, int32_t len, uint32_t options, ScannedNumber* n);

}  // namespace nelo::convert

#endif
