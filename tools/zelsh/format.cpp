#include "format.h"

#include <quillon/sqlda.h>

#include <cstdio>
#include <cstdlib>

namespace zelsh {

namespace {

constexpr int64_t kUnitsPerSecond = 10000000;
constexpr int64_t kUnitsPerDay = 86400 * kUnitsPerSecond;
// Days from 1970-01-01 back to 1858-11-17, the origin of binary times.
constexpr int64_t kOriginDays = -40587;

// Civil date of a day count from 1970-01-01 (proleptic Gregorian calendar).
void civilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
}

// Days from 1970-01-01 of a civil date (proleptic Gregorian calendar).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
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

std::string formatScaled(int64_t value, int scale) {
  if (scale <= 0) return std::to_string(value);
  if (scale > 18) scale = 18;
  const bool negative = value < 0;
  const uint64_t u = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  uint64_t p = 1;
  for (int k = 0; k < scale; ++k) p *= 10;
  std::string frac = std::to_string(u % p);
  frac.insert(0, static_cast<size_t>(scale) - frac.size(), '0');
  return (negative ? "-" : "") + std::to_string(u / p) + "." + frac;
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
  civilFromDays(days + kOriginDays, y, m, d);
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
    if (m < 1 || m > 12 || d < 1) return false;
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (d > kDays[m - 1] + (m == 2 && leap ? 1 : 0)) return false;
    days = daysFromCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d));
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

std::string formatNumberText(const std::string& text, int scale) {
  if (text.find_first_of(".eE") == std::string::npos) return text;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || *end != '\0') return text;
  if (scale > 0 && scale <= 18) {
    char b[400];
    std::snprintf(b, sizeof b, "%.*f", scale, v);
    return b;
  }
  return formatFloating(v, false);
}

std::string formatFloating(double value, bool single) {
  char b[40];
  std::snprintf(b, sizeof b, single ? "%.7g" : "%.15g", value);
  return b;
}

}  // namespace zelsh
