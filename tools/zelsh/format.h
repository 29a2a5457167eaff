// Values as the shell prints them.
#pragma once

#include <cstdint>
#include <string>

#include "columns.h"

namespace zelsh {

// A scaled integer (value * 10^-scale) as decimal text: 123400, 2 -> "1234.00".
std::string formatScaled(int64_t value, int scale);
// The same, appended to out.
void appendScaled(std::string& out, int64_t value, int scale);

// A 64-bit binary time (100 ns units since 17-NOV-1858; TIME: since midnight) as
// "YYYY-MM-DD", "HH:MM:SS[.f]" or "YYYY-MM-DD HH:MM:SS[.f]" by the column's date-time
// code, with as many fractional digits as its precision (DATE VMS: two).
std::string formatBinaryTime(int64_t ticks, const Column& c);

// Reads "YYYY-MM-DD[ hh:mm[:ss[.fff]]]" (or, for a time of day, "hh:mm[:ss[.fff]]") as
// milliseconds since 1970-01-01 (since midnight), the unit of the bridge's date setter.
// False for any other text or an impossible date or time.
bool parseDateText(const std::string& text, bool timeOfDay, int64_t& milliseconds);

// An interval as "[-]D HH:MM:SS[.fffffff]" (a count of 100 ns units), or as "[-]Y-MM"
// for the year-month intervals (a count of months).
std::string formatInterval(int64_t ticks, const Column& c);

// The digits YYYYMMDDhhmmss[cc] of a computed date-time as "YYYY-MM-DD HH:MM:SS[.cc]";
// other texts are returned as they are.
std::string formatDateDigits(const std::string& digits);

// A number text of a computed column: a floating text ("0.94999999999999996") with the
// column's scale when it has one (the high half of its SQLLEN), else with the 15
// significant digits a double holds ("0.95"); integer texts, and texts that are not a
// number, stay as they are.
std::string formatNumberText(const std::string& text, int scale);

// A floating value with the digits its width holds (7 for REAL, 15 for DOUBLE).
std::string formatFloating(double value, bool single);
// The same, appended to out.
void appendFloating(std::string& out, double value, bool single);

}  // namespace zelsh
