// Column types of the engine and the moves of values between SQLite and SQLVAR entries.
// A column's type is kept as the SQLVAR description it is described with. SQLite holds
// numbers as their values (so that literals and arithmetic in SQL mean what they say):
// integral values as integers, decimals with a fraction as doubles (exact up to 15
// significant digits); date-times as binary times, lists as list ids, text as bytes.
// Exact columns with a scale made by this engine hold the scaled 64-bit integer
// (123.45 in DECIMAL(9,2) as 12345, exact to 18 digits): their type says so
// (stored_scale), and the dialect reads them as such (functions.h). The SQLDA2 forms (a
// decimal as a scaled 64-bit integer) are made at the boundary.
#pragma once
#include <quillon/sqlda.h>

#include <cstdint>
#include <climits>
#include <string>
#include <string_view>
#include <vector>

#include "lexer.h"
#include "status.h"

#include <sqlite3.h>

namespace quillon {

struct ColumnType {
  int16_t sqltype = QUILLON_VARCHAR;
  int16_t precision = 0;
  int32_t sqllen = 0;
  int32_t octet = 0;
  int32_t chrono_scale = 0;
  int32_t chrono_precision = 0;
  std::string charset;  // text types only
  // An exact value with a scale whose SQLite value is the integer value * 10^scale
  // (a column that keeps its values scaled, or an expression written to give them so);
  // 0 when SQLite holds the number itself. Not part of the description.
  int16_t stored_scale = 0;

  // Scale of a scaled integer (integer types and decimal); 0 for others. The
  // predicates are here, inline: every value bound or read asks several of them.
  int scale() const {
    if (is_integer()) return static_cast<int16_t>(sqllen & 0xffff);
    if (sqltype == QUILLON_GENERALIZED_NUMBER) return static_cast<int16_t>((sqllen >> 16) & 0xffff);
    return 0;
  }
  bool is_text() const {
    switch (sqltype) {
      case QUILLON_ASCII_STRING: case QUILLON_VARCHAR: case SQLDA_VARCHAR: case SQLDA_CHAR:
      case SQLDA_ASCIZ: case QUILLON_VARBYTE: case SQLDA_VARBYTE: return true;
      default: return false;
    }
  }
  // integer types and decimal (scaled 64-bit integers)
  bool is_integer() const {
    switch (sqltype) {
      case SQLDA_TINYINT: case SQLDA_SMALLINT: case SQLDA_INTEGER: case SQLDA_QUADWORD:
      case SQLDA_DECIMAL: return true;
      default: return false;
    }
  }
  bool is_float() const { return sqltype == SQLDA_FLOAT; }
  bool is_time() const {
    return sqltype == SQLDA_DATE || sqltype == SQLDA2_DATETIME || sqltype == SQLDA2_INTERVAL;
  }
  bool is_list() const { return sqltype == SQLDA_SEGSTRING || sqltype == QUILLON_LIST_VARBYTE; }
  // SQLite column type for CREATE TABLE.
  const char *storage() const;
};

ColumnType generalized_number(int octets, int scale = 0);
ColumnType varchar_type(int16_t sqltype, int length, const std::string &charset);
ColumnType fixed_type(int16_t sqltype, int32_t sqllen, int32_t octet);
ColumnType dbkey_type();
ColumnType dbkey_param_type();
// How a marker compared with or assigned to a column of type t is described.
ColumnType param_type_for(const ColumnType &t);

// Parses a data type at tokens[i] (advancing i): INTEGER, SMALLINT, TINYINT, BIGINT,
// REAL, FLOAT[(n)], DOUBLE PRECISION, DECIMAL/NUMERIC[(p[,s])], CHAR/CHARACTER[(n)],
// VARCHAR/CHARACTER VARYING(n), NCHAR, [CHARACTER SET x], DATE [ANSI|VMS], TIME[(p)],
// TIMESTAMP[(p)], INTERVAL q[(p)] [TO q[(p)]], LIST OF BYTE VARYING.
Status parse_type(const std::vector<Token> &t, size_t &i, const std::string &default_charset,
                  const std::string &national_charset, ColumnType &out);

// A value read from SQLite or from a parameter, without owning its bytes.
struct Value {
  enum Kind { null, integer, real, text } kind = null;
  int64_t i = 0;
  double d = 0;
  const char *p = nullptr;
  size_t n = 0;
};

inline Value column_value(sqlite3_stmt *st, int col) {
  Value v;
  switch (sqlite3_column_type(st, col)) {
    case SQLITE_INTEGER: v.kind = Value::integer; v.i = sqlite3_column_int64(st, col); break;
    case SQLITE_FLOAT: v.kind = Value::real; v.d = sqlite3_column_double(st, col); break;
    case SQLITE_TEXT:
      v.kind = Value::text;
      v.p = reinterpret_cast<const char *>(sqlite3_column_text(st, col));
      v.n = static_cast<size_t>(sqlite3_column_bytes(st, col));
      break;
    case SQLITE_BLOB:
      v.kind = Value::text;
      v.p = static_cast<const char *>(sqlite3_column_blob(st, col));
      v.n = static_cast<size_t>(sqlite3_column_bytes(st, col));
      if (!v.p) v.p = "";
      break;
    default: break;
  }
  return v;
}

// Writes v, whose column type is src, into the entry by the entry's current type and
// data address. Null sets the indicator to -1; a value that does not fit its area is
// cut (text) or fails with QUILLON_VALUE_TOO_LARGE (numbers).
Status store_value(const Value &v, const ColumnType &src, SQLVAR &var);

// Whether an SQLDA2 header can be trusted: entries counted without a negative count, and
// a byte count (SQLDABC) that covers its SQLN entries.
inline bool sqlda_valid(const quillon_sqlda2 *a) {
  return a && a->SQLN >= 0 && a->SQLD >= 0 && a->SQLDABC >= static_cast<int32_t>(QUILLON_SQLDA2_SIZE(a->SQLN));
}

// The common forms without the general conversion: an unscaled INTEGER or BIGINT, a
// date-time, a DOUBLE and a VARCHAR read as described. Returns false when the value needs store_value.
inline bool store_fast(const Value &v, const ColumnType &src, SQLVAR &var) {
  char *d = var.SQLDATA;
  if (!d || var.SQLTYPE != src.sqltype || src.stored_scale != 0) return false;
  switch (v.kind) {
    case Value::integer:
      if (var.SQLTYPE == SQLDA_QUADWORD || var.SQLTYPE == SQLDA_DATE || var.SQLTYPE == SQLDA2_DATETIME) {
        // an unscaled BIGINT, a date-time: the 8 bytes of the value
        if ((var.SQLTYPE == SQLDA_QUADWORD && (var.SQLLEN & 0xffff) != 0) || var.SQLOCTET_LEN < 8) return false;
        __builtin_memcpy(d, &v.i, 8);
        break;
      }
      if (var.SQLTYPE != SQLDA_INTEGER || (var.SQLLEN & 0xffff) != 0 || var.SQLOCTET_LEN < 4 || v.i < INT32_MIN ||
          v.i > INT32_MAX)
        return false;
      {
        int32_t y = static_cast<int32_t>(v.i);
        __builtin_memcpy(d, &y, 4);
      }
      break;
    case Value::real:
      if (var.SQLTYPE != SQLDA_FLOAT || var.SQLLEN < 5 || var.SQLOCTET_LEN < 8) return false;
      __builtin_memcpy(d, &v.d, 8);
      break;
    case Value::text: {
      if ((var.SQLTYPE != SQLDA_VARCHAR && var.SQLTYPE != QUILLON_VARCHAR) || var.SQLOCTET_LEN < 4) return false;
      uint32_t len = static_cast<uint32_t>(v.n < static_cast<size_t>(var.SQLOCTET_LEN - 4) ? v.n : static_cast<size_t>(var.SQLOCTET_LEN - 4));
      __builtin_memcpy(d, &len, 4);
      __builtin_memcpy(d + 4, v.p, len);
      break;
    }
    default:
      return false;
  }
  if (var.SQLIND) quillon_set_indicator(&var, 0);
  return true;
}

// Writes a database key (the row's 64-bit key) into an entry as its type wants it: the 8
// octets (little-endian) in a CHAR or ASCII string, a VARCHAR or VARBYTE of length 8,
// else as a DBKEY. Fails with QUILLON_VALUE_TOO_LARGE when the area cannot hold them.
Status store_key(int64_t key, SQLVAR &var);
// The key that a value bound for a database key stands for: 8 octets (little-endian) or
// an integer; QUILLON_BAD_VALUE otherwise.
Status key_value(const Value &v, int64_t &key);

// Reads the entry by its current type into v (bytes may point into the entry's data or
// into scratch). Returns false with a status for an unknown type.
Status load_value(const SQLVAR &var, Value &v, std::string &scratch);
bool indicator_is_null(const SQLVAR &var);

// Converts a loaded parameter to what the column of type dst stores, and binds it.
// borrow: a text bound as the caller's bytes stands (it is not copied), for a statement
// that runs to its end and is reset before the caller's area can change; converted
// text is always copied.
Status bind_value(sqlite3_stmt *st, int index, const Value &v, const SQLVAR *from,
                  const ColumnType *dst, std::string &scratch, bool borrow = false);

// Translates text between two character sets of the runtime's catalogue; a set it does
// not know leaves the bytes as they are.
Status translate_text(std::string_view in, const std::string &from, const std::string &to, std::string &out);

// Whether s is UTF-8 in the strict sense: no overlong forms, no surrogates, nothing past
// U+10FFFF.
bool valid_utf8(std::string_view s);
// s with every surrogate pair written as two three-octet forms (CESU-8) written as the
// one four-octet UTF-8 character it stands for; other octets as they are.
std::string join_surrogate_pairs(std::string_view s);

// Text forms and parsing used by conversions.
std::string format_scaled(int64_t v, int scale);
bool parse_decimal(std::string_view s, int scale, int64_t &out);
// A date-time text: "YYYY-MM-DD[ hh:mm[:ss[.f]]]" or "hh:mm[:ss[.f]]" (a time of day).
// False for any other text and for a date that does not exist ('2024-02-31').
bool parse_timestamp_text(std::string_view s, int64_t &binary_time);

// Calendar fields of a binary time. The runtime's date routines do the arithmetic:
// binary times count from 1858-11-17 00:00 (a time of day lies on that date), so earlier
// dates have no value.
struct CivilTime {
  int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  int64_t units = 0;  // 100 ns units within the second
};
// False for a date or time that does not exist or lies before 1858-11-17.
bool civil_to_binary(const CivilTime &c, int64_t &binary_time);
// False for a negative (delta) time.
bool binary_to_civil(int64_t binary_time, CivilTime &c);
// t plus a number of calendar months, the day of the month and the time of day kept.
// False when that day does not exist in the month reached (2024-02-29 + 1 year).
bool add_months(int64_t t, int64_t months, int64_t &out);
// An interval literal's text for the interval code (QUILLON_INTERVAL_...): months for
// YEAR, MONTH and YEAR TO MONTH, 100 ns units for the others. "-1 02:30:00", "3", "1-6".
bool parse_interval_text(std::string_view s, int code, int64_t &value);
std::string format_binary_time(int64_t t, const ColumnType &type);
int64_t binary_time_now();

}  // namespace quillon
