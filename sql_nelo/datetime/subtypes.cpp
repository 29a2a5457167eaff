// Subtype checks and text sizes: nelo_dt_valid_datetime_subtype, nelo_dt_date_text_size.
#include "datetime/subtypes.h"

#include <sql_nelo/conditions.h>

namespace nelo::datetime {

// Only the listed values pass; other bit combinations are refused, even if first_field and
// last_field could interpret them.
bool valid_subtype(int32_t s) {
  switch (s) {
    case NELO_DT_SUBTYPE_UNSPECIFIED: case NELO_DT_SUBTYPE_DATE: case NELO_DT_SUBTYPE_TIME:
    case NELO_DT_SUBTYPE_TIMESTAMP: case NELO_DT_SUBTYPE_YEAR: case NELO_DT_SUBTYPE_MONTH:
    case NELO_DT_SUBTYPE_YEAR_TO_MONTH: case NELO_DT_SUBTYPE_DAY: case NELO_DT_SUBTYPE_HOUR:
    case NELO_DT_SUBTYPE_MINUTE: case NELO_DT_SUBTYPE_SECOND: case NELO_DT_SUBTYPE_DAY_TO_HOUR:
    case NELO_DT_SUBTYPE_DAY_TO_MINUTE: case NELO_DT_SUBTYPE_DAY_TO_SECOND:
    case NELO_DT_SUBTYPE_HOUR_TO_MINUTE: case NELO_DT_SUBTYPE_HOUR_TO_SECOND:
    case NELO_DT_SUBTYPE_MINUTE_TO_SECOND:
      return true;
    default:
      return false;
  }
}

// A subtype is treated as a bit set with fields numbered 0 to 5 from the lowest bit: 0x0C gives 2
// here and 3 in last_field. With none of these bits set both return -1.
int first_field(int32_t s) {
  for (int i = 0; i < 6; ++i)
    if (s & (1 << i)) return i;
  return -1;
}

int last_field(int32_t s) {
  for (int i = 5; i >= 0; --i)
    if (s & (1 << i)) return i;
  return -1;
}

int fraction_digits(int32_t f) {
  if (f == 0 || f == -3) return 0;
  // Values below -3 carry the digits offset by 3, so -5 means 2 digits, as does -2 on the next
  // line. Adding 3 before negating keeps the smallest int32_t from overflowing.
  if (f < -3) return -(f + 3) < 0 ? 0 : -(f + 3) > 0x7FFF ? 0x7FFF : -(f + 3);
  return f < 0 ? -f : f > 0x7FFF ? 0x7FFF : f;
}

}  // namespace nelo::datetime

using namespace nelo::datetime;

extern "C" cond_value nelo_dt_valid_datetime_subtype(int32_t subtype, int32_t fraction_precision,
                                                     int32_t leading_precision, int32_t flags) {
  cond_value st = 1;
  // Intervals need a leading precision of 1 to 9 and other subtypes need 0.
  if (!valid_subtype(subtype)) st = NELO$_DTBADSUBTYPE;
  else if (leading_precision >= 1 && leading_precision <= 9) {
    if (!is_interval(subtype)) st = NELO$_DTLEADNOTINT;
  } else if (leading_precision != 0 || is_interval(subtype)) {
    st = NELO$_DTBADLEAD;
  }
  // The fraction is examined only when the earlier checks passed, so the first failure is the one
  // reported.
  if (st == 1) {
    if (fraction_precision < -2 || fraction_precision > 0) st = NELO$_DTBADFRAC;
    else if (fraction_precision != 0 && subtype != 0 && !has_second(subtype)) st = NELO$_DTFRACNOSEC;
  }
  // Bit 0 of flags asks for the condition to be signalled as well as returned.
  if (st != 1 && (flags & 1)) nelo_chf_signal_1(st);
  return st;
}

namespace {

// L is the leading precision and p the fraction including its point. Each field after the leading
// one adds 3.
int64_t text_size(int32_t subtype, int64_t L, int64_t p) {
  switch (subtype) {
    case NELO_DT_SUBTYPE_TIME: return 8 + p;
    case NELO_DT_SUBTYPE_DATE: return 10;
    case NELO_DT_SUBTYPE_TIMESTAMP: return 19 + p;
    case NELO_DT_SUBTYPE_YEAR: case NELO_DT_SUBTYPE_MONTH: case NELO_DT_SUBTYPE_DAY: case NELO_DT_SUBTYPE_HOUR:
    case NELO_DT_SUBTYPE_MINUTE: case NELO_DT_SUBTYPE_SECOND:
      return p + L + 1;
    case NELO_DT_SUBTYPE_YEAR_TO_MONTH: case NELO_DT_SUBTYPE_DAY_TO_HOUR: case NELO_DT_SUBTYPE_HOUR_TO_MINUTE:
    case NELO_DT_SUBTYPE_MINUTE_TO_SECOND:
      return p + L + 4;
    case NELO_DT_SUBTYPE_DAY_TO_MINUTE: case NELO_DT_SUBTYPE_HOUR_TO_SECOND: return p + L + 7;
    case NELO_DT_SUBTYPE_DAY_TO_SECOND: return p + L + 10;
    case NELO_DT_SUBTYPE_UNSPECIFIED: return 16;
    default: return 30;
  }
}

}  // namespace

extern "C" int32_t nelo_dt_date_text_size(int32_t subtype, int32_t leading_precision, int32_t fraction_precision) {
  int d = fraction_digits(fraction_precision);
  // DAY_TO_SECOND with leading precision 2 and fraction -2 has d = 2 and p = 3, giving 3 + 2 + 10
  // = 15. The sum is formed in 64 bits so that extreme precisions are clamped below and do not
  // wrap.
  int64_t n = text_size(subtype, leading_precision, d != 0 ? d + 1 : 0);
  return n > INT32_MAX ? INT32_MAX : n < INT32_MIN ? INT32_MIN : static_cast<int32_t>(n);
}
