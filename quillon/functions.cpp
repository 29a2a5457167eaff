#include "functions.h"

#include <quillon/sqlda.h>
#include <sql_nelo/charsets.h>
#include <sql_nelo/datetime.h>
#include <sql_nelo/descriptor.h>
#include <sqlite3.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "types.h"

namespace quillon {

namespace {

constexpr int64_t kUnitsPerSecond = 10000000LL;
constexpr int64_t kUnitsPerDay = 86400LL * kUnitsPerSecond;

void refuse(sqlite3_context *ctx, int code, const std::string &text) {
  std::string m = function_error_prefix(code) + text;
  sqlite3_result_error(ctx, m.c_str(), static_cast<int>(m.size()));
}

std::string text_of(sqlite3_value *v) {
  const unsigned char *p = sqlite3_value_text(v);
  return p ? std::string(reinterpret_cast<const char *>(p), static_cast<size_t>(sqlite3_value_bytes(v))) : std::string();
}

std::string shown(sqlite3_value *v) {
  std::string t = text_of(v);
  if (t.size() > 40) t = t.substr(0, 40) + "...";
  return "'" + t + "'";
}

std::string column_of(sqlite3_value *v) {
  std::string c = text_of(v);
  return c.empty() ? std::string() : " for column " + c;
}

double pow10(int n) { return std::pow(10.0, n); }

// A number from SQLite's value: integers exactly, reals, and texts that are numbers in
// full (blanks around them allowed). False for any other text and for blobs.
bool number_of(sqlite3_value *v, bool &integral, int64_t &i, double &d) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER: integral = true; i = sqlite3_value_int64(v); d = static_cast<double>(i); return true;
    case SQLITE_FLOAT: integral = false; d = sqlite3_value_double(v); return true;
    case SQLITE_TEXT: {
      std::string t = text_of(v);
      size_t b = t.find_first_not_of(' '), e = t.find_last_not_of(' ');
      if (b == std::string::npos) return false;
      t = t.substr(b, e - b + 1);
      int64_t x;
      if (parse_decimal(t, 0, x) && t.find('.') == std::string::npos) {
        integral = true;
        i = x;
        d = static_cast<double>(x);
        return true;
      }
      char *end = nullptr;
      d = std::strtod(t.c_str(), &end);
      if (end == t.c_str() || *end != '\0' || t.find_first_of("xXnN") != std::string::npos) return false;
      integral = false;
      return true;
    }
    default: return false;
  }
}

int integer_octets(int sqltype) {
  switch (sqltype) {
    case SQLDA_TINYINT: return 1;
    case SQLDA_SMALLINT: return 2;
    case SQLDA_INTEGER: return 4;
    default: return 8;
  }
}

// Whether the number, at scale `scale`, fits an integer of n octets, or (n = 0) a
// decimal of `precision` digits.
bool fits_exact(bool integral, int64_t i, double d, int octets, int precision, int scale) {
  const double lim = precision > 0 ? pow10(precision) : std::ldexp(1.0, 8 * octets - 1);
  if (integral && scale == 0) {
    if (precision > 0) return precision >= 19 || (i < static_cast<int64_t>(lim) && i > -static_cast<int64_t>(lim));
    if (octets >= 8) return true;
    const int64_t l = INT64_C(1) << (8 * octets - 1);
    return i >= -l && i < l;
  }
  double x = std::round(d * pow10(scale));
  if (!std::isfinite(x)) return false;
  if (precision > 0) return x < lim && x > -lim;
  return x >= -lim && x < lim;
}

// zel_check(value, sqltype, a, b, column): 1 when value is a value of the column's type
// (a, b: octets and scale of integers, precision and scale of decimals, octets of
// floats, the octets a text may take); else fails the statement.
//
// zel_check(value, sqltype, a, b, column, 1): the same for a column that keeps its values
// scaled: an exact value is the scaled integer, within the precision (decimals) or the
// octets (integers).
//
// zel_put(value, sqltype, a, b, column): the checks of zel_check on a value written into
// a table made before the tables carried them; gives the value itself.
void check_fn(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
  sqlite3_value *v = argv[0];
  const bool put = sqlite3_user_data(ctx) != nullptr;
  auto pass = [&]() {
    if (put) sqlite3_result_value(ctx, v);
    else sqlite3_result_int(ctx, 1);
  };
  const int vt = sqlite3_value_type(v);
  if (vt == SQLITE_NULL) return pass();
  const int type = sqlite3_value_int(argv[1]);
  const bool scaled = argc > 5 && sqlite3_value_int(argv[5]) == 1;
  // The common cases first, reading no more of the arguments than they need and without
  // the general path's floating limits: an integer that fits an integer column without a
  // scale, a date-time or interval given as one. Any other value takes the general path,
  // which words the refusal.
  if (vt == SQLITE_INTEGER) {
    switch (type) {
      case SQLDA_TINYINT: case SQLDA_SMALLINT: case SQLDA_INTEGER: case SQLDA_QUADWORD: {
        if (scaled || sqlite3_value_int(argv[3]) != 0) break;
        const int octets = integer_octets(type);
        if (octets >= 8) return pass();
        const int64_t x = sqlite3_value_int64(v), l = INT64_C(1) << (8 * octets - 1);
        if (x >= -l && x < l) return pass();
        break;
      }
      case SQLDA_DATE: case SQLDA2_DATETIME:
        if (sqlite3_value_int64(v) >= 0) return pass();
        break;
      case SQLDA2_INTERVAL: return pass();
      default: break;
    }
  } else if (vt == SQLITE_FLOAT && type == SQLDA_FLOAT) {
    // a double for a floating column: finite, and within a REAL's range for a REAL
    const double d = sqlite3_value_double(v);
    if (std::isfinite(d) && (std::fabs(d) <= FLT_MAX || sqlite3_value_int(argv[2]) != 4)) return pass();
  } else if (vt == SQLITE_TEXT) {
    switch (type) {
      case SQLDA_TINYINT: case SQLDA_SMALLINT: case SQLDA_INTEGER: case SQLDA_QUADWORD: case SQLDA_DECIMAL:
      case SQLDA_FLOAT: case SQLDA_DATE: case SQLDA2_DATETIME: case SQLDA2_INTERVAL: break;
      default: {
        // a text for a text column: within its octets
        const int a = sqlite3_value_int(argv[2]);
        if (a <= 0 || sqlite3_value_bytes(v) <= a) return pass();
      }
    }
  }
  const int a = sqlite3_value_int(argv[2]), b = sqlite3_value_int(argv[3]);
  if (scaled && (type == SQLDA_TINYINT || type == SQLDA_SMALLINT || type == SQLDA_INTEGER || type == SQLDA_QUADWORD ||
                 type == SQLDA_DECIMAL)) {
    if (vt != SQLITE_INTEGER) return refuse(ctx, QUILLON_BAD_VALUE, shown(v) + " is not a number of the type" + column_of(argv[4]));
    const int64_t x = sqlite3_value_int64(v);
    bool fits = true;
    if (type == SQLDA_DECIMAL) fits = a >= 19 || (x < static_cast<int64_t>(pow10(a)) && x > -static_cast<int64_t>(pow10(a)));
    else if (integer_octets(type) < 8) fits = x >= -(INT64_C(1) << (8 * integer_octets(type) - 1)) && x < (INT64_C(1) << (8 * integer_octets(type) - 1));
    if (!fits) return refuse(ctx, QUILLON_VALUE_TOO_LARGE, format_scaled(x, b) + " is too large for the type" + column_of(argv[4]));
    return pass();
  }
  switch (type) {
    case SQLDA_TINYINT: case SQLDA_SMALLINT: case SQLDA_INTEGER: case SQLDA_QUADWORD: case SQLDA_DECIMAL: {
      if (vt != SQLITE_INTEGER && vt != SQLITE_FLOAT) return refuse(ctx, QUILLON_BAD_VALUE, shown(v) + " is not a number" + column_of(argv[4]));
      bool integral = vt == SQLITE_INTEGER;
      int64_t i = integral ? sqlite3_value_int64(v) : 0;
      double d = sqlite3_value_double(v);
      bool fits = type == SQLDA_DECIMAL ? fits_exact(integral, i, d, 8, a - b, 0) && fits_exact(integral, i, d, 8, 0, b)
                                        : fits_exact(integral, i, d, integer_octets(type), 0, b);
      if (!fits) return refuse(ctx, QUILLON_VALUE_TOO_LARGE, text_of(v) + " is too large for the type" + column_of(argv[4]));
      // a value with a fraction is kept as a double: exact while its scaled digits fit
      // the 53 bits of its mantissa
      if (!integral && b > 0 && std::fabs(std::round(d * pow10(b))) >= 9007199254740992.0)
        return refuse(ctx, QUILLON_VALUE_TOO_LARGE, text_of(v) + " has more digits than the engine holds exactly" + column_of(argv[4]));
      break;
    }
    case SQLDA_FLOAT: {
      if (vt != SQLITE_INTEGER && vt != SQLITE_FLOAT) return refuse(ctx, QUILLON_BAD_VALUE, shown(v) + " is not a number" + column_of(argv[4]));
      double d = sqlite3_value_double(v);
      if (!std::isfinite(d) || (a == 4 && std::fabs(d) > FLT_MAX))
        return refuse(ctx, QUILLON_VALUE_TOO_LARGE, text_of(v) + " is too large for the type" + column_of(argv[4]));
      break;
    }
    case SQLDA_DATE: case SQLDA2_DATETIME: case SQLDA2_INTERVAL:
      if (vt != SQLITE_INTEGER || (type != SQLDA2_INTERVAL && sqlite3_value_int64(v) < 0))
        return refuse(ctx, QUILLON_BAD_VALUE, shown(v) + (type == SQLDA2_INTERVAL ? " is not an interval" : " is not a date-time") + column_of(argv[4]));
      break;
    default:  // text: its octets
      if (a > 0 && sqlite3_value_bytes(v) > a)
        return refuse(ctx, QUILLON_VALUE_TOO_LARGE, "a text of " + std::to_string(sqlite3_value_bytes(v)) + " octets is longer than the " +
                                                        std::to_string(a) + " octets" + column_of(argv[4]));
      break;
  }
  pass();
}

// zel_cast(value, sqltype, a, b [, column]): CAST to a numeric or date-time type,
// checked (a failure names the column the value is assigned to, when given). a, b:
// octets and scale (integers), precision and scale (decimals), octets (floats), the
// date-time or interval code.
void cast_fn(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
  const std::string column = argc > 4 ? column_of(argv[4]) : std::string();
  sqlite3_value *v = argv[0];
  const int type = sqlite3_value_int(argv[1]), a = sqlite3_value_int(argv[2]), b = sqlite3_value_int(argv[3]);
  if (sqlite3_value_type(v) == SQLITE_NULL) { sqlite3_result_null(ctx); return; }
  switch (type) {
    case SQLDA_TINYINT: case SQLDA_SMALLINT: case SQLDA_INTEGER: case SQLDA_QUADWORD: case SQLDA_DECIMAL: case SQLDA_FLOAT: {
      bool integral = false;
      int64_t i = 0;
      double d = 0;
      if (!number_of(v, integral, i, d)) return refuse(ctx, QUILLON_BAD_VALUE, shown(v) + " is not a number" + column);
      if (type == SQLDA_FLOAT) {
        if (!std::isfinite(d) || (a == 4 && std::fabs(d) > FLT_MAX)) return refuse(ctx, QUILLON_VALUE_TOO_LARGE, text_of(v) + " is too large for the type" + column);
        sqlite3_result_double(ctx, a == 4 ? static_cast<double>(static_cast<float>(d)) : d);
        return;
      }
      const int scale = b;
      bool fits = type == SQLDA_DECIMAL ? fits_exact(integral, i, d, 8, a - b, 0) && fits_exact(integral, i, d, 8, 0, b)
                                        : fits_exact(integral, i, d, integer_octets(type), 0, scale);
      if (!fits) return refuse(ctx, QUILLON_VALUE_TOO_LARGE, text_of(v) + " is too large for the type" + column);
      if (integral) { sqlite3_result_int64(ctx, i); return; }
      double x = std::round(d * pow10(scale));
      if (scale == 0) sqlite3_result_int64(ctx, static_cast<int64_t>(x));
      else sqlite3_result_double(ctx, x / pow10(scale));
      return;
    }
    case SQLDA_DATE: case SQLDA2_DATETIME: {
      int64_t t = 0;
      if (sqlite3_value_type(v) == SQLITE_INTEGER) t = sqlite3_value_int64(v);
      else if (sqlite3_value_type(v) != SQLITE_TEXT || !parse_timestamp_text(text_of(v), t))
        return refuse(ctx, QUILLON_BAD_VALUE, shown(v) + " is not a date-time" + column);
      if (t < 0) return refuse(ctx, QUILLON_BAD_VALUE, shown(v) + " is not a date-time" + column);
      if (type == SQLDA2_DATETIME && a == QUILLON_CHRONO_DATE) t -= t % kUnitsPerDay;
      if (type == SQLDA2_DATETIME && a == QUILLON_CHRONO_TIME) t %= kUnitsPerDay;
      sqlite3_result_int64(ctx, t);
      return;
    }
    case SQLDA2_INTERVAL: {
      int64_t t = 0;
      if (sqlite3_value_type(v) == SQLITE_INTEGER) t = sqlite3_value_int64(v);
      else if (sqlite3_value_type(v) != SQLITE_TEXT || !parse_interval_text(text_of(v), a, t))
        return refuse(ctx, QUILLON_BAD_VALUE, shown(v) + " is not an interval of the type" + column);
      sqlite3_result_int64(ctx, t);
      return;
    }
    default:
      sqlite3_result_value(ctx, v);
  }
}

// A number in SQL's arithmetic: an exact integer or a double.
struct Number {
  bool integral = false;
  int64_t i = 0;
  double d = 0;
};

// acc = acc op b, as SQL computes: integers stay exact and fail on overflow (SQLite would
// go over to a rounded float), integers divide to the truncated quotient, and a zero
// divisor fails (SQLite would give NULL). A result with a scale (scale >= 0) is the
// double nearest its decimal value at that scale, as a literal of that value is, so that
// 0.1 + 0.2 = 0.3 holds. False after the statement was failed.
bool combine(sqlite3_context *ctx, char op, Number &acc, const Number &b, int scale) {
  auto too_large = [&]() {
    refuse(ctx, QUILLON_VALUE_TOO_LARGE, "A data value exceeded the maximum allowed for the data type");
    return false;
  };
  if (op == '/' && b.d == 0) {
    refuse(ctx, QUILLON_VALUE_TOO_LARGE, "division by zero");
    return false;
  }
  if (acc.integral && b.integral) {
    int64_t r = 0;
    bool over = op == '+'   ? __builtin_add_overflow(acc.i, b.i, &r)
                : op == '-' ? __builtin_sub_overflow(acc.i, b.i, &r)
                : op == '*' ? __builtin_mul_overflow(acc.i, b.i, &r)
                            : (acc.i == INT64_MIN && b.i == -1) || ((r = acc.i / b.i), false);
    if (over) return too_large();
    acc.i = r;
    acc.d = static_cast<double>(r);
    return true;
  }
  double r = op == '+' ? acc.d + b.d : op == '-' ? acc.d - b.d : op == '*' ? acc.d * b.d : acc.d / b.d;
  if (!std::isfinite(r)) return too_large();
  if (scale >= 0) {
    const double x = std::round(r * pow10(scale));
    if (std::fabs(x) < 9007199254740992.0) r = x / pow10(scale);
  }
  acc.integral = false;
  acc.d = r;
  return true;
}

// The value of argument v as a Number; false after the statement was failed (a text
// that is not a number: SQLite would read it as 0).
bool operand(sqlite3_context *ctx, sqlite3_value *v, Number &n) {
  if (number_of(v, n.integral, n.i, n.d)) return true;
  refuse(ctx, QUILLON_BAD_VALUE, shown(v) + " is not a number");
  return false;
}

void number_result(sqlite3_context *ctx, const Number &n) {
  if (n.integral) sqlite3_result_int64(ctx, n.i);
  else sqlite3_result_double(ctx, n.d);
}

// zel_mul(a, b), zel_div(a, b) [, scale]: one operation (additions go as zel_chain).
void arithmetic_fn(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
  const char op = *static_cast<const char *>(sqlite3_user_data(ctx));
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  Number acc, b;
  if (!operand(ctx, argv[0], acc) || !operand(ctx, argv[1], b)) return;
  const int scale = argc > 2 ? std::min(15, std::max(0, sqlite3_value_int(argv[2]))) : -1;
  if (combine(ctx, op, acc, b, scale)) number_result(ctx, acc);
}

// zel_chain(ops, scale, v0, v1, ...): v0 ops[0] v1 ops[1] v2 ..., from the left, as
// zel_add and zel_sub compute; scale -1 for none. A chain of additions is one flat call,
// so that a long sum does not nest.
void chain_fn(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
  const std::string ops = text_of(argv[0]);
  const int given = sqlite3_value_int(argv[1]);
  const int scale = given < 0 ? -1 : std::min(15, given);
  if (argc < 3 || ops.size() != static_cast<size_t>(argc - 3)) return refuse(ctx, QUILLON_ENGINE_ERROR, "zel_chain: operators and operands disagree");
  for (int k = 2; k < argc; ++k)
    if (sqlite3_value_type(argv[k]) == SQLITE_NULL) {
      sqlite3_result_null(ctx);
      return;
    }
  Number acc;
  if (!operand(ctx, argv[2], acc)) return;
  for (size_t k = 0; k < ops.size(); ++k) {
    Number b;
    if (!operand(ctx, argv[k + 3], b) || !combine(ctx, ops[k], acc, b, scale)) return;
  }
  number_result(ctx, acc);
}

// zel_dsum(x, scale): SUM of an exact number with a scale, added as scaled integers so
// that no binary fraction accumulates; an overflow, or a sum with more digits than a
// stored value holds exactly, fails.
struct DecimalSum {
  int64_t sum;
  int scale;
  bool any;
};
void dsum_step(sqlite3_context *ctx, int, sqlite3_value **argv) {
  auto *st = static_cast<DecimalSum *>(sqlite3_aggregate_context(ctx, sizeof(DecimalSum)));
  if (!st || sqlite3_value_type(argv[0]) == SQLITE_NULL) return;
  const int scale = std::min(18, std::max(0, sqlite3_value_int(argv[1])));
  bool integral = false;
  int64_t i = 0;
  double d = 0;
  if (!number_of(argv[0], integral, i, d)) return refuse(ctx, QUILLON_BAD_VALUE, shown(argv[0]) + " is not a number");
  int64_t x = 0;
  if (integral) {
    if (__builtin_mul_overflow(i, static_cast<int64_t>(pow10(scale)), &x)) return refuse(ctx, QUILLON_VALUE_TOO_LARGE, "the sum is too large for the type");
  } else {
    double y = std::round(d * pow10(scale));
    if (!(y > -9.2e18 && y < 9.2e18)) return refuse(ctx, QUILLON_VALUE_TOO_LARGE, "the sum is too large for the type");
    x = static_cast<int64_t>(y);
  }
  if (__builtin_add_overflow(st->sum, x, &st->sum)) return refuse(ctx, QUILLON_VALUE_TOO_LARGE, "the sum is too large for the type");
  st->any = true;
  st->scale = scale;
}
void dsum_final(sqlite3_context *ctx) {
  auto *st = static_cast<DecimalSum *>(sqlite3_aggregate_context(ctx, 0));
  if (!st || !st->any) { sqlite3_result_null(ctx); return; }
  const int64_t unit = static_cast<int64_t>(pow10(st->scale));
  if (st->sum % unit == 0) {
    sqlite3_result_int64(ctx, st->sum / unit);
    return;
  }
  // a fraction travels as a double, exact to the scale while it has at most 15 digits
  if (st->sum >= (INT64_C(1) << 53) || st->sum <= -(INT64_C(1) << 53))
    return refuse(ctx, QUILLON_VALUE_TOO_LARGE, "the sum has more digits than the engine holds exactly");
  sqlite3_result_double(ctx, static_cast<double>(st->sum) / static_cast<double>(unit));
}

// ---- exact numbers with a scale ----
// Columns that keep their values scaled hold v * 10^s as a 64-bit integer; the dialect
// hands such a value to these functions with its scale (an operand pair v, s), or a
// plain SQL number with s = -1. They compute in 128 bits, exactly, and give their result
// in one of three forms (mode): 0 the plain number (an integer when integral, else the
// double of the value, which is exact while the scaled value has at most 15 digits; a
// value with more digits is refused, never rounded), 1 the scaled integer at the result
// scale, 2 the decimal text at the result scale.
// The 32-bit build has no 128-bit integer type: a magnitude of 128 bits of its own.
struct U128 {
  uint64_t hi = 0, lo = 0;
};
bool u_less(U128 a, U128 b) { return a.hi < b.hi || (a.hi == b.hi && a.lo < b.lo); }
bool u_zero(U128 a) { return a.hi == 0 && a.lo == 0; }
U128 u_add(U128 a, U128 b) {
  U128 r{a.hi + b.hi, a.lo + b.lo};
  if (r.lo < a.lo) ++r.hi;
  return r;
}
U128 u_sub(U128 a, U128 b) {  // a >= b
  U128 r{a.hi - b.hi, a.lo - b.lo};
  if (a.lo < b.lo) --r.hi;
  return r;
}
U128 u_mul64(uint64_t x, uint64_t y) {
  const uint64_t x0 = x & 0xffffffffu, x1 = x >> 32, y0 = y & 0xffffffffu, y1 = y >> 32;
  const uint64_t p00 = x0 * y0, p01 = x0 * y1, p10 = x1 * y0, p11 = x1 * y1;
  const uint64_t mid = (p00 >> 32) + (p01 & 0xffffffffu) + (p10 & 0xffffffffu);
  return U128{p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32), (mid << 32) | (p00 & 0xffffffffu)};
}
// a * b; false when the product passes 128 bits.
bool u_mul(U128 a, U128 b, U128 &r) {
  if (a.hi && b.hi) return false;
  U128 low = u_mul64(a.lo, b.lo);
  const U128 c1 = u_mul64(a.hi, b.lo), c2 = u_mul64(a.lo, b.hi);
  if (c1.hi || c2.hi) return false;
  const uint64_t cross = c1.lo + c2.lo;
  if (cross < c1.lo) return false;
  const uint64_t hi = low.hi + cross;
  if (hi < low.hi) return false;
  r = U128{hi, low.lo};
  return true;
}
// q = a / b, rem = a % b (b not zero), by long division.
void u_divmod(U128 a, U128 b, U128 &q, U128 &rem) {
  q = U128{};
  rem = U128{};
  for (int bit = 127; bit >= 0; --bit) {
    rem = U128{(rem.hi << 1) | (rem.lo >> 63), rem.lo << 1};
    const uint64_t in = bit >= 64 ? (a.hi >> (bit - 64)) & 1 : (a.lo >> bit) & 1;
    rem.lo |= in;
    if (!u_less(rem, b)) {
      rem = u_sub(rem, b);
      if (bit >= 64) q.hi |= uint64_t(1) << (bit - 64);
      else q.lo |= uint64_t(1) << bit;
    }
  }
}
U128 u_pow10(int n) {
  U128 r{0, 1};
  for (int k = 0; k < n; ++k) u_mul(r, U128{0, 10}, r);
  return r;
}
// Beyond 38 digits the magnitude is not kept.
const U128 kWideLimit = u_pow10(38);

// An exact number: (-1 when neg) * m * 10^-scale.
struct Dec {
  bool neg = false;
  U128 m;
  int scale = 0;
};

Dec dec_int(int64_t v) {
  Dec d;
  d.neg = v < 0;
  d.m.lo = v < 0 ? uint64_t(0) - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  return d;
}

// d at scale `to`, rounded half away from zero; false on overflow.
bool dec_rescale(Dec &d, int to) {
  if (to == d.scale) return true;
  if (to > d.scale) {
    if (to - d.scale > 38) {
      if (!u_zero(d.m)) return false;
    } else if (!u_mul(d.m, u_pow10(to - d.scale), d.m) || !u_less(d.m, kWideLimit)) {
      return false;
    }
  } else {
    const int k = d.scale - to;
    if (k > 38) {
      d.m = U128{};
    } else {
      const U128 p = u_pow10(k);
      U128 q, r;
      u_divmod(d.m, p, q, r);
      if (!u_less(u_add(r, r), p)) q = u_add(q, U128{0, 1});
      d.m = q;
    }
  }
  d.scale = to;
  return true;
}

// An exact decimal text: [sign] digits [. digits] [e [sign] digits], blanks around it.
bool dec_parse(std::string_view t, Dec &out) {
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\0')) t.remove_suffix(1);
  size_t i = 0;
  Dec d;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) d.neg = t[i++] == '-';
  int digits = 0;
  bool any = false, dot = false;
  for (; i < t.size(); ++i) {
    const char c = t[i];
    if (c == '.' && !dot) { dot = true; continue; }
    if (c < '0' || c > '9') break;
    any = true;
    if (u_zero(d.m) && c == '0') { if (dot) ++d.scale; continue; }
    if (++digits > 38) return false;
    u_mul(d.m, U128{0, 10}, d.m);
    d.m = u_add(d.m, U128{0, static_cast<uint64_t>(c - '0')});
    if (dot) ++d.scale;
  }
  if (!any) return false;
  int exponent = 0;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    bool eneg = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) eneg = t[i++] == '-';
    if (i >= t.size()) return false;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i)
      if ((exponent = exponent * 10 + (t[i] - '0')) > 400) return false;
    if (eneg) exponent = -exponent;
  }
  if (i != t.size()) return false;
  d.scale -= exponent;
  if (d.scale < 0 && !dec_rescale(d, 0)) return false;
  if (d.scale > 38 && !dec_rescale(d, 38)) return false;
  out = d;
  return true;
}

// The decimal a double stands for: the shortest text that reads back as the double (a
// literal 0.1 is 0.1).
bool dec_of_double(double d, Dec &out) {
  if (!std::isfinite(d)) return false;
  char b[48];
  for (int digits = 15; digits <= 17; ++digits) {
    std::snprintf(b, sizeof b, "%.*g", digits, d);
    if (std::strtod(b, nullptr) == d) break;
  }
  return dec_parse(b, out);
}

// Operand v with its scale s (-1: a plain SQL number); false for a value that is not a
// number.
bool dec_of(sqlite3_value *v, int s, Dec &out) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
      out = dec_int(sqlite3_value_int64(v));
      out.scale = s > 0 ? s : 0;
      return true;
    case SQLITE_FLOAT: return dec_of_double(sqlite3_value_double(v), out);
    case SQLITE_TEXT: return dec_parse(text_of(v), out);
    default: return false;
  }
}

std::string dec_text(Dec d) {
  std::string digits;
  U128 u = d.m;
  do {
    U128 q, r;
    u_divmod(u, U128{0, 10}, q, r);
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(r.lo)));
    u = q;
  } while (!u_zero(u));
  if (d.scale > 0) {
    if (digits.size() <= static_cast<size_t>(d.scale)) digits.insert(0, static_cast<size_t>(d.scale) + 1 - digits.size(), '0');
    digits.insert(digits.size() - static_cast<size_t>(d.scale), ".");
  }
  return (d.neg && !u_zero(d.m) ? "-" : "") + digits;
}

// The 64-bit value of d's scaled integer; false when it does not fit.
bool dec_int64(const Dec &d, int64_t &out) {
  if (d.m.hi != 0 || d.m.lo > (d.neg ? uint64_t(1) << 63 : (uint64_t(1) << 63) - 1)) return false;
  out = d.neg ? static_cast<int64_t>(uint64_t(0) - d.m.lo) : static_cast<int64_t>(d.m.lo);
  return true;
}

// Sets the result d in the form `mode` at scale `scale` (-1: d's own). `limit` checks
// the scaled integer: > 0 fewer than `limit` decimal digits, < 0 fits -limit octets, 0 fits
// 64 bits. A column name (non-empty) goes into the message of a refusal.
void dec_result(sqlite3_context *ctx, Dec d, int scale, int mode, int limit, const std::string &column) {
  const std::string where = column.empty() ? std::string() : " for column " + column;
  if (scale >= 0 && !dec_rescale(d, scale))
    return refuse(ctx, QUILLON_VALUE_TOO_LARGE, "A data value exceeded the maximum allowed for the data type" + where);
  int64_t x = 0;
  bool fits = dec_int64(d, x);
  // a value with a scale has at most 18 digits, the engine's largest precision
  if (limit == 0 && d.scale > 0) limit = 18;
  if (fits && limit > 0 && limit < 19) fits = u_less(d.m, u_pow10(limit));
  if (fits && limit < 0 && limit > -8) fits = x >= -(INT64_C(1) << (8 * -limit - 1)) && x < (INT64_C(1) << (8 * -limit - 1));
  if (!fits) return refuse(ctx, QUILLON_VALUE_TOO_LARGE, dec_text(d) + " is too large for the type" + where);
  if (mode == 1) return sqlite3_result_int64(ctx, x);
  if (mode == 2) {
    const std::string t = dec_text(d);
    return sqlite3_result_text(ctx, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
  }
  Dec whole = d;
  int64_t w = 0;
  if (dec_rescale(whole, 0) && dec_int64(whole, w) && (d.scale == 0 || [&] {
        Dec back = whole;
        return dec_rescale(back, d.scale) && !u_less(back.m, d.m) && !u_less(d.m, back.m);
      }()))
    return sqlite3_result_int64(ctx, w);
  if (x >= (INT64_C(1) << 53) || x <= -(INT64_C(1) << 53))
    return refuse(ctx, QUILLON_VALUE_TOO_LARGE, dec_text(d) + " has more digits than an expression of this form holds exactly (15)");
  sqlite3_result_double(ctx, static_cast<double>(x) / std::pow(10.0, d.scale));
}

// a + b or a - b (sub) of magnitudes with signs, at the same scale.
void dec_add_same(Dec &a, Dec b, bool sub) {
  if (sub) b.neg = !b.neg;
  if (a.neg == b.neg) {
    a.m = u_add(a.m, b.m);
  } else if (u_less(a.m, b.m)) {
    a.m = u_sub(b.m, a.m);
    a.neg = b.neg;
  } else {
    a.m = u_sub(a.m, b.m);
  }
}

// a op b, exactly. Division gives `scale` digits (rounded half away from zero), or
// truncates when both are integers and no fraction is asked for.
bool dec_combine(sqlite3_context *ctx, char op, Dec &a, Dec b, int scale) {
  auto too_large = [&]() {
    refuse(ctx, QUILLON_VALUE_TOO_LARGE, "A data value exceeded the maximum allowed for the data type");
    return false;
  };
  switch (op) {
    case '+': case '-': {
      const int s = std::max(a.scale, b.scale);
      if (!dec_rescale(a, s) || !dec_rescale(b, s)) return too_large();
      dec_add_same(a, b, op == '-');
      return u_less(a.m, kWideLimit) ? true : too_large();
    }
    case '*': {
      U128 p;
      while (!u_mul(a.m, b.m, p) || !u_less(p, kWideLimit)) {
        // keep the product within 38 digits: drop digits past the 18th of the fraction
        if (a.scale + b.scale <= 18) return too_large();
        if (!dec_rescale(a.scale >= b.scale ? a : b, (a.scale >= b.scale ? a.scale : b.scale) - 1)) return too_large();
      }
      a.m = p;
      a.neg = a.neg != b.neg;
      a.scale += b.scale;
      if (a.scale > 38 && !dec_rescale(a, 38)) return too_large();
      return true;
    }
    default: {  // '/'
      if (u_zero(b.m)) {
        refuse(ctx, QUILLON_VALUE_TOO_LARGE, "division by zero");
        return false;
      }
      const bool neg = a.neg != b.neg;
      if (scale <= 0 && a.scale == 0 && b.scale == 0) {
        U128 q, r;
        u_divmod(a.m, b.m, q, r);
        a.m = q;
        a.neg = neg;
        return true;
      }
      const int s = scale >= 0 ? scale : std::max(a.scale, b.scale) + 4;
      U128 num = a.m, den = b.m;
      int k = s - a.scale + b.scale;  // num * 10^k / den has scale s
      for (; k > 0; --k)
        if (!u_mul(num, U128{0, 10}, num) || !u_less(num, kWideLimit)) return too_large();
      for (; k < 0; ++k)
        if (!u_mul(den, U128{0, 10}, den) || !u_less(den, kWideLimit)) { num = U128{}; break; }
      U128 q, r;
      u_divmod(num, den, q, r);
      if (!u_less(u_add(r, r), den)) q = u_add(q, U128{0, 1});
      a.m = q;
      a.neg = neg;
      a.scale = s;
      return true;
    }
  }
}

// zel_x(ops, scale, mode, limit, column, v0, s0, v1, s1, ...): v0 ops[0] v1 ops[1] v2 ...
// from the left (+, -, *, /), the result at `scale` (-1: its own) in form `mode`,
// checked by `limit` (dec_result). With no operator it converts one value, as an
// assignment or CAST does. Any null operand gives null.
void x_fn(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
  const std::string ops = text_of(argv[0]), column = text_of(argv[4]);
  const int scale = sqlite3_value_int(argv[1]), mode = sqlite3_value_int(argv[2]), limit = sqlite3_value_int(argv[3]);
  if (argc < 7 || (argc - 5) % 2 != 0 || ops.size() != static_cast<size_t>((argc - 5) / 2 - 1))
    return refuse(ctx, QUILLON_ENGINE_ERROR, "zel_x: operators and operands disagree");
  for (int k = 5; k < argc; k += 2)
    if (sqlite3_value_type(argv[k]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  auto operand = [&](int k, Dec &d) {
    if (dec_of(argv[k], sqlite3_value_int(argv[k + 1]), d)) return true;
    refuse(ctx, QUILLON_BAD_VALUE, shown(argv[k]) + " is not a number" + (column.empty() ? std::string() : " for column " + column));
    return false;
  };
  Dec acc;
  if (!operand(5, acc)) return;
  for (size_t k = 0; k < ops.size(); ++k) {
    Dec b;
    const int at = 7 + 2 * static_cast<int>(k);
    if (!operand(at, b) || !dec_combine(ctx, ops[k], acc, b, k + 1 == ops.size() ? scale : -1)) return;
  }
  dec_result(ctx, acc, scale, mode, limit, column);
}

// zel_cmp(a, sa, b, sb): -1, 0 or 1 as a is less than, equal to or greater than b,
// compared exactly; null when either is null.
void cmp_fn(sqlite3_context *ctx, int, sqlite3_value **argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[2]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  Dec a, b;
  for (int k : {0, 2})
    if (!dec_of(argv[k], sqlite3_value_int(argv[k + 1]), k == 0 ? a : b))
      return refuse(ctx, QUILLON_BAD_VALUE, shown(argv[k]) + " is not a number");
  const int s = std::max(a.scale, b.scale);
  if (!dec_rescale(a, s) || !dec_rescale(b, s)) return refuse(ctx, QUILLON_VALUE_TOO_LARGE, "the numbers compared are too large");
  const bool za = u_zero(a.m), zb = u_zero(b.m);
  const bool na = a.neg && !za, nb = b.neg && !zb;
  int r = 0;
  if (na != nb) r = na ? -1 : 1;
  else if (u_less(a.m, b.m)) r = na ? 1 : -1;
  else if (u_less(b.m, a.m)) r = na ? -1 : 1;
  sqlite3_result_int(ctx, r);
}

// zel_num(v, s): a scaled value as the plain number (mode 0).
void num_fn(sqlite3_context *ctx, int, sqlite3_value **argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  Dec d;
  if (!dec_of(argv[0], sqlite3_value_int(argv[1]), d)) return refuse(ctx, QUILLON_BAD_VALUE, shown(argv[0]) + " is not a number");
  dec_result(ctx, d, -1, 0, 0, std::string());
}

// zel_xsum(v, s, mode, scale) and zel_xavg(v, s, mode, scale): SUM and AVG of exact
// operands, in 128 bits; the result as zel_x gives it. An empty set gives null.
struct ExactAggregate {
  Dec sum;
  int mode, out_scale;
  int64_t count;
  bool failed;
};
void xagg_step(sqlite3_context *ctx, int, sqlite3_value **argv) {
  auto *st = static_cast<ExactAggregate *>(sqlite3_aggregate_context(ctx, sizeof(ExactAggregate)));
  if (!st) return sqlite3_result_error_nomem(ctx);
  st->mode = sqlite3_value_int(argv[2]);
  st->out_scale = sqlite3_value_int(argv[3]);
  if (st->failed || sqlite3_value_type(argv[0]) == SQLITE_NULL) return;
  Dec d;
  if (!dec_of(argv[0], sqlite3_value_int(argv[1]), d)) {
    st->failed = true;
    return refuse(ctx, QUILLON_BAD_VALUE, shown(argv[0]) + " is not a number");
  }
  if (!dec_combine(ctx, '+', st->sum, d, -1)) { st->failed = true; return; }
  ++st->count;
}
// As a window function: a row leaves the frame.
void xagg_inverse(sqlite3_context *ctx, int, sqlite3_value **argv) {
  auto *st = static_cast<ExactAggregate *>(sqlite3_aggregate_context(ctx, sizeof(ExactAggregate)));
  if (!st) return sqlite3_result_error_nomem(ctx);
  if (st->failed || sqlite3_value_type(argv[0]) == SQLITE_NULL) return;
  Dec d;
  if (!dec_of(argv[0], sqlite3_value_int(argv[1]), d) || !dec_combine(ctx, '-', st->sum, d, -1)) {
    st->failed = true;
    return;
  }
  --st->count;
}
void xagg_final(sqlite3_context *ctx) {
  const bool average = sqlite3_user_data(ctx) != nullptr;
  auto *st = static_cast<ExactAggregate *>(sqlite3_aggregate_context(ctx, 0));
  if (!st || st->count == 0 || st->failed) return sqlite3_result_null(ctx);
  Dec acc = st->sum;
  if (average && !dec_combine(ctx, '/', acc, dec_int(st->count), st->out_scale >= 0 ? st->out_scale : acc.scale + 4)) return;
  dec_result(ctx, acc, st->out_scale, st->mode, 0, std::string());
}

// zel_add_months(t, months): a date-time moved by calendar months.
void add_months_fn(sqlite3_context *ctx, int, sqlite3_value **argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  const int64_t t = sqlite3_value_int64(argv[0]), m = sqlite3_value_int64(argv[1]);
  int64_t out = 0;
  if (!add_months(t, m, out)) {
    CivilTime c;
    std::string what = binary_to_civil(t, c) ? format_binary_time(t, ColumnType{SQLDA2_DATETIME, 0, 8, 8, QUILLON_CHRONO_TIMESTAMP, 2, {}})
                                             : std::to_string(t);
    return refuse(ctx, QUILLON_BAD_VALUE, what + (m < 0 ? " - " : " + ") + std::to_string(m < 0 ? -m : m) +
                                              " months is not a valid date");
  }
  sqlite3_result_int64(ctx, out);
}

// zel_extract(field, value, sqltype, code): a field of a date-time or interval.
void extract_fn(sqlite3_context *ctx, int, sqlite3_value **argv) {
  if (sqlite3_value_type(argv[1]) == SQLITE_NULL) { sqlite3_result_null(ctx); return; }
  const std::string field = text_of(argv[0]);
  const int64_t t = sqlite3_value_int64(argv[1]);
  const int type = sqlite3_value_int(argv[2]), code = sqlite3_value_int(argv[3]);
  auto seconds = [&](int64_t whole, int64_t units) {
    if (units == 0) sqlite3_result_int64(ctx, whole);
    else sqlite3_result_double(ctx, static_cast<double>(whole) + static_cast<double>(units) / kUnitsPerSecond);
  };
  if (type == SQLDA2_INTERVAL) {
    const bool months = code == QUILLON_INTERVAL_YEAR || code == QUILLON_INTERVAL_MONTH || code == QUILLON_INTERVAL_YEAR_TO_MONTH;
    const int64_t sign = t < 0 ? -1 : 1, u = t < 0 ? -t : t;
    if (months && field == "YEAR") return sqlite3_result_int64(ctx, sign * (u / 12));
    if (months && field == "MONTH") return sqlite3_result_int64(ctx, sign * (u % 12));
    if (!months && field == "DAY") return sqlite3_result_int64(ctx, sign * (u / kUnitsPerDay));
    if (!months && field == "HOUR") return sqlite3_result_int64(ctx, sign * (u / (3600 * kUnitsPerSecond) % 24));
    if (!months && field == "MINUTE") return sqlite3_result_int64(ctx, sign * (u / (60 * kUnitsPerSecond) % 60));
    if (!months && field == "SECOND") return seconds(sign * (u / kUnitsPerSecond % 60), sign * (u % kUnitsPerSecond));
    return refuse(ctx, QUILLON_BAD_VALUE, "the interval has no field " + field);
  }
  CivilTime c;
  if (!binary_to_civil(t, c)) return refuse(ctx, QUILLON_BAD_VALUE, "not a date-time value");
  const bool has_date = !(type == SQLDA2_DATETIME && code == QUILLON_CHRONO_TIME);
  const bool has_time = !(type == SQLDA2_DATETIME && code == QUILLON_CHRONO_DATE);
  if (has_date && field == "YEAR") return sqlite3_result_int(ctx, c.year);
  if (has_date && field == "MONTH") return sqlite3_result_int(ctx, c.month);
  if (has_date && field == "DAY") return sqlite3_result_int(ctx, c.day);
  if (has_date && field == "WEEKDAY") {
    int32_t day = 0;
    nelo_dt_day_of_week(&t, &day);
    return sqlite3_result_int(ctx, day);
  }
  if (has_time && field == "HOUR") return sqlite3_result_int(ctx, c.hour);
  if (has_time && field == "MINUTE") return sqlite3_result_int(ctx, c.minute);
  if (has_time && field == "SECOND") return seconds(c.second, c.units);
  return refuse(ctx, QUILLON_BAD_VALUE, "the value has no field " + field);
}

// zel_now(code): the current date, time of day or timestamp (local time), by the
// date-time code.
void now_fn(sqlite3_context *ctx, int, sqlite3_value **argv) {
  int64_t t = binary_time_now();
  const int code = sqlite3_value_int(argv[0]);
  if (code == QUILLON_CHRONO_DATE) t -= t % kUnitsPerDay;
  else if (code == QUILLON_CHRONO_TIME) t %= kUnitsPerDay;
  sqlite3_result_int64(ctx, t);
}

// Cases `bytes` of character set `set` by the runtime's tables; false when the set is
// unknown.
bool case_in_set(const std::string &set, bool upper, std::string &bytes) {
  int32_t id = 0;
  if (bytes.size() > 65535 || !(nelo_cs_name_to_id_z(&id, set.c_str()) & 1)) return false;
  std::string out(bytes.size(), '\0');
  dsc_descriptor src{static_cast<uint16_t>(bytes.size()), DSC_K_DTYPE_T, DSC_K_CLASS_S, bytes.data()};
  dsc_descriptor dst{static_cast<uint16_t>(out.size()), DSC_K_DTYPE_T, DSC_K_CLASS_S, out.data()};
  if (!((upper ? nelo_cs_upcase(id, &src, &dst) : nelo_cs_lowcase(id, &src, &dst)) & 1)) return false;
  bytes = std::move(out);
  return true;
}

// Cases one UTF-8 character (not ASCII) through the first single-octet set of the
// runtime's case tables that holds it; a character none holds stays as it is.
std::string case_utf8_char(const std::string &ch, bool upper) {
  static const char *const sets[] = {"ISOLATIN1", "ISOLATIN9", "ISOLATINGREEK", "ISOLATINCYRILLIC", "WIN_LATIN1"};
  for (const char *set : sets) {
    std::string octet, back;
    if (!translate_text(ch, "UTF8", set, octet).ok() || octet.size() != 1) continue;
    if (!translate_text(octet, set, "UTF8", back).ok() || back != ch) continue;
    std::string cased = octet;
    if (!case_in_set(set, upper, cased)) continue;
    if (translate_text(cased, set, "UTF8", back).ok() && !back.empty()) return back;
  }
  return ch;
}

// zel_upper(text, set) and zel_lower(text, set): case by the runtime's tables of the
// text's character set. UTF8 text is cased character by character: ASCII by the ASCII
// table, others through the single-octet sets whose tables hold them.
void case_fn(sqlite3_context *ctx, int, sqlite3_value **argv) {
  const bool upper = sqlite3_user_data(ctx) != nullptr;
  sqlite3_value *v = argv[0];
  if (sqlite3_value_type(v) == SQLITE_NULL) { sqlite3_result_null(ctx); return; }
  std::string text = text_of(v), set = text_of(argv[1]);
  if (set.empty()) set = "UTF8";
  std::string out;
  if (set == "UTF8") {
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
      unsigned char c = static_cast<unsigned char>(text[i]);
      if (c < 0x80) {
        out.push_back(static_cast<char>(upper ? (c >= 'a' && c <= 'z' ? c - 32 : c) : (c >= 'A' && c <= 'Z' ? c + 32 : c)));
        ++i;
        continue;
      }
      size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      std::string ch = text.substr(i, len);
      out += len == 2 ? case_utf8_char(ch, upper) : ch;
      i += len;
    }
  } else {
    out = text;
    if (!case_in_set(set, upper, out)) out = text;
  }
  sqlite3_result_text(ctx, out.data(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
}

// zel_lpad(text, length, fill) and zel_rpad(...): text padded with fill (repeated) or
// cut to length characters (UTF-8 characters).
void pad_fn(sqlite3_context *ctx, int, sqlite3_value **argv) {
  const bool left = sqlite3_user_data(ctx) != nullptr;
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL ||
      sqlite3_value_type(argv[2]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  const std::string text = text_of(argv[0]), fill = text_of(argv[2]);
  const int64_t want = sqlite3_value_int64(argv[1]);
  if (want < 0 || want > 65000) return refuse(ctx, QUILLON_VALUE_TOO_LARGE, "the length of LPAD or RPAD must lie in 0..65000");
  // character starts of a UTF-8 text
  auto starts = [](const std::string &t) {
    std::vector<size_t> at;
    for (size_t i = 0; i < t.size(); ++i)
      if ((static_cast<unsigned char>(t[i]) & 0xC0) != 0x80) at.push_back(i);
    return at;
  };
  const std::vector<size_t> ts = starts(text), fs = starts(fill);
  const size_t want_n = static_cast<size_t>(want);
  std::string out;
  if (ts.size() >= want_n) {
    out = text.substr(0, want_n < ts.size() ? ts[want_n] : text.size());
  } else if (fs.empty()) {
    out = text;
  } else {
    std::string pad;
    for (size_t n = 0; n < want_n - ts.size(); ++n) {
      size_t c = n % fs.size();
      pad += fill.substr(fs[c], (c + 1 < fs.size() ? fs[c + 1] : fill.size()) - fs[c]);
    }
    out = left ? pad + text : text + pad;
  }
  sqlite3_result_text(ctx, out.data(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
}

}  // namespace

std::string function_error_prefix(int code) { return "ZEL" + std::to_string(code) + ":"; }

Status register_functions(sqlite3 *db) {
  struct Fn {
    const char *name;
    int args;
    void (*f)(sqlite3_context *, int, sqlite3_value **);
    void *data;
    bool deterministic;
  };
  static int upper_tag = 1;
  const Fn fns[] = {
      {"zel_check", 5, check_fn, nullptr, true},     {"zel_cast", 4, cast_fn, nullptr, true},
      {"zel_check", 6, check_fn, nullptr, true},     {"zel_put", 5, check_fn, &upper_tag, true},
      {"zel_num", 2, num_fn, nullptr, true},        {"zel_cmp", 4, cmp_fn, nullptr, true},
      {"zel_cast", 5, cast_fn, nullptr, true},
      {"zel_add_months", 2, add_months_fn, nullptr, true},
      {"zel_extract", 4, extract_fn, nullptr, true}, {"zel_now", 1, now_fn, nullptr, false},
      {"zel_upper", 2, case_fn, &upper_tag, true},   {"zel_lower", 2, case_fn, nullptr, true},
      {"zel_lpad", 3, pad_fn, &upper_tag, true},     {"zel_rpad", 3, pad_fn, nullptr, true},
  };
  static const char times = '*', divided = '/';
  const Fn arithmetic[] = {{"zel_mul", 2, arithmetic_fn, const_cast<char *>(&times), true},
                           {"zel_div", 2, arithmetic_fn, const_cast<char *>(&divided), true}};
  for (const Fn &f : arithmetic)
    for (int args : {2, 3})
      if (sqlite3_create_function_v2(db, f.name, args, SQLITE_UTF8 | SQLITE_DETERMINISTIC, f.data, f.f, nullptr, nullptr,
                                     nullptr) != SQLITE_OK)
        return fail(QUILLON_ENGINE_ERROR, std::string("the engine cannot register ") + f.name);
  if (sqlite3_create_function_v2(db, "zel_chain", -1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, chain_fn, nullptr, nullptr,
                                 nullptr) != SQLITE_OK)
    return fail(QUILLON_ENGINE_ERROR, "the engine cannot register zel_chain");
  if (sqlite3_create_function_v2(db, "zel_x", -1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, x_fn, nullptr, nullptr,
                                 nullptr) != SQLITE_OK)
    return fail(QUILLON_ENGINE_ERROR, "the engine cannot register zel_x");
  for (void *average : {static_cast<void *>(nullptr), static_cast<void *>(&upper_tag)})
    if (sqlite3_create_window_function(db, average ? "zel_xavg" : "zel_xsum", 4, SQLITE_UTF8 | SQLITE_DETERMINISTIC, average, xagg_step,
                                       xagg_final, xagg_final, xagg_inverse, nullptr) != SQLITE_OK)
      return fail(QUILLON_ENGINE_ERROR, "the engine cannot register the exact aggregates");
  if (sqlite3_create_function_v2(db, "zel_dsum", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, nullptr, dsum_step,
                                 dsum_final, nullptr) != SQLITE_OK)
    return fail(QUILLON_ENGINE_ERROR, "the engine cannot register zel_dsum");
  for (const Fn &f : fns) {
    int flags = SQLITE_UTF8 | (f.deterministic ? SQLITE_DETERMINISTIC : 0);
    int rc = sqlite3_create_function_v2(db, f.name, f.args, flags, f.data, f.f, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return fail(QUILLON_ENGINE_ERROR, std::string("the engine cannot register ") + f.name);
  }
  return ok();
}

}  // namespace quillon
