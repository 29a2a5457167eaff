// Reading the fixed text forms back: nelo_dt_bintim.
//
// Absolute: day-MMM-year hour:minute:second.fraction; fields left out (empty, or after the
// end of the text) keep the current local values. Delta: days hour:minute:second.fraction
// with every field left out 0; a delta that starts with the hour (a colon before any
// blank) has no day count.
#include "datetime/binary_time.h"

#include <cstring>

using namespace nelo::datetime;

namespace {

struct Reader {
  const char* p;
  const char* end;
  bool at_end() const { return p >= end; }
};

// Reads a number up to (not past) one of the terminators or the end; blanks inside the
// number that are not a terminator are skipped. given is false when no digit was read.
// Returns false for any other character or a value of 10,000 or more.
bool read_number(Reader& r, const char* terminators, int32_t& value, bool& given) {
  value = 0;
  given = false;
  while (!r.at_end()) {
    char c = *r.p;
    if (std::strchr(terminators, c) != nullptr) return true;
    if (c == ' ') {
      ++r.p;
      continue;
    }
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
    if (value >= 10000) return false;
    given = true;
    ++r.p;
  }
  return true;
}

// The fraction after the full stop: tenths, hundredths, a third digit that rounds, further
// digits that must be digits. Sets round_up when the hundredths round past 99.
bool read_fraction(Reader& r, int32_t& hundredths, bool& round_up) {
  hundredths = 0;
  round_up = false;
  int k = 0;
  while (!r.at_end()) {
    char c = *r.p++;
    if (c < '0' || c > '9') return false;
    int d = c - '0';
    if (k == 0) hundredths = d * 10;
    else if (k == 1) hundredths += d;
    else if (k == 2 && d >= 5) {
      if (++hundredths == 100) hundredths = 99, round_up = true;
    }
    ++k;
  }
  return true;
}

// hour:minute:second.fraction, each part optional from the right; a left-out field keeps
// its value in a.
cond_value read_clock(Reader& r, nelo_time_array& a, bool& round_up) {
  int32_t v;
  bool given;
  int32_t* fields[3] = {&a.hour, &a.minute, &a.second};
  const char* terms[3] = {":", ":", "."};
  const int32_t limits[3] = {24, 60, 60};
  for (int i = 0; i < 3; ++i) {
    if (!read_number(r, terms[i], v, given)) return NELO$_IVTIME;
    if (given) {
      if (v >= limits[i]) return NELO$_IVTIME;
      *fields[i] = v;
    }
    if (r.at_end()) return 1;
    ++r.p;  // the terminator
  }
  int32_t hundredths;
  if (!read_fraction(r, hundredths, round_up)) return NELO$_IVTIME;
  a.millisecond = hundredths * 10;
  return 1;
}

cond_value read_absolute(Reader& r, nelo_time_array& a, bool& round_up) {
  int32_t v;
  bool given;
  if (!read_number(r, "-", v, given)) return NELO$_IVTIME;
  if (given) {
    if (v == 0) return NELO$_IVTIME;
    a.day = v;
  }
  ++r.p;  // the hyphen: the text is absolute because it has one
  if (r.at_end()) return 1;
  if (r.end - r.p < 3) return NELO$_IVTIME;
  if (std::memcmp(r.p, "   ", 3) == 0) return NELO$_IVMONTH;
  int month = 0;
  for (int m = 1; m <= 12 && month == 0; ++m)
    if (std::memcmp(r.p, kMonthName[m], 3) == 0) month = m;
  if (month == 0) return NELO$_IVTIME;
  a.month = month;
  r.p += 3;
  if (r.at_end()) return 1;
  if (*r.p == '-') {
    ++r.p;
    if (!read_number(r, " ", v, given)) return NELO$_IVTIME;
    if (given) a.year = v;
    if (r.at_end()) return 1;
  }
  if (*r.p != ' ') return NELO$_IVTIME;
  ++r.p;
  return read_clock(r, a, round_up);
}

cond_value read_delta(Reader& r, nelo_time_array& a, bool& round_up) {
  const char* blank = static_cast<const char*>(std::memchr(r.p, ' ', static_cast<std::size_t>(r.end - r.p)));
  const char* colon = static_cast<const char*>(std::memchr(r.p, ':', static_cast<std::size_t>(r.end - r.p)));
  bool has_days = colon == nullptr || (blank != nullptr && blank < colon);
  if (has_days) {
    int32_t v;
    bool given;
    if (!read_number(r, " ", v, given)) return NELO$_IVTIME;
    a.day = v;
    if (r.at_end()) return 1;
    ++r.p;
  }
  return read_clock(r, a, round_up);
}

}  // namespace

extern "C" cond_value nelo_dt_bintim(const dsc_descriptor* text, int64_t* out_time) {
  if (text == nullptr || out_time == nullptr || (text->dsc_a_pointer == nullptr && text->dsc_w_length > 0))
    return NELO$_ACCESS_VIOLATION;
  Reader r{text->dsc_a_pointer, text->dsc_a_pointer + text->dsc_w_length};
  while (!r.at_end() && *r.p == ' ') ++r.p;
  bool absolute = std::memchr(r.p, '-', static_cast<std::size_t>(r.end - r.p)) != nullptr;
  nelo_time_array a{};
  bool round_up = false;
  cond_value st;
  if (absolute) {
    decode_time(nullptr, &a);
    a.microsecond = a.nanosecond = 0;
    st = read_absolute(r, a, round_up);
  } else {
    st = read_delta(r, a, round_up);
  }
  if (st != 1) return st;
  int64_t t;
  st = nelo_convert_timearray_time(!absolute, &a, &t);
  if (st != 1) return st;
  if (round_up) {
    // .995 and above: one more hundredth than the array can hold.
    t += absolute ? kUnitsPerHundredth : -kUnitsPerHundredth;
    if (!delta_in_limit(t)) return NELO$_IVTIME;
  }
  *out_time = t;
  return 1;
}
