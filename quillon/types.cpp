/*
 * Moves values between the caller's SQLVAR entries, a neutral Value and SQLite's bindings, and
 * parses and formats the types involved. On the way in, load_value reads an entry and bind_value
 * fits the result to the target column; on the way out, store_value writes a Value in the form the
 * entry's SQLTYPE asks for. Numbers travel as a 64-bit integer whose decimal scale is kept apart,
 * date-times as 100 ns counts from 1858-11-17. Text is a borrowed pointer and length, valid while
 * the entry or the scratch string behind it is unchanged.
 */
#include "types.h"

#include <sql_nelo/charsets.h>
#include <sql_nelo/datetime.h>
#include <sql_nelo/descriptor.h>
#include <sqlite3.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>


namespace quillon {

namespace {

constexpr int64_t kUnitsPerSecond = 10000000LL;
// Indexed by the exponent, 0 to 18; 10^18 is the largest power of ten a signed 64-bit integer
// holds, so an index has to be checked before use.
const int64_t kPow10[] = {1LL,
                          10LL,
                          100LL,
                          1000LL,
                          10000LL,
                          100000LL,
                          1000000LL,
                          10000000LL,
                          100000000LL,
                          1000000000LL,
                          10000000000LL,
                          100000000000LL,
                          1000000000000LL,
                          10000000000000LL,
                          100000000000000LL,
                          1000000000000000LL,
                          10000000000000000LL,
                          100000000000000000LL,
                          1000000000000000000LL};

// Moves v from one decimal scale to another. Going up multiplies and can overflow; going down
// divides and rounds, so 1255 from scale 3 to 2 becomes 126, and -1255 becomes -126.
int64_t rescale(int64_t v, int from, int to, bool &overflow) {
  overflow = false;
  if (from == to) return v;
  if (to > from) {
    int k = to - from;
    // 10^19 exceeds the integer's range, so only zero survives such a step.
    if (k > 18) { overflow = v != 0; return 0; }
    int64_t r;
    if (__builtin_mul_overflow(v, kPow10[k], &r)) { overflow = true; return 0; }
    return r;
  }
  int k = from - to;
  if (k > 18) return 0;
  // The remainder is below 10^18 in size, so doubling it for the half test cannot overflow.
  int64_t q = v / kPow10[k], rem = v % kPow10[k];
  // round half away from zero
  if (rem * 2 >= kPow10[k]) ++q;
  else if (rem * 2 <= -kPow10[k]) --q;
  return q;
}

// An integer result is already at the requested scale, but a real result is the plain number, so
// callers have to look at out.kind before they scale.
bool text_to_number(std::string_view s, int scale, Value &out) {
  // Trim blanks and a terminating zero.
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  if (s.empty()) return false;
  int64_t v;
  // The exact path: 12.345 at scale 2 gives 1235. Exponents and numbers too long for 64 bits fail
  // here and are read as a double below.
  if (parse_decimal(s, scale, v)) {
    out.kind = Value::integer;
    out.i = v;
    return true;
  }
  std::string z(s);
  char *end = nullptr;
  double d = std::strtod(z.c_str(), &end);
  // Refuses text with no number at its start as well as text with anything left after the number.
  if (end == z.c_str() || *end != '\0') return false;
  out.kind = Value::real;
  out.d = d;
  return true;
}

Status too_large() { return fail(QUILLON_VALUE_TOO_LARGE, "A data value exceeded the maximum allowed for the data type."); }

// The text of an integer as the bridge's setters write it (an optional minus, then at
// most 18 digits, which cannot overflow): its value; false for any other text, which
// the general parse reads.
bool plain_integer_text(const char *p, size_t n, int64_t &out) {
  const size_t first = n > 0 && p[0] == '-' ? 1 : 0;
  if (n == first || n - first > 18) return false;
  // nine digits at a time in 32 bits: the high part, then the low nine
  auto digits = [p](size_t from, size_t to, uint32_t &value) {
    value = 0;
    for (size_t k = from; k < to; ++k) {
      // A character below '0' wraps to a huge unsigned value, so the single comparison refuses
      // both sides of the digit range.
      const uint32_t d = static_cast<uint32_t>(static_cast<unsigned char>(p[k])) - '0';
      if (d > 9) return false;
      value = value * 10 + d;
    }
    return true;
  };
  // For -1234567890123 split is 5, which makes the high part 1234 and the low part 567890123. With
  // nine digits or fewer the high range is empty and counts as 0.
  const size_t split = n - first > 9 ? n - 9 : first;
  uint32_t high = 0, low = 0;
  if (!digits(first, split, high) || !digits(split, n, low)) return false;
  const int64_t x = static_cast<int64_t>(high) * kPow10[n - split] + low;
  out = first ? -x : x;
  return true;
}

// Integer value of v at scale `scale`, from a source whose scale is src_scale.
Status to_scaled_integer(const Value &v, int src_scale, int scale, int64_t &out) {
  bool of = false;
  switch (v.kind) {
    case Value::integer:
      out = rescale(v.i, src_scale, scale, of);
      return of ? too_large() : ok();
    case Value::real: {
      double x = std::round(v.d * std::pow(10.0, scale));
      // Written as a negated test so that NaN fails it too. The limits are -2^63, which fits, and
      // 2^63, which does not.
      if (!(x >= -9.2233720368547758e18 && x < 9.2233720368547758e18)) return too_large();
      out = static_cast<int64_t>(x);
      return ok();
    }
    case Value::text: {
      // The common case of plain digits is tried first. A plus sign, blanks, a point or an
      // exponent go to the general parse.
      if (scale == 0 && plain_integer_text(v.p, v.n, out)) return ok();
      Value n;
      if (!text_to_number(std::string_view(v.p, v.n), scale, n))
        return fail(QUILLON_BAD_VALUE, "text is not a number: \"" + std::string(v.p, std::min<size_t>(v.n, 40)) + "\"");
      if (n.kind == Value::integer) { out = n.i; return ok(); }
      // One level of recursion at most, since n is a real here: 1e3 at scale 2 goes from 1000.0 to
      // 100000.
      return to_scaled_integer(n, 0, scale, out);
    }
    default:
      out = 0;
      return ok();
  }
}

double to_double(const Value &v, int src_scale) {
  switch (v.kind) {
    case Value::integer: return static_cast<double>(v.i) / std::pow(10.0, src_scale);
    case Value::real: return v.d;
    case Value::text: {
      std::string z(v.p, v.n);
      return std::strtod(z.c_str(), nullptr);
    }
    default: return 0;
  }
}

// The text form of a value of column type src.
std::string value_text(const Value &v, const ColumnType &src) {
  switch (v.kind) {
    case Value::text: return std::string(v.p, v.n);
    case Value::integer:
      if (src.is_time()) return format_binary_time(v.i, src);
      // The column keeps scaled integers, so the value is already in units of its stored scale:
      // 1234 with scale 2 prints as 12.34.
      if (src.stored_scale > 0) {
        bool of;
        int64_t x = rescale(v.i, src.stored_scale, std::max(src.scale(), 0), of);
        if (!of) return format_scaled(x, std::max(src.scale(), 0));
      }
      // The column keeps the plain number, so it is scaled up just to get its decimals: 12 with
      // scale 2 prints as 12.00. If that overflows, the bare integer is printed.
      if (src.scale() > 0) {
        bool of;
        int64_t x = rescale(v.i, 0, src.scale(), of);
        if (!of) return format_scaled(x, src.scale());
      }
      return std::to_string(v.i);
    case Value::real: {
      if (src.scale() > 0 && src.scale() <= 18) {
        double x = std::round(v.d * std::pow(10.0, src.scale()));
        // The limits lie a little inside the 64-bit range, so the cast is defined. NaN and larger
        // numbers go on to the general format.
        if (x > -9.2e18 && x < 9.2e18) return format_scaled(static_cast<int64_t>(x), src.scale());
      }
      char b[40];
      std::snprintf(b, sizeof b, "%.17g", v.d);
      return b;
    }
    default: return {};
  }
}

// Shifts instead of a copy make the result little-endian on any host. Higher octets of v are
// dropped silently, so callers check the range beforehand.
void put_le(char *p, uint64_t v, int n) {
  for (int k = 0; k < n; ++k) p[k] = static_cast<char>((v >> (8 * k)) & 0xff);
}
// The integer of n little-endian octets at p; the integer types' widths by one load each
// on a little-endian host (every parameter's value passes here, once a row).
uint64_t get_le(const char *p, int n) {
  if constexpr (std::endian::native == std::endian::little) {
    switch (n) {
      case 8: { uint64_t v; std::memcpy(&v, p, 8); return v; }
      case 4: { uint32_t v; std::memcpy(&v, p, 4); return v; }
      case 2: { uint16_t v; std::memcpy(&v, p, 2); return v; }
      case 1: return static_cast<unsigned char>(p[0]);
      default: break;
    }
  }
  // Other widths, and big-endian hosts: starts at the last octet, the most significant one.
  uint64_t v = 0;
  for (int k = n - 1; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(p[k]);
  return v;
}
int64_t sign_extend(uint64_t v, int n) {
  if (n >= 8) return static_cast<int64_t>(v);
  uint64_t m = 1ULL << (8 * n - 1);
  // Flipping the sign bit and subtracting it spreads it upwards: for one octet 0xFE, 0x7E - 0x80 =
  // -2. It needs the bits above n octets to be zero, as get_le leaves them.
  return static_cast<int64_t>((v ^ m) - m);
}

// DECIMAL and QUADWORD take the default, so it must not be asked about types that are not
// integers.
int integer_size(int16_t type) {
  switch (type) {
    case SQLDA_TINYINT: return 1;
    case SQLDA_SMALLINT: return 2;
    case SQLDA_INTEGER: return 4;
    default: return 8;
  }
}

}  // namespace

// The declared type SQLite gets for a column. RTRIM makes comparisons ignore trailing blanks,
// which fits bind_value stripping them from CHAR values. Date-times, keys and list ids are
// integers here.
const char *ColumnType::storage() const {
  if (is_text()) return sqltype == SQLDA_VARBYTE || sqltype == QUILLON_VARBYTE ? "BLOB" : "TEXT COLLATE RTRIM";
  if (is_float()) return "REAL";
  if (sqltype == QUILLON_GENERALIZED_NUMBER) return "NUMERIC";
  return "INTEGER";
}

ColumnType generalized_number(int octets, int scale) {
  ColumnType t;
  t.sqltype = QUILLON_GENERALIZED_NUMBER;
  // Two numbers share the field: the octets in the low 16 bits and the scale above them, so 24
  // octets with scale 2 give 131096.
  t.sqllen = (octets & 0xffff) | (scale << 16);
  t.octet = octets;
  return t;
}
ColumnType varchar_type(int16_t sqltype, int length, const std::string &charset) {
  ColumnType t;
  t.sqltype = sqltype;
  t.sqllen = length;
  // The varying types have a 4-octet length in front of the data, so VARCHAR(20) needs 24 octets
  // while CHAR(20) needs 20.
  t.octet = sqltype == SQLDA_CHAR || sqltype == QUILLON_ASCII_STRING ? length : length + 4;
  t.charset = charset;
  return t;
}
ColumnType fixed_type(int16_t sqltype, int32_t sqllen, int32_t octet) {
  ColumnType t;
  t.sqltype = sqltype;
  t.sqllen = sqllen;
  t.octet = octet;
  return t;
}
// Ten octets: a 2-octet length word and the 8 octets of the key, the layout store_value writes for
// a DBKEY entry.
ColumnType dbkey_type() { return fixed_type(QUILLON_DBKEY, 8, 10); }
ColumnType dbkey_param_type() { return fixed_type(QUILLON_ASCII_STRING, 8, 8); }
// Character entries receive the key's raw octets, not its digits; other types go through
// store_value. The octets are little-endian, which is how key_value reads them back.
Status store_key(int64_t key, SQLVAR &var) {
  // 8 bytes of the key, as the entry's type wants them
  if (var.SQLTYPE == QUILLON_ASCII_STRING || var.SQLTYPE == SQLDA_CHAR) {
    if (!var.SQLDATA || var.SQLOCTET_LEN < 8) return fail(QUILLON_VALUE_TOO_LARGE, "the key needs 8 bytes");
    for (int k = 0; k < 8; ++k) var.SQLDATA[k] = static_cast<char>((static_cast<uint64_t>(key) >> (8 * k)) & 0xff);
    if (var.SQLIND) quillon_set_indicator(&var, 0);
    // This type has no length in its data, so the entry's SQLLEN reports it.
    if (var.SQLTYPE == QUILLON_ASCII_STRING) var.SQLLEN = 8;
    return ok();
  }
  if (var.SQLTYPE == SQLDA_VARCHAR || var.SQLTYPE == QUILLON_VARCHAR || var.SQLTYPE == SQLDA_VARBYTE) {
    // Twelve is the 4-octet length in front plus the 8 octets of the key.
    if (!var.SQLDATA || var.SQLOCTET_LEN < 12) return fail(QUILLON_VALUE_TOO_LARGE, "the key needs 12 bytes");
    uint32_t len = 8;
    std::memcpy(var.SQLDATA, &len, 4);
    for (int k = 0; k < 8; ++k) var.SQLDATA[4 + k] = static_cast<char>((static_cast<uint64_t>(key) >> (8 * k)) & 0xff);
    if (var.SQLIND) quillon_set_indicator(&var, 0);
    return ok();
  }
  Value v;
  v.kind = Value::integer;
  v.i = key;
  return store_value(v, dbkey_type(), var);
}
// Text counts as a key only at exactly 8 octets. A null is refused like any other kind, so callers
// that allow nulls test for them first.
Status key_value(const Value &v, int64_t &key) {
  if (v.kind == Value::text && v.n == 8) key = static_cast<int64_t>(get_le(v.p, 8));
  else if (v.kind == Value::integer) key = v.i;
  else return fail(QUILLON_BAD_VALUE, "a database key is 8 bytes");
  return ok();
}
ColumnType param_type_for(const ColumnType &c) {
  // Whole and scaled numbers are taken as decimal text; 24 octets hold the 19 digits of a 64-bit
  // integer with sign, point and terminating zero.
  if (c.is_integer()) return generalized_number(24, c.scale());
  if (c.sqltype == SQLDA_CHAR || c.sqltype == SQLDA_VARCHAR) return varchar_type(SQLDA_VARCHAR, c.sqllen, c.charset);
  if (c.sqltype == QUILLON_DBKEY) return dbkey_param_type();
  return c;
}

// On success i stands just past the type's last token, so the caller can go on from there. On
// failure it stays where parsing stopped, and out may be partly filled.
Status parse_type(const std::vector<Token> &t, size_t &i, const std::string &def_cs, const std::string &nat_cs,
                  ColumnType &out) {
  // Looking ahead past the end gives the last token again, so no test below needs a bounds check.
  // The token list must not be empty.
  auto at = [&](size_t k) -> const Token & { return t[std::min(k, t.size() - 1)]; };
  // Reads (a) or, when b is given, (a, b). The second number is optional and leaves *b alone when
  // absent, so callers set their defaults beforehand. i moves on even when the closing parenthesis
  // is missing.
  auto number_in_parens = [&](int &a, int *b) -> bool {
    if (!at(i).is_punct("(")) return false;
    if (at(i + 1).kind != Tok::number) return false;
    a = std::atoi(at(i + 1).text.c_str());
    i += 2;
    if (b && at(i).is_punct(",") && at(i + 1).kind == Tok::number) {
      *b = std::atoi(at(i + 1).text.c_str());
      i += 2;
    }
    if (!at(i).is_punct(")")) return false;
    ++i;
    return true;
  };
  auto syntax = [&](const char *what) {
    return fail(QUILLON_SYNTAX_ERROR, std::string("syntax error in data type near offset ") +
                                          std::to_string(at(i).pos) + ": " + what);
  };
  out = ColumnType{};
  const Token &w = at(i);
  if (w.kind != Tok::word) return syntax("data type expected");
  std::string name = w.text;
  ++i;
  // The number in parentheses is a scale, not a width: INTEGER(2) is still 4 octets and has sqllen
  // 2.
  auto integer = [&](int16_t type, int16_t len) {
    out.sqltype = type;
    out.precision = len;
    out.octet = len;
    int s = 0;
    if (at(i).is_punct("(")) {
      if (!number_in_parens(s, nullptr)) return false;
    }
    out.sqllen = s & 0xffff;
    return true;
  };
  if (name == "INTEGER" || name == "INT") { if (!integer(SQLDA_INTEGER, 4)) return syntax("scale"); return ok(); }
  if (name == "SMALLINT") { if (!integer(SQLDA_SMALLINT, 2)) return syntax("scale"); return ok(); }
  if (name == "TINYINT") { if (!integer(SQLDA_TINYINT, 1)) return syntax("scale"); return ok(); }
  if (name == "BIGINT" || name == "QUADWORD") { if (!integer(SQLDA_QUADWORD, 8)) return syntax("scale"); return ok(); }
  if (name == "DECIMAL" || name == "NUMERIC" || name == "DEC") {
    int p = 18, s = 0;
    if (at(i).is_punct("(") && !number_in_parens(p, &s)) return syntax("precision");
    // The limit of 18 digits lets the scaled value fit in 8 octets.
    if (p < 1 || p > 18 || s < 0 || s > p) return fail(QUILLON_SYNTAX_ERROR, "precision must lie in 1..18 and scale in 0..precision");
    out.sqltype = SQLDA_DECIMAL;
    out.precision = static_cast<int16_t>(p);
    out.sqllen = s;
    out.octet = 8;
    return ok();
  }
  if (name == "REAL" || name == "FLOAT" || name == "DOUBLE") {
    // Binary digits of precision: up to 24 fit a 4-octet float, more take 8 octets. DOUBLE and a
    // bare FLOAT keep 53.
    int n = 53;
    if (name == "DOUBLE") {
      if (at(i).is("PRECISION")) ++i;
    } else if (name == "REAL") {
      n = 24;
    } else if (at(i).is_punct("(") && !number_in_parens(n, nullptr)) {
      return syntax("precision");
    }
    out.sqltype = SQLDA_FLOAT;
    out.sqllen = out.octet = n <= 24 ? 4 : 8;
    return ok();
  }
  bool national = false;
  if (name == "NATIONAL") {
    national = true;
    if (at(i).is("CHAR") || at(i).is("CHARACTER")) name = at(i++).text;
    else return syntax("CHAR expected");
  } else if (name == "NCHAR") {
    national = true;
    name = "CHAR";
  }
  if (name == "CHAR" || name == "CHARACTER" || name == "VARCHAR") {
    bool varying = name == "VARCHAR";
    if (at(i).is("VARYING")) { varying = true; ++i; }
    int n = 1;
    if (at(i).is_punct("(") && !number_in_parens(n, nullptr)) return syntax("length");
    // The default length and an explicit (1) both leave n at 1; the token just passed tells them
    // apart, so VARCHAR(1) is taken and a bare VARCHAR refused.
    if (varying && n == 1 && !at(i - 1).is_punct(")")) return syntax("VARCHAR needs a length");
    if (n < 1 || n > 65000) return fail(QUILLON_SYNTAX_ERROR, "length must lie in 1..65000");
    // A CHARACTER SET clause after the length overrides this default, for the national types too.
    std::string cs = national ? nat_cs : def_cs;
    if (at(i).is("CHARACTER") && at(i + 1).is("SET")) {
      if (!at(i + 2).is_name()) return syntax("character set name");
      cs = at(i + 2).text;
      i += 3;
    }
    out = varchar_type(varying ? SQLDA_VARCHAR : SQLDA_CHAR, n, cs);
    return ok();
  }
  if (name == "DATE") {
    // VMS selects the type that also has a time of day; plain DATE and DATE ANSI both give the
    // date alone.
    if (at(i).is("VMS")) {
      ++i;
      out.sqltype = SQLDA_DATE;
      out.sqllen = out.octet = 8;
      return ok();
    }
    if (at(i).is("ANSI")) ++i;
    out.sqltype = SQLDA2_DATETIME;
    out.sqllen = out.octet = 8;
    out.chrono_scale = QUILLON_CHRONO_DATE;
    return ok();
  }
  if (name == "TIME" || name == "TIMESTAMP") {
    // The defaults are the ones product_type uses for server types without a precision. Seven
    // digits is the most a 100 ns unit can express.
    int p = name == "TIME" ? 0 : 2;
    if (at(i).is_punct("(") && !number_in_parens(p, nullptr)) return syntax("fractional precision");
    if (p < 0 || p > 7) return fail(QUILLON_SYNTAX_ERROR, "fractional precision must lie in 0..7");
    out.sqltype = SQLDA2_DATETIME;
    out.sqllen = out.octet = 8;
    out.chrono_scale = name == "TIME" ? QUILLON_CHRONO_TIME : QUILLON_CHRONO_TIMESTAMP;
    out.chrono_precision = p;
    return ok();
  }
  if (name == "INTERVAL") {
    static const char *const fields[] = {"YEAR", "MONTH", "DAY", "HOUR", "MINUTE", "SECOND"};
    // Turns a field name into its position from 0 for YEAR to 5 for SECOND and steps past it. The
    // order matters, since an end field has to come after the leading one.
    auto field = [&](int &f) {
      for (int k = 0; k < 6; ++k)
        if (at(i).is(fields[k])) { f = k; ++i; return true; }
      return false;
    };
    int lead = -1, trail = -1, p = 2;
    if (!field(lead)) return syntax("interval field");
    if (at(i).is_punct("(") && !number_in_parens(p, nullptr)) return syntax("leading precision");
    if (at(i).is("TO")) {
      ++i;
      if (!field(trail) || trail <= lead) return syntax("interval end field");
      // The fractional precision of the end field is checked for syntax and then dropped; just the
      // leading precision p is kept.
      int fp = 0;
      if (at(i).is_punct("(") && !number_in_parens(fp, nullptr)) return syntax("fractional precision");
    }
    static const int single[] = {QUILLON_INTERVAL_YEAR, QUILLON_INTERVAL_MONTH, QUILLON_INTERVAL_DAY,
                                 QUILLON_INTERVAL_HOUR, QUILLON_INTERVAL_MINUTE, QUILLON_INTERVAL_SECOND};
    int code = 0;
    // A range may not cross from months to days, because a month has no fixed number of days:
    // MONTH TO DAY has positions 1 and 2 and ends in the error.
    if (trail < 0) code = single[lead];
    else if (lead == 0 && trail == 1) code = QUILLON_INTERVAL_YEAR_TO_MONTH;
    else if (lead == 2 && trail == 3) code = QUILLON_INTERVAL_DAY_TO_HOUR;
    else if (lead == 2 && trail == 4) code = QUILLON_INTERVAL_DAY_TO_MINUTE;
    else if (lead == 2 && trail == 5) code = QUILLON_INTERVAL_DAY_TO_SECOND;
    else if (lead == 3 && trail == 4) code = QUILLON_INTERVAL_HOUR_TO_MINUTE;
    else if (lead == 3 && trail == 5) code = QUILLON_INTERVAL_HOUR_TO_SECOND;
    else if (lead == 4 && trail == 5) code = QUILLON_INTERVAL_MINUTE_TO_SECOND;
    else return syntax("interval qualifier");
    out.sqltype = SQLDA2_INTERVAL;
    out.sqllen = out.octet = 8;
    out.chrono_scale = code;
    out.chrono_precision = p;
    return ok();
  }
  // the names other SQL gives these types, for the engine's nearest: TEXT and CLOB a
  // VARCHAR of the longest length, BLOB and VARBINARY(n) / BINARY VARYING(n) a VARBYTE,
  // BOOLEAN a TINYINT (TRUE 1, FALSE 0)
  if (name == "TEXT" || name == "CLOB") {
    out = varchar_type(SQLDA_VARCHAR, 65000, def_cs);
    return ok();
  }
  if (name == "BLOB" || name == "VARBINARY" || name == "BINARY" || name == "VARBYTE") {
    int n = 65000;
    // The comma expression steps past VARYING as part of the test, so i already stands at the
    // length when the next line looks for it.
    if (name == "BINARY" && !(at(i).is("VARYING") && (++i, true))) return syntax("BINARY VARYING(n) expected");
    // BLOB takes no length and keeps 65000; the other names must give one.
    if (name != "BLOB" && (!at(i).is_punct("(") || !number_in_parens(n, nullptr))) return syntax("length");
    if (n < 1 || n > 65000) return fail(QUILLON_SYNTAX_ERROR, "length must lie in 1..65000");
    out = varchar_type(SQLDA_VARBYTE, n, "");
    return ok();
  }
  if (name == "BOOLEAN") {
    out.sqltype = SQLDA_TINYINT;
    out.precision = 1;
    out.octet = 1;
    out.sqllen = 0;
    return ok();
  }
  if (name == "LIST") {
    if (at(i).is("OF") && at(i + 1).is("BYTE") && at(i + 2).is("VARYING")) {
      i += 3;
      out.sqltype = SQLDA_SEGSTRING;
      out.sqllen = out.octet = 8;
      // an optional segment length or sub type is accepted and not kept
      if (at(i).is_punct("(")) {
        int n;
        if (!number_in_parens(n, nullptr)) return syntax("segment length");
      }
      return ok();
    }
    return syntax("LIST OF BYTE VARYING expected");
  }
  // Steps back so that the offset in the message is that of the unknown name itself.
  --i;
  return syntax("unknown data type");
}

bool indicator_is_null(const SQLVAR &var) {
  if (!var.SQLIND) return false;
  // Indicators are 32-bit; callers that were handed the 16-bit view write only the low
  // half, so the low half decides.
  int16_t low;
  std::memcpy(&low, var.SQLIND, sizeof low);
  return low < 0;
}

// Src describes the value, var the entry that receives it; the entry's SQLTYPE alone selects the
// layout. Var is not const because the indicator, and for one type SQLLEN, are written as well.
Status store_value(const Value &v, const ColumnType &src, SQLVAR &var) {
  if (v.kind == Value::null) {
    if (!var.SQLIND) return fail(QUILLON_INVALID_SQLDA, "a null value needs an indicator (SQLIND is null)");
    quillon_set_indicator(&var, -1);
    return ok();
  }
  // Cleared before the value is converted, so a -1 left by an earlier row is not read as null.
  if (var.SQLIND) quillon_set_indicator(&var, 0);
  char *d = var.SQLDATA;
  int cap = var.SQLOCTET_LEN;
  if (!d || cap < 0) return fail(QUILLON_INVALID_SQLDA, "the entry has no data area");
  switch (var.SQLTYPE) {
    case SQLDA_TINYINT: case SQLDA_SMALLINT: case SQLDA_INTEGER: case SQLDA_QUADWORD: case SQLDA_DECIMAL: {
      int n = integer_size(var.SQLTYPE);
      if (cap < n) return too_large();
      int64_t x;
      // An integer arrives at the column's stored scale and leaves at the entry's: 1250 stored at
      // scale 2 goes into a scale 0 entry as 13, since 12.50 rounds away from zero.
      Status s = to_scaled_integer(v, v.kind == Value::integer ? src.stored_scale : 0, static_cast<int16_t>(var.SQLLEN & 0xffff), x);
      if (!s.ok()) return s;
      if (n < 8) {
        // For one octet the limit is 128, which admits -128 to 127. Without this test put_le would
        // cut the higher octets unnoticed.
        int64_t lim = 1LL << (8 * n - 1);
        if (x < -lim || x >= lim) return too_large();
      }
      put_le(d, static_cast<uint64_t>(x), n);
      return ok();
    }
    case SQLDA_FLOAT: {
      double x = to_double(v, v.kind == Value::integer ? src.stored_scale : 0);
      // A length below 5 means a 4-octet float; load_value makes the same test, and the two must
      // agree.
      if (var.SQLLEN < 5) {
        if (cap < 4) return too_large();
        float f = static_cast<float>(x);
        std::memcpy(d, &f, 4);
      } else {
        if (cap < 8) return too_large();
        std::memcpy(d, &x, 8);
      }
      return ok();
    }
    case SQLDA_DATE: case SQLDA2_DATETIME: case SQLDA2_INTERVAL: case SQLDA_SEGSTRING:
    case QUILLON_LIST_VARBYTE: {
      if (cap < 8) return too_large();
      int64_t x = 0;
      bool list = var.SQLTYPE == SQLDA_SEGSTRING || var.SQLTYPE == QUILLON_LIST_VARBYTE;
      if (v.kind == Value::text && list) {
        // text read as a list id: its first 8 bytes as they are
        std::memset(d, 0, 8);
        std::memcpy(d, v.p, std::min<size_t>(v.n, 8));
        return ok();
      }
      if (v.kind == Value::integer) x = v.i;
      else if (v.kind == Value::real) x = static_cast<int64_t>(v.d);
      else if (!parse_timestamp_text(std::string_view(v.p, v.n), x))
        return fail(QUILLON_BAD_VALUE, "text is not a date-time");
      put_le(d, static_cast<uint64_t>(x), 8);
      return ok();
    }
    case QUILLON_DBKEY: {
      if (cap < 10) return too_large();
      uint16_t len = 8;
      std::memcpy(d, &len, 2);
      put_le(d + 2, static_cast<uint64_t>(v.i), 8);
      return ok();
    }
    case QUILLON_GENERALIZED_NUMBER: case QUILLON_GENERALIZED_DATE: case QUILLON_INTERVAL:
    case SQLDA_ASCIZ: {
      std::string text;
      // Written as bare digits, year first, down to hundredths of a second: 2500000 units give 25.
      // load_value reads this form back.
      if (var.SQLTYPE == QUILLON_GENERALIZED_DATE && v.kind == Value::integer && src.is_time()) {
        CivilTime c;
        if (!binary_to_civil(v.i, c)) return fail(QUILLON_BAD_VALUE, "not a date-time value");
        char b[40];
        std::snprintf(b, sizeof b, "%04d%02d%02d%02d%02d%02d%02lld", c.year, c.month, c.day, c.hour, c.minute, c.second,
                      static_cast<long long>(c.units / 100000));
        text = b;
      } else {
        text = value_text(v, src);
      }
      if (cap < 1) return too_large();
      if (text.size() + 1 > static_cast<size_t>(cap)) {
        // Plain text may be cut to fit, but a shortened number or date would be a different value,
        // so those fail instead.
        if (var.SQLTYPE != SQLDA_ASCIZ) return too_large();
        text.resize(static_cast<size_t>(cap) - 1);
      }
      std::memcpy(d, text.data(), text.size());
      d[text.size()] = '\0';
      return ok();
    }
    case QUILLON_VARCHAR: case SQLDA_VARCHAR: case QUILLON_VARBYTE: case SQLDA_VARBYTE: {
      if (cap < 4) return too_large();
      const char *p = v.p;
      size_t n = v.n;
      std::string text;
      if (v.kind != Value::text) { text = value_text(v, src); p = text.data(); n = text.size(); }
      // Text longer than the data area is cut without an error; the length written in front is
      // that of the octets stored.
      n = std::min(n, static_cast<size_t>(cap - 4));
      uint32_t len = static_cast<uint32_t>(n);
      std::memcpy(d, &len, 4);
      if (n) std::memcpy(d + 4, p, n);
      return ok();
    }
    case QUILLON_ASCII_STRING: case SQLDA_CHAR: {
      const char *p = v.p;
      size_t n = v.n;
      std::string text;
      if (v.kind != Value::text) { text = value_text(v, src); p = text.data(); n = text.size(); }
      n = std::min(n, static_cast<size_t>(cap));
      if (n) std::memcpy(d, p, n);
      // A CHAR entry has no length of its own, so blanks fill the rest of its area; the other type
      // reports the length through SQLLEN.
      if (var.SQLTYPE == SQLDA_CHAR) std::memset(d + n, ' ', static_cast<size_t>(cap) - n);
      else var.SQLLEN = static_cast<int32_t>(n);
      return ok();
    }
    default:
      return fail(QUILLON_INVALID_TYPE, "Invalid column data type: " + std::to_string(var.SQLTYPE));
  }
}

// A null gives success with kind null, so callers have to test the kind. Text points into the
// entry's data and must be used before that changes. Integers come back unscaled, with the scale
// still in var.SQLLEN.
Status load_value(const SQLVAR &var, Value &v, std::string &scratch) {
  v = Value{};
  if (indicator_is_null(var)) return ok();
  const char *d = var.SQLDATA;
  int cap = var.SQLOCTET_LEN;
  if (!d) return fail(QUILLON_INVALID_SQLDA, "the parameter has no data area");
  if (cap < 0) cap = 0;
  switch (var.SQLTYPE) {
    case SQLDA_TINYINT: case SQLDA_SMALLINT: case SQLDA_INTEGER: case SQLDA_QUADWORD: case SQLDA_DECIMAL: {
      int n = integer_size(var.SQLTYPE);
      v.kind = Value::integer;
      v.i = sign_extend(get_le(d, n), n);
      return ok();
    }
    case SQLDA_FLOAT:
      v.kind = Value::real;
      // Goes through a float variable because the 4 octets must be widened, not copied into half
      // of a double.
      if (var.SQLLEN < 5) { float f; std::memcpy(&f, d, 4); v.d = f; }
      else std::memcpy(&v.d, d, 8);
      return ok();
    case SQLDA_DATE: case SQLDA2_DATETIME: case SQLDA2_INTERVAL: case SQLDA_SEGSTRING: case QUILLON_LIST_VARBYTE:
      v.kind = Value::integer;
      v.i = static_cast<int64_t>(get_le(d, 8));
      return ok();
    case QUILLON_DBKEY: {
      uint16_t len;
      std::memcpy(&len, d, 2);
      v.kind = Value::text;
      v.p = d + 2;
      // The length found in the data is limited to the area behind it, so a wrong one cannot cause
      // a read past the entry.
      v.n = std::min<size_t>(len, cap > 2 ? static_cast<size_t>(cap - 2) : 0);
      return ok();
    }
    case QUILLON_GENERALIZED_NUMBER: case QUILLON_GENERALIZED_DATE: case QUILLON_INTERVAL: case SQLDA_ASCIZ: {
      // The scan for the terminating zero stops at the capacity, so an entry filled to its end
      // needs none.
      size_t n = cap > 0 ? strnlen(d, static_cast<size_t>(cap)) : 0;
      v.kind = Value::text;
      v.p = d;
      v.n = n;
      if (var.SQLTYPE == QUILLON_GENERALIZED_DATE) {
        // YYYYMMDDhhmmss[cc] to binary time
        scratch.assign(d, n);
        if (n < 8) return fail(QUILLON_BAD_VALUE, "date-time digits expected");
        // Fixed positions: 2024031510304525 gives year 2024, month 3, day 15, 10:30:45 and 2500000
        // units. Fewer than 14 octets leave the time of day at its defaults.
        auto num = [&](size_t at, size_t len) { return static_cast<int32_t>(std::atoll(scratch.substr(at, len).c_str())); };
        CivilTime c;
        c.year = num(0, 4);
        c.month = num(4, 2);
        c.day = num(6, 2);
        if (n >= 14) { c.hour = num(8, 2); c.minute = num(10, 2); c.second = num(12, 2); }
        if (n >= 16) c.units = num(14, 2) * 100000LL;
        int64_t t;
        if (!civil_to_binary(c, t)) return fail(QUILLON_BAD_VALUE, "not a valid date-time: " + scratch);
        // Drops the text pointer and length, so the caller sees a plain integer time.
        v = Value{};
        v.kind = Value::integer;
        v.i = t;
      }
      return ok();
    }
    case QUILLON_VARCHAR: case SQLDA_VARCHAR: case QUILLON_VARBYTE: case SQLDA_VARBYTE: {
      uint32_t len;
      std::memcpy(&len, d, 4);
      v.kind = Value::text;
      v.p = d + 4;
      v.n = std::min<size_t>(len, cap >= 4 ? static_cast<size_t>(cap - 4) : 0);
      return ok();
    }
    case QUILLON_ASCII_STRING: case SQLDA_CHAR:
      v.kind = Value::text;
      v.p = d;
      // The whole area counts, trailing blanks included; bind_value strips them when the column is
      // CHAR.
      v.n = static_cast<size_t>(cap);
      return ok();
    default:
      return fail(QUILLON_INVALID_TYPE, "Invalid column data type: " + std::to_string(var.SQLTYPE));
  }
}

// The column type dst selects how v is bound, and the entry from supplies the value's scale and
// character set; either may be null. Scratch holds converted text until SQLite has copied it. The
// key and list tests come before the general type tests.
Status bind_value(sqlite3_stmt *st, int index, const Value &v, const SQLVAR *from, const ColumnType *dst,
                  std::string &scratch, bool borrow) {
  int rc = SQLITE_OK;
  int from_scale = 0;
  if (from && (from->SQLTYPE == SQLDA_DECIMAL || from->SQLTYPE == SQLDA_INTEGER || from->SQLTYPE == SQLDA_SMALLINT ||
               from->SQLTYPE == SQLDA_TINYINT || from->SQLTYPE == SQLDA_QUADWORD))
    from_scale = static_cast<int16_t>(from->SQLLEN & 0xffff);
  if (v.kind == Value::null) {
    rc = sqlite3_bind_null(st, index);
  } else if (dst && dst->sqltype == QUILLON_DBKEY) {
    // A database key: 8 bytes, the row id
    int64_t key = 0;
    if (Status k = key_value(v, key); !k.ok()) return k;
    rc = sqlite3_bind_int64(st, index, key);
  } else if (dst && dst->is_list()) {
    // A value that is neither an integer nor a text of 8 octets or more leaves 0, which is bound
    // as no list.
    int64_t id = v.kind == Value::integer ? v.i : 0;
    if (v.kind == Value::text && v.n >= 8) id = static_cast<int64_t>(get_le(v.p, 8));
    // -1 marks a list still to be written, 0 no list
    if (id <= 0) rc = sqlite3_bind_null(st, index);
    else rc = sqlite3_bind_int64(st, index, id);
  } else if (dst && dst->is_integer()) {
    int64_t x;
    Status s = to_scaled_integer(v, from_scale, dst->scale(), x);
    if (!s.ok()) return s;
    int n = integer_size(dst->sqltype);
    if (dst->sqltype == SQLDA_DECIMAL) {
      // The limit applies to the scaled integer: in DECIMAL(5,2) 999.99 is 99999 and fits, 1000.00
      // is 100000 and does not.
      if (dst->precision < 18 && (x >= kPow10[dst->precision] || x <= -kPow10[dst->precision])) return too_large();
    } else if (n < 8) {
      int64_t lim = 1LL << (8 * n - 1);
      if (x < -lim || x >= lim) return too_large();
    }
    // Columns hold the number itself (integral values exactly, others as doubles), or
    // the scaled integer when they keep their values scaled.
    int sc = dst->scale();
    // At scale 2, x = 1200 is bound as the integer 12 and x = 1250 as the double 12.5; a column
    // with stored scale 2 gets 1250 itself. value_text undoes this by looking at stored_scale.
    if (sc <= 0 || dst->stored_scale == sc) rc = sqlite3_bind_int64(st, index, x);
    else if (sc <= 18 && x % kPow10[sc] == 0) rc = sqlite3_bind_int64(st, index, x / kPow10[sc]);
    else rc = sqlite3_bind_double(st, index, static_cast<double>(x) / std::pow(10.0, sc));
  } else if (dst && dst->is_float()) {
    if (v.kind == Value::text) {
      // The text's number as the nearest double: read as an exact number of scale 0 it
      // would lose its fraction (0.25 became 0).
      Value n;
      if (!text_to_number(std::string_view(v.p, v.n), 0, n)) return fail(QUILLON_BAD_VALUE, "text is not a number");
      double d = n.d;
      if (n.kind == Value::integer) {
        std::string z(v.p, v.n);
        d = std::strtod(z.c_str(), nullptr);
      }
      rc = sqlite3_bind_double(st, index, d);
    } else {
      rc = sqlite3_bind_double(st, index, to_double(v, from_scale));
    }
  } else if (dst && dst->is_time()) {
    int64_t t = 0;
    if (v.kind == Value::integer) t = v.i;
    else if (v.kind == Value::real) t = static_cast<int64_t>(v.d);
    else if (dst->sqltype == SQLDA2_INTERVAL ? !parse_interval_text(std::string_view(v.p, v.n), dst->chrono_scale, t)
                                             : !parse_timestamp_text(std::string_view(v.p, v.n), t))
      return fail(QUILLON_BAD_VALUE, "text is not a date-time or interval of the column");
    rc = sqlite3_bind_int64(st, index, t);
  } else if (dst && dst->is_text()) {
    const char *p = v.p;
    size_t n = v.n;
    if (v.kind != Value::text) {
      // Formatted with an empty type, so no column scale is applied; a scale of the entry is
      // applied on the next line instead.
      scratch = value_text(v, ColumnType{});
      if (v.kind == Value::integer && from_scale) scratch = format_scaled(v.i, from_scale);
      p = scratch.data();
      n = scratch.size();
    }
    // Text in another character set than the column's (a setter may rename the set, to
    // UNICODE for instance) is translated by the runtime's catalogue.
    std::string_view src_cs =
        from ? std::string_view(from->SQLCHAR_SET_NAME, strnlen(from->SQLCHAR_SET_NAME, sizeof from->SQLCHAR_SET_NAME)) : "";
    // The name in the entry may be padded with blanks, and the comparison with the column's name
    // is exact, so it is cut at the first one.
    if (size_t blank = src_cs.find(' '); blank != std::string_view::npos) src_cs = src_cs.substr(0, blank);
    if (!src_cs.empty() && !dst->charset.empty() && src_cs != dst->charset && n > 0) {
      std::string out;
      Status t = translate_text(std::string_view(p, n), std::string(src_cs), dst->charset, out);
      if (!t.ok()) return t;
      scratch = std::move(out);
      p = scratch.data();
      n = scratch.size();
    }
    if (dst->charset.size() == 4 && dst->charset.compare(0, 4, "UTF8", 4) == 0 && dst->sqltype != SQLDA_VARBYTE &&
        dst->sqltype != QUILLON_VARBYTE) {
      // UTF8 text is stored as UTF-8: a character beyond the BMP that arrives as two
      // three-octet surrogates (the runtime's UCS-2 path) is joined; other text that
      // is not UTF-8 is refused
      std::string_view text(p, n);
      // A surrogate written as three octets begins with ED, so text without that octet skips the
      // copy.
      if (text.find('\xED') != std::string_view::npos) {
        scratch = join_surrogate_pairs(text);
        p = scratch.data();
        n = scratch.size();
      }
      if (!valid_utf8(std::string_view(p, n))) return fail(QUILLON_BAD_VALUE, "the text for a UTF8 column is not valid UTF-8");
    }
    // Trailing blanks of a CHAR value are not stored; store_value pads them again for a CHAR
    // entry.
    if (dst->sqltype == SQLDA_CHAR) while (n > 0 && p[n - 1] == ' ') --n;
    // Both sides count octets, not characters, so multi-octet text reaches the limit with fewer
    // characters.
    if (n > static_cast<size_t>(dst->sqllen)) {
      // blanks beyond the length are dropped; anything else does not fit
      size_t k = n;
      while (k > static_cast<size_t>(dst->sqllen) && p[k - 1] == ' ') --k;
      if (k > static_cast<size_t>(dst->sqllen)) return too_large();
      n = k;
    }
    // the caller's own bytes may be borrowed; scratch goes when the binding is done
    const bool own = borrow && p >= v.p && p + n <= v.p + v.n;
    if (dst->sqltype == SQLDA_VARBYTE || dst->sqltype == QUILLON_VARBYTE)
      rc = sqlite3_bind_blob(st, index, p, static_cast<int>(n), own ? SQLITE_STATIC : SQLITE_TRANSIENT);
    else
      rc = sqlite3_bind_text(st, index, p, static_cast<int>(n), own ? SQLITE_STATIC : SQLITE_TRANSIENT);
  } else {
    // No column to follow: numbers as numbers, text as text.
    switch (v.kind) {
      case Value::integer:
        // With no column to scale for, the number itself is bound: 1234 at scale 2 becomes 12.34.
        if (from_scale) rc = sqlite3_bind_double(st, index, to_double(v, from_scale));
        else rc = sqlite3_bind_int64(st, index, v.i);
        break;
      case Value::real: rc = sqlite3_bind_double(st, index, v.d); break;
      default: {
        if (from && from->SQLTYPE == QUILLON_GENERALIZED_NUMBER) {
          Value n;
          if (text_to_number(std::string_view(v.p, v.n), 0, n)) {
            rc = n.kind == Value::integer ? sqlite3_bind_int64(st, index, n.i) : sqlite3_bind_double(st, index, n.d);
            break;
          }
        }
        rc = sqlite3_bind_text(st, index, v.p, static_cast<int>(v.n), SQLITE_TRANSIENT);
      }
    }
  }
  if (rc != SQLITE_OK) return fail(QUILLON_ENGINE_ERROR, "binding a parameter failed");
  return ok();
}

namespace {

// UNICODE (UTF-16, little-endian) to UTF-8, a surrogate pair as one character (never
// as two three-octet forms); false for an unpaired surrogate or an odd length.
bool utf16_to_utf8(std::string_view in, std::string &out) {
  if (in.size() % 2) return false;
  out.clear();
  auto unit = [&](size_t k) {
    return static_cast<uint32_t>(static_cast<unsigned char>(in[k]) | static_cast<unsigned char>(in[k + 1]) << 8);
  };
  for (size_t k = 0; k < in.size(); k += 2) {
    uint32_t c = unit(k);
    if (c >= 0xD800 && c <= 0xDBFF) {
      // The length is even, so a unit that starts inside the text is complete.
      if (k + 2 >= in.size()) return false;
      uint32_t low = unit(k + 2);
      if (low < 0xDC00 || low > 0xDFFF) return false;
      // Each half adds 10 bits above 0x10000: D83D and DE00 give 0x10000 + 0xF400 + 0x200 =
      // 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      k += 2;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
    // The size of the number decides between one and four octets. Surrogates have been joined or
    // refused above, so the three-octet branch cannot write one.
    if (c < 0x80) out.push_back(static_cast<char>(c));
    else if (c < 0x800) { out.push_back(static_cast<char>(0xC0 | c >> 6)); out.push_back(static_cast<char>(0x80 | (c & 0x3F))); }
    else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | c >> 12));
      out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | c >> 18));
      out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return true;
}

}  // namespace

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool valid_utf8(std::string_view s) {
  const auto *p = reinterpret_cast<const unsigned char *>(s.data());
  size_t n = s.size(), i = 0;
  while (i < n) {
    // ASCII four octets at a time while no octet of the four has its top bit set
    for (uint32_t w; i + 4 <= n && (std::memcpy(&w, p + i, 4), (w & 0x80808080u) == 0);) i += 4;
    if (i == n) break;
    unsigned c = p[i];
    if (c < 0x80) { ++i; continue; }
    // a two-octet character (leads C2..DF: never overlong, never a surrogate) by its
    // continuation octet alone
    if (c - 0xC2u <= 0xDFu - 0xC2u) {
      if (i + 2 > n || (p[i + 1] & 0xC0) != 0x80) return false;
      i += 2;
      continue;
    }
    // A continuation octet in the lead position gives 0 and is refused. C0 and C1 pass as
    // two-octet leads here and fall to the least-value test below.
    size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    if (len == 0 || c > 0xF4 || i + len > n) return false;
    // Keeps the payload bits of the lead octet: 0x0F for three octets, 0x07 for four.
    uint32_t cp = c & (0x7F >> len);
    for (size_t j = 1; j < len; ++j) {
      if ((p[i + j] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i + j] & 0x3F);
    }
    static const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    // C0 80 decodes to 0, below the 0x80 that two octets must reach, so it is refused as overlong.
    if (cp < least[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

std::string join_surrogate_pairs(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  auto at = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  for (size_t i = 0; i < s.size();) {
    // ED A0..AF xx ED B0..BF xx: a high and a low surrogate, each as three octets
    if (i + 6 <= s.size() && at(i) == 0xED && (at(i + 1) & 0xF0) == 0xA0 && (at(i + 2) & 0xC0) == 0x80 && at(i + 3) == 0xED &&
        (at(i + 4) & 0xF0) == 0xB0 && (at(i + 5) & 0xC0) == 0x80) {
      // ED A0 BD ED B8 80 gives D83D and DE00, which join to U+1F600, written as F0 9F 98 80.
      uint32_t high = 0xD000 | (at(i + 1) & 0x3F) << 6 | (at(i + 2) & 0x3F);
      uint32_t low = 0xD000 | (at(i + 4) & 0x3F) << 6 | (at(i + 5) & 0x3F);
      uint32_t c = 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
      out.push_back(static_cast<char>(0xF0 | c >> 18));
      out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
      i += 6;
      continue;
    }
    // Other octets pass through unchanged, a lone surrogate among them; bind_value's valid_utf8
    // test refuses that afterwards.
    out.push_back(s[i++]);
  }
  return out;
}

Status translate_text(std::string_view in, const std::string &from, const std::string &to, std::string &out) {
  // This pair is converted directly and never reaches the catalogue or the size limit below.
  if (from == "UNICODE" && to == "UTF8") {
    if (!utf16_to_utf8(in, out)) return fail(QUILLON_BAD_VALUE, "the text is not valid UNICODE (an unpaired surrogate)");
    return ok();
  }
  int32_t from_id = 0, to_id = 0;
  // The runtime's calls report success in the low bit of their status, hence the test with 1 here
  // and elsewhere.
  if (!(nelo_cs_name_to_id_z(&from_id, from.c_str()) & 1) || !(nelo_cs_name_to_id_z(&to_id, to.c_str()) & 1)) {
    out.assign(in);  // a set the catalogue does not know: the bytes as they are
    return ok();
  }
  // The lengths go to the runtime as 16-bit numbers, so a longer text cannot be passed.
  if (in.size() > 65535) return too_large();
  // A buffer of four octets a source octet holds every translation (no set takes more
  // than three octets a character, sources at least one); only a result that fills it is
  // translated again into the largest buffer, so a short text is not a 64 KB clearing.
  const size_t guess = std::min<size_t>(65535, in.size() * 4 + 16);
  for (size_t cap : {guess, size_t{65535}}) {
    out.resize(cap);
    uint16_t len = static_cast<uint16_t>(cap);
    const bool done = nelo_cs_translate(reinterpret_cast<const uint8_t *>(in.data()), static_cast<uint16_t>(in.size()),
                                        static_cast<uint16_t>(from_id), reinterpret_cast<uint8_t *>(out.data()), &len,
                                        static_cast<uint16_t>(to_id), 1, 0) & 1;
    // A result that exactly fills the smaller buffer may have been cut, so it is accepted only
    // from the largest one.
    if (done && (len < cap || cap == 65535)) {
      out.resize(len);
      break;
    }
    // A failure with the smaller buffer just leads to the second pass; the error is final at the
    // largest size, on whichever pass that is.
    if (cap == 65535) return fail(QUILLON_BAD_VALUE, "the text cannot be translated from " + from + " to " + to);
  }
  return ok();
}

std::string format_scaled(int64_t v, int scale) {
  if (scale <= 0) return std::to_string(v);
  // The power table ends at 18, so a larger scale is treated as 18.
  if (scale > 18) scale = 18;
  bool neg = v < 0;
  // Negating in unsigned arithmetic also works for the smallest 64-bit integer, whose magnitude
  // has no signed form.
  uint64_t u = neg ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  uint64_t p = static_cast<uint64_t>(kPow10[scale]);
  std::string frac = std::to_string(u % p);
  // Restores the leading zeros that to_string drops: 1005 at scale 3 has remainder 5, padded to
  // 005, and prints 1.005.
  frac.insert(0, static_cast<size_t>(scale) - frac.size(), '0');
  return (neg ? "-" : "") + std::to_string(u / p) + "." + frac;
}

// Reads sign, digits and at most one point, with no blanks and no exponent; out is written on
// success alone. False also means too large, and text_to_number then tries a double.
bool parse_decimal(std::string_view s, int scale, int64_t &out) {
  size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  int64_t v = 0;
  int frac = 0;
  bool point = false, digits = false;
  int64_t round_digit = -1;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c == '.' && !point) { point = true; continue; }
    if (c < '0' || c > '9') return false;
    digits = true;
    if (point && frac >= scale) {
      // The first digit past the scale decides the rounding and later ones are merely checked: at
      // scale 2, 12.345 gives 1235 and 12.3449 gives 1234.
      if (round_digit < 0) round_digit = c - '0';
      continue;
    }
    if (__builtin_mul_overflow(v, 10, &v) || __builtin_add_overflow(v, c - '0', &v)) return false;
    if (point) ++frac;
  }
  // Refuses an empty text, a lone sign and a lone point.
  if (!digits) return false;
  // Fills missing decimals, so 12 at scale 2 becomes 1200.
  for (; frac < scale; ++frac)
    if (__builtin_mul_overflow(v, 10, &v)) return false;
  // The sign is applied after this step, so halves round away from zero for negative numbers too.
  if (round_digit >= 5 && __builtin_add_overflow(v, 1, &v)) return false;
  out = neg ? -v : v;
  return true;
}

bool civil_to_binary(const CivilTime &c, int64_t &t) {
  if (c.units < 0 || c.units >= kUnitsPerSecond) return false;
  nelo_time_array a{};
  a.year = c.year;
  a.month = c.month;
  a.day = c.day;
  a.hour = c.hour;
  a.minute = c.minute;
  a.second = c.second;
  // Splits the 100 ns count into the runtime's three fields: 1234567 gives 123 milliseconds, 456
  // microseconds and 700 nanoseconds.
  a.millisecond = static_cast<int32_t>(c.units / 10000);
  a.microsecond = static_cast<int32_t>(c.units / 10 % 1000);
  a.nanosecond = static_cast<int32_t>(c.units % 10 * 100);
  int64_t out = 0;
  // A negative result is a date before 1858-11-17 and is refused; t keeps its old value on
  // failure.
  if (!(nelo_convert_timearray_time(0, &a, &out) & 1) || out < 0) return false;
  t = out;
  return true;
}

bool binary_to_civil(int64_t t, CivilTime &c) {
  int32_t f[7];
  if (t < 0 || !(nelo_dt_numtim(f, &t) & 1)) return false;
  c.year = f[0];
  c.month = f[1];
  c.day = f[2];
  c.hour = f[3];
  c.minute = f[4];
  c.second = f[5];
  // Taken from t itself to keep the full 100 ns precision; the seventh field the runtime fills is
  // not used.
  c.units = t % kUnitsPerSecond;
  return true;
}

bool add_months(int64_t t, int64_t months, int64_t &out) {
  CivilTime c;
  // 120000 months are 10000 years, which keeps the sum below small enough for the cast back to a
  // 32-bit year.
  if (!binary_to_civil(t, c) || months > 120000 || months < -120000) return false;
  // Counts months from year 0, so borrowing across years needs no special case: January 2024 minus
  // 1 is 24287, which gives year 2023 and month 12. The day is kept as it is, not moved to the end
  // of a shorter month; civil_to_binary decides whether that date stands.
  int64_t m = static_cast<int64_t>(c.year) * 12 + (c.month - 1) + months;
  if (m < 0) return false;
  c.year = static_cast<int32_t>(m / 12);
  c.month = static_cast<int32_t>(m % 12 + 1);
  return civil_to_binary(c, out);
}

bool parse_timestamp_text(std::string_view s, int64_t &t) {
  // YYYY-MM-DD[ hh:mm[:ss[.fraction]]] or hh:mm[:ss[.f]]; the date must exist
  auto num = [&](size_t &i, int maxd, int32_t &out) {
    size_t b = i;
    out = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && static_cast<int>(i - b) < maxd) out = out * 10 + (s[i++] - '0');
    return i > b;
  };
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
  size_t i = 0;
  CivilTime c;
  // The zero point of the binary time. A text with no date keeps it, so the result is the time
  // since midnight.
  c.year = 1858;
  c.month = 11;
  c.day = 17;
  // A dash anywhere means a date comes first, so a time followed by a negative zone offset would
  // be misread; read_value cuts the offset beforehand.
  bool has_date = s.find('-') != std::string_view::npos;
  if (has_date) {
    if (!num(i, 4, c.year) || i >= s.size() || s[i++] != '-' || !num(i, 2, c.month) || i >= s.size() || s[i++] != '-' ||
        !num(i, 2, c.day))
      return false;
    if (i < s.size() && (s[i] == ' ' || s[i] == 'T' || s[i] == ':')) ++i;
  }
  if (i < s.size()) {
    if (!num(i, 2, c.hour)) return false;
    if (i < s.size() && s[i] == ':') { ++i; if (!num(i, 2, c.minute)) return false; }
    if (i < s.size() && s[i] == ':') { ++i; if (!num(i, 2, c.second)) return false; }
    if (i < s.size() && s[i] == '.') {
      ++i;
      int64_t scale = kUnitsPerSecond;
      while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        // Each digit is worth a tenth of the one before: .25 gives 2000000 + 500000 units. After
        // seven digits the weight is 0, so further digits are read but add nothing.
        scale /= 10;
        c.units += (s[i++] - '0') * scale;
      }
    }
    if (i != s.size()) return false;
  }
  return civil_to_binary(c, t);
}

bool parse_interval_text(std::string_view s, int code, int64_t &value) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  // For a moment neg means that a sign is present; inside the block it gets its real meaning, and
  // a plus is simply removed.
  bool neg = !s.empty() && (s.front() == '-' || s.front() == '+');
  if (neg) {
    neg = s.front() == '-';
    s.remove_prefix(1);
  }
  // the fields the qualifier names, leading field first: 0 years .. 5 seconds
  static const int first[] = {0, 0, 1, 2, 3, 4, 5, 0, 2, 2, 2, 3, 3, 4};
  static const int last[] = {0, 0, 1, 2, 3, 4, 5, 1, 3, 4, 5, 4, 5, 5};
  if (code < 1 || code > 13) return false;
  int64_t f[6] = {0, 0, 0, 0, 0, 0};
  int64_t fraction = 0;
  size_t i = 0;
  for (int field = first[code]; field <= last[code]; ++field) {
    size_t b = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') f[field] = f[field] * 10 + (s[i++] - '0');
    if (i == b || f[field] > 999999999) return false;
    if (field == 5 && i < s.size() && s[i] == '.') {
      int64_t unit = kUnitsPerSecond;
      for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) fraction += (s[i] - '0') * (unit /= 10);
    }
    if (field < last[code]) {
      // The forms are 1-06 for years and months and 3 04:05:06 for days and time of day.
      char sep = field == 0 ? '-' : field == 2 ? ' ' : ':';
      if (i >= s.size() || s[i] != sep) return false;
      ++i;
    }
  }
  if (i != s.size()) return false;
  // 1-06 gives 18 months, and 1 02:00:00 gives 93600 seconds, 936000000000 units. Fields outside
  // the qualifier are 0 and add nothing.
  if (last[code] <= 1) value = f[0] * 12 + f[1];
  else value = (((f[2] * 24 + f[3]) * 60 + f[4]) * 60 + f[5]) * kUnitsPerSecond + fraction;
  if (neg) value = -value;
  return true;
}

std::string format_binary_time(int64_t t, const ColumnType &type) {
  char b[64];
  if (type.sqltype == SQLDA_DATE) {
    // DATE VMS in the runtime's fixed text form, dd-MMM-yyyy hh:mm:ss.cc
    dsc_descriptor d{};
    // The descriptor's length limits what the runtime writes into b. The result is not
    // zero-terminated, so the string is built from the returned length; if the call fails, the
    // general form below serves.
    d.dsc_w_length = 23;
    d.dsc_b_dtype = DSC_K_DTYPE_T;
    d.dsc_b_class = DSC_K_CLASS_S;
    d.dsc_a_pointer = b;
    uint16_t n = 0;
    if (nelo_dt_asctim(&n, &d, &t, 0, 1) & 1) return std::string(b, n);
  }
  // An interval prints as its bare count, in months or 100 ns units according to its code.
  if (type.sqltype == SQLDA2_INTERVAL) {
    std::snprintf(b, sizeof b, "%lld", static_cast<long long>(t));
    return b;
  }
  CivilTime c;
  // A count that is no valid date-time is printed as a number, so formatting does not fail.
  if (!binary_to_civil(t, c)) {
    std::snprintf(b, sizeof b, "%lld", static_cast<long long>(t));
    return b;
  }
  // Hundredths are cut, not rounded: 1234567 units print as .12.
  int h = c.hour, mi = c.minute, s = c.second, cc = static_cast<int>(c.units / 100000);
  int y = c.year, mo = c.month, d = c.day;
  if (type.sqltype == SQLDA2_DATETIME && type.chrono_scale == QUILLON_CHRONO_DATE)
    std::snprintf(b, sizeof b, "%04d-%02d-%02d", y, mo, d);
  else if (type.sqltype == SQLDA2_DATETIME && type.chrono_scale == QUILLON_CHRONO_TIME)
    std::snprintf(b, sizeof b, "%02d:%02d:%02d.%02d", h, mi, s, cc);
  else
    std::snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d:%02d.%02d", y, mo, d, h, mi, s, cc);
  return b;
}

int64_t binary_time_now() {
  int64_t now = 0;
  nelo_dt_gettim(&now);
  return now;
}

}  // namespace quillon
