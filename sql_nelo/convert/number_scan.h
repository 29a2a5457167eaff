// The first stage of the floating text reader: the text's sign, significant digits and
// decimal exponent, before any conversion. Two scanners give the same record: one for the
// plain form that nearly every caller writes, and one for every form the options allow.
#ifndef NELO_CONVERT_NUMBER_SCAN_H
#define NELO_CONVERT_NUMBER_SCAN_H

#include <cstdint>

#include "convert/reader.h"
#include "convert/wide.h"

namespace nelo::convert {

// Left uninitialised by its default constructor (the plain scanner sets what it needs);
// ScannedNumber{} is the record of no text read.
struct ScannedNumber {
  uint64_t head;     // the first 19 significant digits (all of them when stored <= 19)
  U128 wide;         // all stored digits once there are more than 19
  int32_t stored;    // significant digits stored (at most 27)
  int32_t exp10;     // adjustment from dropped integer digits and fraction digits
  int32_t written;   // the written exponent, with its sign
  int32_t next;      // offset of the first character not read
  uint64_t special;  // the value of a NaN or infinity word, or of a text ending inside one
  int32_t special_result;
  bool negative;
  bool point;
  bool has_exponent;
  bool exponent_too_long;  // more than 4 significant exponent digits
  bool exponent_negative;
  bool special_done;       // a word was read (or the text ended inside one)
};

namespace scan_detail {

inline bool is_digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

inline bool is_leading_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

inline constexpr uint32_t kPowersOfTen32[10] = {1,      10,      100,      1000,      10000,
                                                100000, 1000000, 10000000, 100000000, 1000000000};

// Reads the run of digits at p (never past end) into *head (head x 10^n + the run's value,
// modulo 2^64), nine digits at a time in a 32-bit word joined to the head with one
// multiplication. Returns the first character after it. One character a step: the run's
// end is then the one branch the processor cannot foresee.
inline __attribute__((always_inline)) const char* digit_run(const char* p, const char* end, uint64_t* head) {
  uint64_t h = *head;
  for (;;) {
    const char* const from = p;
    const char* const stop = end - p > 9 ? p + 9 : end;
    uint32_t chunk = 0;
    for (; p < stop && is_digit(*p); ++p) chunk = chunk * 10 + static_cast<uint32_t>(*p - '0');
    h = h ? h * kPowersOfTen32[p - from] + chunk : chunk;
    if (p != stop || p == end) break;
  }
  *head = h;
  return p;
}

}  // namespace scan_detail

// The plain form: [white space, with the leading-space option] [sign] digits [point digits]
// [E or e [sign] digits], filling the whole text, with at least one mantissa digit, at most
// 19 significant digits and at most 4 significant exponent digits, under options that give
// '.' its meaning of decimal point. Fills *n as scan_general would (but for wide and
// special, which the record of such a text does not use) and returns true; returns false
// for every other text (*n is then unspecified). REQUIRES: len > 0. (Inline: it is most
// of a short text's time, and its record then stays in registers.)
inline __attribute__((always_inline)) bool scan_plain(const char* text, int32_t len, uint32_t options,
                                                      ScannedNumber* n) {
  using namespace scan_detail;
  const char* p = text;
  const char* const end = text + len;
  if (options & kReadSkipLeadingSpace)
    while (p < end && is_leading_space(*p)) ++p;
  n->negative = false;
  if (p < end) {  // the sign without a branch: random signs are not predictable
    n->negative = *p == '-';
    p += n->negative | (*p == '+');
  }
  const char* const mantissa = p;
  while (p < end && *p == '0') ++p;  // zeros before the first significant digit
  uint64_t head = 0;
  const char* first = p;
  p = digit_run(p, end, &head);
  int32_t stored = static_cast<int32_t>(p - first);
  int32_t exp10 = 0;
  bool any_digit = p > mantissa;
  n->point = p < end && *p == '.';
  if (n->point) {
    if (options & (kReadSkipPeriods | kReadCommaIsPoint)) return false;
    const char* const fraction = ++p;
    if (stored == 0)
      while (p < end && *p == '0') ++p;
    first = p;
    p = digit_run(p, end, &head);
    stored += static_cast<int32_t>(p - first);
    exp10 = -static_cast<int32_t>(p - fraction);
    any_digit |= p > fraction;
  }
  if (!any_digit || stored > 19) return false;
  n->has_exponent = n->exponent_negative = false;
  n->written = 0;
  if (p < end) {
    if ((*p | 0x20) != 'e') return false;
    n->has_exponent = true;
    ++p;
    if (p < end && (*p == '+' || *p == '-')) n->exponent_negative = *p++ == '-';
    while (p < end && *p == '0') ++p;
    if (end - p > 4) return false;
    uint32_t written = 0;
    for (; p < end; ++p) {
      if (!is_digit(*p)) return false;
      written = written * 10 + static_cast<uint32_t>(*p - '0');
    }
    n->written = n->exponent_negative ? -static_cast<int32_t>(written) : static_cast<int32_t>(written);
  }
  n->head = head;
  n->stored = stored;
  n->exp10 = exp10;
  n->next = len;
  n->exponent_too_long = n->special_done = false;
  n->special_result = 0;
  return true;
}

// Every form the reader options allow; sets every field of *n. REQUIRES: len > 0.
void scan_general(const char* text, int32_t len, uint32_t options, ScannedNumber* n);

}  // namespace nelo::convert

#endif
