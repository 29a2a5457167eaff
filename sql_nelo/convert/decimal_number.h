// The decimal number record: the intermediate form of every conversion from or to text,
// numeric strings and packed decimal. value = (-1)^negative x digits x 10^exponent.
#ifndef NELO_CONVERT_DECIMAL_NUMBER_H
#define NELO_CONVERT_DECIMAL_NUMBER_H

#include <cstdint>
#include <string_view>

namespace nelo::convert {

// Text sources longer than this are refused.
constexpr int kMaxNumberText = 300;

struct DecimalNumber {
  bool negative = false;
  int32_t count = 1;   // digits held: no leading zeros, at least one ("0" for zero)
  int32_t exponent = 0;
  char digits[kMaxNumberText + 24] = {'0'};

  bool is_zero() const { return count == 1 && digits[0] == '0'; }
  void set_zero() { negative = false, count = 1, exponent = 0, digits[0] = '0'; }
};

// Reads text by the number syntax: leading blanks, an optional sign, digits with an
// optional point and fraction, optional blanks, an optional exponent (E or e, optional
// sign, digits) and trailing blanks. Blank or empty text is 0. Returns false for text
// that is not a number or whose exponent ends outside +-9999.
bool parse_number(std::string_view text, DecimalNumber* out);

// The record of an integer magnitude with a sign and decimal exponent.
void number_from_integer(uint64_t magnitude, bool negative, int32_t exponent, DecimalNumber* out);

// The integer part of value x 10^shift, truncated toward zero, as digits without leading
// zeros ("0" for zero) into buf (room for `room` characters). Returns the digit count, or
// -1 when the digits do not fit.
int32_t integer_digits(const DecimalNumber& n, int32_t shift, char* buf, int32_t room);

// The magnitude of the integer part of value x 10^shift; false when above 2^64 - 1.
bool integer_magnitude(const DecimalNumber& n, int32_t shift, uint64_t* out);

// Writes value x 10^shift as plain decimal text ("-123.45", "0.001", "1200") into buf;
// returns its length, or -1 when it would need more than room characters.
int32_t write_fixed(const DecimalNumber& n, int32_t shift, char* buf, int32_t room);

}  // namespace nelo::convert

#endif
