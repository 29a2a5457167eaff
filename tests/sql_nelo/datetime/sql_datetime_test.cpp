// SQL date-time values: subtypes, text sizes, the SQL texts and reading them back.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "dt_fixture.h"

using namespace dt_test;

namespace {

// The text of a value, written into an area of exactly its text size, with guard
// octets on both sides that must stay untouched.
std::string text_of(int32_t subtype, int32_t lead, int32_t frac, int64_t value) {
  // The area has four guard octets, then the text from index 4, then four more. A size that
  // disagrees with the converter shows up as trailing blanks or a cut text.
  int32_t size = nelo_dt_date_text_size(subtype, lead, frac);
  std::string area(static_cast<std::size_t>(size) + 8, '#');
  nelo_dt_date_cvt_to_text(&area[4], static_cast<uint16_t>(size), subtype, lead, frac, &value);
  EXPECT_EQ(area.substr(0, 4), "####");
  EXPECT_EQ(area.substr(area.size() - 4), "####");
  return area.substr(4, static_cast<std::size_t>(size));
}

// Builds a length of time without range checks; a negative interval is written as -dt(...), which
// turns the sign of the whole sum.
int64_t dt(int64_t d, int h, int m, int s, int cc) {
  return d * kDay + h * kHour + m * kMinute + s * kSecond + cc * kHundredth;
}

}  // namespace

TEST(SqlDatetime, ValidSubtypeChecksInOrder) {
  // The fraction precision comes before the leading one here, as in the call; the text functions
  // take them the other way round. The rows accept fractions of -2 to 0 and leading precisions up
  // to 9 for intervals. A date refuses 2 with LEADNOTINT, but -1 with BADLEAD.
  struct Case { int32_t subtype, frac, lead; cond_value st; } cases[] = {
      {0x038, -3, 0, NELO$_DTBADFRAC},     {0x007, -2, 0, NELO$_DTFRACNOSEC}, {0x204, 0, 0, NELO$_DTBADLEAD},
      {0x007, 0, 2, NELO$_DTLEADNOTINT},   {0x040, 0, 0, NELO$_DTBADSUBTYPE}, {0x205, 0, 2, NELO$_DTBADSUBTYPE},
      {0x23C, -2, 10, NELO$_DTBADLEAD},    {0x23C, 1, 2, NELO$_DTBADFRAC},    {0x204, -1, 2, NELO$_DTFRACNOSEC},
      {0x23C, -2, 9, 1},                   {0x000, -2, 0, 1},                 {0x03F, -1, 0, 1},
      {0x203, 0, 1, 1},                    {0x007, 0, -1, NELO$_DTBADLEAD},
  };
  for (const Case& c : cases)
    EXPECT_EQ(nelo_dt_valid_datetime_subtype(c.subtype, c.frac, c.lead, 0), c.st) << std::hex << c.subtype;
}

TEST(SqlDatetime, ValidSubtypeSignalsWhenAsked) {
  cond_value st = 0;
  // The last argument of 1 asks for the signal, which comes in addition to the returned status.
  EXPECT_EQ(signals_of([&] { st = nelo_dt_valid_datetime_subtype(0x204, 0, 0, 1); }),
            std::vector<cond_value>{NELO$_DTBADLEAD});
  EXPECT_EQ(st, NELO$_DTBADLEAD);
  EXPECT_TRUE(signals_of([&] { st = nelo_dt_valid_datetime_subtype(0x204, 0, 2, 1); }).empty());
  EXPECT_EQ(st, 1u);
}

TEST(SqlDatetime, TextSizes) {
  // An interval's size counts its sign: for 0x23C with 2 and -2 it is 1 + 2 + three fields of 3 +
  // a fraction of 3 = 15. Positive fractions give that many digits, so 6 makes 19 + 1 + 6 = 26. Of
  // the negative ones, -3 gives no digits and -5 gives two.
  struct Case { int32_t subtype, lead, frac, size; } cases[] = {
      {0x038, 0, 0, 8},  {0x038, 0, -2, 11}, {0x007, 0, 0, 10},  {0x03F, 0, -2, 22}, {0x204, 2, 0, 3},
      {0x238, 2, 0, 9},  {0x040, 0, 0, 30},  {0x000, 0, 0, 16},  {0x23C, 2, -2, 15}, {0x203, 3, 0, 7},
      {0x03F, 0, -3, 19}, {0x03F, 0, -5, 22}, {0x03F, 0, 6, 26}, {0x230, 2, -1, 8},  {0x21C, 2, 0, 9},
  };
  for (const Case& c : cases)
    EXPECT_EQ(nelo_dt_date_text_size(c.subtype, c.lead, c.frac), c.size) << std::hex << c.subtype << " " << c.frac;
}

TEST(SqlDatetime, TextsOfDatesAndTimes) {
  int64_t day = at(2000, 3, 1), stamp = at(2000, 3, 1, 12, 34, 56, 78);
  EXPECT_EQ(text_of(0x007, 0, 0, day), "2000-03-01");
  EXPECT_EQ(text_of(0x03F, 0, -2, stamp), "2000-03-01 12:34:56.78");
  // The fraction is cut, not rounded: .78 gives .7.
  EXPECT_EQ(text_of(0x03F, 0, -1, stamp), "2000-03-01 12:34:56.7");
  EXPECT_EQ(text_of(0x03F, 0, 0, stamp), "2000-03-01 12:34:56");
  // -7 gives four digits here; those beyond the hundredths are zeros.
  EXPECT_EQ(text_of(0x03F, 0, -7, stamp), "2000-03-01 12:34:56.7800");
  EXPECT_EQ(text_of(0x03F, 0, 12, stamp), "2000-03-01 12:34:56.780000000000");
  EXPECT_EQ(text_of(0x038, 0, -2, dt(0, 1, 2, 3, 4)), "01:02:03.04");
  EXPECT_EQ(text_of(0x038, 0, 0, dt(0, 1, 2, 3, 4)), "01:02:03");
  EXPECT_EQ(text_of(0x000, 0, 0, stamp), "2000030112345678");
}

TEST(SqlDatetime, TextsOfYearMonthIntervals) {
  EXPECT_EQ(text_of(0x203, 3, 0, -14), "-001-02");
  EXPECT_EQ(text_of(0x203, 3, 0, 14), " 001-02");
  // The sign belongs to the whole interval, so it shows even where the years are 00.
  EXPECT_EQ(text_of(0x203, 2, 0, -5), "-00-05");
  // 30 months are 2 years and 6 months; the months have no field and are dropped.
  EXPECT_EQ(text_of(0x201, 2, 0, 30), " 02");
  // Month counts beyond 32 bits are held at the largest or, in the next case, the smallest 32-bit
  // integer.
  EXPECT_EQ(text_of(0x202, 10, 0, int64_t{1} << 40), " 2147483647");
  EXPECT_EQ(text_of(0x202, 10, 0, -(int64_t{1} << 40)), "-2147483648");
  // Five digits don't fit a leading precision of 2, so the field is filled with asterisks.
  EXPECT_EQ(text_of(0x202, 2, 0, 12345), " **");
}

TEST(SqlDatetime, TextsOfDayTimeIntervals) {
  EXPECT_EQ(text_of(0x23C, 2, -2, dt(3, 4, 5, 6, 7)), " 03:04:05:06.07");
  EXPECT_EQ(text_of(0x23C, 2, -2, -dt(3, 4, 5, 6, 7)), "-03:04:05:06.07");
  EXPECT_EQ(text_of(0x204, 2, 0, dt(3, 4, 5, 6, 7)), " 03");
  // With hours leading, 3 days 4 hours become 3 * 24 + 4 = 76.
  EXPECT_EQ(text_of(0x238, 3, 0, dt(3, 4, 5, 6, 7)), " 076:05:06");
  // 1 hour and 2.55 seconds are 3602.55 seconds, cut to one digit as 3602.5.
  EXPECT_EQ(text_of(0x220, 6, -1, dt(0, 1, 0, 2, 55)), " 003602.5");
  EXPECT_EQ(text_of(0x210, 2, 0, dt(0, 0, 1, 30, 0)), " 01");
  // Negative but printing as zeros: blank sign.
  EXPECT_EQ(text_of(0x210, 2, 0, -dt(0, 0, 0, 30, 0)), " 00");
  EXPECT_EQ(text_of(0x220, 2, -1, -dt(0, 0, 0, 0, 5)), " 00.0");
  // The same value as above, but with two fraction digits the 5 shows, so the minus sign stays.
  EXPECT_EQ(text_of(0x220, 2, -2, -dt(0, 0, 0, 0, 5)), "-00.05");
  EXPECT_EQ(text_of(0x23C, 2, -2, 0), " 00:00:00:00.00");
}

TEST(SqlDatetime, CvtToTextNeverWritesPastTheArea) {
  int64_t stamp = at(2000, 3, 1, 12, 34, 56, 78);
  char area[12];
  std::memset(area, '#', sizeof area);
  // The stamp needs 22 characters and gets 10, which leaves just its date; the octets on both
  // sides must keep their mark.
  nelo_dt_date_cvt_to_text(area + 1, 10, 0x03F, 0, -2, &stamp);
  EXPECT_EQ(std::string(area, 12), "#2000-03-01#");
  // A larger area is blank after the text.
  char wide[30];
  std::memset(wide, '#', sizeof wide);
  int64_t d = at(2000, 3, 1);
  nelo_dt_date_cvt_to_text(wide, 12, 0x007, 0, 0, &d);
  EXPECT_EQ(std::string(wide, 13), "2000-03-01  #");
}

TEST(SqlDatetime, CvtToTextSignalsValuesThatDoNotBreakDown) {
  char area[32];
  // A negative value is a delta, which has no calendar date. far_delta is a delta of more days
  // than can be broken down.
  int64_t delta = -kDay, far_delta = -3650000 * kDay, day = at(2000, 3, 1);
  struct Case { int32_t subtype; const int64_t* value; cond_value st; } cases[] = {
      {0x007, &delta, NELO$_IVTIME},       {0x23C, &far_delta, NELO$_IVTIME}, {0x040, &day, NELO$_DTBADSUBTYPE},
      {0x007, nullptr, NELO$_ACCESS_VIOLATION},
  };
  for (const Case& c : cases) {
    std::memset(area, '#', sizeof area);
    EXPECT_EQ(signals_of([&] { nelo_dt_date_cvt_to_text(area, 20, c.subtype, 2, 0, c.value); }),
              std::vector<cond_value>{c.st});
    // When the conversion signals, the 20 octets of the area are blanked and the one after them is
    // untouched.
    EXPECT_EQ(std::string(area, 21), std::string(20, ' ') + "#");
  }
  EXPECT_EQ(signals_of([&] { nelo_dt_date_cvt_to_text(nullptr, 20, 0x007, 0, 0, &day); }),
            std::vector<cond_value>{NELO$_ACCESS_VIOLATION});
}

TEST(SqlDatetime, TextToQuadReadsWhatCvtToTextWrites) {
  // The values must lose nothing at their precision, or they couldn't come back equal: the row
  // with one fraction digit has 70 hundredths, and the years row a whole 24 months. 3,649,634 days
  // is the last count that fits; one more is among the rejects.
  struct Case { int32_t subtype, lead, frac; int64_t value; } cases[] = {
      {0x007, 0, 0, at(2000, 3, 1)},
      {0x03F, 0, -2, at(2000, 3, 1, 12, 34, 56, 78)},
      {0x03F, 0, 0, at(1999, 12, 31, 23, 59, 59)},
      {0x038, 0, -2, dt(0, 23, 59, 59, 99)},
      {0x038, 0, 0, dt(0, 0, 0, 1, 0)},
      {0x203, 3, 0, -14},
      {0x203, 3, 0, 14},
      {0x201, 3, 0, 24},
      {0x202, 5, 0, -12345},
      {0x23C, 2, -2, dt(3, 4, 5, 6, 7)},
      {0x23C, 2, -2, -dt(3, 4, 5, 6, 7)},
      {0x238, 3, -1, dt(3, 4, 5, 6, 70)},
      {0x218, 4, 0, -dt(40, 4, 5, 0, 0)},
      {0x220, 9, -2, dt(100, 0, 0, 1, 2)},
      {0x204, 7, 0, dt(3649634, 0, 0, 0, 0)},
      {0x230, 2, 0, 0},
  };
  for (const Case& c : cases) {
    std::string s = text_of(c.subtype, c.lead, c.frac, c.value);
    // 42 and the sevens are marks: an output the reader left alone would fail the checks below.
    int64_t back = 42;
    int32_t prec[2] = {7, 7};
    ASSERT_EQ(nelo_dt_date_text_to_quad(static_cast<int32_t>(s.size()), s.data(), c.subtype, c.frac, prec, &back,
                                        c.lead),
              1u)
        << s;
    EXPECT_EQ(back, c.value) << s;
    // The reader reports how many leading digits it found. The writer pads that field to c.lead,
    // so the two agree for intervals; other subtypes report 0.
    EXPECT_EQ(prec[1], (c.subtype & 0x200) ? c.lead : 0) << s;
  }
}

TEST(SqlDatetime, TextToQuadPrecisionsAndSigns) {
  int32_t prec[2];
  int64_t v;
  // Blanks on both sides and a plus sign are accepted. ".5" is 50 hundredths, and the precisions
  // report what was typed, -1 and 1, not the -2 and 2 allowed.
  std::string s = "  +5 10:30:00.5  ";
  ASSERT_EQ(nelo_dt_date_text_to_quad(static_cast<int32_t>(s.size()), s.data(), 0x23C, -2, prec, &v, 2), 1u);
  EXPECT_EQ(v, dt(5, 10, 30, 0, 50));
  EXPECT_EQ(prec[0], -1);
  EXPECT_EQ(prec[1], 1);
  s = "12:30:00";
  ASSERT_EQ(nelo_dt_date_text_to_quad(8, s.data(), 0x038, -2, prec, &v, 0), 1u);
  EXPECT_EQ(v, dt(0, 12, 30, 0, 0));
  EXPECT_EQ(prec[0], 0);
  // A day-time interval's fields are carried upward.
  s = "100:00";
  // 100 hours become 4 days 4 hours. The three leading digits pass although the leading precision
  // given is 0, and the precisions need not be asked for.
  ASSERT_EQ(nelo_dt_date_text_to_quad(6, s.data(), 0x218, 0, nullptr, &v, 0), 1u);
  EXPECT_EQ(v, dt(4, 4, 0, 0, 0));
  s = "2000-03-01 12:34:56";
  ASSERT_EQ(nelo_dt_date_text_to_quad(19, s.data(), 0x03F, -2, nullptr, &v, 0), 1u);
  EXPECT_EQ(v, at(2000, 3, 1, 12, 34, 56));
  s = "2000-03-01:12:34:56";  // the second separator table
  ASSERT_EQ(nelo_dt_date_text_to_quad(19, s.data(), 0x03F, -2, nullptr, &v, 0), 1u);
}

TEST(SqlDatetime, TextToQuadRejects) {
  struct Case { const char* text; int32_t subtype, frac, lead; } cases[] = {
      {"   ", 0x007, 0, 0},
      {"2000-03-01 12", 0x007, 0, 0},            // digit with no field left
      {"2000--03-01", 0x007, 0, 0},              // two separators
      {"2000-03-", 0x007, 0, 0},                 // ends on a separator
      {"2000-03", 0x007, 0, 0},                  // last field not reached
      {"2000-02-30", 0x007, 0, 0},
      {"0000-03-01", 0x007, 0, 0},
      {"2000/03/01", 0x007, 0, 0},
      {"+2000-03-01", 0x007, 0, 0},
      {"12:00:00.123", 0x038, -2, 0},            // more fraction digits than the precision
      {"12:00:00.1", 0x038, 0, 0},
      {"24:00:00", 0x038, 0, 0},
      {"1234-05", 0x203, 0, 3},                  // more leading digits than allowed
      {"12-05-01", 0x203, 0, 3},                 // beyond the month field
      {"12-12", 0x203, 0, 3},                    // months below 12
      {"1000000000", 0x204, 0, 9},               // over 999,999,999
      {"3649635", 0x204, 0, 9},                  // too many days
      {"2000030112345678", 0x000, 0, 0},         // no field to read
      {"2000-03-01", 0x107, 0, 0},               // not a subtype
  };
  for (const Case& c : cases) {
    int64_t v = 42;
    int32_t prec[2] = {7, 7};
    EXPECT_EQ(nelo_dt_date_text_to_quad(static_cast<int32_t>(std::strlen(c.text)), c.text, c.subtype, c.frac, prec,
                                        &v, c.lead),
              NELO$_IVTIME)
        << c.text;
    // A rejected text leaves the caller's value as it was.
    EXPECT_EQ(v, 42) << c.text;
  }
  int64_t v;
  EXPECT_EQ(nelo_dt_date_text_to_quad(4, nullptr, 0x007, 0, nullptr, &v, 0), NELO$_IVTIME);
}

TEST(SqlDatetime, VectorToBinaryTime) {
  // The vector runs year, month, day, hour, minute, second, hundredths.
  int32_t abs[7] = {2000, 3, 1, 12, 34, 56, 78};
  int64_t t;
  ASSERT_EQ(nelo_dt_cvt_vectim(abs, &t), 1u);
  EXPECT_EQ(t, at(2000, 3, 1, 12, 34, 56, 78));
  // Year and month both 0 make a delta, which is stored as a negative time.
  int32_t delta[7] = {0, 0, 5, 1, 0, 0, 0};
  ASSERT_EQ(nelo_dt_cvt_vectim(delta, &t), 1u);
  EXPECT_EQ(t, -dt(5, 1, 0, 0, 0));
  // 16 November 1858 is the day before the first one a binary time can hold. 2100 is no leap year,
  // as centuries must divide by 400. A month of 0 is refused when the year is not 0 too.
  int32_t bad[][7] = {{1858, 11, 16, 0, 0, 0, 0}, {1857, 12, 1, 0, 0, 0, 0}, {2000, 13, 1, 0, 0, 0, 0},
                      {2100, 2, 29, 0, 0, 0, 0},  {2000, 1, 1, 0, 0, 0, 100}, {0, 0, 3649635, 0, 0, 0, 0},
                      {2000, 0, 1, 0, 0, 0, 0},   {2000, 1, 1, 0, 0, 60, 0},  {2000, 1, 1, -1, 0, 0, 0}};
  for (auto& b : bad) EXPECT_EQ(nelo_dt_cvt_vectim(b, &t), NELO$_IVTIME) << b[0] << "-" << b[1] << "-" << b[2];
  EXPECT_EQ(nelo_dt_cvt_vectim(nullptr, &t), NELO$_INSUFFICIENT_ARGS);
}

TEST(SqlDatetime, NormaliseAndDenormalise) {
  // The carry runs from the right: 101 hundredths leave 1, 61 + 1 seconds leave 2, 61 + 1 minutes
  // leave 2, and 25 + 1 hours leave 2 and make 1 day.
  int32_t f[7] = {0, 0, 0, 25, 61, 61, 101};
  ASSERT_EQ(nelo_dt_normalize_int_day(7, f), 1u);
  int32_t expect[7] = {0, 0, 1, 2, 2, 2, 1};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(f[i], expect[i]) << i;
  int32_t g[7] = {0, 0, 1, 2, 3, 4, 5};
  // The result is the index of the leading field, here the minutes. The day and hours are folded
  // into it, giving 26 * 60 + 3 = 1563, and set to 0.
  EXPECT_EQ(nelo_dt_denormalize_int_day(0x230, g), 4);  // MINUTE TO SECOND
  EXPECT_EQ(g[2], 0);
  EXPECT_EQ(g[3], 0);
  EXPECT_EQ(g[4], (24 + 2) * 60 + 3);
  EXPECT_EQ(g[5], 4);
}
