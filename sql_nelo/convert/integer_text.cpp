// Text and 32-bit integers: the dtb/htb/otb readers (boolean results), the ti/tu/tz
// readers with their blank and tab rules, and the l_ti/l_tu/l_tz writers.
#include <sql_nelo/convert.h>

#include <cstring>
#include <string_view>

#include "convert/text_store.h"

namespace nelo::convert {
namespace {

// Converts between text and integers of 1, 2 or 4 octets. Two readers share digit_value: read_word
// takes counted text and answers true or false, while read_value takes a descriptor and answers a
// condition value. write_value goes the other way, building the characters in a local buffer
// before placing them in the caller's descriptor. The extern "C" entries only choose the base and
// digit limits, or the Kind, and pass their arguments on. Both readers store a result only after
// every check has passed, so a failed read leaves the caller's integer as it was.
int digit_value(char c, int base) {
  int v;
  if (c >= '0' && c <= '9') v = c - '0';
  else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
  else return -1;
  return v < base ? v : -1;
}

// The dtb/htb/otb reader. max_digits and max_first limit the significant digits (and the
// first of a full-length number); nothing may follow the digits.
bool read_word(int32_t len, const char* text, int base, int max_digits, int max_first, int32_t* out) {
  if (!text || !out || len <= 0) return false;
  int32_t i = 0;
  while (i < len && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < len && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const int32_t digits_begin = i;
  while (i < len && text[i] == '0') ++i;
  const int32_t first = i;
  uint64_t v = 0;
  // A very long run of digits may wrap v, which is harmless because it is unsigned and the digit
  // count below rejects such a run before v is used.
  for (; i < len && digit_value(text[i], base) >= 0; ++i) v = v * base + digit_value(text[i], base);
  const int32_t significant = i - first;
  if (i != len || i == digits_begin) return false;  // a character after the number, or no digit
  if (significant > max_digits) return false;
  // A full-length number can still be too large, so its first digit is limited too: 11 octal
  // digits starting with 3 reach at most 37777777777, which is 2^32 - 1.
  if (significant == max_digits && max_first >= 0 && digit_value(text[first], base) > max_first) return false;
  // Decimal must fit the signed range, with one more value on the negative side. The other bases
  // fill all 32 bits, so hex FFFFFFFF and hex -1 both store -1.
  if (base == 10) {
    if (negative ? v > 0x80000000ull : v > 0x7FFFFFFFull) return false;
    *out = static_cast<int32_t>(negative ? 0 - v : v);
  } else {
    *out = static_cast<int32_t>(static_cast<uint32_t>(negative ? 0 - v : v));
  }
  return true;
}

enum class Kind { kSigned, kUnsigned, kHex };

// The ti/tu/tz reader.
cond_value read_value(const dsc_descriptor* d, void* out, uint32_t size, uint32_t flags, Kind kind) {
  if (!d || !out) return NELO$_ACCESS_VIOLATION;
  if (size != 1 && size != 2 && size != 4) return NELO$_CVTERR;
  std::string_view t;
  if (!text_of(d, &t)) return NELO$_ACCESS_VIOLATION;
  size_t i = 0;
  while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
  bool negative = false;
  // For the unsigned and hex kinds a minus stays unread here, and the digit loop then rejects it.
  if (i < t.size() && (t[i] == '+' || (t[i] == '-' && kind == Kind::kSigned))) negative = t[i++] == '-';
  const int base = kind == Kind::kHex ? 16 : 10;
  // An octet is two hex digits; the decimal counts are the lengths of 255, 65535 and 4294967295.
  // This cap also keeps v far from overflowing 64 bits.
  const int max_digits = kind == Kind::kHex ? static_cast<int>(2 * size) : (size == 1 ? 3 : size == 2 ? 5 : 10);
  uint64_t v = 0;
  int significant = 0;
  for (; i < t.size(); ++i) {
    const char c = t[i];
    int digit;
    if (c == ' ') {
      // After a significant digit an unskipped blank counts as a zero, even at the end: "1 2"
      // reads as 102 and "12 " as 120. With the skip flag both read as 12.
      if ((flags & NELO_CVT_M_SKIPBLANKS) || significant == 0) continue;
      digit = 0;
    } else if (c == '\t') {
      if (flags & NELO_CVT_M_SKIPTABS) continue;
      return NELO$_CVTERR;
    } else {
      digit = digit_value(c, base);
      if (digit < 0) return NELO$_CVTERR;
    }
    if (significant == 0 && digit == 0) continue;
    if (++significant > max_digits) return NELO$_CVTERR;
    v = v * base + digit;
  }
  const int bits = 8 * static_cast<int>(size);
  uint64_t limit;
  // For size 1 this gives 127, or 128 after a minus.
  if (kind == Kind::kSigned) limit = (uint64_t{1} << (bits - 1)) - (negative ? 0 : 1);
  else limit = (uint64_t{1} << bits) - 1;
  if (v > limit) return NELO$_CVTERR;
  const uint32_t raw = static_cast<uint32_t>(negative ? 0 - v : v);
  std::memcpy(out, &raw, size);  // little-endian: the low octets
  return 1;
}

// The l_ti/l_tu/l_tz writer.
cond_value write_value(const void* value, dsc_descriptor* out, int32_t min_digits, uint32_t size, uint32_t flags,
                       Kind kind) {
  if (!value || !out) return NELO$_ACCESS_VIOLATION;
  // The upper bound on min_digits keeps a sign and 300 digits within buf.
  if ((size != 1 && size != 2 && size != 4) || min_digits < 0 || min_digits > 300) return NELO$_INVALID_ARGUMENT;
  if (out->dsc_b_class != DSC_K_CLASS_S && out->dsc_b_class != DSC_K_CLASS_D && out->dsc_b_class != DSC_K_CLASS_SD &&
      out->dsc_b_class != DSC_K_CLASS_VS)
    return NELO$_INVALID_ARGUMENT;
  // Starting from zero leaves the upper octets clear when size is below 4, so raw is already the
  // magnitude for the unsigned and hex kinds.
  uint32_t raw = 0;
  std::memcpy(&raw, value, size);
  const int bits = 8 * static_cast<int>(size);
  bool negative = false;
  uint32_t magnitude = raw;
  if (kind == Kind::kSigned) {
    // Moves the value's sign bit to bit 31 and back to extend it: the single octet 0xFF becomes
    // 0xFF000000 and then -1.
    const int32_t s = static_cast<int32_t>(raw << (32 - bits)) >> (32 - bits);
    negative = s < 0;
    magnitude = negative ? 0u - static_cast<uint32_t>(s) : static_cast<uint32_t>(s);
  }
  char buf[320];
  int32_t n = 0;
  if (magnitude == 0 && min_digits == 0) {
    buf[n++] = ' ';
  } else {
    const uint32_t base = kind == Kind::kHex ? 16 : 10;
    char digits[16];
    int32_t count = 0;
    for (uint32_t m = magnitude; m; m /= base) digits[count++] = "0123456789ABCDEF"[m % base];
    // The sign is not counted in min_digits: -5 with min_digits 3 becomes "-005".
    if (negative) buf[n++] = '-';
    else if (kind == Kind::kSigned && (flags & 1)) buf[n++] = '+';
    for (int32_t z = count; z < min_digits; ++z) buf[n++] = '0';
    while (count) buf[n++] = digits[--count];
  }
  std::string_view text(buf, n);
  if (out->dsc_b_class == DSC_K_CLASS_S || out->dsc_b_class == DSC_K_CLASS_SD) {
    if (!out->dsc_a_pointer && out->dsc_w_length) return NELO$_ACCESS_VIOLATION;
    const int32_t room = out->dsc_w_length;
    // A number that does not fit is replaced by asterisks across the whole field, so no shortened
    // number can be mistaken for the real one.
    if (n > room) {
      std::memset(out->dsc_a_pointer, '*', room);
      return NELO$_CVTFLDOVF;
    }
    // Fixed-length fields are right-justified, with blanks on the left.
    std::memset(out->dsc_a_pointer, ' ', room - n);
    std::memcpy(out->dsc_a_pointer + room - n, buf, n);
    return 1;
  }
  uint16_t stored;
  switch (store_text(out, text, &stored)) {
    case StoreResult::kStored: return 1;
    case StoreResult::kTruncated: return NELO$_CVTFLDOVF;
    default: return NELO$_ALLOC_FAILED;
  }
}

}  // namespace
}  // namespace nelo::convert

using nelo::convert::Kind;

extern "C" int32_t nelo_cvt_dtb(int32_t len, const char* text, int32_t* out) {
  return nelo::convert::read_word(len, text, 10, 10, 2, out) ? 1 : 0;
}
// Eight hex digits are exactly 32 bits, so -1 turns the first-digit limit off.
extern "C" int32_t nelo_cvt_htb(int32_t len, const char* text, int32_t* out) {
  return nelo::convert::read_word(len, text, 16, 8, -1, out) ? 1 : 0;
}
extern "C" int32_t nelo_cvt_otb(int32_t len, const char* text, int32_t* out) {
  return nelo::convert::read_word(len, text, 8, 11, 3, out) ? 1 : 0;
}

extern "C" cond_value nelo_cvt_ti_l(const dsc_descriptor* text, void* out, uint32_t size, uint32_t flags) {
  return nelo::convert::read_value(text, out, size, flags, Kind::kSigned);
}
extern "C" cond_value nelo_cvt_tu_l(const dsc_descriptor* text, void* out, uint32_t size, uint32_t flags) {
  return nelo::convert::read_value(text, out, size, flags, Kind::kUnsigned);
}
extern "C" cond_value nelo_cvt_tz_l(const dsc_descriptor* text, void* out, uint32_t size, uint32_t flags) {
  return nelo::convert::read_value(text, out, size, flags, Kind::kHex);
}

extern "C" cond_value nelo_cvt_l_ti(const void* value, dsc_descriptor* out, int32_t min_digits, uint32_t size,
                                    uint32_t flags) {
  return nelo::convert::write_value(value, out, min_digits, size, flags, Kind::kSigned);
}
extern "C" cond_value nelo_cvt_l_tu(const void* value, dsc_descriptor* out, int32_t min_digits, uint32_t size,
                                    uint32_t flags) {
  return nelo::convert::write_value(value, out, min_digits, size, flags, Kind::kUnsigned);
}
extern "C" cond_value nelo_cvt_l_tz(const void* value, dsc_descriptor* out, int32_t min_digits, uint32_t size,
                                    uint32_t flags) {
  return nelo::convert::write_value(value, out, min_digits, size, flags, Kind::kHex);
}
