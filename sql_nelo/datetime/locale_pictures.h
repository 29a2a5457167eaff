// Locale pictures: the Windows-style date and time pictures ("dddd, MMMM d, yyyy",
// "HH:mm:ss") in which the per-user formats are kept, built from the process locale's
// strftime forms, written, and read back (nelo_strtime_to_systime).
//
// Picture letters: d dd (day), ddd dddd (day name), M MM (month), MMM MMMM (month name),
// y yy (two-digit year), yyyy (year), h hh (12-hour), H HH (24-hour), m mm, s ss,
// t tt (time marker), n nn (hundredths, reading only); 'text' is literal, '' a quote.
#pragma once

#include <sql_nelo/datetime.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/locale.h"

namespace nelo::datetime {

// The process locale's texts and the pictures derived from them.
struct LocaleInfo {
  platform::LocaleDateTexts texts;
  std::string date_separator;  // from the locale's date form, "/" when it has none
  std::string time_separator;  // from the locale's time form, ":" when it has none
  // POSIX has no long date: its stand-in is the locale's date-and-time form (D_T_FMT)
  // with the time and zone conversions taken out, which keeps the day and month names
  // and the order a long date has ("ddd MMM d yyyy" in the C locale).
  std::string long_date_picture;
  std::string time_picture;    // the locale's time form (T_FMT)
  std::string time24_picture;  // the same in 24-hour form without time marker
};

// Reads the process locale. Returns false when it gives no date or time forms.
bool process_locale(LocaleInfo& info);

// The picture for a strftime form; conversions a picture cannot show (zone, day of the
// year, week number) are left out.
std::string picture_from_strftime(std::string_view form);
// The strftime form without its time-of-day and zone conversions and the separators
// that belong to them; empty when nothing of the date remains.
std::string strftime_date_part(std::string_view form);
// The picture in 24-hour form, time markers (and the blank before them) removed.
std::string picture_24_hour(std::string_view picture);

// The fields a picture shows. day_of_week: 1 Monday ... 7 Sunday.
struct PictureFields {
  int year, month, day, hour, minute, second, hundredths, day_of_week;
};

// Appends the fields written by the picture to out.
void write_picture(std::string& out, std::string_view picture, const PictureFields& f,
                   const platform::LocaleDateTexts& texts);

}  // namespace nelo::datetime

// The Windows SYSTEMTIME record that the picture reader fills.
struct nelo_systemtime {
  uint16_t year, month, day_of_week /* 0 Sunday */, day, hour, minute, second, milliseconds;
};
static_assert(sizeof(nelo_systemtime) == 16, "SYSTEMTIME is eight words");

// Reads value by the picture format (both NUL-terminated) with the process locale's
// separators, names and time markers. Fields the picture does not give stay those of
// 17 November 1858 00:00:00.000. Returns 1, NELO$_IVTIME (a value that does not match,
// a field out of range, a token over 40 characters, a null argument) or NELO$_INSVIRMEM
// (the locale tables were not obtained).
cond_value nelo_strtime_to_systime(const char* format, const char* value, nelo_systemtime* out);
