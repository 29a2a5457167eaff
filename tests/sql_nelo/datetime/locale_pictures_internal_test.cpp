// Locale pictures: built from strftime forms, written, and read back by
// nelo_strtime_to_systime.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstring>

#include "datetime/locale_pictures.h"
#include "dt_fixture.h"

using namespace nelo::datetime;

namespace {

// Selects a locale for the test's process; false when it is not installed.
bool use_locale(const char* name) { return std::setlocale(LC_ALL, name) != nullptr; }

nelo_systemtime read(const char* format, const char* value, cond_value* st = nullptr) {
  nelo_systemtime t{};
  cond_value s = nelo_strtime_to_systime(format, value, &t);
  if (st != nullptr) *st = s;
  return t;
}

}  // namespace

TEST(LocalePictures, FromStrftimeForms) {
  struct Case { const char* form; const char* picture; } cases[] = {
      {"%m/%d/%y", "MM/dd/yy"},
      {"%d.%m.%Y", "dd.MM.yyyy"},
      {"%A, %B %e, %Y", "dddd, MMMM d, yyyy"},
      {"%H:%M:%S", "HH:mm:ss"},
      {"%I:%M:%S %p", "hh:mm:ss tt"},
      {"%r", "hh:mm:ss tt"},
      {"%T", "HH:mm:ss"},
      {"%F", "yyyy-MM-dd"},
      {"%Hh%M", "HH'h'mm"},
      {"%d de %B", "dd 'de' MMMM"},
      {"it's %Y", "'it''s' yyyy"},
      {"%-d/%-m/%Y %Z", "d/M/yyyy "},
      {"100%% %j", "100% "},
  };
  for (const Case& c : cases) EXPECT_EQ(picture_from_strftime(c.form), c.picture) << c.form;
}

TEST(LocalePictures, LongDateStandInKeepsTheDateOfTheDateAndTimeForm) {
  struct Case { const char* form; const char* date; } cases[] = {
      {"%a %b %e %H:%M:%S %Y", "%a %b %e %Y"},       // C
      {"%a %d %b %Y %T", "%a %d %b %Y"},             // de_DE
      {"%a %d %b %Y %r %Z", "%a %d %b %Y"},          // en_US
      {"%Y年%m月%d日 %H時%M分%S秒", "%Y年%m月%d日"},   // ja_JP
      {"%H:%M:%S", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(strftime_date_part(c.form), c.date) << c.form;
  EXPECT_EQ(picture_24_hour("hh:mm:ss tt"), "HH:mm:ss");
  EXPECT_EQ(picture_24_hour("tt h:mm"), "H:mm");
  EXPECT_EQ(picture_24_hour("h'h't"), "H'h'");
  EXPECT_EQ(picture_24_hour("H't' mm"), "H't' mm");
}

TEST(LocalePictures, WritingInTheCLocale) {
  ASSERT_TRUE(use_locale("C"));
  LocaleInfo info;
  ASSERT_TRUE(process_locale(info));
  EXPECT_EQ(info.long_date_picture, "ddd MMM d yyyy");
  EXPECT_EQ(info.time_picture, "HH:mm:ss");
  EXPECT_EQ(info.date_separator, "/");
  EXPECT_EQ(info.time_separator, ":");
  PictureFields f{2000, 8, 6, 23, 5, 9, 99, 7};
  struct Case { const char* picture; const char* text; } cases[] = {
      {"dddd, MMMM dd, yyyy", "Sunday, August 06, 2000"},
      {"ddd d MMM yy", "Sun 6 Aug 00"},
      {"M/d/y", "8/6/0"},
      {"h:mm:ss tt", "11:05:09 PM"},
      {"HH:m:s t", "23:5:9 P"},
      {"'day' d''", "day 6'"},
      {"ss.nn", "09.99"},
  };
  for (const Case& c : cases) {
    std::string out;
    write_picture(out, c.picture, f, info.texts);
    EXPECT_EQ(out, c.text) << c.picture;
  }
}

TEST(LocalePictures, ReadingByPicture) {
  ASSERT_TRUE(use_locale("C"));
  // The expected record: year, month, day of week (0 Sunday), day, hour, minute, second, ms.
  struct Case { const char* format; const char* value; nelo_systemtime t; } cases[] = {
      {"dddd, MMMM dd, yyyy", "saturday, AUGUST 26, 2000", {2000, 8, 6, 26, 0, 0, 0, 0}},
      {"MM/dd/yy HH:mm:ss", "03/01/99 12:34:56.78", {1999, 3, 3, 1, 12, 34, 56, 780}},
      {"h:mm tt", "1:30 PM", {1858, 11, 3, 17, 13, 30, 0, 0}},  // the date the picture leaves out
      {"h:mm t", "12:15 a", {1858, 11, 3, 17, 0, 15, 0, 0}},    // 12 AM is midnight
      {"d MMM yyyy", "7 Feb 2024", {2024, 2, 3, 7, 0, 0, 0, 0}},
      {"ss nn", "05 42", {1858, 11, 3, 17, 0, 0, 5, 420}},
      // Separators of the picture that are not the locale's separate fields too.
      {"dd-MM-yyyy HH:mm", "26-08-2000 23:59", {2000, 8, 3, 26, 23, 59, 0, 0}},
      {"yyyy\xE5\xB9\xB4" "MM\xE6\x9C\x88" "dd\xE6\x97\xA5", "2000\xE5\xB9\xB4" "08\xE6\x9C\x88" "26\xE6\x97\xA5",
       {2000, 8, 3, 26, 0, 0, 0, 0}},
      // The fraction's full stop is the last one a digit follows.
      {"ddd d MMM yyyy HH:mm:ss", "Sat. 26 Aug 2000 12:00:00.50", {2000, 8, 6, 26, 12, 0, 0, 500}},
  };
  for (const Case& c : cases) {
    cond_value st;
    nelo_systemtime t = read(c.format, c.value, &st);
    ASSERT_EQ(st, 1u) << c.value;
    EXPECT_EQ(std::memcmp(&t, &c.t, sizeof t), 0)
        << c.value << ": " << t.year << "-" << t.month << "-" << t.day << " (" << t.day_of_week << ") " << t.hour
        << ":" << t.minute << ":" << t.second << "." << t.milliseconds;
  }
}

TEST(LocalePictures, ReadingRejects) {
  ASSERT_TRUE(use_locale("C"));
  struct Case { const char* format; const char* value; } cases[] = {
      {"MMM d yyyy", "Foo 1 2000"},
      {"MM/dd/yyyy", "13/01/2000"},
      {"MM/dd/yyyy", "1x/01/2000"},
      {"HH:mm", "24:00"},
      {"HH:mm", "23:60"},
      {"h tt", "25 PM"},
      {"dddd", "Caturday"},
      {"yyyy", "12345678901234567890123456789012345678901"},  // a token over 40 characters
  };
  for (const Case& c : cases) {
    cond_value st;
    read(c.format, c.value, &st);
    EXPECT_EQ(st, NELO$_IVTIME) << c.format << " / " << c.value;
  }
  nelo_systemtime t;
  EXPECT_EQ(nelo_strtime_to_systime(nullptr, "1", &t), NELO$_IVTIME);
}

// Each installed locale of the table (C.UTF-8 always is; the others are tested where the
// system has them, and named in the test's output where it does not).
TEST(LocalePictures, InstalledLocales) {
  struct Case { const char* names[2]; const char* separator; const char* format; const char* value; int day, month; } cases[] = {
      {{"C.UTF-8", "C.utf8"}, "/", "MM/dd/yy", "08/26/00", 26, 8},
      {{"de_DE.UTF-8", "de_DE.utf8"}, ".", "dd.MM.yyyy", "26.08.2000", 26, 8},
      {{"fr_FR.UTF-8", "fr_FR.utf8"}, "/", "dd/MM/yyyy", "26/08/2000", 26, 8},
      {{"en_GB.UTF-8", "en_GB.utf8"}, "/", "dd MMMM yyyy", "26 august 2000", 26, 8},
      {{"ja_JP.UTF-8", "ja_JP.utf8"}, "\xE5\xB9\xB4", "yyyy\xE5\xB9\xB4" "MM\xE5\xB9\xB4" "dd",
       "2000\xE5\xB9\xB4" "08\xE5\xB9\xB4" "26", 26, 8},  // a multi-octet separator
  };
  int tested = 0;
  for (const Case& c : cases) {
    if (!use_locale(c.names[0]) && !use_locale(c.names[1])) {
      std::printf("locale %s not installed: not tested\n", c.names[0]);
      continue;
    }
    ++tested;
    LocaleInfo info;
    ASSERT_TRUE(process_locale(info)) << c.names[0];
    EXPECT_EQ(info.date_separator, c.separator) << c.names[0];
    cond_value st;
    nelo_systemtime t = read(c.format, c.value, &st);
    ASSERT_EQ(st, 1u) << c.names[0];
    EXPECT_EQ(t.day, c.day) << c.names[0];
    EXPECT_EQ(t.month, c.month) << c.names[0];
    // What the locale's own pictures write reads back (names with full stops, such as
    // French "sam.", and separators of several octets included).
    ASSERT_EQ(nelo_init_datetime_formats(), 1u);
    int64_t when = dt_test::at(2000, 8, 26, 23, 59, 59, 9), back = 0;
    char buf[128];
    dsc_descriptor out{sizeof buf, DSC_K_DTYPE_T, DSC_K_CLASS_S, buf};
    uint16_t len = 0;
    ASSERT_EQ(nelo_dt_format_date_time(&out, &len, &when, nullptr, nullptr), 1u);
    dsc_descriptor text{len, DSC_K_DTYPE_T, DSC_K_CLASS_S, buf};
    ASSERT_EQ(nelo_dt_convert_date_string(&text, &back, nullptr, nullptr), 1u) << std::string(buf, len);
    EXPECT_EQ(back, when) << std::string(buf, len);
  }
  EXPECT_GE(tested, 1);
}

TEST(LocalePictures, AsctimLocaleFormInTheCLocale) {
  ASSERT_TRUE(use_locale("C"));
  int64_t t = dt_test::at(2000, 8, 26, 23, 59, 59, 99);
  EXPECT_EQ(dt_test::asctim(t, 0, 0), "Sat Aug 26 2000 23:59:59.99");
  EXPECT_EQ(dt_test::asctim(t, 1, 0), "23:59:59");
  // A delta has no date in a locale's form: it keeps the delta form.
  EXPECT_EQ(dt_test::asctim(-dt_test::kDay, 0, 0), "   1 00:00:00.00");
}
