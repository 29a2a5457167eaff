#include "convert/reader.h"

#include <sql_nelo/convert.h>

#include <cstring>
#include <string_view>

#include "convert/decimal_binary.h"
#include "convert/text_store.h"

namespace nelo::convert {
namespace {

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

constexpr uint32_t kPowersOfTen32[10] = {1,      10,      100,      1000,      10000,
                                         100000, 1000000, 10000000, 100000000, 1000000000};

// When the four characters at p are all digits, their value (the first the most
// significant) in *value; a few operations on one 32-bit word instead of four steps.
inline bool four_digits(const char* p, uint32_t* value) {
  uint32_t v;
  std::memcpy(&v, p, 4);  // the first character in the low octet
  if (((v & 0xF0F0F0F0u) | (((v + 0x06060606u) & 0xF0F0F0F0u) >> 4)) != 0x33333333u) return false;
  v &= 0x0F0F0F0Fu;
  v = (v * 10 + (v >> 8)) & 0x00FF00FFu;
  *value = (v * 100 + (v >> 16)) & 0xFFFFu;
  return true;
}

uint64_t from_bits(uint64_t bits, bool negative) { return negative ? bits | 0x8000000000000000ull : bits; }

// How the value of `stored` significant digits (the first 19 in head) times 10^e is
// rounded. The conversion rules take three paths: an integer of fewer than 19 digits
// (exponent 0) in double arithmetic; at most 15 digits, or 16 that a double holds exactly,
// with |e| <= 22, or with a positive e and e + digits below 38, by one double multiplication
// or division by an exact power of ten; the rest in multi-precision arithmetic rounded
// half up. A double operation on exact operands rounds to nearest with ties to even, so
// the first two paths give exactly that; only exact midpoints tell the paths apart.
// Truncation is asked of every path alike.
Rounding rounding_of(int32_t stored, uint64_t head, int64_t e, uint32_t options) {
  if (options & kReadTruncate) return Rounding::kTruncate;
  if (e == 0 && stored < 19) return Rounding::kHalfEven;
  const bool exact_in_double = stored <= 15 || (stored == 16 && (head / 10000000 < 900719925 || head % 2 == 0));
  if (exact_in_double && ((e >= -22 && e <= 22) || (e > 0 && e + stored < 38))) return Rounding::kHalfEven;
  return Rounding::kHalfUp;
}

constexpr uint64_t kInfinity = 0x7FF0000000000000ull;
constexpr uint64_t kNaN = 0x7FF7FFFFFFFFFFFFull;

}  // namespace

uint64_t cvtas_a_to_t_bits(const char* text, int32_t len, uint32_t options, int32_t d, int32_t k,
                           const char** end, int32_t* result) {
  int32_t res = kReadOk;
  int32_t i = 0;
  uint64_t value = 0;
  if (!text || len <= 0) {
    if (end) *end = text;
    *result = kReadEmpty;
    return 0;
  }
  if (options & kReadSkipLeadingSpace)
    while (i < len && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false, any_sign = false;
  if (i < len && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-', any_sign = true;

  uint64_t head = 0;        // the first 19 significant digits
  U128 wide;                // all stored digits once there are more than 19
  int32_t stored = 0;       // significant digits stored (at most 27)
  int32_t exp10 = 0;        // adjustment from dropped integer digits and fraction digits
  bool point = false, any_digit = false;
  bool special_done = false;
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
          special_done = true;
          value = nan_start ? from_bits(kNaN, false) : from_bits(kInfinity, negative);
          if (options & kReadReportSpecial) res = nan_start ? kReadNaN : kReadInfinity;
        } else if (m == 0) {
          i = len;
          special_done = true;  // the text ended inside the word: the value is 0
        }
      }
    }
    break;
  }

  // The exponent.
  bool has_exponent = false;
  int32_t written = 0;
  bool exponent_too_long = false, exponent_negative = false;
  if (!special_done && i < len &&
      (is_exponent_letter(text[i], options) || (!(options & kReadSignEnds) && (text[i] == '+' || text[i] == '-')))) {
    has_exponent = true;
    if (text[i] != '+' && text[i] != '-') ++i;
    bool sign_seen = false;
    int32_t significant = 0;
    for (; i < len; ++i) {
      const char c = text[i];
      if (!sign_seen && significant == 0 && (c == '+' || c == '-')) {
        sign_seen = true;
        exponent_negative = c == '-';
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
        exponent_too_long = true;
        continue;
      }
      written = written * 10 + digit;
    }
    if (exponent_negative) written = -written;
  }
  if (end) *end = text + i;
  if (i < len && (options & kReadTrailingIsError)) {
    *result = kReadTrailing;
    return 0;
  }
  if (special_done || stored == 0) {
    *result = res;
    return special_done ? value : from_bits(0, negative);
  }

  int64_t e = int64_t{written} + exp10;
  if (!has_exponent || (options & kReadScaleWithExponent)) e -= k;
  if (!point) e -= d;
  const int64_t x = e + stored;  // value = 0.d1d2... x 10^x
  bool overflow = false, underflow = false;
  if (exponent_too_long) {
    (exponent_negative ? underflow : overflow) = true;
  } else if (x > 309) {
    overflow = true;
  } else if (x < -323) {
    underflow = true;
  }
  DecimalToDouble r;
  if (!overflow && !underflow) {
    const U128 w = stored <= 19 ? U128{0, head} : wide;
    const Rounding rounding = rounding_of(stored, head, e, options);
    if (rounding == Rounding::kHalfEven && stored <= 16 &&
        one_double_operation(head, stored, static_cast<int32_t>(e), &r.bits)) {
      r.result = BinaryResult::kExact;  // the fast paths give normal values only
    } else {
      r = decimal_to_double(w, static_cast<int32_t>(e), rounding, (options & kReadFlushSubnormal) != 0);
    }
    overflow = r.result == BinaryResult::kOverflow;
    underflow = r.result == BinaryResult::kUnderflow;
  }
  if (overflow) {
    *result = (options & kReadReportOverflow) ? kReadOverflow : kReadOk;
    return from_bits(kInfinity, negative);
  }
  if (underflow) {
    *result = (options & kReadReportUnderflow) ? kReadUnderflow : kReadOk;
    return from_bits(0, negative);
  }
  *result = (r.result == BinaryResult::kSubnormal && (options & kReadReportUnderflow)) ? kReadUnderflow : kReadOk;
  return from_bits(r.bits, negative);
}

double cvtas_a_to_t(const char* text, int32_t len, uint32_t options, int32_t d, int32_t k, const char** end,
                    int32_t* result) {
  const uint64_t bits = cvtas_a_to_t_bits(text, len, options, d, k, end, result);
  double v;
  std::memcpy(&v, &bits, 8);
  return v;
}

}  // namespace nelo::convert

extern "C" cond_value nelo_cvt_t_g(const dsc_descriptor* text, void* out_g, int32_t d, int32_t k, uint32_t options) {
  using namespace nelo::convert;
  if (!text || !out_g) return NELO$_ACCESS_VIOLATION;
  std::string_view t;
  if (!text_of(text, &t)) return NELO$_ACCESS_VIOLATION;
  uint64_t v = 0;
  if (!t.empty()) {  // an empty text reads as 0
    int32_t result;
    v = cvtas_a_to_t_bits(t.data(), static_cast<int32_t>(t.size()), options | 0x0400A0E0u, d, k, nullptr, &result);
    if (result != kReadOk) return NELO$_CVTERR;
  }
  return nelo_cvt_ftof(&v, NELO_FLT_IEEE_T, out_g, NELO_FLT_VAX_G, 0);
}
