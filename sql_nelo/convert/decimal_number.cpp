/*
 * Builds decimal records, digits times a power of ten, from text or 64-bit integers, and writes
 * them back as integer digits, a 64-bit magnitude or fixed-point text. Both builders finish in
 * normalise, so trailing zeros sit in the exponent. The output routines add a shift to the
 * exponent in 64 bits, which scales the value without touching the record. Text goes out without a
 * terminator: the result is the length, or -1 when room is too small.
 */
#include "convert/decimal_number.h"

#include <cstring>

namespace nelo::convert {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Drops trailing zeros into the exponent; an all-zero record becomes the zero record.
void normalise(DecimalNumber* n) {
  if (n->count == 0) {
    n->set_zero();
    return;
  }
  while (n->count > 1 && n->digits[n->count - 1] == '0') --n->count, ++n->exponent;
}

}  // namespace

// Blank text counts as zero and succeeds. "12.50E3" collects 1250 with two fraction digits, giving
// exponent 3 - 2 = 1, and normalise turns that into 125 with exponent 2.
bool parse_number(std::string_view text, DecimalNumber* out) {
  out->set_zero();
  if (text.size() > static_cast<size_t>(kMaxNumberText)) return false;
  size_t i = 0;
  const size_t len = text.size();
  while (i < len && text[i] == ' ') ++i;
  if (i == len) return true;
  bool negative = false;
  if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
  int32_t count = 0, fraction = 0;
  bool any_digit = false;
  for (; i < len && is_digit(text[i]); ++i) {
    any_digit = true;
    // Leading zeros are not stored, but those after the point still count in fraction: "0.05"
    // becomes 5 with exponent -2.
    if (count == 0 && text[i] == '0') continue;
    out->digits[count++] = text[i];
  }
  if (i < len && text[i] == '.') {
    for (++i; i < len && is_digit(text[i]); ++i) {
      any_digit = true;
      ++fraction;
      if (count == 0 && text[i] == '0') continue;
      out->digits[count++] = text[i];
    }
  }
  if (!any_digit) return false;
  while (i < len && text[i] == ' ') ++i;
  int32_t exponent = 0;
  if (i < len && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    bool exp_negative = false;
    if (i < len && (text[i] == '+' || text[i] == '-')) exp_negative = text[i++] == '-';
    if (i == len || !is_digit(text[i])) return false;
    for (; i < len && is_digit(text[i]); ++i) {
      // Capping after every digit keeps this product within int32_t however many digits follow.
      exponent = exponent * 10 + (text[i] - '0');
      if (exponent > 100000) exponent = 100000;  // far outside the range: keep it there
    }
    if (exp_negative) exponent = -exponent;
    while (i < len && text[i] == ' ') ++i;
  }
  if (i != len) return false;
  exponent -= fraction;
  if (exponent > 9999 || exponent < -9999) return false;
  out->count = count;
  out->exponent = exponent;
  out->negative = negative && count > 0;
  normalise(out);
  return true;
}

void number_from_integer(uint64_t magnitude, bool negative, int32_t exponent, DecimalNumber* out) {
  char tmp[24];
  int32_t n = 0;
  do {
    tmp[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude);
  // The digits were produced lowest first, so they are copied in reverse.
  for (int32_t i = 0; i < n; ++i) out->digits[i] = tmp[n - 1 - i];
  out->count = n;
  out->exponent = exponent;
  out->negative = negative;
  normalise(out);
  if (out->is_zero()) out->negative = false;
}

// Cuts the fraction off without rounding and ignores the sign: 1234 with exponent -2 and shift 1
// keeps 4 - 1 = 3 digits, "123".
int32_t integer_digits(const DecimalNumber& n, int32_t shift, char* buf, int32_t room) {
  const int64_t e = int64_t{n.exponent} + shift;
  int64_t keep = n.count + e;  // digits of the integer part
  if (n.is_zero() || keep <= 0) {
    if (room < 1) return -1;
    buf[0] = '0';
    return 1;
  }
  if (keep > room) return -1;
  const int32_t from_digits = static_cast<int32_t>(keep < n.count ? keep : n.count);
  std::memcpy(buf, n.digits, from_digits);
  for (int32_t i = from_digits; i < keep; ++i) buf[i] = '0';
  return static_cast<int32_t>(keep);
}

bool integer_magnitude(const DecimalNumber& n, int32_t shift, uint64_t* out) {
  char buf[24];
  const int32_t len = integer_digits(n, shift, buf, 20);
  if (len < 0) return false;
  uint64_t v = 0;
  for (int32_t i = 0; i < len; ++i) {
    const uint32_t d = static_cast<uint32_t>(buf[i] - '0');
    // Twenty digits can still exceed 64 bits, so this tests before multiplying; on failure *out is
    // left alone.
    if (v > (UINT64_MAX - d) / 10) return false;
    v = v * 10 + d;
  }
  *out = v;
  return true;
}

int32_t write_fixed(const DecimalNumber& n, int32_t shift, char* buf, int32_t room) {
  const int64_t e = int64_t{n.exponent} + shift;
  // Exact length, checked before anything is written. For 5 with exponent -3 it is 2 + 3 = 5, the
  // size of "0.005"; 1234 with exponent -2 needs 4 + 1 for "12.34".
  int64_t need = (n.negative ? 1 : 0) + (e >= 0 ? n.count + e : (n.count + e > 0 ? n.count + 1 : 2 - e));
  if (need > room) return -1;
  int32_t at = 0;
  if (n.negative) buf[at++] = '-';
  if (e >= 0) {
    std::memcpy(buf + at, n.digits, n.count);
    at += n.count;
    for (int64_t i = 0; i < e; ++i) buf[at++] = '0';
  } else if (n.count + e > 0) {
    const int32_t whole = static_cast<int32_t>(n.count + e);
    std::memcpy(buf + at, n.digits, whole);
    at += whole;
    buf[at++] = '.';
    std::memcpy(buf + at, n.digits + whole, n.count - whole);
    at += n.count - whole;
  } else {
    buf[at++] = '0';
    buf[at++] = '.';
    for (int64_t i = 0; i < -(n.count + e); ++i) buf[at++] = '0';
    std::memcpy(buf + at, n.digits, n.count);
    at += n.count;
  }
  return at;
}

}  // namespace nelo::convert
