// The engine's own SQL functions, registered on every SQLite connection an association
// opens. The dialect layer writes calls to them where SQLite's own operators would give
// a wrong answer: checked values at write (CHECK constraints of the tables the engine
// creates), checked casts, exact arithmetic (+, -, *, / that fail on overflow and on a
// zero divisor), calendar arithmetic on date-times, EXTRACT, the
// current date and time, and case functions that follow the text's character set.
//
// Exact numbers with a scale: zel_x (+ - * / and conversions), zel_num (a scaled value as
// the number), zel_xsum and zel_xavg (SUM and AVG) compute decimally in 128 bits on
// operands given with their scale, for the columns that keep their values as scaled
// 64-bit integers (types.h); a result with more than 18 digits is refused. zel_put checks
// a value written into a table made before the tables carried zel_check.
//
// A function that refuses its arguments fails the statement with a message
// "ZEL<status>:<text>" (for instance "ZEL-2058:..."); engine_status turns it into that
// Quillon status and the text. The statuses:
//   -2058  a value too large for its type (an integer, decimal or float out of range,
//          a text longer than its column, a division by zero)
//   -302   a text that is not a value of the type ('abc' into INTEGER, CAST('12abc' AS
//          INTEGER), '2024-02-31' as a DATE), or a date-time result that does not exist
//          (2024-02-29 + INTERVAL '1' YEAR)
#pragma once
#include <string>

#include "status.h"

struct sqlite3;

namespace quillon {

// Registers the functions on db. Returns ok, or an engine error when SQLite refuses
// one (out of memory). Call once per connection, before any statement is prepared.
Status register_functions(sqlite3 *db);

// The prefix of a function's failure message for status code.
std::string function_error_prefix(int code);

}  // namespace quillon
