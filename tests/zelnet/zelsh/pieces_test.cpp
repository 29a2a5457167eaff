// The pieces of zelsh that need no database: input splitting, parameter lists, value
// formats and date texts, display widths, text conversions and type texts.
#include <gtest/gtest.h>
#include <quillon/sqlda.h>

#include "columns.h"
#include "format.h"
#include "output.h"
#include "schema.h"
#include "shell.h"
#include "splitter.h"
#include "text.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>

using namespace zelsh;

namespace {

// Each string is fed as one input line without its newline, to a new Splitter that collects pieces
// in out. finish hands over a last statement that no semicolon ended, so tests that expect such a
// piece depend on it.
std::vector<Piece> split(const std::vector<std::string>& lines, bool finish = true) {
  Splitter s;
  std::vector<Piece> out;
  for (const auto& l : lines) s.feed(l, out);
  if (finish) s.finish(out);
  return out;
}

}  // namespace

TEST(Splitter, StatementsEndWithASemicolonAtTheEndOfALine) {
  // The semicolons inside ';' and 'x;' are quoted and the one after done is in a comment, so the
  // insert ends only at the semicolon after its closing parenthesis.
  const auto p = split({"select 1", "  from t;", ".tables", "insert into t values (';'", ", 'x;');  -- done;", "select 2;"});
  ASSERT_EQ(p.size(), 4u);
  EXPECT_EQ(p[0].kind, Piece::Sql);
  // Lines are joined with a newline and keep their leading blanks, while the semicolon that ends
  // the statement is not part of its text.
  EXPECT_EQ(p[0].text, "select 1\n  from t");
  EXPECT_EQ(p[0].line, 1);
  EXPECT_EQ(p[1].kind, Piece::Dot);
  EXPECT_EQ(p[1].text, ".tables");
  EXPECT_EQ(p[1].line, 3);
  EXPECT_EQ(p[2].text, "insert into t values (';'\n, 'x;')");
  EXPECT_EQ(p[2].line, 4);
  EXPECT_EQ(p[3].text, "select 2");
}

TEST(Splitter, ATriggerBodyAndACompoundStatementKeepTheirSemicolons) {
  // The end that closes the case must not be taken for the end of the trigger body, so nesting has
  // to be followed. The quoted 'end;' counts neither as an end nor as a semicolon.
  const auto p = split({"create trigger tr after insert on t begin", "  insert into l values (case when 1 = 1 then 'end;' end);",
                        "  delete from l; end;", "begin select 1 into ? from t; end;", "select 'begin';", "select 3;"});
  ASSERT_EQ(p.size(), 4u);
  EXPECT_EQ(p[0].text, "create trigger tr after insert on t begin\n  insert into l values (case when 1 = 1 then 'end;' end);\n  delete from l; end");
  EXPECT_EQ(p[1].text, "begin select 1 into ? from t; end");
  // A begin inside quotes opens no block; otherwise this statement would swallow the one on the
  // next line.
  EXPECT_EQ(p[2].text, "select 'begin'");
  EXPECT_EQ(p[3].text, "select 3");
}

TEST(Splitter, QuotesRunOverLinesAndDotsInsideAStatementAreText) {
  Splitter s;
  std::vector<Piece> out;
  s.feed("insert into t values ('a", out);
  EXPECT_TRUE(s.open());
  // The quote opened on the line before is still running, so neither the leading dot nor the final
  // semicolon has a meaning here, and no piece comes out yet.
  s.feed(".not a command;", out);
  EXPECT_TRUE(out.empty());
  s.feed("b'); ", out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].text, "insert into t values ('a\n.not a command;\nb')");
  EXPECT_FALSE(s.open());
}

TEST(Splitter, AMissingLastSemicolonStillRunsAndCommentsAreDropped) {
  const auto p = split({"-- a comment line", "select 'it''s' -- trailing", "from t"});
  ASSERT_EQ(p.size(), 1u);
  // The comment goes but the blank before it stays, and a doubled quote is kept as written because
  // the text is still SQL.
  EXPECT_EQ(p[0].text, "select 'it''s' \nfrom t");
  EXPECT_TRUE(split({"   ", "-- only a comment"}).empty());
}

TEST(Splitter, EverySemicolonOutsideQuotesAndCommentsEndsAStatement) {
  const auto p = split({"select 1; select ';' ; select 3 -- x;", "; /* a; b", "still; comment */ select 4;select", "5"});
  ASSERT_EQ(p.size(), 5u);
  EXPECT_EQ(p[0].text, "select 1");
  EXPECT_EQ(p[0].line, 1);
  EXPECT_EQ(p[1].text, " select ';' ");
  // Blanks around a statement are not trimmed when several share a line, so callers get the text
  // with its outer blanks.
  EXPECT_EQ(p[2].text, " select 3 \n");
  EXPECT_EQ(p[2].line, 1);
  EXPECT_EQ(p[3].text, "  select 4");  // the comment reads as one blank
  EXPECT_EQ(p[3].line, 3);
  EXPECT_EQ(p[4].text, "select\n5");
  EXPECT_EQ(p[4].line, 3);
}

TEST(Splitter, QuitWordsAloneOnALineLeaveAndDiscardForgetsTheStatement) {
  for (const char* w : {"\\q", "exit", "quit", "  QUIT  "}) {
    const auto p = split({w});
    ASSERT_EQ(p.size(), 1u) << w;
    EXPECT_EQ(p[0].kind, Piece::Dot);
    EXPECT_EQ(p[0].text, ".quit");
  }
  // Inside a statement the words are SQL.
  const auto p = split({"select", "exit;"});
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].text, "select\nexit");
  Splitter s;
  std::vector<Piece> out;
  s.feed("select 'open", out);
  EXPECT_TRUE(s.open());
  // The quote state has to go along with the text: if the splitter still believed itself inside
  // 'open, the next select would be read as quoted text and no piece would come out.
  s.discard();
  EXPECT_FALSE(s.open());
  s.feed("select 2;", out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].text, "select 2");
}

namespace {

// The rows hold the values that are easily confused: a null, an empty text and the text NULL, plus
// one value with a comma, quotes and a newline. A std::nullopt stands for null. One column is a
// number and one a text because the modes align and quote them differently.
ResultSet sample() {
  ResultSet r;
  Column n;
  n.name = "N";
  n.type = SQLDA_INTEGER;
  Column t;
  t.name = "T";
  t.type = SQLDA_VARCHAR;
  r.columns = {n, t};
  r.rows.push_back({std::string("1"), std::string("plain")});
  r.rows.push_back({std::string("22"), std::string("a, \"b\"\nc")});
  r.rows.push_back({std::nullopt, std::string("")});
  r.rows.push_back({std::string("-3"), std::string("NULL")});
  r.rows.push_back({std::string("4"), std::nullopt});
  return r;
}

// With nul left at std::nullopt no null text is set, and each mode falls back on its own way of
// writing a null.
std::string printed(Mode m, bool headers = true, std::optional<std::string> nul = std::nullopt) {
  OutputSettings s;
  s.mode = m;
  s.headers = headers;
  s.nullValue = nul;
  std::ostringstream o;
  printResult(o, s, sample());
  return o.str();
}

}  // namespace

TEST(Output, EveryModeKeepsNullsEmptyTextsAndSeparatorsApart) {
  // The null in N makes that column 4 wide, and the rule adds a blank on either side: 6 dashes,
  // then 10 for the 8 columns of the widest text. Numbers go to the right, a newline shows as a
  // blank, and the text NULL is quoted to tell it from a null.
  EXPECT_EQ(printed(Mode::aligned),
            " N    | T\n"
            "------+----------\n"
            "    1 | plain\n"
            "   22 | a, \"b\" c\n"
            " NULL | \n"
            "   -3 | 'NULL'\n"
            "    4 | NULL\n"
            "(5 rows)\n");
  // A null is an empty field and an empty text is a quoted one, which is the same distinction
  // CsvReader makes when it reads a file back.
  EXPECT_EQ(printed(Mode::csv), "N,T\n1,plain\n22,\"a, \"\"b\"\"\nc\"\n,\"\"\n-3,NULL\n4,\n");
  // The chosen null text replaces nulls alone; the empty text is still written as two quotes.
  EXPECT_EQ(printed(Mode::csv, false, std::string("\\N")), "1,plain\n22,\"a, \"\"b\"\"\nc\"\n\\N,\"\"\n-3,NULL\n4,\\N\n");
  // The newline inside the value becomes a backslash and an n, so each row stays on one line.
  // Without a null text set, a null and an empty text both print as nothing here.
  EXPECT_EQ(printed(Mode::tsv), "N\tT\n1\tplain\n22\ta, \"b\"\\nc\n\t\n-3\tNULL\n4\t\n");
  EXPECT_EQ(printed(Mode::unaligned, false), "1|plain\n22|a, \"b\"\nc\n|\n-3|NULL\n4|\n");
  // The column's type decides about quotes, so the numbers are bare, while the text NULL stays a
  // quoted string next to the bare null.
  EXPECT_EQ(printed(Mode::json),
            "[\n{\"N\":1,\"T\":\"plain\"},\n{\"N\":22,\"T\":\"a, \\\"b\\\"\\nc\"},\n{\"N\":null,\"T\":\"\"},\n"
            "{\"N\":-3,\"T\":\"NULL\"},\n{\"N\":4,\"T\":null}\n]\n");
  // The first 25 characters reach just into the second record, enough to show the empty line
  // between records.
  EXPECT_EQ(printed(Mode::line, true, std::string("<null>")).substr(0, 25), "N = 1\nT = plain\n\nN = 22\nT");
  // A null text of one character no longer widens N, whose widest values are now 22 and -3, so the
  // column shrinks from 4 to 2.
  EXPECT_EQ(printed(Mode::aligned, false, std::string("-")).substr(0, 11), "  1 | plain");
}

TEST(Output, ModesByTheirNamesAndBySqlite3sNames) {
  const struct {
    const char* word;
    Mode mode;
  } names[] = {{"aligned", Mode::aligned}, {"csv", Mode::csv},   {"tsv", Mode::tsv},     {"json", Mode::json},
               {"line", Mode::line},       {"unaligned", Mode::unaligned}, {"column", Mode::aligned},
               {"tabs", Mode::tsv},        {"list", Mode::unaligned}};
  for (const auto& n : names) {
    Mode m = Mode::json;
    // The start value must differ from the expected mode, or a parseMode that returned true
    // without setting m would pass.
    if (n.mode == Mode::json) m = Mode::csv;
    EXPECT_TRUE(parseMode(n.word, m)) << n.word;
    EXPECT_EQ(m, n.mode) << n.word;
  }
  Mode m = Mode::csv;
  EXPECT_FALSE(parseMode("box", m));
  // An unknown name leaves the caller's mode as it was.
  EXPECT_EQ(m, Mode::csv);
}

TEST(Output, LongResultsStreamWithTheWidthsOfTheirFirstRows) {
  OutputSettings s;
  Column c;
  c.name = "V";
  c.type = SQLDA_VARCHAR;
  std::ostringstream o;
  RowPrinter p(o, s, {c});
  // Up to kMeasureRows rows are held back to find the widths. The last of them triggers the
  // writing of the header and all held rows, which is why the stream is no longer empty after the
  // loop.
  for (size_t k = 0; k < RowPrinter::kMeasureRows; ++k) p.row({std::string("ab")});
  const size_t held = o.str().size();
  EXPECT_GT(held, 0u) << "the first rows are written once they have been measured";
  p.row({std::string("a much longer value")});
  // Widths are fixed by now, so a longer value runs past its column instead of being cut or
  // measured again.
  EXPECT_EQ(o.str().substr(held), " a much longer value\n");
  EXPECT_EQ(p.finish(), RowPrinter::kMeasureRows + 1);
  // The rule has 4 dashes: the width 2 of "ab" plus a blank on either side.
  EXPECT_EQ(o.str().substr(0, 9), " V\n----\n ");
}

TEST(Output, OneRefilledRowBufferPrintsEveryRowAsItsOwnValuesWould) {
  // The fetch fills one RowValues again for every row; CSV gathers rows before writing
  // them. Many rows (well past one write) through the buffer must give the same text as
  // the same rows given as values of their own, and number columns are written bare.
  Column n, t;
  n.name = "N";
  n.type = SQLDA_INTEGER;
  t.name = "T";
  t.type = SQLDA_VARCHAR;
  OutputSettings s;
  s.mode = Mode::csv;
  std::ostringstream viaBuffer, viaValues;
  RowPrinter a(viaBuffer, s, {n, t}), b(viaValues, s, {n, t});
  RowValues row;
  const char* texts[] = {"plain", "a, \"b\"", "", "line\nbreak"};
  for (int k = 0; k < 5000; ++k) {
    std::vector<std::optional<std::string>> values;
    // Nulls come every 7th row in N and every 11th in T, and the texts change every 4th, so the
    // combinations shift against each other and a value left over from the row before would show.
    if (k % 7 == 3) values.emplace_back(std::nullopt);
    else values.emplace_back(std::to_string(k - 2500));
    if (k % 11 == 5) values.emplace_back(std::nullopt);
    else values.emplace_back(std::string(texts[k % 4]) + (k % 3 == 0 ? std::string(k % 50, 'x') : std::string()));
    // The buffer must be emptied before each refill, since values are appended to it.
    row.clear();
    for (const auto& v : values) {
      if (!v) {
        row.addNull();
        continue;
      }
      // A value's bytes are appended first and endValue then closes it. An empty text is therefore
      // endValue with no bytes added, which is different from addNull.
      row.bytes() += *v;
      row.endValue();
    }
    ASSERT_EQ(row.toVector(), values);
    a.row(row);
    b.row(values);
  }
  EXPECT_EQ(a.finish(), 5000u);
  EXPECT_EQ(b.finish(), 5000u);
  EXPECT_EQ(viaBuffer.str(), viaValues.str());
  EXPECT_GT(viaBuffer.str().size(), 3u * 16384);
  EXPECT_EQ(viaBuffer.str().substr(0, 4), "N,T\n");
  // This is row k = 1: 1 - 2500 is -2499, the text is texts[1], and no x follows because 1 is not
  // divisible by 3.
  EXPECT_NE(viaBuffer.str().find("\n-2499,\"a, \"\"b\"\"\"\n"), std::string::npos);
  // This is row k = 3: 3 % 7 is 3, so N is null and its field empty; the text is texts[3] with 3 %
  // 50 = 3 letters x.
  EXPECT_NE(viaBuffer.str().find("\n,\"line\nbreakxxx\"\n"), std::string::npos);
  // The last row is k = 4999: N is 2499, and 4999 % 11 is 5, so T is null and nothing follows the
  // comma.
  EXPECT_EQ(viaBuffer.str().substr(viaBuffer.str().size() - 6), "2499,\n");
}

TEST(Csv, QuotedFieldsOverLinesDoubledQuotesAndNulls) {
  std::istringstream in("a,b,c\r\n1,\"x, \"\"y\"\"\",\n\"multi\nline\",\"\",z\n\"open\n");
  CsvReader r(in);
  std::vector<std::optional<std::string>> f;
  ASSERT_TRUE(r.next(f));
  EXPECT_EQ(f, (std::vector<std::optional<std::string>>{"a", "b", "c"}));
  ASSERT_TRUE(r.next(f));
  EXPECT_EQ(r.line(), 2);
  // The field after the last comma is empty and unquoted, hence null; the quoted empty field in
  // the next record is an empty text.
  EXPECT_EQ(f, (std::vector<std::optional<std::string>>{"1", "x, \"y\"", std::nullopt}));
  ASSERT_TRUE(r.next(f));
  EXPECT_EQ(r.line(), 3);
  EXPECT_EQ(f, (std::vector<std::optional<std::string>>{"multi\nline", "", "z"}));
  ASSERT_TRUE(r.next(f));
  EXPECT_EQ(r.line(), 5);
  // A quote still open at the end of input does not make next return false. The record is
  // delivered, and the caller learns of the open quote only by asking unclosed().
  EXPECT_TRUE(r.unclosed());
  EXPECT_FALSE(r.next(f));
}

TEST(Schema, NamesAndLiteralsReadBackAsThemselves) {
  // An unquoted name is raised to upper case, while a quoted one loses its quotes and keeps its
  // case.
  EXPECT_EQ(tableNameOf("orders"), "ORDERS");
  EXPECT_EQ(tableNameOf("\"Mixed Case\""), "Mixed Case");
  EXPECT_EQ(sqlName("ORDERS_2"), "ORDERS_2");
  // Names that would not read back bare are put in quotes, with inner quotes doubled; ORDERS_2
  // needs none.
  EXPECT_EQ(sqlName("Mixed \"q\""), "\"Mixed \"\"q\"\"\"");
  Column text;
  text.type = SQLDA_VARCHAR;
  Column number;
  number.type = SQLDA_DECIMAL;
  EXPECT_EQ(sqlLiteral(std::string("it's"), text), "'it''s'");
  // The column's type, not the look of the value, decides whether a literal is quoted.
  EXPECT_EQ(sqlLiteral(std::string("-1.50"), number), "-1.50");
  EXPECT_EQ(sqlLiteral(std::nullopt, text), "NULL");
}

TEST(Params, LiteralsNumbersTextsAndNull) {
  std::vector<Param> v;
  std::string why;
  // Blanks around an item are skipped, a comma inside quotes does not separate, and a doubled
  // quote stands for one. The final '' is an empty text, not a null.
  ASSERT_TRUE(Shell::parseParams("1, -2.5e3 ,'it''s, here', NULL,''", v, why)) << why;
  ASSERT_EQ(v.size(), 5u);
  EXPECT_EQ(v[0].kind, Param::Number);
  EXPECT_EQ(v[0].text, "1");
  EXPECT_EQ(v[1].text, "-2.5e3");
  EXPECT_EQ(v[2].kind, Param::Text);
  EXPECT_EQ(v[2].text, "it's, here");
  EXPECT_EQ(v[3].kind, Param::Null);
  EXPECT_EQ(v[4].kind, Param::Text);
  EXPECT_EQ(v[4].text, "");
  // A blank list is valid and means no parameters; v still holds five from the call before, so it
  // has to be emptied.
  ASSERT_TRUE(Shell::parseParams("  ", v, why));
  EXPECT_TRUE(v.empty());
}

TEST(Params, MalformedListsAreRefusedWithAReason) {
  // In order: an open quote, a missing comma, a bare word that is not NULL, an empty item, and a
  // comma with nothing after it.
  const char* bad[] = {"'open", "1 2", "two", "1,,2", "1,"};
  for (const char* b : bad) {
    std::vector<Param> v;
    std::string why;
    EXPECT_FALSE(Shell::parseParams(b, v, why)) << b;
    EXPECT_FALSE(why.empty()) << b;
  }
}

TEST(Format, ScaledIntegers) {
  // The scale is the number of digits after the point, so -5 at scale 2 has to be padded with
  // zeros to -0.05. INT64_MIN is here because its magnitude does not fit in an int64_t, so simply
  // negating it would overflow.
  struct {
    int64_t v;
    int scale;
    const char* text;
  } cases[] = {{123400, 2, "1234.00"}, {-5, 2, "-0.05"}, {0, 3, "0.000"}, {42, 0, "42"},
               {INT64_MIN, 4, "-922337203685477.5808"}, {INT64_MAX, 18, "9.223372036854775807"}};
  for (const auto& c : cases) EXPECT_EQ(formatScaled(c.v, c.scale), c.text);
}

TEST(Format, NumberTextsOfComputedColumns) {
  // A scale of 0 means that none is known: the text is shown as a double with up to 15 digits,
  // which rounds 0.94999999999999996 to 0.95.
  EXPECT_EQ(formatNumberText("0.94999999999999996", 0), "0.95");
  EXPECT_EQ(formatNumberText("5.0000000000000003e+299", 0), "5e+299");
  EXPECT_EQ(formatNumberText("9223372036854775807", 0), "9223372036854775807");  // integers stay exact
  // With a scale the number of decimals is fixed, filled up with zeros or rounded as needed.
  EXPECT_EQ(formatNumberText("-12.5", 2), "-12.50");
  EXPECT_EQ(formatNumberText("13.750000000000002", 2), "13.75");
  // Text that is not a number is passed through unchanged.
  EXPECT_EQ(formatNumberText("2024-03-02 08:00:00", 0), "2024-03-02 08:00:00");
  EXPECT_EQ(formatNumberText("", 3), "");
}

// A number of no scale as an exact decimal text (a server's sum of a DECIMAL column): more
// digits than a double holds are shown as given, the fraction's final zeros dropped.
TEST(Format, ExactDecimalTextsOfNoScaleKeepEveryDigit) {
  // The sixteen digits of 1234567890123456.00 would turn into 1.23456789012346e+15 at 15 digits,
  // so they are kept as text. A text with an exponent still takes the double's display, and 1.2.3,
  // being no number, comes back as given.
  struct {
    const char* text;
    const char* shown;
  } cases[] = {{"1234567890123456.78", "1234567890123456.78"},
               {"-1234567890123456.78", "-1234567890123456.78"},
               {"12345678901234567.50", "12345678901234567.5"},
               {"1234567890123456.00", "1234567890123456"},
               {"0.1234567890123456789", "0.1234567890123456789"},
               {"-0.00000000012345678901234567", "-0.00000000012345678901234567"},
               // the digits a double shows: its display, as before
               {"4.5000000000000000", "4.5"},
               {"10.00", "10"},
               {"0.00001", "1e-05"},
               {"1.2345678901234567890e+20", "1.23456789012346e+20"},
               {"1.2.3", "1.2.3"}};
  for (const auto& c : cases) EXPECT_EQ(formatNumberText(c.text, 0), c.shown) << c.text;
}

// The embedded engine writes a double held in such a column as %.17g does: those texts keep
// the double's display, whatever their digits.
TEST(Format, NumberTextsADoubleWroteKeepTheDoublesDisplay) {
  // Seventeen significant digits are enough to get the same double back. For 1.0 / 3 the text is
  // 0.33333333333333331, which must be shown as 0.333333333333333 and not be mistaken for an exact
  // decimal with digits to keep.
  for (double v : {0.1, 1.0 / 3, -2.0 / 3, 1234567.67 * 1.5, 123456789012345.67, 1e15 + 0.5, 9007199254740993.5e-3,
                   1e-7 / 3, 4.2e300, -1.5, 0.0}) {
    char b[40];
    std::snprintf(b, sizeof b, "%.17g", v);
    EXPECT_EQ(formatNumberText(b, 0), formatFloating(v, false)) << b;
  }
}

TEST(Format, BinaryTimesByTheirDateTimeCode) {
  // Times count in units of 100 nanoseconds: 86400 seconds times 10,000,000.
  constexpr int64_t day = 864000000000LL;
  Column date;
  date.type = SQLDA2_DATETIME;
  date.chronoScale = QUILLON_CHRONO_DATE;
  // The copies keep the type SQLDA2_DATETIME; chronoScale alone tells a date, a timestamp and a
  // time apart.
  Column stamp = date;
  stamp.chronoScale = QUILLON_CHRONO_TIMESTAMP;
  stamp.chronoPrecision = 3;
  Column time = date;
  time.chronoScale = QUILLON_CHRONO_TIME;
  Column vms;
  vms.type = SQLDA_DATE;
  EXPECT_EQ(formatBinaryTime(0, date), "1858-11-17");
  EXPECT_EQ(formatBinaryTime(40587 * day, date), "1970-01-01");
  // One unit before the origin belongs to the day before, so the division into days must round
  // down and not toward zero. The fraction .9999999 is cut to three digits, since rounding would
  // carry into the next day.
  EXPECT_EQ(formatBinaryTime(-1, stamp), "1858-11-16 23:59:59.999");
  EXPECT_EQ(formatBinaryTime(-678575 * day, date), "0001-01-01");
  EXPECT_EQ(formatBinaryTime(-146097 * day, date), "1458-11-17");  // one 400-year cycle back
  // 36000000000 units are one hour, and 1234567 units are .1234567 seconds, cut to .123 by the
  // precision of 3.
  EXPECT_EQ(formatBinaryTime(51603 * day + 36000000000LL + 1234567, stamp), "2000-02-29 01:00:00.123");
  EXPECT_EQ(formatBinaryTime((13 * 3600 + 5) * 10000000LL, time), "13:00:05");
  // An SQLDA_DATE column carries no date-time code and shows two decimals: 5000000 units are half
  // a second.
  EXPECT_EQ(formatBinaryTime(51544 * day + 5000000, vms), "2000-01-01 00:00:00.50");
  Column interval;
  interval.type = SQLDA2_INTERVAL;
  interval.chronoScale = QUILLON_INTERVAL_DAY_TO_SECOND;
  // The sign is written once, in front, and the parts come from the magnitude: one day, one second
  // and one unit, which needs all seven decimals.
  EXPECT_EQ(formatInterval(-(day + 10000001), interval), "-1 00:00:01.0000001");
  // The digits are year, month, day, hour, minute, second and hundredths. Eight digits give the
  // date alone, and anything that does not fit comes back unchanged.
  EXPECT_EQ(formatDateDigits("2024022923595899"), "2024-02-29 23:59:58.99");
  EXPECT_EQ(formatDateDigits("20240229"), "2024-02-29");
  EXPECT_EQ(formatDateDigits("12.5"), "12.5");
}

TEST(Text, DisplayWidthCountsTerminalColumns) {
  EXPECT_EQ(displayWidth("abc"), 3u);
  EXPECT_EQ(displayWidth("Zoë"), 3u);
  EXPECT_EQ(displayWidth("e\xCC\x81"), 1u);  // e + combining acute
  EXPECT_EQ(displayWidth("日本語"), 6u);
  EXPECT_EQ(displayWidth("ｶﾅ"), 2u);  // half-width katakana
  // A malformed octet takes one column and does not swallow the character after it. The literal is
  // split because the a would otherwise be read as part of the hex escape.
  EXPECT_EQ(displayWidth("\xFF" "a"), 2u);
}

TEST(Text, Utf8ToUtf16AndMalformedInput) {
  std::vector<uint16_t> w;
  ASSERT_TRUE(utf8ToUtf16("aé€\xF0\x9F\x98\x80", w));
  // The last character lies above 0xFFFF and becomes a surrogate pair, and the result carries a
  // closing 0 as its last element.
  EXPECT_EQ(w, (std::vector<uint16_t>{'a', 0xE9, 0x20AC, 0xD83D, 0xDE00, 0}));
  // These are two sequences cut short, an overlong form, an encoded surrogate and a continuation
  // octet with no lead. On failure the vector is emptied, so no earlier or partial result remains.
  for (const char* bad : {"\xC3", "\xE2\x82", "\xC0\xAF", "\xED\xA0\x80", "a\x80"}) {
    EXPECT_FALSE(utf8ToUtf16(bad, w)) << bad;
    EXPECT_TRUE(w.empty());
  }
}

TEST(Text, ColumnBytesBecomeTerminalText) {
  EXPECT_EQ(columnTextToUtf8("Zo\xEB", "ISOLATIN1"), "Zoë");
  EXPECT_EQ(columnTextToUtf8("Zo\xEB", "DEC_MCS"), "Zoë");  // DEC_MCS has the id 0
  // The explicit length is needed because the text contains zero octets, at which a plain literal
  // would end. Each unit has its low octet first.
  EXPECT_EQ(columnTextToUtf8(std::string("Z\0\xEB\0", 4), "UNICODE"), "Zë");
  EXPECT_EQ(columnTextToUtf8("\x93\xFA\x96\x7B", "SHIFT_JIS"), "日本");
  EXPECT_EQ(columnTextToUtf8("\x93\xFA\x96\x7B", "DEC_KANJI"), "日本");  // handed over in SHIFT_JIS
  EXPECT_EQ(columnTextToUtf8("Zoë", "UTF8"), "Zoë");
  EXPECT_EQ(columnTextToUtf8("Zo\xEB", "NO_SUCH_SET"), "Zoë");  // unknown: Latin-1
  // UTF8 is checked four ASCII octets at a time: a malformed octet or a character of
  // several octets on either side of such a step is still seen
  for (size_t at = 0; at <= 9; ++at) {
    const std::string head(at, 'a');
    // Octets that are not valid UTF-8 are read as Latin-1, where 0xEB is ë, so both checks expect
    // the same text.
    EXPECT_EQ(columnTextToUtf8(head + "\xEB" + "bcdefgh", "UTF8"), head + "ë" + "bcdefgh") << at;
    EXPECT_EQ(columnTextToUtf8(head + "ë" + "bcdefgh", "UTF8"), head + "ë" + "bcdefgh") << at;
  }
  EXPECT_EQ(printable("a\tb\nc"), "a b c");
}

TEST(Columns, TypeTextsAsSqlWritesThem) {
  // Which field matters depends on the type: the scale gives BIGINT(2), precision and scale give
  // DECIMAL(9,2), and the length chooses between REAL and DOUBLE PRECISION. INTEGER ignores its
  // precision of 4.
  struct {
    int type, length, scale, precision, chrono, chronoPrecision;
    const char* set;
    const char* text;
  } cases[] = {
      {SQLDA_INTEGER, 0, 0, 4, 0, 0, "", "INTEGER"},
      {SQLDA_QUADWORD, 2, 2, 8, 0, 0, "", "BIGINT(2)"},
      {SQLDA_DECIMAL, 2, 2, 9, 0, 0, "", "DECIMAL(9,2)"},
      {SQLDA_FLOAT, 4, 0, 0, 0, 0, "", "REAL"},
      {SQLDA_FLOAT, 8, 0, 0, 0, 0, "", "DOUBLE PRECISION"},
      {SQLDA_VARCHAR, 20, 0, 0, 0, 0, "ISOLATIN1", "VARCHAR(20) ISOLATIN1"},
      {SQLDA_CHAR, 8, 0, 0, 0, 0, "UTF8", "CHAR(8) UTF8"},
      {SQLDA2_DATETIME, 8, 0, 0, QUILLON_CHRONO_DATE, 0, "", "DATE"},
      {SQLDA2_DATETIME, 8, 0, 0, QUILLON_CHRONO_TIMESTAMP, 4, "", "TIMESTAMP(4)"},
      {SQLDA_SEGSTRING, 8, 0, 0, 0, 0, "", "LIST OF BYTE VARYING"},
  };
  for (const auto& t : cases) {
    Column c;
    c.type = t.type;
    c.length = t.length;
    c.scale = t.scale;
    c.precision = t.precision;
    c.chronoScale = t.chrono;
    c.chronoPrecision = t.chronoPrecision;
    c.charset = t.set;
    EXPECT_EQ(typeText(c), t.text);
  }
  Column list;
  list.type = QUILLON_LIST_VARBYTE;
  EXPECT_TRUE(isListColumn(list));
  list.type = SQLDA_CHAR;
  EXPECT_FALSE(isListColumn(list));
}

TEST(Text, Utf16ToUtf8) {
  // 0xD83D and 0xDE00 form one character, the lone 0xDC00 becomes the replacement character
  // U+FFFD, and the 0 ends the text.
  const uint16_t name[] = {'P', 0xE9, 0x65E5, 0xD83D, 0xDE00, 0xDC00, 0};
  EXPECT_EQ(utf16ToUtf8(name), "Pé日😀\xEF\xBF\xBD");
  EXPECT_EQ(utf16ToUtf8(nullptr), "");
}

TEST(Format, DateTextsForTheDateSetter) {
  int64_t ms = 0;
  ASSERT_TRUE(parseDateText("1970-01-02", false, ms));
  EXPECT_EQ(ms, 86400000);
  ASSERT_TRUE(parseDateText("2024-02-29 23:59:58.99", false, ms));
  // The result is in milliseconds since 1970-01-01, and a fraction is read by place: .99 is 990
  // ms, not 99.
  EXPECT_EQ(ms, 1709251198990);
  ASSERT_TRUE(parseDateText("1858-11-17T00:00", false, ms));
  // A T may stand between date and time, and the seconds may be left out. The origin of binary
  // times is 40587 days before 1970, times 86400000.
  EXPECT_EQ(ms, -3506716800000);
  // With the flag set the text is a time of day alone, counted from midnight: 45296.5 seconds.
  ASSERT_TRUE(parseDateText("12:34:56.5", true, ms));
  EXPECT_EQ(ms, 45296500);
  // Before the binary-time origin the calendar goes on (proleptic Gregorian).
  ASSERT_TRUE(parseDateText("1858-11-16", false, ms));
  EXPECT_EQ(ms, -3506803200000);
  ASSERT_TRUE(parseDateText("1600-02-29", false, ms));  // divisible by 400: a leap year
  EXPECT_EQ(ms, -11670998400000);
  // 1700 is divisible by 100 but not by 400, so it has no 29 February. Months need two digits,
  // hour 24 is refused, and neither a bare final point nor trailing characters are accepted.
  for (const char* bad : {"1700-02-29", "0000-00-10", "2023-02-29", "2024-13-01", "2024-1-01", "2024-01-01 24:00", "2024-01-01 10:00:00.",
                          "2024-01-01x", "", "10:60"}) {
    EXPECT_FALSE(parseDateText(bad, false, ms)) << bad;
  }
  EXPECT_FALSE(parseDateText("2024-01-01", true, ms));
}

TEST(Format, FloatingValuesAsPrintfWritesThem) {
  // The fast path must give printf's %.15g / %.7g text for every value.
  std::mt19937_64 rng(7);
  // The fixed values sit where the text changes form: %.15g turns to an exponent at 1e15 and below
  // 1e-4. The signed zeros, the smallest and largest doubles, the infinities and NaN follow their
  // own rules.
  std::vector<double> values = {0.0, -0.0, 1.0, 1e6, 1e15, 1e16, 123456789012345.0, 1234567890123456.0, 0.1, 0.3,
                                0.1 + 0.2, 1e-4, 1e-5, 1.5e-300, 1e300, -2.25, 5e-324, 1.7976931348623157e308,
                                std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                                std::nan("")};
  for (int k = 0; k < 200000; ++k) {
    uint64_t bits = rng();
    double d;
    // Random bits reach every exponent, infinities and NaNs included, which arithmetic on random
    // integers would hardly do.
    std::memcpy(&d, &bits, sizeof d);
    values.push_back(d);
    values.push_back(static_cast<double>(static_cast<int64_t>(rng() % 2000001) - 1000000) / 8.0);
    values.push_back(static_cast<double>(rng() % 100000) * std::pow(10.0, static_cast<int>(rng() % 40) - 20));
    // decimals of a few places (prices, measures) and the doubles beside them
    const double few = static_cast<double>(static_cast<int64_t>(rng() % 2000000000000000ULL) - 1000000000000000LL) /
                       std::pow(10.0, static_cast<int>(rng() % 9));
    values.push_back(few);
    // Neighbouring doubles differ only in the last bit, so they test whether a value merely close
    // to a short decimal is still rounded as printf rounds it.
    values.push_back(std::nextafter(few, 0.0));
    values.push_back(std::nextafter(few, 1e300));
    values.push_back(static_cast<double>(rng() % 100000) / 100.0);
  }
  for (double v : values) {
    char b[40];
    std::snprintf(b, sizeof b, "%.15g", v);
    // ASSERT stops at the first mismatch among some 1.4 million values, and the hex form shows the
    // exact double, which its 15 digits might hide.
    ASSERT_EQ(formatFloating(v, false), b) << std::hexfloat << v;
    // The value is narrowed to float first, so that printf starts from the same rounded number as
    // formatFloating; variadic arguments are passed as double anyway.
    std::snprintf(b, sizeof b, "%.7g", static_cast<double>(static_cast<float>(v)));
    ASSERT_EQ(formatFloating(static_cast<float>(v), true), b) << std::hexfloat << v;
  }
}

TEST(ErrorText, TheEnginesMessageComesFirstAndTheBridgesPartOnlyWhenVerbose) {
  // The bridge puts its own text around the engine's message: a first line starting with "in <"
  // and a tail after " : ". By default both are removed; verbose output gathers them on an
  // indented line, followed by status and code.
  const BridgeError e{"in <zelnet:zelPrepareStmt <prepare_stmt>>\nno such column: X : QUILLON.STATUS:-204", "FFFFFF34", -204};
  EXPECT_EQ(errorText(e), "no such column: X\n");
  EXPECT_EQ(errorText(e, true),
            "no such column: X\n    in <zelnet:zelPrepareStmt <prepare_stmt>> QUILLON.STATUS:-204\n    status FFFFFF34, code -204\n");
  // a message of two lines keeps both, the second indented when verbose
  const BridgeError two{"first\nsecond", "", 0};
  EXPECT_EQ(errorText(two), "first\nsecond\n");
  // With an empty status and a code of 0 there is no status line.
  EXPECT_EQ(errorText(two, true), "first\n    second\n");
}
