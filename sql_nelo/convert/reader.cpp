#include "convert/reader.h"

#include <sql_nelo/convert.h>

#include <cstring>
#include <string_view>

#include "convert/decimal_binary.h"
#include "convert/ftof.h"
#include "convert/number_scan.h"
#include "convert/text_store.h"

namespace nelo::convert {
namespace {

uint64_t from_bits(uint64_t bits, bool negative) { return bits | (static_cast<uint64_t>(negative) << 63); }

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

// The exponent q of value = digits x 10^q: the written one, the fraction digits, and the
// scale factor k (without an exponent, or always with kReadScaleWithExponent) or the
// implied fraction digits d (without a point).
inline int64_t decimal_exponent(const ScannedNumber& n, uint32_t options, int32_t d, int32_t k) {
  int64_t e = int64_t{n.written} + n.exp10;
  if (!n.has_exponent || (options & kReadScaleWithExponent)) e -= k;
  if (!n.point) e -= d;
  return e;
}

// The reader, inlined into both of its entries (a call and its seven arguments are a
// noticeable part of a short text's time).
inline __attribute__((always_inline)) uint64_t read_text(const char* text, int32_t len, uint32_t options, int32_t d,
                                                         int32_t k, const char** end, int32_t* result) {
  if (!text || len <= 0) {
    if (end) *end = text;
    *result = kReadEmpty;
    return 0;
  }
  ScannedNumber n;
  const Rounding nearest_or_cut = (options & kReadTruncate) ? Rounding::kTruncate : Rounding::kHalfEven;
  const bool plain = scan_plain(text, len, options, &n);
  if (plain && n.stored != 0) {
    // The common case, with nothing to report: a plain text in range that the fast path
    // decides. Everything else takes the whole way below.
    const int64_t e = decimal_exponent(n, options, d, k);
    const int64_t x = e + n.stored;
    uint64_t bits;
    if (x <= 309 && x >= -323 && decimal_to_double_fast(n.head, static_cast<int32_t>(e), nearest_or_cut, &bits)) {
      if (end) *end = text + len;
      *result = kReadOk;
      return from_bits(bits, n.negative);
    }
  }
  if (!plain) scan_general(text, len, options, &n);
  if (end) *end = text + n.next;
  if (n.next < len && (options & kReadTrailingIsError)) {
    *result = kReadTrailing;
    return 0;
  }
  if (n.special_done || n.stored == 0) {
    *result = n.special_result;
    return n.special_done ? n.special : from_bits(0, n.negative);
  }

  const int64_t e = decimal_exponent(n, options, d, k);
  const int64_t x = e + n.stored;  // value = 0.d1d2... x 10^x
  bool overflow = false, underflow = false;
  if (n.exponent_too_long) {
    (n.exponent_negative ? underflow : overflow) = true;
  } else if (x > 309) {
    overflow = true;
  } else if (x < -323) {
    underflow = true;
  }
  DecimalToDouble r;
  if (!overflow && !underflow) {
    // The fast path decides every value but those within its error of a midpoint (where
    // the two nearest roundings may differ) or of a rounding boundary, and those outside
    // the normal range; the exact conversion takes the rest (a plain text was tried above).
    if (plain || n.stored > 19 || !decimal_to_double_fast(n.head, static_cast<int32_t>(e), nearest_or_cut, &r.bits)) {
      const U128 w = n.stored <= 19 ? U128{0, n.head} : n.wide;
      r = decimal_to_double(w, static_cast<int32_t>(e), rounding_of(n.stored, n.head, e, options),
                            (options & kReadFlushSubnormal) != 0);
    }
    overflow = r.result == BinaryResult::kOverflow;
    underflow = r.result == BinaryResult::kUnderflow;
  }
  if (overflow) {
    *result = (options & kReadReportOverflow) ? kReadOverflow : kReadOk;
    return from_bits(kInfinity, n.negative);
  }
  if (underflow) {
    *result = (options & kReadReportUnderflow) ? kReadUnderflow : kReadOk;
    return from_bits(0, n.negative);
  }
  *result = (r.result == BinaryResult::kSubnormal && (options & kReadReportUnderflow)) ? kReadUnderflow : kReadOk;
  return from_bits(r.bits, n.negative);
}

}  // namespace

uint64_t cvtas_a_to_t_bits(const char* text, int32_t len, uint32_t options, int32_t d, int32_t k,
                           const char** end, int32_t* result) {
  return read_text(text, len, options, d, k, end, result);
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
    v = read_text(t.data(), static_cast<int32_t>(t.size()), options | 0x0400A0E0u, d, k, nullptr, &result);
    if (result != kReadOk) return NELO$_CVTERR;
  }
  // What nelo_cvt_ftof does first, without the call.
  if (fast_t_to_g(reinterpret_cast<const uint8_t*>(&v), static_cast<uint8_t*>(out_g))) return 1;
  return nelo_cvt_ftof(&v, NELO_FLT_IEEE_T, out_g, NELO_FLT_VAX_G, 0);
}
