// Seven-field time vectors (year, month, day, hour, minute, second, hundredths) as the
// SQL date-time routines carry and fold them.
#pragma once

#include <cstdint>

namespace nelo::datetime {

enum FieldIndex { kYear = 0, kMonth, kDay, kHour, kMinute, kSecond, kHundredths };

// Folds the day, hour and minute fields above index first into the field at first
// (days x 24 into hours, hours x 60 into minutes, minutes x 60 into seconds).
void fold_into_first(std::int64_t fields[7], int first);

}  // namespace nelo::datetime
