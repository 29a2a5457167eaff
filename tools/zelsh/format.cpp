#include "format.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <quillon/sqlda.h>
#include <sql_nelo/datetime.h>

#include <cstdio>
#include <cstdlib>

namespace zelsh {

namespace {

constexpr int64_t kUnitsPerSecond = 10000000;
constexpr int64_t kUnitsPerDay = 86400 * kUnitsPerSecond;
// Days from 1970-01-01 back to 1858-11-17, the origin of binary times.
constexpr int64_t kOriginDays = -40587;
// 400 Gregorian years are exactly this many days: the calendar repeats after them.
constexpr int64_t kCycleDays = 146097;

// The calendar comes from sql_nelo's date routines, which take dates from 17 November 1858
// on; an earlier date is moved forward by whole 400-year cycles and its year taken back.

// Civil date of a day count from 1858-11-17 (proleptic Gregorian calendar).
void civilFromDays(int64_t days, int64_t& y, unsigned& m, unsigned& d) {
  const int64_t cycles = days < 0 ? (-days + kCycleDays - 1) / kCycleDays : 0;
  const int64_t t = (days + cycles * kCycleDays) * kUnitsPerDay;
  int32_t f[7] = {};
  nelo_dt_numtim(f, &t);  // an absolute time always breaks down
  y = f[0] - 400 * cycles;
  m = static_cast<unsigned>(f[1]);
  d = static_cast<unsigned>(f[2]);
}

// Days from 1970-01-01 of a civil date (proleptic Gregorian calendar); false for a month
// or day that does not exist.
bool daysFromCivil(int64_t y, unsigned m, unsigned d, int64_t& days) {
  const int64_t cycles = y < 1859 ? (1859 - y + 399) / 400 : 0;
  const int32_t v[7] = {static_cast<int32_t>(y + 400 * cycles), static_cast<int32_t>(m), static_cast<int32_t>(d), 0, 0, 0, 0};
  int64_t t = 0;
  if ((nelo_dt_cvt_vectim(v, &t) & 1) == 0) return false;
  days = t / kUnitsPerDay - cycles * kCycleDays + kOriginDays;
  return true;
}

// Reads exactly n digits at text[i].
bool digits(const std::string& text, size_t& i, size_t n, int64_t& out) {
  out = 0;
  for (size_t k = 0; k < n; ++k, ++i) {
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
    out = out * 10 + (text[i] - '0');
  }
  return true;
}

std::string clock(int64_t rem, int digits) {
  char b[48];
  const long long h = rem / (3600 * kUnitsPerSecond), mi = rem / (60 * kUnitsPerSecond) % 60, s = rem / kUnitsPerSecond % 60;
  std::snprintf(b, sizeof b, "%02lld:%02lld:%02lld", h, mi, s);
  std::string out = b;
  if (digits > 0) {
    if (digits > 7) digits = 7;
    std::snprintf(b, sizeof b, "%07lld", static_cast<long long>(rem % kUnitsPerSecond));
    out += '.';
    out.append(b, static_cast<size_t>(digits));
  }
  return out;
}

}  // namespace

namespace {

// The decimal digits of u, written backwards so that they end at end; returns where they
// start. Nine digits at a time below 10^9: one 64-bit division a group, not one a digit
// (a 64-bit division is a library call on this processor).
char* digitsBackward(uint64_t u, char* end) {
  while (u > 0xFFFFFFFFu) {
    auto low = static_cast<uint32_t>(u % 1000000000u);
    u /= 1000000000u;
    for (int k = 0; k < 9; ++k, low /= 10) *--end = static_cast<char>('0' + low % 10);
  }
  auto rest = static_cast<uint32_t>(u);
  do {
    *--end = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest != 0);
  return end;
}

}  // namespace

void appendScaled(std::string& out, int64_t value, int scale) {
  if (scale > 18) scale = 18;
  const bool negative = value < 0;
  const uint64_t u = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  char b[48];
  char* const end = b + sizeof b;
  char* p = digitsBackward(u, end);
  if (negative) out += '-';
  if (scale <= 0) {
    out.append(p, static_cast<size_t>(end - p));
    return;
  }
  // at least one digit before the point
  while (end - p < scale + 1) *--p = '0';
  out.append(p, static_cast<size_t>(end - scale - p));
  out += '.';
  out.append(end - scale, static_cast<size_t>(scale));
}

std::string formatScaled(int64_t value, int scale) {
  std::string out;
  appendScaled(out, value, scale);
  return out;
}

std::string formatBinaryTime(int64_t ticks, const Column& c) {
  int64_t days = ticks / kUnitsPerDay, rem = ticks % kUnitsPerDay;
  if (rem < 0) {
    rem += kUnitsPerDay;
    --days;
  }
  if (c.type == SQLDA2_DATETIME && c.chronoScale == QUILLON_CHRONO_TIME) return clock(rem, c.chronoPrecision);
  int64_t y;
  unsigned m, d;
  civilFromDays(days, y, m, d);
  char b[32];
  std::snprintf(b, sizeof b, "%04lld-%02u-%02u", static_cast<long long>(y), m, d);
  if (c.type == SQLDA2_DATETIME && c.chronoScale == QUILLON_CHRONO_DATE) return b;
  const int digits = c.type == SQLDA_DATE ? 2 : c.chronoPrecision;
  return std::string(b) + " " + clock(rem, digits);
}

bool parseDateText(const std::string& text, bool timeOfDay, int64_t& ms) {
  size_t i = 0;
  int64_t days = 0;
  if (!timeOfDay) {
    int64_t y, m, d;
    if (!digits(text, i, 4, y) || i >= text.size() || text[i++] != '-' || !digits(text, i, 2, m) ||
        i >= text.size() || text[i++] != '-' || !digits(text, i, 2, d))
      return false;
    if (!daysFromCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d), days)) return false;
    if (i == text.size()) {
      ms = days * 86400000LL;
      return true;
    }
    if (text[i] != ' ' && text[i] != 'T') return false;
    ++i;
  }
  int64_t h, mi, s = 0, frac = 0;
  if (!digits(text, i, 2, h) || i >= text.size() || text[i++] != ':' || !digits(text, i, 2, mi)) return false;
  if (i < text.size() && text[i] == ':') {
    ++i;
    if (!digits(text, i, 2, s)) return false;
    if (i < text.size() && text[i] == '.') {
      ++i;
      int64_t scale = 100;
      const size_t first = i;
      for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, scale /= 10) frac += (text[i] - '0') * scale;
      if (i == first) return false;
    }
  }
  if (i != text.size() || h > 23 || mi > 59 || s > 59) return false;
  ms = days * 86400000LL + ((h * 60 + mi) * 60 + s) * 1000 + frac;
  return true;
}

std::string formatInterval(int64_t ticks, const Column& c) {
  const bool negative = ticks < 0;
  const uint64_t u = negative ? 0 - static_cast<uint64_t>(ticks) : static_cast<uint64_t>(ticks);
  if (c.chronoScale == QUILLON_INTERVAL_YEAR || c.chronoScale == QUILLON_INTERVAL_MONTH ||
      c.chronoScale == QUILLON_INTERVAL_YEAR_TO_MONTH) {
    // a year-month interval counts months
    const std::string months = std::to_string(u % 12);
    return (negative ? "-" : "") + std::to_string(u / 12) + "-" + (months.size() < 2 ? "0" : "") + months;
  }
  const auto days = static_cast<long long>(u / static_cast<uint64_t>(kUnitsPerDay));
  const auto rem = static_cast<int64_t>(u % static_cast<uint64_t>(kUnitsPerDay));
  return (negative ? "-" : "") + std::to_string(days) + " " + clock(rem, c.chronoScale == QUILLON_INTERVAL_SECOND ||
                                                                       c.chronoScale == QUILLON_INTERVAL_DAY_TO_SECOND ||
                                                                       c.chronoScale == QUILLON_INTERVAL_HOUR_TO_SECOND ||
                                                                       c.chronoScale == QUILLON_INTERVAL_MINUTE_TO_SECOND
                                                                   ? 7
                                                                   : 0);
}

std::string formatDateDigits(const std::string& t) {
  if (t.size() < 8) return t;
  for (char ch : t)
    if (ch < '0' || ch > '9') return t;
  std::string out = t.substr(0, 4) + "-" + t.substr(4, 2) + "-" + t.substr(6, 2);
  if (t.size() >= 14) out += " " + t.substr(8, 2) + ":" + t.substr(10, 2) + ":" + t.substr(12, 2);
  if (t.size() >= 16) out += "." + t.substr(14, 2);
  return out;
}

namespace {

// text without the zeros that end its fraction (and without a point left alone) when it is
// an exact decimal: an optional sign, digits, at most one point among them, no exponent;
// empty otherwise.
std::string exactDecimal(const std::string& text) {
  const size_t first = text[0] == '-' || text[0] == '+' ? 1 : 0;
  const size_t dot = text.find('.');
  if (text.size() <= first || text.find_first_not_of("0123456789.", first) != std::string::npos ||
      (dot != std::string::npos && text.find('.', dot + 1) != std::string::npos) || text.find_first_of("0123456789") == std::string::npos)
    return {};
  std::string out = text;
  if (dot != std::string::npos) {
    out.erase(out.find_last_not_of('0') + 1);
    if (out.back() == '.') out.pop_back();
  }
  return out;
}

}  // namespace

std::string formatNumberText(const std::string& text, int scale) {
  if (text.find_first_of(".eE") == std::string::npos) return text;
  // an exact decimal text with no more digits in its fraction than the scale: shown as
  // it is, padded to the scale (a double would round an 18-digit value)
  const size_t dot = text.find('.');
  if (scale > 0 && dot != std::string::npos && text.size() - dot - 1 <= static_cast<size_t>(scale) &&
      text.find_first_not_of("-0123456789.") == std::string::npos && text.find('.', dot + 1) == std::string::npos)
    return text + std::string(static_cast<size_t>(scale) - (text.size() - dot - 1), '0');
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || *end != '\0') return text;
  if (scale == 0) {
    // An exact decimal text of more significant digits than a double shows (a server's
    // sum of a DECIMAL column) is shown as given, the zeros that end its fraction
    // dropped as the double's display drops them. Not one the embedded engine made from
    // a double: it writes those as %.17g does, and they keep the double's display (an
    // exact text that happens to read as its own %.17g does too).
    const std::string exact = exactDecimal(text);
    size_t significant = 0;
    for (char ch : exact)
      if (ch >= '1' && ch <= '9') ++significant;
      else if (ch == '0' && significant > 0) ++significant;
    char g17[40];
    std::snprintf(g17, sizeof g17, "%.17g", v);
    if (significant > 15 && text != g17) return exact;
  }
  if (scale > 0 && scale <= 18) {
    char b[400];
    std::snprintf(b, sizeof b, "%.*f", scale, v);
    return b;
  }
  return formatFloating(v, false);
}

namespace {

// printf's %.15g of a normal double from the shortest digits that read back as the value,
// when those are no more than 15 (the usual case): the value lies within half a unit in
// the last place (below 1.2e-16 of it) of those digits, closer than half the step of
// 15 significant digits (at least 5e-16 of it), so rounding it to 15 digits gives the
// same digits, padded with zeros that %g drops. Returns false otherwise (more digits,
// subnormal, infinite, NaN).
bool shortestAsG(double value, int precision, std::string& out) {
  if (value != 0 && std::fpclassify(value) != FP_NORMAL) return false;
  char b[48];
  const auto r = std::to_chars(b, b + sizeof b, value, std::chars_format::scientific);
  if (r.ec != std::errc()) return false;
  const std::string_view t(b, static_cast<size_t>(r.ptr - b));
  size_t i = 0;
  std::string sign;
  if (t[0] == '-') {
    sign = "-";
    i = 1;
  }
  const size_t e = t.find('e');
  if (e == std::string_view::npos || !std::isdigit(static_cast<unsigned char>(t[i]))) return false;  // inf, nan
  std::string digits(1, t[i]);
  for (size_t k = i + 2; k < e; ++k) digits += t[k];  // after "d."
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  if (static_cast<int>(digits.size()) > precision) return false;
  const int x = std::atoi(std::string(t.substr(e + 1)).c_str());
  if (digits == "0") {
    out = sign + "0";
    return true;
  }
  if (x < -4 || x >= precision) {
    out = sign + digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    char ex[16];
    std::snprintf(ex, sizeof ex, "e%c%02d", x < 0 ? '-' : '+', x < 0 ? -x : x);
    out += ex;
  } else if (x < 0) {
    out = sign + "0." + std::string(static_cast<size_t>(-x - 1), '0') + digits;
  } else if (static_cast<size_t>(x) + 1 >= digits.size()) {
    out = sign + digits + std::string(static_cast<size_t>(x) + 1 - digits.size(), '0');
  } else {
    out = sign + digits.substr(0, static_cast<size_t>(x) + 1) + "." + digits.substr(static_cast<size_t>(x) + 1);
  }
  return true;
}

}  // namespace

// printf's %.15g of a value that is an integer m of at most 15 digits divided by 10^k
// (k at most 6), such as a price: m / 10^k is then the decimal nearest to the value
// among those of 15 significant digits (the same bound as shortestAsG's), and %g writes
// its digits without the zeros at the end. The value reads back from that decimal:
// m and 10^k are exact doubles and the division rounds once. Returns false otherwise
// (more digits, below 1e-4 where %g turns to an exponent, zero, not finite).
bool fewDecimalsAsG(double value, std::string& out) {
  static const double kTens[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
  const double a = std::fabs(value);
  if (!(a >= 1e-4 && a < 1e15)) return false;
  for (int k = 0; k < 7; ++k) {
    const double m = a * kTens[k];
    if (m >= 1e15) return false;
    // (below 10^15 the integer conversion is exact: cheaper than floor's library call)
    const auto whole64 = static_cast<int64_t>(m);
    if (static_cast<double>(whole64) != m || m / kTens[k] != a) continue;
    // the digits of m, then the text: "-", the whole part (or "0." and zeros), the
    // fraction without the zeros at its end
    char b[48];
    char* const end = b + sizeof b;
    const char* d = digitsBackward(static_cast<uint64_t>(whole64), end);
    const int n = static_cast<int>(end - d);
    const char* last = end;
    if (k > 0)
      while (last > end - k && last[-1] == '0') --last;
    const int fraction = k - static_cast<int>(end - last);  // fraction digits kept
    if (value < 0) out += '-';
    const int whole = n - k;
    if (whole <= 0) {
      out += "0.";
      out.append(static_cast<size_t>(-whole), '0');
      out.append(d, static_cast<size_t>(last - d));
    } else {
      out.append(d, static_cast<size_t>(whole));
      if (fraction > 0) {
        out += '.';
        out.append(d + whole, static_cast<size_t>(fraction));
      }
    }
    return true;
  }
  return false;
}

void appendFloating(std::string& out, double value, bool single) {
  if (!single && fewDecimalsAsG(value, out)) return;
  // Single values keep printf: a float's half unit can exceed half a step of 7 digits.
  std::string shortest;
  if (!single && shortestAsG(value, 15, shortest)) {
    out += shortest;
    return;
  }
  char b[40];
  std::snprintf(b, sizeof b, single ? "%.7g" : "%.15g", value);
  out += b;
}

std::string formatFloating(double value, bool single) {
  std::string out;
  appendFloating(out, value, single);
  return out;
}

}  // namespace zelsh
