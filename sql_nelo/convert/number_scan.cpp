#include "convert/number_scan.h"

#include <cstring>

#include "convert/decimal_binary.h"
#include "convert/reader.h"

namespace nelo::convert {
namespace {

using scan_detail::is_leading_space;
using scan_detail::kPowersOfTen32;

enum class Char { kDigit, kPoint, kSkip, kZero, kOther };

// What a character is inside the mantissa or the exponent under the options.
inline __attribute__((always_inline)) Char classify(char c, uint32_t options) {
  if (c >= '0' && c <= '9') return Char::kDigit;
  switch (c) {
    case '.':
      if (options & kReadSkipPeriods) return Char::kSkip;
      return (options & kReadCommaIsPoint) ? Char::kOther : Char::kPoint;
    case ',':
      if (options & kReadCommaIsPoint) return Char::kPoint;
      return (options & kReadSkipCommas) ? Char::kSkip : Char::kOther;
    case ' ':
      if (options & kReadSkipBlanks) return Char::kSkip;
      return (options & kReadBlankIsZero) ? Char::kZero : Char::kOther;
    case '\t': return (options & kReadSkipTabs) ? Char::kSkip : Char::kOther;
    case '_': return (options & kReadSkipUnderscores) ? Char::kSkip : Char::kOther;
    default: return Char::kOther;
  }
}

bool is_exponent_letter(char c, uint32_t options) {
  if (c == 'E' || c == 'e') return true;
  return !(options & kReadNoDQExponent) && (c == 'D' || c == 'd' || c == 'Q' || c == 'q');
}

// Case-insensitive match of word at text[i..len). 1: whole word, 0: the text ended inside
// it, -1: a mismatch.
int match_word(const char* text, int32_t i, int32_t len, const char* word) {
  for (int32_t j = 0; word[j]; ++j, ++i) {
    if (i >= len) return 0;
    const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] + 32) : text[i];
    if (c != word[j]) return -1;
  }
  return 1;
}

// Four characters in one 32-bit word (the first in the low octet): whether all are digits,
// and their value (the first the most significant) in a few operations instead of four steps.
inline bool four_are_digits(uint32_t v) {
  return ((v & 0xF0F0F0F0u) | (((v + 0x06060606u) & 0xF0F0F0F0u) >> 4)) == 0x33333333u;
}
inline uint32_t four_digit_value(uint32_t v) {
  v &= 0x0F0F0F0Fu;
  v = (v * 10 + (v >> 8)) & 0x00FF00FFu;
  return (v * 100 + (v >> 16)) & 0xFFFFu;
}

inline uint32_t load32(const char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// When the four characters at p are all digits, their value in *value.
inline bool four_digits(const char* p, uint32_t* value) {
  const uint32_t v = load32(p);
  if (!four_are_digits(v)) return false;
  *value = four_digit_value(v);
  return true;
}

constexpr uint64_t kInfinity = 0x7FF0000000000000ull;
constexpr uint64_t kNaN = 0x7FF7FFFFFFFFFFFFull;

}  // namespace

void scan_general(const char* text, int32_t len, uint32_t options, ScannedNumber* n) {
  *n = ScannedNumber{};
  int32_t i = 0;
  if (options & kReadSkipLeadingSpace)
    while (i < len && is_leading_space(text[i])) ++i;
  bool any_sign = false;
  if (i < len && (text[i] == '+' || text[i] == '-')) n->negative = text[i++] == '-', any_sign = true;

  uint64_t head = 0;
  U128 wide;
  int32_t stored = 0, exp10 = 0;
  bool point = false, any_digit = false;
  for (; i < len; ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9' && stored + 9 <= 19) {
      // A run of plain digits while fewer than 11 are stored: up to nine of them gathered
      // in a 32-bit word, then joined to the head with one multiplication (the per-digit
      // rule below gives the same, one digit at a time).
      int32_t j = i;
      if (stored == 0) {
        while (j < len && text[j] == '0') ++j;
        any_digit = true;
        if (point) exp10 -= j - i;
        if (j == len || text[j] < '1' || text[j] > '9') {
          i = j - 1;
          continue;
        }
      }
      uint32_t chunk = 0;
      const int32_t stop = j + 9 < len ? j + 9 : len;
      int32_t taken = 0;
      for (uint32_t four; j + 4 <= stop && four_digits(text + j, &four); j += 4, taken += 4) chunk = chunk * 10000 + four;
      for (; j < stop && text[j] >= '0' && text[j] <= '9'; ++j, ++taken)
        chunk = chunk * 10 + static_cast<uint32_t>(text[j] - '0');
      any_digit = true;
      head = head * kPowersOfTen32[taken] + chunk;
      stored += taken;
      if (point) exp10 -= taken;
      if (stored == 19) wide = U128{0, head};
      i = j - 1;
      continue;
    }
    Char kind = classify(c, options);
    if (kind == Char::kDigit || kind == Char::kZero) {
      const uint32_t digit = kind == Char::kDigit ? static_cast<uint32_t>(c - '0') : 0;
      any_digit = true;
      if (stored == 0 && digit == 0) {
        if (point) --exp10;
        continue;
      }
      if (stored < kMaxSignificantDigits) {
        if (stored < 19) {
          head = head * 10 + digit;
          if (stored == 18) wide = U128{0, head};
        } else {
          wide = mul10_add(wide, digit);
        }
        ++stored;
        if (point) --exp10;
      } else if (!point) {
        ++exp10;
      }
      continue;
    }
    if (kind == Char::kPoint && !point) {
      point = true;
      continue;
    }
    if (kind == Char::kSkip) continue;
    if ((options & kReadWords) && !any_digit && !point) {
      const bool nan_start = (c == 'N' || c == 'n') && !any_sign;
      const bool inf_start = c == 'I' || c == 'i';
      if (nan_start || inf_start) {
        const int m = match_word(text, i, len, nan_start ? "nan" : "infinity");
        if (m == 1) {
          i += nan_start ? 3 : 8;
          n->special_done = true;
          n->special = nan_start ? kNaN : (kInfinity | (n->negative ? 0x8000000000000000ull : 0));
          if (options & kReadReportSpecial) n->special_result = nan_start ? kReadNaN : kReadInfinity;
        } else if (m == 0) {
          i = len;
          n->special_done = true;  // the text ended inside the word: the value is 0
        }
      }
    }
    break;
  }
  n->head = head;
  n->wide = wide;
  n->stored = stored;
  n->exp10 = exp10;
  n->point = point;

  // The exponent.
  if (!n->special_done && i < len &&
      (is_exponent_letter(text[i], options) || (!(options & kReadSignEnds) && (text[i] == '+' || text[i] == '-')))) {
    n->has_exponent = true;
    if (text[i] != '+' && text[i] != '-') ++i;
    bool sign_seen = false;
    int32_t significant = 0, written = 0;
    for (; i < len; ++i) {
      const char c = text[i];
      if (!sign_seen && significant == 0 && (c == '+' || c == '-')) {
        sign_seen = true;
        n->exponent_negative = c == '-';
        continue;
      }
      int32_t digit;
      if (c >= '0' && c <= '9') {
        digit = c - '0';
      } else {
        const Char kind = classify(c, options);  // a point ends the exponent
        if (kind == Char::kSkip) continue;
        if (kind != Char::kZero) break;
        digit = 0;
      }
      sign_seen = true;  // a sign after the first digit ends the exponent
      if (significant == 0 && digit == 0) continue;
      if (++significant > 4) {
        n->exponent_too_long = true;
        continue;
      }
      written = written * 10 + digit;
    }
    n->written = n->exponent_negative ? -written : written;
  }
  n->next = i;
}

}  // namespace nelo::convert
