// POSIX locale texts through nl_langinfo. Only generic UNIX code lives here.
#include "platform/locale.h"

#include <langinfo.h>
#include <locale.h>

namespace nelo::platform {

namespace {

// Copies the text at once, because a later nl_langinfo or setlocale call may overwrite the C
// library's buffer.
std::string item(nl_item i) {
  const char* s = nl_langinfo(i);
  return s != nullptr ? std::string(s) : std::string();
}

}  // namespace

bool process_locale_date_texts(LocaleDateTexts& t) {
  // DAY_1 and ABDAY_1 are Sunday; the texts are kept Monday first.
  static const nl_item days[7] = {DAY_2, DAY_3, DAY_4, DAY_5, DAY_6, DAY_7, DAY_1};
  // Same order as days, so one index serves both: index 6 is Sunday in each.
  static const nl_item abdays[7] = {ABDAY_2, ABDAY_3, ABDAY_4, ABDAY_5, ABDAY_6, ABDAY_7, ABDAY_1};
  static const nl_item months[12] = {MON_1, MON_2, MON_3, MON_4, MON_5, MON_6,
                                     MON_7, MON_8, MON_9, MON_10, MON_11, MON_12};
  static const nl_item abmonths[12] = {ABMON_1, ABMON_2, ABMON_3, ABMON_4, ABMON_5, ABMON_6,
                                       ABMON_7, ABMON_8, ABMON_9, ABMON_10, ABMON_11, ABMON_12};
  for (int i = 0; i < 7; ++i) {
    t.day_names[i] = item(days[i]);
    t.day_abbrevs[i] = item(abdays[i]);
  }
  for (int i = 0; i < 12; ++i) {
    t.month_names[i] = item(months[i]);
    t.month_abbrevs[i] = item(abmonths[i]);
  }
  t.am = item(AM_STR);
  t.pm = item(PM_STR);
  t.date_format = item(D_FMT);
  t.time_format = item(T_FMT);
  t.date_time_format = item(D_T_FMT);
  // Only the date and time formats decide the result; an empty date_time_format or empty AM/PM
  // marker still counts as success.
  return !t.date_format.empty() && !t.time_format.empty();
}

std::string current_locale_name() {
  // A null locale argument only queries. When categories differ, glibc returns one combined string
  // listing each category, not a single locale name.
  const char* current = setlocale(LC_ALL, nullptr);
  return current == nullptr ? std::string("C") : std::string(current);
}

}  // namespace nelo::platform
