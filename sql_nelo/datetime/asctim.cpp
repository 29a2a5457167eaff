// The text of a binary time: nelo_dt_asctim.
//
// Fixed forms: "dd-MMM-yyyy hh:mm:ss.cc" (day right-aligned in two places) and, for a
// delta, "dddd hh:mm:ss.cc" (days right-aligned in four); the time-only forms are the
// 11 characters from the hour on. Locale form: the process locale's long date, a blank,
// its time in 24-hour form without time marker, and ".cc"; time-only "hh:mm:ss". A delta
// has no date to show in a locale's date form, so deltas keep the fixed delta form there.
#include "datetime/asctim.h"

#include "datetime/binary_time.h"
#include "datetime/locale_pictures.h"
#include "datetime/text_out.h"

namespace nelo::datetime {

namespace {

char* put2(char* p, int v) {
  p[0] = static_cast<char>('0' + v / 10 % 10);
  p[1] = static_cast<char>('0' + v % 10);
  return p + 2;
}

// Right-aligned in width places, at least one digit.
char* put_right(char* p, int v, int width, char fill) {
  char buf[12];
  int n = 0;
  unsigned u = static_cast<unsigned>(v);
  do buf[n++] = static_cast<char>('0' + u % 10), u /= 10;
  while (u != 0);
  for (int i = n; i < width; ++i) *p++ = fill;
  while (n > 0) *p++ = buf[--n];
  return p;
}

char* put_clock(char* p, const nelo_time_array& a, bool hundredths) {
  p = put2(p, a.hour);
  *p++ = ':';
  p = put2(p, a.minute);
  *p++ = ':';
  p = put2(p, a.second);
  if (hundredths) {
    *p++ = '.';
    p = put2(p, a.millisecond / 10);
  }
  return p;
}

// The fixed forms; at most 30 characters (a day count has up to 7 digits).
std::size_t fixed_text(char* out, const nelo_time_array& a, bool delta, bool time_only) {
  char* p = out;
  if (!time_only) {
    if (delta) {
      p = put_right(p, a.day, 4, ' ');
    } else {
      p = put_right(p, a.day, 2, ' ');
      *p++ = '-';
      for (int i = 0; i < 3; ++i) *p++ = kMonthName[a.month][i];
      *p++ = '-';
      p = put_right(p, a.year, 4, '0');
    }
    *p++ = ' ';
  }
  p = put_clock(p, a, true);
  return static_cast<std::size_t>(p - out);
}

}  // namespace

cond_value time_text(std::string& out, const int64_t* time, bool time_only, bool fixed_form) {
  out.clear();
  int64_t t = 0;
  if (time == nullptr) {
    t = now();
    t -= t % 10000;  // the clock to the millisecond
    time = &t;
  }
  nelo_time_array a;
  cond_value st = decode_time(time, &a);
  if (!NELO_COND_SUCCESS(st)) return st;
  bool delta = a.month == 0;
  char buf[32];
  if (fixed_form || (delta && !time_only)) {
    out.assign(buf, fixed_text(buf, a, delta, time_only));
    return 1;
  }
  if (time_only) {
    out.assign(buf, static_cast<std::size_t>(put_clock(buf, a, false) - buf));
    return 1;
  }
  LocaleInfo info;
  if (!process_locale(info)) {
    out.assign(buf, fixed_text(buf, a, delta, time_only));
    return NELO$_TXTTRU;
  }
  int32_t dow = 0;
  nelo_dt_day_of_week(time, &dow);
  PictureFields f{a.year, a.month, a.day, a.hour, a.minute, a.second, a.millisecond / 10, dow};
  write_picture(out, info.long_date_picture, f, info.texts);
  out += ' ';
  write_picture(out, info.time24_picture, f, info.texts);
  out += '.';
  put2(buf, f.hundredths);
  out.append(buf, 2);
  return 1;
}

}  // namespace nelo::datetime

extern "C" cond_value nelo_dt_asctim(uint16_t* out_length, dsc_descriptor* text, const int64_t* time,
                                     int32_t time_only, int32_t text_form) {
  using namespace nelo::datetime;
  if (text == nullptr) return NELO$_ACCESS_VIOLATION;
  if (text_form != 0 && time != nullptr) {
    // The fixed forms without a heap buffer: this is the bridge's path.
    nelo_time_array a;
    cond_value st = decode_time(time, &a);
    if (!NELO_COND_SUCCESS(st)) return st;
    char buf[32];
    std::size_t n = fixed_text(buf, a, a.month == 0, time_only != 0);
    return store_text(text, std::string_view(buf, n), out_length, NELO$_TXTTRU);
  }
  std::string s;
  cond_value st = time_text(s, time, time_only != 0, text_form != 0);
  if (st == NELO$_IVTIME) return st;
  cond_value stored = store_text(text, s, out_length, NELO$_TXTTRU);
  if (!NELO_COND_SUCCESS(stored)) return stored;
  return stored != 1 ? stored : st;
}
