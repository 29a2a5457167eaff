// SQL date-time subtypes: the table of valid codes and their fields.
#pragma once

#include <sql_nelo/datetime.h>

namespace nelo::datetime {

bool valid_subtype(int32_t subtype);
constexpr bool is_interval(int32_t subtype) { return (subtype & NELO_DT_INTERVAL) != 0; }
// INTERVAL YEAR, MONTH, YEAR TO MONTH.
constexpr bool is_year_month_interval(int32_t subtype) { return is_interval(subtype) && (subtype & 0x03) != 0; }
constexpr bool has_second(int32_t subtype) { return (subtype & NELO_DT_FIELD_SECOND) != 0; }
// Index of the subtype's first and last fields (0 year ... 5 second); -1 when none.
int first_field(int32_t subtype);
int last_field(int32_t subtype);
// Digits of the fraction for any fractional precision f: 0 for 0 and -3, |f + 3| below
// -3, |f| otherwise.
int fraction_digits(int32_t f);

}  // namespace nelo::datetime
