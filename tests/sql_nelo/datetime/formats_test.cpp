// Per-user format sets and the date and time texts written and read by them.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>

#include "dt_fixture.h"

using namespace dt_test;

namespace {

// Some tests change the client's shared format set, so the set is initialised again before each
// one. The locale is fixed first because the default pictures the tests expect are those of "C".
class Formats : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
    ASSERT_EQ(nelo_init_datetime_formats(), 1u);
  }
};

// The call sets the descriptor's length to that of the picture, which is how the text's end is
// found; a terminating zero is not relied on.
std::string picture(const nelo_dt_format_set* set, uint32_t flags) {
  char buf[NELO_DT_PICTURE_SIZE];
  dsc_descriptor d{sizeof buf, DSC_K_DTYPE_T, DSC_K_CLASS_S, buf};
  EXPECT_EQ(nelo_dt_get_dtformat(&d, set, &flags), 1u);
  return std::string(buf, d.dsc_w_length);
}

// room is the length claimed for the 200-byte buffer and must not exceed it. A null pic passes a
// null descriptor, leaving the flags to choose the form. p has to outlive the call because pd only
// points at its characters.
std::string written(int64_t t, const char* pic, uint32_t flags = 0, cond_value* st = nullptr, uint16_t room = 200) {
  char buf[200];
  dsc_descriptor out{room, DSC_K_DTYPE_T, DSC_K_CLASS_S, buf};
  std::string p = pic != nullptr ? pic : "";
  dsc_descriptor pd = text_dsc(p);
  uint16_t len = 0;
  cond_value s = nelo_dt_format_date_time(&out, &len, &t, pic != nullptr ? &pd : nullptr, &flags);
  if (st != nullptr) *st = s;
  return std::string(buf, len);
}

// t is left to the caller to preset, so that tests can see whether a failed read has touched it.
cond_value read_text(const std::string& text, int64_t* t, const char* pic, uint32_t flags = 0) {
  dsc_descriptor d = text_dsc(text);
  std::string p = pic != nullptr ? pic : "";
  dsc_descriptor pd = text_dsc(p);
  return nelo_dt_convert_date_string(&d, t, pic != nullptr ? &pd : nullptr, &flags);
}

}  // namespace

TEST_F(Formats, DefaultsComeFromTheProcessLocale) {
  EXPECT_EQ(picture(nullptr, NELO_DT_FMT_DATE_ONLY), "ddd MMM d yyyy");
  EXPECT_EQ(picture(nullptr, NELO_DT_FMT_TIME_ONLY), "HH:mm:ss");
  EXPECT_EQ(picture(nullptr, 0), "ddd MMM d yyyy HH:mm:ss");
  EXPECT_EQ(picture(nullptr, NELO_DT_FMT_OUTPUT), "ddd MMM d yyyy HH:mm:ss");
  int32_t len = 0;
  uint32_t out_flags = NELO_DT_FMT_OUTPUT;
  ASSERT_EQ(nelo_dt_get_max_date_length(&len, nullptr, &out_flags), 1u);
  // The picture ends in seconds, but written text adds hundredths after them, so the length is 27:
  // 15 for the date, a space and 11 for the time.
  EXPECT_EQ(len, static_cast<int32_t>(std::strlen("Sat Aug 26 2000 23:59:59.99")));
}

TEST_F(Formats, PrivateCopiesAndTheClientsSet) {
  nelo_dt_format_set* mine = nullptr;
  std::string p = "dd/MM/yyyy";
  dsc_descriptor pd = text_dsc(p);
  uint32_t date = NELO_DT_FMT_DATE_ONLY;
  // A null set pointer is filled with a new private set, which the caller must release with
  // nelo_dt_free_dtformat.
  ASSERT_EQ(nelo_dt_init_dtformat(&mine, &date, &pd), 1u);
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(picture(mine, NELO_DT_FMT_DATE_ONLY), "dd/MM/yyyy");
  EXPECT_EQ(picture(mine, NELO_DT_FMT_TIME_ONLY), "HH:mm:ss");  // copied from the client's
  EXPECT_EQ(picture(nullptr, NELO_DT_FMT_DATE_ONLY), "ddd MMM d yyyy");
  // A second change goes to the same private set.
  std::string q = "yyyy-MM-dd HH:mm";
  dsc_descriptor qd = text_dsc(q);
  nelo_dt_format_set* before = mine;
  // Null flags work like 0 and replace the combined date and time picture.
  ASSERT_EQ(nelo_dt_init_dtformat(&mine, nullptr, &qd), 1u);
  EXPECT_EQ(mine, before);
  EXPECT_EQ(picture(mine, 0), q);
  int32_t len = 0;
  uint32_t input = NELO_DT_FMT_INPUT;
  ASSERT_EQ(nelo_dt_get_max_date_length(&len, mine, &input), 1u);
  EXPECT_EQ(len, 16);
  // Freeing clears the caller's pointer, which is why a second call with the same variable does no
  // harm.
  EXPECT_EQ(nelo_dt_free_dtformat(&mine), 1u);
  EXPECT_EQ(mine, nullptr);
  EXPECT_EQ(nelo_dt_free_dtformat(&mine), 1u);
  EXPECT_EQ(nelo_dt_free_dtformat(nullptr), 1u);
  // Changing the client's own set.
  uint32_t output = NELO_DT_FMT_OUTPUT;
  // Passing null for the set changes the client's own, and later writes that name neither picture
  // nor flags follow its output picture.
  ASSERT_EQ(nelo_dt_init_dtformat(nullptr, &output, &pd), 1u);
  EXPECT_EQ(picture(nullptr, NELO_DT_FMT_OUTPUT), "dd/MM/yyyy");
  EXPECT_EQ(written(at(2000, 8, 26, 23, 59, 59, 99), nullptr), "26/08/2000");
  uint32_t other = 0x40;
  ASSERT_EQ(nelo_dt_init_dtformat(nullptr, &other, &qd), 1u);  // changes nothing
  EXPECT_EQ(picture(nullptr, NELO_DT_FMT_OUTPUT), "dd/MM/yyyy");
}

TEST_F(Formats, BadPicturesAndBuffers) {
  // 127 characters is the longest picture accepted. The refused one of 128 must leave the earlier
  // picture in place.
  std::string longest(127, 'd'), too_long(128, 'd');
  dsc_descriptor ok = text_dsc(longest), bad = text_dsc(too_long);
  EXPECT_EQ(nelo_dt_init_dtformat(nullptr, nullptr, &ok), 1u);
  EXPECT_EQ(picture(nullptr, 0), longest);
  EXPECT_EQ(nelo_dt_init_dtformat(nullptr, nullptr, &bad), NELO$_INVARG);
  EXPECT_EQ(picture(nullptr, 0), longest);
  EXPECT_EQ(nelo_dt_init_dtformat(nullptr, nullptr, nullptr), NELO$_INVARG);
  char buf[8];
  std::memset(buf, '#', sizeof buf);
  // "HH:mm:ss" needs 8 characters. With room for 7 nothing is written at all, unlike
  // nelo_dt_asctim, which stores what fits.
  dsc_descriptor small{7, DSC_K_DTYPE_T, DSC_K_CLASS_S, buf};
  uint32_t time = NELO_DT_FMT_TIME_ONLY;
  EXPECT_EQ(nelo_dt_get_dtformat(&small, nullptr, &time), NELO$_TXTTRU);
  EXPECT_EQ(std::string(buf, 8), "########");
  dsc_descriptor exact{8, DSC_K_DTYPE_T, DSC_K_CLASS_S, buf};
  EXPECT_EQ(nelo_dt_get_dtformat(&exact, nullptr, &time), 1u);  // no room for the zero: none written
  EXPECT_EQ(std::string(buf, 8), "HH:mm:ss");
  // The fixed form is not described by a stored picture, so there is none to return.
  uint32_t fixed = NELO_DT_FMT_FIXED;
  EXPECT_EQ(nelo_dt_get_dtformat(&exact, nullptr, &fixed), NELO$_INVARG);
  EXPECT_EQ(nelo_dt_get_dtformat(nullptr, nullptr, &time), NELO$_ACCESS_VIOLATION);
}

TEST_F(Formats, WritingByPictureAndFixedForms) {
  int64_t t = at(2000, 8, 26, 23, 59, 59, 99);
  // Hundredths follow "ss" although the picture does not ask for them; "h:mm tt" below has no
  // seconds and so gets none.
  EXPECT_EQ(written(t, "dd/MM/yyyy HH:mm:ss"), "26/08/2000 23:59:59.99");
  EXPECT_EQ(written(t, "dddd, MMMM d, yyyy"), "Saturday, August 26, 2000");
  EXPECT_EQ(written(t, "h:mm tt"), "11:59 PM");
  EXPECT_EQ(written(t, nullptr, NELO_DT_FMT_FIXED), "26-Aug-2000 23:59:59.99");
  EXPECT_EQ(written(t, nullptr, NELO_DT_FMT_FIXED | NELO_DT_FMT_DATE_ONLY), "26-Aug-2000");
  EXPECT_EQ(written(t, nullptr, NELO_DT_FMT_FIXED | NELO_DT_FMT_TIME_ONLY), "23:59:59.99");
  cond_value st;
  // Here the text is cut to the room given, and the status reports it.
  EXPECT_EQ(written(t, "dd/MM/yyyy", 0, &st, 5), "26/08");
  EXPECT_EQ(st, NELO$_LIBSTRTRU);
  // Only absolute times can be written by a picture; a delta is refused.
  int64_t delta = -kDay;
  written(delta, "dd", 0, &st);
  EXPECT_EQ(st, NELO$_IVTIME);
  EXPECT_EQ(nelo_dt_format_date_time(nullptr, nullptr, &t, nullptr, nullptr), NELO$_ACCESS_VIOLATION);
}

TEST_F(Formats, ReadingByPictureAndFixedForms) {
  // A time without a date lands on the epoch day, so "23:59:59" is a small positive absolute time
  // and not a delta. The fixed form takes month names in either case, where nelo_dt_bintim refuses
  // "jan".
  struct Case { const char* text; const char* pic; uint32_t flags; int64_t expect; } cases[] = {
      {"26/08/2000 23:59:59.99", "dd/MM/yyyy HH:mm:ss", 0, at(2000, 8, 26, 23, 59, 59, 99)},
      {"Saturday, August 26, 2000", "dddd, MMMM d, yyyy", 0, at(2000, 8, 26)},
      {"1-JAN-2000 12:00:00", nullptr, NELO_DT_FMT_FIXED, at(2000, 1, 1, 12)},
      {"01-jan-2000 12:00:00.25", nullptr, NELO_DT_FMT_FIXED, at(2000, 1, 1, 12, 0, 0, 25)},
      {"  26-Aug-2000", nullptr, NELO_DT_FMT_FIXED | NELO_DT_FMT_DATE_ONLY, at(2000, 8, 26)},
      {"23:59:59", nullptr, NELO_DT_FMT_FIXED | NELO_DT_FMT_TIME_ONLY, at(1858, 11, 17, 23, 59, 59)},
      {"Sat Aug 26 2000 23:59:59", nullptr, 0, at(2000, 8, 26, 23, 59, 59)},  // the client's input picture
      {"13:14:15", nullptr, NELO_DT_FMT_TIME_ONLY, at(1858, 11, 17, 13, 14, 15)},
  };
  for (const Case& c : cases) {
    int64_t t = 42;
    ASSERT_EQ(read_text(c.text, &t, c.pic, c.flags), 1u) << c.text;
    EXPECT_EQ(t, c.expect) << c.text;
  }
  // What is written reads back.
  int64_t t = at(1999, 12, 31, 8, 7, 6, 5), back;
  // Both forms write hundredths, so the 5 in t survives. The second read asks for the output
  // picture because that is the one written() used.
  ASSERT_EQ(read_text(written(t, nullptr, NELO_DT_FMT_FIXED), &back, nullptr, NELO_DT_FMT_FIXED), 1u);
  EXPECT_EQ(back, t);
  ASSERT_EQ(read_text(written(t, nullptr), &back, nullptr, NELO_DT_FMT_OUTPUT), 1u);
  EXPECT_EQ(back, t);
}

TEST_F(Formats, ReadingRejects) {
  struct Case { std::string text; const char* pic; uint32_t flags; } cases[] = {
      {"31/02/2000", "dd/MM/yyyy", 0},
      {"1-FOO-2000 12:00:00", nullptr, NELO_DT_FMT_FIXED},
      {"1-JAN-2000 12:00:00 trailing", nullptr, NELO_DT_FMT_FIXED},
      {"1-JAN-2000 25:00:00", nullptr, NELO_DT_FMT_FIXED},
      {"1-JAN-1700", nullptr, NELO_DT_FMT_FIXED | NELO_DT_FMT_DATE_ONLY},  // before the epoch
      {std::string(1049, '1'), "yyyy", 0},
      {"12", nullptr, 0x40},  // flags that choose no picture
  };
  // Whether the fault lies in the calendar, the text, its length or the flags, the status is the
  // same and t must stay at 42. The message shows only 40 characters because one case has 1049.
  for (const Case& c : cases) {
    int64_t t = 42;
    EXPECT_EQ(read_text(c.text, &t, c.pic, c.flags), NELO$_IVTIME) << c.text.substr(0, 40);
    EXPECT_EQ(t, 42);
  }
  int64_t t;
  EXPECT_EQ(nelo_dt_convert_date_string(nullptr, &t, nullptr, nullptr), NELO$_ACCESS_VIOLATION);
}
