// Values between the server's text forms and the product's: the server's types get the
// product's column types, result texts become the engine's values (so the embedded
// engine's moves into SQLVAR entries serve both engines), parameters become texts.
// The session asks the server for DateStyle ISO and IntervalStyle iso_8601, which are
// the forms read here.
#pragma once
#include <string>

#include "../status.h"
#include "../types.h"

namespace quillon::pg {

// The product type of a server type (its oid and type modifier). Types without a
// product counterpart are VARCHAR texts.
ColumnType product_type(unsigned oid, int typmod);

// The value of a result text of the server type oid, described as type. Text and byte
// values point into the text or into scratch; numbers stay texts where the conversion
// into the entry reads them exactly (numeric). Fails with -302 for a text the product
// type cannot hold.
Status read_value(const char *text, int length, unsigned oid, const ColumnType &type, Value &out, std::string &scratch);

// Whether results of the server type oid are read in the server's binary form
// (read_binary_value): integers, floating numbers, texts, byte strings, dates, times,
// timestamps and intervals without a zone. Others (numeric, zoned times, the server's
// other types) are read as texts, and a query with any of them has its rows sent as texts.
bool binary_readable(unsigned oid);

// The value of a result in the binary form of the server type oid (binary_readable),
// with the same outcome as read_value of its text: the same value, and -302 for a value
// the product cannot hold (a date-time outside years 1858-11-17 to 9999, infinity).
Status read_binary_value(const char *data, int length, unsigned oid, const ColumnType &type, Value &out);

// The server's binary form of a parameter entry for a parameter of server type oid, in
// out, where it says exactly what the text of parameter_text says: whole numbers into
// int2, int4 and int8 within their range, floating numbers into float8, date-times into
// date (whole days) and timestamp (whole microseconds), from 1858-11-17 to 9999-12-31.
// False, with out unspecified, for anything else (a null included): the text form serves.
bool parameter_binary(const SQLVAR &var, unsigned oid, std::string &out);

// The server's text of a parameter entry, by the entry's current type; null when its
// indicator says so. An entry bound for a database key (as_key, or a DBKEY entry) gives
// the key (a bigint) of its 8 octets (little-endian) or its integer; -302 for anything else.
Status parameter_text(const SQLVAR &var, std::string &out, bool &null, bool as_key = false);

}  // namespace quillon::pg
