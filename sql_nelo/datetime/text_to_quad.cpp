// Reading SQL date-time text back: nelo_dt_date_text_to_quad.
//
// A subtype outside the table of valid codes (for example one carrying bit 0x100) is not
// readable: the start vector and the field run are only defined for the valid codes.
#include "datetime/binary_time.h"
#include "datetime/fields.h"
#include "datetime/subtypes.h"

using namespace nelo::datetime;

namespace {

// Separators that close each field (year, month, day, hour, minute, second); either
// table is accepted at each position.
const char kSeparators1[] = "-- ::.";
// The tables differ only after the day: "17 10:30" and "17:10:30" read alike.
const char kSeparators2[] = "--:::.";

}  // namespace

// Scans the text once, filling v field by field from the subtype's first field to its last, then
// turns v into a month count for year-month intervals or a binary time for the rest. Nothing is
// stored through the output pointers unless the whole text is accepted.
extern "C" cond_value nelo_dt_date_text_to_quad(int32_t text_length, const char* text, int32_t subtype,
                                                int32_t fraction_precision, int32_t out_precisions[2],
                                                int64_t* out_value, int32_t leading_precision) {
  if (text == nullptr || out_value == nullptr || text_length <= 0 || !valid_subtype(subtype)) return NELO$_IVTIME;
  // Without out_precisions the caller's leading_precision is ignored and nine digits are allowed.
  int32_t max_lead = out_precisions == nullptr ? 9 : leading_precision;
  const char* p = text;
  const char* end = text + text_length;
  while (p < end && *p == ' ') ++p;
  while (end > p && end[-1] == ' ') --end;
  if (p == end) return NELO$_IVTIME;

  // Fields a non-interval subtype lacks keep these values, so a time-only text still forms a full
  // date.
  int32_t v[7] = {1858, 11, 17, 0, 0, 0, 0};
  bool interval = is_interval(subtype);
  bool negative = false;
  if (interval) {
    v[kYear] = v[kMonth] = v[kDay] = 0;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
  }
  int first = first_field(subtype);
  if (first < 0) return NELO$_IVTIME;
  int last = first;
  while (last < 5 && (subtype & (1 << (last + 1)))) ++last;
  // A fraction is readable only when the run ends at seconds and the precision is negative.
  int final_field = last == kSecond && fraction_precision < 0 ? kHundredths : last;
  int max_fraction = fraction_digits(fraction_precision);

  int field = first;
  int digits = 0, first_digits = 0, fraction_read = 0;
  int64_t value = 0;
  bool last_was_digit = false;
  for (; p < end; ++p) {
    char c = *p;
    if (c >= '0' && c <= '9') {
      if (field > final_field) return NELO$_IVTIME;
      if (field == kHundredths) {
        if (++fraction_read > max_fraction) return NELO$_IVTIME;
        // ".5" gives 50 and ".57" gives 57; later digits count against max_fraction but do not
        // change the value.
        if (fraction_read == 1) v[kHundredths] = (c - '0') * 10;
        else if (fraction_read == 2) v[kHundredths] += c - '0';
      } else {
        value = value * 10 + (c - '0');
        // Keeps the value within int32_t for the store into v.
        if (value > 999999999) return NELO$_IVTIME;
        ++digits;
        if (interval && field == first && digits > max_lead) return NELO$_IVTIME;
        v[field] = static_cast<int32_t>(value);
        if (field == first) first_digits = digits;
      }
      last_was_digit = true;
      continue;
    }
    // Refuses an empty field, such as two separators in a row.
    if (!last_was_digit || field >= kHundredths || (c != kSeparators1[field] && c != kSeparators2[field]))
      return NELO$_IVTIME;
    ++field;
    if (field > final_field) return NELO$_IVTIME;
    if (interval && is_year_month_interval(subtype) && field > kMonth) return NELO$_IVTIME;
    value = 0;
    digits = 0;
    last_was_digit = false;
  }
  if (!last_was_digit) return NELO$_IVTIME;
  // The text must reach the subtype's last field; only the fraction may be left out.
  if (field != last && !(field == kHundredths && last == kSecond)) return NELO$_IVTIME;
  if ((subtype == NELO_DT_SUBTYPE_DATE || subtype == NELO_DT_SUBTYPE_TIMESTAMP) &&
      (v[kYear] == 0 || v[kMonth] == 0 || v[kDay] == 0))
    return NELO$_IVTIME;

  int64_t result;
  if (interval && is_year_month_interval(subtype)) {
    // Keeps the month count within 32 bits: the largest is 178956969 * 12 + 11 = 2147483639.
    if (subtype != NELO_DT_SUBTYPE_MONTH && (v[kYear] >= 178956970 || v[kMonth] >= 12)) return NELO$_IVTIME;
    result = int64_t{v[kYear]} * 12 + v[kMonth];
    if (negative) result = -result;
  } else {
    // Carries oversized leading fields upward, since nelo_dt_cvt_vectim takes no hour above 23: 30
    // hours become 1 day 6 hours.
    if (interval) nelo_dt_normalize_int_day(7, v);
    cond_value st = nelo_dt_cvt_vectim(v, &result);
    if (st != 1) return NELO$_IVTIME;
    // With year and month zero the conversion returns a negative delta, so an interval without a
    // minus sign is flipped to positive.
    if (interval && !negative) result = -result;
  }
  if (out_precisions != nullptr) {
    out_precisions[0] = -fraction_read;
    out_precisions[1] = interval ? first_digits : 0;
  }
  *out_value = result;
  return 1;
}
