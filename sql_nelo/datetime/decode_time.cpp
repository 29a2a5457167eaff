// Reading the clock and breaking binary times down: nelo_dt_gettim, decode_time,
// nelo_dt_numtim and nelo_dt_day_of_week.
#include "datetime/binary_time.h"
#include "platform/clock.h"

namespace nelo::datetime {

// February has 29 days here because decode_time skips day 60 of a common year, so one table serves
// both kinds of year.
const std::int32_t kDaysInMonth[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
const std::int32_t kDaysInMonthNL[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
const char kMonthName[13][4] = {"   ", "JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

std::int64_t now() { return platform::local_clock_100ns() + kUnixEpoch; }

// Deltas are negative counts, so for two of them 1 means that a is the longer.
int cmpq_delta_time(const std::int64_t* a, const std::int64_t* b) { return *a < *b ? 1 : 0; }

// 1601 opens a 400-year cycle, so the divisions count the leap days already past: 2001 gives
// 146000 + 100 - 4 + 1 = 146097. Holds for years from 1601 on.
std::int64_t days_before_year_from_1601(std::int64_t year) {
  std::int64_t y = year - 1601;
  return y * 365 + y / 4 - y / 100 + y / 400;
}

cond_value decode_time(const std::int64_t* time, nelo_time_array* out) {
  std::int64_t t;
  if (time == nullptr) {
    // The clock to the millisecond: the last two fields stay 0.
    t = now();
    t -= t % 10000;
  } else {
    t = *time;
  }
  bool delta = t < 0;
  if (delta) {
    // Out is left untouched on this failure; it is written only once all fields are known.
    if (!delta_in_limit(t)) return NELO$_IVTIME;
    t = -t;
  }
  std::int64_t days = t / kUnitsPerDay;
  std::int64_t r = t % kUnitsPerDay;
  std::int64_t centiseconds = r / 100000;
  std::int64_t sub = r % 100000;
  nelo_time_array a{};
  if (delta) {
    a.day = static_cast<std::int32_t>(days);
  } else {
    // Days counted from 1 January 1501, four-century cycles of 146,097 days.
    std::int64_t x = days + 130712;
    std::int64_t q400 = x / 146097;
    // Working in quarter days lets plain division place the leap days. Day 0 gives x = 130712, c =
    // 3 and a remainder of 84557, which becomes 84559: year 57 + 300 + 1501 = 1858, yday 321.
    std::int64_t n = 4 * (x % 146097);
    std::int64_t c = n / 146097;
    n = (n % 146097) | 3;
    std::int64_t year = n / 1461 + 100 * (c + 4 * q400) + 1501;
    std::int64_t yday = (n % 1461) / 4 + 1;
    // In 1858 day 321 becomes 322, and taking off the ten months to October (305) leaves 17
    // November.
    if (!is_leap_year(year) && yday > 59) ++yday;
    int month = 0;
    while (month < 11 && yday > kDaysInMonth[month]) yday -= kDaysInMonth[month++];
    a.year = static_cast<std::int32_t>(year);
    a.month = month + 1;
    a.day = static_cast<std::int32_t>(yday);
  }
  std::int64_t secs = centiseconds / 100;
  a.second = static_cast<std::int32_t>(secs % 60);
  a.minute = static_cast<std::int32_t>((secs / 60) % 60);
  a.hour = static_cast<std::int32_t>(secs / 3600);
  // A fraction of .1234567 s has 12 centiseconds and sub 34567, giving 123 ms, 456 us and 700 ns.
  a.millisecond = static_cast<std::int32_t>((centiseconds % 100) * 10 + sub / 10000);
  a.microsecond = static_cast<std::int32_t>((sub / 10) % 1000);
  a.nanosecond = static_cast<std::int32_t>((sub % 10) * 100);
  *out = a;
  return 1;
}

}  // namespace nelo::datetime

using namespace nelo::datetime;

extern "C" cond_value nelo_dt_gettim(int64_t* out_time) {
  if (out_time == nullptr) return NELO$_ACCESS_VIOLATION;
  *out_time = now();
  return 1;
}

extern "C" cond_value nelo_dt_numtim(int32_t out_fields[7], const int64_t* time) {
  if (out_fields == nullptr) return NELO$_ACCESS_VIOLATION;
  nelo_time_array a;
  // A null time reads the clock, as in decode_time.
  cond_value st = decode_time(time, &a);
  if (!NELO_COND_SUCCESS(st)) return st;
  const int32_t fields[7] = {a.year, a.month, a.day, a.hour, a.minute, a.second, a.millisecond / 10};
  for (int i = 0; i < 7; ++i) out_fields[i] = fields[i];
  return 1;
}

extern "C" cond_value nelo_dt_day_of_week(const int64_t* time, int32_t* out_day) {
  if (out_day == nullptr) return NELO$_ACCESS_VIOLATION;
  int64_t t = time != nullptr ? *time : now();
  // Floor division, so that a delta still names a day 1-7 (the epoch is a Wednesday, 3).
  int64_t days = t / kUnitsPerDay;
  // Division truncates toward zero, so a delta of one unit would otherwise count as day 0 instead
  // of day -1, a Tuesday (2).
  if (t % kUnitsPerDay < 0) --days;
  int64_t m = (days + 2) % 7;
  if (m < 0) m += 7;
  *out_day = static_cast<int32_t>(m + 1);
  return 1;
}
