// The process locale's name and its date and time texts.
// Windows: GetLocaleInfoA of the user's default locale (day and month names, time
// markers, date and time pictures). POSIX: nl_langinfo of the calling thread's locale
// (LC_TIME of the locale the program selected with setlocale; "C" until it selects one),
// which gives strftime forms where Windows gives pictures.
#pragma once

#include <string>

namespace nelo::platform {

struct LocaleDateTexts {
  std::string day_names[7];      // Monday first
  std::string day_abbrevs[7];    // Monday first
  std::string month_names[12];   // January first
  std::string month_abbrevs[12];
  std::string am, pm;            // time markers; empty where the locale has none
  std::string date_format;       // strftime form of the locale's date (D_FMT)
  std::string time_format;       // strftime form of the locale's time (T_FMT)
  std::string date_time_format;  // strftime form of the locale's date and time (D_T_FMT)
};

// Fills texts from the calling thread's current locale. Returns false (texts partly
// filled) when the locale gives no date or time format.
bool process_locale_date_texts(LocaleDateTexts& texts);

// The name of the C library's current locale (setlocale's query, which changes nothing);
// "C" when it gives none. Windows: GetUserDefaultLocaleName's counterpart for the
// program's own locale. Not safe against a concurrent setlocale by another thread.
std::string current_locale_name();

}  // namespace nelo::platform
