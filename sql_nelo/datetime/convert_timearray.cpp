// Building a binary time from a time array: nelo_convert_timearray_time.
#include "datetime/binary_time.h"

using namespace nelo::datetime;

namespace {

bool in(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

// units = units * m + add, false on overflow.
bool mul_add(int64_t& units, int64_t m, int64_t add) {
  return !__builtin_mul_overflow(units, m, &units) && !__builtin_add_overflow(units, add, &units);
}

}  // namespace

extern "C" cond_value nelo_convert_timearray_time(int32_t delta, const nelo_time_array* a, int64_t* out_time) {
  if (a == nullptr || out_time == nullptr) return NELO$_IVTIME;
  // Every clock field is checked: out-of-range values would otherwise produce a time the
  // array does not describe.
  if (!in(a->hour, 0, 23) || !in(a->minute, 0, 59) || !in(a->second, 0, 59) || !in(a->millisecond, 0, 999) ||
      !in(a->microsecond, 0, 999) || !in(a->nanosecond, 0, 999))
    return NELO$_IVTIME;
  int64_t days;
  if (delta) {
    if (!in(a->day, 0, static_cast<int32_t>(kDeltaDayLimit - 1))) return NELO$_IVTIME;
    days = a->day;
  } else {
    if (a->year < 1601 || !in(a->month, 1, 12)) return NELO$_IVTIME;
    const int32_t* table = is_leap_year(a->year) ? kDaysInMonth : kDaysInMonthNL;
    if (!in(a->day, 1, table[a->month - 1])) return NELO$_IVTIME;
    days = days_before_year_from_1601(a->year);
    for (int m = 0; m < a->month - 1; ++m) days += table[m];
    days = days + a->day - kDaysFrom1601 - 1;
    if (days < 0) return NELO$_IVTIME;
  }
  int64_t units = days;
  if (!mul_add(units, 8640000, (a->hour * 3600 + a->minute * 60 + a->second) * 100) ||
      !mul_add(units, 10, a->millisecond) || !mul_add(units, 1000, a->microsecond) ||
      !mul_add(units, 10, a->nanosecond / 100))
    return NELO$_IVTIME;
  if (delta) {
    units = -units;
    if (!delta_in_limit(units)) return NELO$_IVTIME;
  }
  *out_time = units;
  return 1;
}
