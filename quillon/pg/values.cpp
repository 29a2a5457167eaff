/*
 * Converts single values between PostgreSQL's forms and the engine's, in both directions. For a
 * result, product_type picks a ColumnType from the oid and type modifier, then read_value or
 * read_binary_value fills a Value in the unit that type implies. For a parameter, parameter_binary
 * takes the pairs whose binary form is exact, and parameter_text gives the text for the rest.
 * Date-times pass through as 100 ns counts from 1858-11-17, intervals as months or as 100 ns units
 * depending on the interval code in chrono_scale. A text Value borrows its octets from the result
 * buffer or from scratch, so these must outlive it.
 */
#include "values.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quillon::pg {

namespace {

// The server's type oids (pg_type.dat), the ones given a product type here.
enum : unsigned {
  kBool = 16, kBytea = 17, kChar = 18, kName = 19, kInt8 = 20, kInt2 = 21, kInt4 = 23, kText = 25, kOid = 26,
  kFloat4 = 700, kFloat8 = 701, kBpchar = 1042, kVarchar = 1043, kDate = 1082, kTime = 1083, kTimestamp = 1114,
  kTimestamptz = 1184, kInterval = 1186, kTimetz = 1266, kNumeric = 1700,
};

// parse_type writes the same 65000 out as a literal for its length checks, so the two have to
// change together.
constexpr int kLongestText = 65000;  // the engine's longest VARCHAR

// Precision and octet both take the width in octets; the DECIMAL case of product_type overwrites
// precision afterwards with the number of digits.
ColumnType integer_type(int16_t sqltype, int16_t len, int scale = 0) {
  ColumnType t;
  t.sqltype = sqltype;
  t.precision = len;
  t.octet = len;
  // The scale lives in the low 16 bits of sqllen, and readers get it back through a cast to
  // int16_t.
  t.sqllen = scale & 0xffff;
  return t;
}

// For a date-time, chrono_scale says which of date, time or timestamp it is; for an interval it
// carries the interval code that months_code tests later.
ColumnType time_type(int16_t sqltype, int chrono_scale, int chrono_precision) {
  ColumnType t;
  t.sqltype = sqltype;
  t.sqllen = t.octet = 8;
  t.chrono_scale = chrono_scale;
  t.chrono_precision = chrono_precision;
  return t;
}

// The interval code of a server interval's field mask (typmod bits 16..30).
int interval_code(int typmod) {
  // A negative modifier means that none was given. The widest day-time code then applies, so
  // months in such an interval are counted as 30 days each.
  if (typmod < 0) return QUILLON_INTERVAL_DAY_TO_SECOND;
  const int month = 1 << 1, year = 1 << 2, day = 1 << 3, hour = 1 << 10, minute = 1 << 11, second = 1 << 12;
  // The mask has one bit a field: HOUR TO MINUTE is 0x400 | 0x800 = 0xC00. DAY TO SECOND, and a
  // mask with all bits set, reach the default.
  switch ((typmod >> 16) & 0x7fff) {
    case year: return QUILLON_INTERVAL_YEAR;
    case month: return QUILLON_INTERVAL_MONTH;
    case year | month: return QUILLON_INTERVAL_YEAR_TO_MONTH;
    case day: return QUILLON_INTERVAL_DAY;
    case hour: return QUILLON_INTERVAL_HOUR;
    case minute: return QUILLON_INTERVAL_MINUTE;
    case second: return QUILLON_INTERVAL_SECOND;
    case day | hour: return QUILLON_INTERVAL_DAY_TO_HOUR;
    case day | hour | minute: return QUILLON_INTERVAL_DAY_TO_MINUTE;
    case hour | minute: return QUILLON_INTERVAL_HOUR_TO_MINUTE;
    case hour | minute | second: return QUILLON_INTERVAL_HOUR_TO_SECOND;
    case minute | second: return QUILLON_INTERVAL_MINUTE_TO_SECOND;
    default: return QUILLON_INTERVAL_DAY_TO_SECOND;
  }
}

// Decides the unit of an interval's integer: whole months for these codes, 100 ns units for the
// others. Reading and parameter_text both rely on it, so they must keep asking the same question.
bool months_code(int code) {
  return code == QUILLON_INTERVAL_YEAR || code == QUILLON_INTERVAL_MONTH || code == QUILLON_INTERVAL_YEAR_TO_MONTH;
}

// Quotes at most 40 octets of the value, which may cut a multi-octet character in two. The length
// must not be negative, since it is cast to size_t.
Status bad(const char *what, const char *text, int length) {
  return fail(QUILLON_BAD_VALUE, std::string("the server's value is not a ") + what + ": \"" +
                                     std::string(text, static_cast<size_t>(std::min(length, 40))) + "\"");
}

// An ISO 8601 duration (IntervalStyle iso_8601): P[nY][nM][nW][nD][T[nH][nM][n[.f]S]],
// each number with its own sign. Months and 100 ns units apart.
bool parse_duration(const char *p, const char *e, int64_t &months, int64_t &units) {
  months = 0;
  units = 0;
  if (p == e || *p != 'P') return false;
  ++p;
  // Set by the T separator, and it decides what M means: P1M is one month, PT1M is 600000000
  // units.
  bool time = false;
  while (p < e) {
    if (*p == 'T') { time = true; ++p; continue; }
    char *q = nullptr;
    std::string num;
    const char *b = p;
    while (p < e && (*p == '-' || *p == '+' || *p == '.' || (*p >= '0' && *p <= '9'))) ++p;
    // Refuses a letter with no number before it, and a number with no letter after it, such as P1.
    if (p == b || p == e) return false;
    // The copy limits strtod to the characters just scanned. What strtod leaves over, as in 1-2 or
    // a lone sign, shows as a nonzero *q and fails the parse.
    num.assign(b, p);
    double x = std::strtod(num.c_str(), &q);
    if (!q || *q) return false;
    const double unit_s = 1e7;
    // Each field adds to the totals: P1DT2H30M gives 864000000000 + 72000000000 + 18000000000 =
    // 954000000000 units. Years and months are cut to whole numbers and go to months, so P1Y2M
    // gives 14.
    switch (*p++) {
      case 'Y': if (time) return false; months += static_cast<int64_t>(x) * 12; break;
      case 'M':
        if (time) units += static_cast<int64_t>(std::llround(x * 60 * unit_s));
        else months += static_cast<int64_t>(x);
        break;
      case 'W': units += static_cast<int64_t>(std::llround(x * 7 * 86400 * unit_s)); break;
      case 'D': units += static_cast<int64_t>(std::llround(x * 86400 * unit_s)); break;
      case 'H': units += static_cast<int64_t>(std::llround(x * 3600 * unit_s)); break;
      // Rounded rather than cast, because a decimal fraction times 1e7 can land just below the
      // whole number in a double, and a cast would lose one unit.
      case 'S': units += static_cast<int64_t>(std::llround(x * unit_s)); break;
      default: return false;
    }
  }
  return true;
}

std::string civil_text(int64_t binary_time, bool date_part, bool time_part) {
  CivilTime c;
  // An empty string tells parameter_text that the time cannot be written, as for a negative count.
  if (!binary_to_civil(binary_time, c)) return {};
  char b[64];
  if (date_part && time_part)
    std::snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d:%02d.%07lld", c.year, c.month, c.day, c.hour, c.minute, c.second,
                  static_cast<long long>(c.units));
  else if (date_part)
    std::snprintf(b, sizeof b, "%04d-%02d-%02d", c.year, c.month, c.day);
  else
    std::snprintf(b, sizeof b, "%02d:%02d:%02d.%07lld", c.hour, c.minute, c.second, static_cast<long long>(c.units));
  return b;
}

}  // namespace

// The type chosen here settles how the value is read later: the interval code in chrono_scale
// selects the unit in both readers, and numeric stays text until store_value converts it for the
// entry.
ColumnType product_type(unsigned oid, int typmod) {
  switch (oid) {
    case kBool: return integer_type(SQLDA_TINYINT, 1);
    case kInt2: return integer_type(SQLDA_SMALLINT, 2);
    case kInt4: return integer_type(SQLDA_INTEGER, 4);
    case kInt8: case kOid: return integer_type(SQLDA_QUADWORD, 8);
    case kFloat4: return fixed_type(SQLDA_FLOAT, 4, 4);
    case kFloat8: return fixed_type(SQLDA_FLOAT, 8, 8);
    case kNumeric: {
      if (typmod >= 4) {
        // The modifier of a numeric is (precision << 16 | scale) + 4: NUMERIC(10,2) arrives as
        // 655366 and gives p = 10 and s = 2.
        int p = ((typmod - 4) >> 16) & 0xffff, s = (typmod - 4) & 0xffff;
        // Up to 18 digits fit a signed 64-bit integer, so these become a scaled DECIMAL; wider
        // ones stay decimal text.
        if (p <= 18 && s <= p) {
          ColumnType t = integer_type(SQLDA_DECIMAL, 8, s);
          t.precision = static_cast<int16_t>(p);
          return t;
        }
        // Beyond the p digits this leaves room for a sign, a decimal point and the terminating
        // zero that store_value writes.
        return generalized_number(p + 3, s);
      }
      // unconstrained (sums, averages): the exact decimal text
      return generalized_number(80);
    }
    case kBpchar: return varchar_type(SQLDA_CHAR, typmod >= 5 ? typmod - 4 : 1, "UTF8");
    // The modifier is the declared length plus 4, so VARCHAR(20) arrives as 24; without one the
    // longest length applies.
    case kVarchar: return varchar_type(SQLDA_VARCHAR, typmod >= 5 ? typmod - 4 : kLongestText, "UTF8");
    // The server's identifiers hold at most 63 octets in its standard build.
    case kName: return varchar_type(SQLDA_VARCHAR, 63, "UTF8");
    case kBytea: return varchar_type(SQLDA_VARBYTE, kLongestText, "");
    case kDate: return time_type(SQLDA2_DATETIME, QUILLON_CHRONO_DATE, 0);
    // without a precision of its own (a literal, an expression): the product's defaults,
    // TIME(0) and TIMESTAMP(2)
    case kTime: case kTimetz: return time_type(SQLDA2_DATETIME, QUILLON_CHRONO_TIME, typmod >= 0 ? typmod : 0);
    case kTimestamp: case kTimestamptz:
      return time_type(SQLDA2_DATETIME, QUILLON_CHRONO_TIMESTAMP, typmod >= 0 ? typmod : 2);
    case kInterval: return time_type(SQLDA2_INTERVAL, interval_code(typmod), 2);
    default: return varchar_type(SQLDA_VARCHAR, kLongestText, "UTF8");
  }
}

// The number parsers take no length, so the octet at text + length must be readable and must end a
// number, as a terminating zero does. Comparing their stop position with e then catches trailing
// characters.
Status read_value(const char *text, int length, unsigned oid, const ColumnType &type, Value &out, std::string &scratch) {
  out = Value{};
  const char *e = text + length;
  switch (oid) {
    case kBool:
      out.kind = Value::integer;
      out.i = length > 0 && text[0] == 't' ? 1 : 0;
      return ok();
    case kInt2: case kInt4: case kInt8: case kOid: {
      char *q = nullptr;
      out.kind = Value::integer;
      out.i = std::strtoll(text, &q, 10);
      if (q != e) return bad("number", text, length);
      return ok();
    }
    case kFloat4: case kFloat8: {
      char *q = nullptr;
      out.kind = Value::real;
      out.d = std::strtod(text, &q);  // NaN, Infinity and -Infinity as strtod reads them
      if (q != e) return bad("number", text, length);
      return ok();
    }
    case kDate: case kTime: case kTimetz: case kTimestamp: case kTimestamptz: {
      size_t n = static_cast<size_t>(length);
      if (oid == kTimestamptz || oid == kTimetz) {
        // the zone's offset (+hh[:mm[:ss]]) after the time of day is not kept
        size_t k = n;
        while (k > 0 && text[k - 1] != '+' && text[k - 1] != '-') --k;
        // The sign must lie beyond the date, whose own dashes are at positions 4 and 7. In
        // 2024-03-05 10:00:00+02 it is at 19, so n becomes 19; a zoned time has no date, so there
        // a sign anywhere past the start counts.
        if (k > 0 && k - 1 > (oid == kTimetz ? 0u : 10u)) n = k - 1;
      }
      int64_t t = 0;
      // A text without a date is read as a time on 1858-11-17, so a TIME yields just the units
      // since midnight. The server's infinity has no digits to read and fails here.
      if (!parse_timestamp_text(std::string_view(text, n), t)) return bad("date-time the product can hold", text, length);
      out.kind = Value::integer;
      out.i = t;
      return ok();
    }
    case kInterval: {
      int64_t months = 0, units = 0;
      if (!parse_duration(text, e, months, units)) return bad("interval", text, length);
      out.kind = Value::integer;
      if (months_code(type.chrono_scale)) {
        out.i = months;
      } else {
        // a month of a day-time interval counts 30 days, as on the server
        out.i = units + months * 30 * 86400 * int64_t{10000000};
      }
      return ok();
    }
    case kBytea: {
      // hex output: \x followed by two digits an octet
      if (length < 2 || text[0] != '\\' || text[1] != 'x') return bad("byte string", text, length);
      scratch.clear();
      // Setting bit 0x20 folds upper-case letters to lower case before the subtraction, so 4a and
      // 4A both give 74.
      auto hex = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
      for (const char *p = text + 2; p + 1 < e; p += 2) scratch += static_cast<char>(hex(p[0]) * 16 + hex(p[1]));
      out.kind = Value::text;
      // Taken after the last append, because growth can move the buffer. The value is good until
      // scratch is next changed.
      out.p = scratch.data();
      out.n = scratch.size();
      return ok();
    }
    // Numeric comes here along with the texts: its exact digits are kept and store_value scales
    // them for the entry. The octets are borrowed, not copied.
    default:
      out.kind = Value::text;
      out.p = text;
      out.n = static_cast<size_t>(length);
      return ok();
  }
}

// An oid listed here has to be one that read_binary_value decodes, since its default case takes
// the octets as text. Zoned times and numeric are left out for that reason.
bool binary_readable(unsigned oid) {
  switch (oid) {
    case kBool: case kBytea: case kName: case kInt8: case kInt2: case kInt4: case kText: case kOid: case kFloat4:
    case kFloat8: case kBpchar: case kVarchar: case kDate: case kTime: case kTimestamp: case kInterval:
      return true;
    default:
      return false;
  }
}

namespace {

// These readers copy through memcpy because a field may sit at any alignment. The unconditional
// swap presumes a little-endian host.
uint16_t be16(const char *p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return __builtin_bswap16(v);
}
uint32_t be32(const char *p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return __builtin_bswap32(v);
}
uint64_t be64(const char *p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return __builtin_bswap64(v);
}

// The server counts dates and times from 2000-01-01, the product's binary time from
// 1858-11-17 (51544 days earlier) in 100 ns units.
constexpr int64_t kUnitsPerDay = 864000000000LL;
constexpr int64_t kServerEpoch = 51544 * kUnitsPerDay;

// The binary time of a server timestamp (microseconds from 2000-01-01) when the product
// can hold it (as parse_timestamp_text reads the text of it: from 1858-11-17 to the end
// of year 9999).
bool server_time(int64_t microseconds, int64_t &out) {
  // Computed once, at the first call. It is the first instant after 9999-12-31; should the
  // conversion fail, 0 makes both limits below equal and no value passes.
  static const int64_t end = [] {
    CivilTime c;
    c.year = 9999;
    c.month = 12;
    c.day = 31;
    int64_t t = 0;
    return civil_to_binary(c, t) ? t + kUnitsPerDay : 0;
  }();
  // The range is tested before the multiplication by 10, so that cannot overflow. A count of 0
  // gives kServerEpoch, and the lower limit gives 0.
  if (microseconds < -kServerEpoch / 10 || microseconds >= (end - kServerEpoch) / 10) return false;
  out = kServerEpoch + microseconds * 10;
  return true;
}

}  // namespace

Status read_binary_value(const char *p, int length, unsigned oid, const ColumnType &type, Value &out) {
  out = Value{};
  // the octets each form has; 0: any
  int size = 0;
  switch (oid) {
    case kBool: size = 1; break;
    case kInt2: size = 2; break;
    case kInt4: case kOid: case kFloat4: case kDate: size = 4; break;
    case kInt8: case kFloat8: case kTime: case kTimestamp: size = 8; break;
    case kInterval: size = 16; break;
    default: break;
  }
  // Has to come before the decoding below, which reads a fixed number of octets without looking at
  // length. Texts and byte strings keep size 0 and take any length.
  if (size && length != size)
    return fail(QUILLON_BAD_VALUE, "the server's value of type " + std::to_string(oid) + " has " + std::to_string(length) +
                                       " octets, not " + std::to_string(size));
  out.kind = Value::integer;
  switch (oid) {
    case kBool: out.i = p[0] != 0; return ok();
    case kInt2: out.i = static_cast<int16_t>(be16(p)); return ok();
    case kInt4: out.i = static_cast<int32_t>(be32(p)); return ok();
    // An oid is unsigned, so there is no signed cast here: values above 2147483647 stay positive.
    case kOid: out.i = be32(p); return ok();
    case kInt8: out.i = static_cast<int64_t>(be64(p)); return ok();
    case kFloat4: {
      const uint32_t bits = be32(p);
      float f;
      std::memcpy(&f, &bits, 4);
      out.kind = Value::real;
      out.d = f;
      return ok();
    }
    case kFloat8: {
      const uint64_t bits = be64(p);
      out.kind = Value::real;
      std::memcpy(&out.d, &bits, 8);
      return ok();
    }
    case kDate: {
      const int32_t days = static_cast<int32_t>(be32(p));
      // infinity and -infinity are the extremes, outside any range the product holds
      if (days == INT32_MAX || days == INT32_MIN || !server_time(int64_t{days} * 86400000000LL, out.i))
        return fail(QUILLON_BAD_VALUE, "the server's value is not a date-time the product can hold");
      return ok();
    }
    case kTime: {
      const int64_t micro = static_cast<int64_t>(be64(p));
      if (micro < 0 || micro >= 86400000000LL)  // 24:00:00, which the text form refuses too
        return fail(QUILLON_BAD_VALUE, "the server's value is not a time of day the product can hold");
      out.i = micro * 10;  // the time of day of 1858-11-17
      return ok();
    }
    case kTimestamp:
      if (!server_time(static_cast<int64_t>(be64(p)), out.i))
        return fail(QUILLON_BAD_VALUE, "the server's value is not a date-time the product can hold");
      return ok();
    case kInterval: {
      // microseconds, days, months
      const int64_t micro = static_cast<int64_t>(be64(p));
      const int64_t days = static_cast<int32_t>(be32(p + 8)), months = static_cast<int32_t>(be32(p + 12));
      // a month of a day-time interval counts 30 days, as on the server
      out.i = months_code(type.chrono_scale) ? months : micro * 10 + (days + months * 30) * kUnitsPerDay;
      return ok();
    }
    default:
      // texts and byte strings: the octets as they are
      out.kind = Value::text;
      out.p = p;
      out.n = static_cast<size_t>(length);
      return ok();
  }
}

// False is not an error but a request to use parameter_text, so a failed load is also just false
// and the text path reports it.
bool parameter_binary(const SQLVAR &var, unsigned oid, std::string &out) {
  const bool integer_entry = var.SQLTYPE == SQLDA_TINYINT || var.SQLTYPE == SQLDA_SMALLINT || var.SQLTYPE == SQLDA_INTEGER ||
                             var.SQLTYPE == SQLDA_QUADWORD || var.SQLTYPE == SQLDA_DECIMAL;
  const bool time_entry = var.SQLTYPE == SQLDA_DATE || var.SQLTYPE == SQLDA2_DATETIME;
  // An integer entry must have scale 0, because load_value returns the unscaled digits: 12.34
  // would go out as 1234. A TIME entry is left out, having no date to send.
  const bool wanted = ((oid == kInt2 || oid == kInt4 || oid == kInt8) && integer_entry && (var.SQLLEN & 0xffff) == 0) ||
                      (oid == kFloat8 && var.SQLTYPE == SQLDA_FLOAT) ||
                      ((oid == kDate || oid == kTimestamp) && time_entry &&
                       !(var.SQLTYPE == SQLDA2_DATETIME && var.SQLCHRONO_SCALE == QUILLON_CHRONO_TIME));
  if (!wanted) return false;
  Value v;
  std::string scratch;
  if (!load_value(var, v, scratch).ok()) return false;
  // Writes the n low octets of x, highest first: 258 in four octets is 00 00 01 02. It returns
  // true so that callers can return its result directly.
  auto put = [&](uint64_t x, int n) {
    out.resize(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) out[static_cast<size_t>(k)] = static_cast<char>(x >> (8 * (n - 1 - k)));
    return true;
  };
  switch (oid) {
    case kInt2: case kInt4: case kInt8: {
      if (v.kind != Value::integer) return false;
      const int64_t limit = oid == kInt2 ? INT16_MAX : oid == kInt4 ? INT32_MAX : INT64_MAX;
      // out of range: the server refuses the text as it would
      if (v.i > limit || v.i < -limit - 1) return false;
      return put(static_cast<uint64_t>(v.i), oid == kInt2 ? 2 : oid == kInt4 ? 4 : 8);
    }
    case kFloat8: {
      if (v.kind != Value::real) return false;
      uint64_t bits;
      std::memcpy(&bits, &v.d, 8);
      return put(bits, 8);
    }
    default: {
      // the text's date-time: from 1858-11-17 on (as civil_text writes it), with no more
      // than the server keeps (a date has no time of day, a timestamp no tenth of a
      // microsecond: the server would round the text's, not cut it)
      int64_t check = 0;
      if (v.kind != Value::integer || v.i < 0 || v.i % (oid == kDate ? kUnitsPerDay : 10) != 0 ||
          !server_time((v.i - kServerEpoch) / 10, check))
        return false;
      // Days are counted again from 2000-01-01: day 51545 of the product's count goes out as 1,
      // which is 2000-01-02.
      if (oid == kDate) return put(static_cast<uint32_t>(static_cast<int32_t>(v.i / kUnitsPerDay - 51544)), 4);
      return put(static_cast<uint64_t>((v.i - kServerEpoch) / 10), 8);
    }
  }
}

// The entry is loaded first, then its SQLTYPE picks the spelling. Out and null are reset at the
// start, so a failure leaves no text from an earlier call.
Status parameter_text(const SQLVAR &var, std::string &out, bool &null, bool as_key) {
  std::string scratch;
  Value v;
  out.clear();
  null = false;
  Status s = load_value(var, v, scratch);
  if (!s.ok()) return s;
  if (v.kind == Value::null) {
    null = true;
    return ok();
  }
  // Has to precede the switch, because a key may sit in a character entry whose eight octets would
  // otherwise be sent as text.
  if (as_key || var.SQLTYPE == QUILLON_DBKEY) {
    int64_t key = 0;
    s = key_value(v, key);
    if (s.ok()) out = std::to_string(key);
    return s;
  }
  switch (var.SQLTYPE) {
    case SQLDA_TINYINT: case SQLDA_SMALLINT: case SQLDA_INTEGER: case SQLDA_QUADWORD: case SQLDA_DECIMAL:
      // The scale comes from the entry, not from the value: 1234 with scale 2 gives 12.34.
      out = format_scaled(v.i, static_cast<int16_t>(var.SQLLEN & 0xffff));
      return ok();
    case SQLDA_FLOAT: {
      if (std::isnan(v.d)) out = "NaN";
      else if (std::isinf(v.d)) out = v.d > 0 ? "Infinity" : "-Infinity";
      else {
        char b[40];
        // Seventeen significant digits bring any double back unchanged when it is read again.
        std::snprintf(b, sizeof b, "%.17g", v.d);
        out = b;
      }
      return ok();
    }
    case SQLDA_DATE: case SQLDA2_DATETIME: case QUILLON_GENERALIZED_DATE: {
      if (v.kind != Value::integer) break;
      const bool time_only = var.SQLTYPE == SQLDA2_DATETIME && var.SQLCHRONO_SCALE == QUILLON_CHRONO_TIME;
      const bool date_only = var.SQLTYPE == SQLDA2_DATETIME && var.SQLCHRONO_SCALE == QUILLON_CHRONO_DATE;
      out = civil_text(v.i, !time_only, !date_only);
      if (out.empty()) return fail(QUILLON_BAD_VALUE, "the parameter is not a date-time the server can take");
      return ok();
    }
    case SQLDA2_INTERVAL: {
      char b[48];
      if (months_code(var.SQLCHRONO_SCALE)) {
        std::snprintf(b, sizeof b, "%lld months", static_cast<long long>(v.i));
      } else {
        // The sign is written apart from the digits, because dividing would lose it below one
        // second: -5000000 gives -0.5000000 seconds.
        const int64_t a = v.i < 0 ? -v.i : v.i;
        std::snprintf(b, sizeof b, "%s%lld.%07lld seconds", v.i < 0 ? "-" : "", static_cast<long long>(a / 10000000),
                      static_cast<long long>(a % 10000000));
      }
      out = b;
      return ok();
    }
    case SQLDA_SEGSTRING: case QUILLON_LIST_VARBYTE:
      // a list's id (-1: a list the bridge writes after the insert)
      if (v.kind != Value::integer) return fail(QUILLON_BAD_VALUE, "a list parameter is the id of a list");
      out = std::to_string(v.i);
      return ok();
    default: break;
  }
  // Assign copies the length load_value found, zero octets and a CHAR entry's trailing blanks
  // included.
  if (v.kind == Value::text) out.assign(v.p, v.n);
  else if (v.kind == Value::integer) out = std::to_string(v.i);
  else if (v.kind == Value::real) out = std::to_string(v.d);
  return ok();
}

}  // namespace quillon::pg
