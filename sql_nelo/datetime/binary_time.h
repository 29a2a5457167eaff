// Binary-time internals shared by the date routines: the constants of the representation,
// breaking a binary time down and the delta-limit checks.
#pragma once

#include <sql_nelo/datetime.h>

#include <cstdint>

namespace nelo::datetime {

inline constexpr std::int64_t kUnitsPerDay = 864000000000LL;
inline constexpr std::int64_t kUnitsPerSecond = 10000000LL;
inline constexpr std::int64_t kUnitsPerHundredth = 100000LL;
inline constexpr std::int64_t kDeltaDayLimit = 3650000;
// The most negative delta accepted: 3,650,000 days less one unit.
inline constexpr std::int64_t kMostNegativeDelta = -(kDeltaDayLimit * kUnitsPerDay - 1);
// 1 January 1970 00:00 local time as a binary time.
inline constexpr std::int64_t kUnixEpoch = 35067168000000000LL;
// Days from 1 January 1601 to the binary-time epoch.
inline constexpr std::int64_t kDaysFrom1601 = 94187;

extern const std::int32_t kDaysInMonth[12];    // leap year
extern const std::int32_t kDaysInMonthNL[12];  // other years
extern const char kMonthName[13][4];           // index 0 three blanks, then "JAN" ... "DEC"

constexpr bool is_leap_year(std::int64_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// A delta (negative value) inside the limit; absolute times pass.
constexpr bool delta_in_limit(std::int64_t t) { return t >= kMostNegativeDelta; }

// 1 when a is below b as signed 64-bit values, else 0.
int cmpq_delta_time(const std::int64_t* a, const std::int64_t* b);

// The current local time as a binary time.
std::int64_t now();

// Breaks a binary time (null: the current local time, to the millisecond) into a time
// array. Returns 1, or NELO$_IVTIME for a delta outside the limit (out untouched).
cond_value decode_time(const std::int64_t* time, nelo_time_array* out);

// Days from 1 January 1601 to 1 January of year (year >= 1601), Gregorian.
std::int64_t days_before_year_from_1601(std::int64_t year);

}  // namespace nelo::datetime
