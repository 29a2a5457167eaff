// Seven-field vectors: nelo_dt_cvt_vectim, nelo_dt_normalize_int_day,
// nelo_dt_denormalize_int_day.
#include "datetime/binary_time.h"
#include "datetime/fields.h"
#include "datetime/subtypes.h"

namespace nelo::datetime {

// Carries days, hours and minutes down into field first; years and months stay untouched. With
// first at minutes, 1 day 2 hours becomes 26 hours, then 1560 minutes.
void fold_into_first(std::int64_t f[7], int first) {
  static const int kFactor[3] = {24, 60, 60};  // day->hour, hour->minute, minute->second
  for (int i = kDay; i < first && i < kSecond; ++i) {
    f[i + 1] += f[i] * kFactor[i - kDay];
    f[i] = 0;
  }
}

}  // namespace nelo::datetime

using namespace nelo::datetime;

// Year and month both zero mark a delta, returned negated; other vectors must be valid calendar
// dates.
extern "C" cond_value nelo_dt_cvt_vectim(const int32_t v[7], int64_t* out_time) {
  if (v == nullptr || out_time == nullptr) return NELO$_INSUFFICIENT_ARGS;
  bool delta = v[kYear] == 0 && v[kMonth] == 0;
  auto in = [](int32_t x, int32_t lo, int32_t hi) { return x >= lo && x <= hi; };
  if (!in(v[kMonth], 0, 12) || !in(v[kDay], 0, 3649634) || !in(v[kHour], 0, 23) || !in(v[kMinute], 0, 59) ||
      !in(v[kSecond], 0, 59) || !in(v[kHundredths], 0, 99))
    return NELO$_IVTIME;
  int64_t days;
  if (delta) {
    days = v[kDay];
  } else {
    if (v[kYear] < 1858 || !in(v[kMonth], 1, 12)) return NELO$_IVTIME;
    const int32_t* table = is_leap_year(v[kYear]) ? kDaysInMonth : kDaysInMonthNL;
    if (!in(v[kDay], 1, table[v[kMonth] - 1])) return NELO$_IVTIME;
    days = days_before_year_from_1601(v[kYear]);
    for (int m = 0; m < v[kMonth] - 1; ++m) days += table[m];
    // The count from 1601 is moved to the base of binary times; a date before that base comes out
    // negative and is refused.
    days += v[kDay] - 1 - kDaysFrom1601;
    if (days < 0) return NELO$_IVTIME;
  }
  // 1:02:03.04 is 372304 hundredths before scaling.
  int64_t clock = (((int64_t{v[kHour]} * 60 + v[kMinute]) * 60 + v[kSecond]) * 100 + v[kHundredths]) * kUnitsPerHundredth;
  int64_t t;
  if (__builtin_mul_overflow(days, kUnitsPerDay, &t) || __builtin_add_overflow(t, clock, &t)) return NELO$_IVTIME;
  *out_time = delta ? -t : t;
  return 1;
}

extern "C" cond_value nelo_dt_normalize_int_day(int32_t field_count, int32_t fields[7]) {
  if (fields == nullptr) return NELO$_INSUFFICIENT_ARGS;
  static const int32_t kLimit[7] = {0, 0, 0, 24, 60, 60, 100};
  int last = field_count > 7 ? 6 : field_count - 1;
  // Works from the smallest field up so carries ripple: 23:59:60 becomes one more day and 0:00:00.
  // The day itself has no limit here.
  for (int i = last; i >= kHour; --i) {
    fields[i - 1] += fields[i] / kLimit[i];
    fields[i] %= kLimit[i];
  }
  return 1;
}

// Returns the index of the subtype's first field, negative when it has none; the fields are then
// left alone.
extern "C" int32_t nelo_dt_denormalize_int_day(int32_t subtype, int32_t fields[7]) {
  int first = first_field(subtype);
  if (fields == nullptr || first < 0) return first;
  // The products can pass 32 bits, so folding is done in 64 and the results are clamped on the way
  // back.
  int64_t f[7];
  for (int i = 0; i < 7; ++i) f[i] = fields[i];
  fold_into_first(f, first);
  for (int i = 0; i < 7; ++i)
    fields[i] = f[i] > INT32_MAX ? INT32_MAX : f[i] < INT32_MIN ? INT32_MIN : static_cast<int32_t>(f[i]);
  return first;
}
