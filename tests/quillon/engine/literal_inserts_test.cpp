// INSERTs of one row of literals, which the engine runs by the shape of their text with
// the literals bound: every outcome (status, message, stored row) is the one the
// ordinary analysis of the text gives, for each row of a shape and after the schema
// changes under a shape.
#include "../fixture.h"

namespace {

class LiteralInserts : public qt::Db {
 protected:
  void SetUp() override {
    qt::Db::SetUp();
    ASSERT_EQ(0, run("create table t (k integer primary key, i integer, j bigint, t tinyint, d double precision, "
                     "s varchar(6) character set utf8, l varchar(6) character set isolatin1, dt date, ts timestamp, "
                     "x decimal(9,2), c char(3), m integer not null)"))
        << error();
    ASSERT_EQ(0, run("commit")) << error();
  }
};

struct Case {
  const char *text;
  int status;
  const char *message;  // the whole message of a failure
};

// Rows of one shape after another, failures among them; each failure leaves the
// transaction usable, as the ordinary way does.
const Case kCases[] = {
    {"insert into t (k, i, j, t, d, s, l, dt, ts, x, c, m) values (1, 42, 5000000000, 7, 0.25, 'a\xC3\xA4', 'b\xC3\xA9', "
     "'2024-02-29', '2024-02-29 10:11:12.5', 1.5, 'ab', 1)",
     0, ""},
    {"insert into t (k, i, j, t, d, s, l, dt, ts, x, c, m) values (2, -42, -5000000000, -7, -1e3, 'xyz', 'uvw', "
     "'1858-11-17', '2000-01-01 00:00:00', 2, 'abc', 2)",
     0, ""},
    {"insert into t (k, i, j, t, d, s, l, dt, ts, x, c, m) values (3, null, null, null, null, null, null, null, null, null, "
     "null, 3)",
     0, ""},
    {"INSERT INTO t (k, i, m) VALUES (4, 2147483647, 4);", 0, ""},
    {"insert into t (k, i, m) values (5, 2147483648, 5)", -2058, "2147483648 is too large for the type for column I"},
    {"insert into t (k, i, m) values (6, -2147483649, 6)", -2058, "-2147483649 is too large for the type for column I"},
    {"insert into t (k, t, m) values (7, 300, 7)", -2058, "300 is too large for the type for column T"},
    {"insert into t (k, i, m) values (8, 99999999999999999999, 8)", -2058, "A data value exceeded the maximum allowed for the data type: 99999999999999999999"},
    {"insert into t (k, s, m) values (9, 'toolong', 9)", -2058, "a text of 7 octets is longer than the 6 octets for column S"},
    {"insert into t (k, l, m) values (10, '\xE2\x82\xAC', 10)", -302, "the text for column L cannot be held in character set ISOLATIN1"},
    {"insert into t (k, s, m) values (11, '\xC3', 11)", -302, "the text for column S is not valid UTF-8"},
    {"insert into t (k, dt, m) values (12, '2024-02-31', 12)", -302, "not a date-time of column DT: '2024-02-31'"},
    {"insert into t (k, i, m) values (13, 'abc', 13)", -302, "'abc' is not a number for column I"},
    {"insert into t (k, i, m) values (14, 0.5, 14)", 0, ""},
    {"insert into t (k, i, m) values (15, 1, null)", -407, "NOT NULL constraint failed: T.M"},
    {"insert into t (k, i, m) values (1, 1, 16)", -803, "UNIQUE constraint failed: T.K"},
    {"insert into t (k, s, m) values (17, 12, 17)", 0, ""},
    {"insert into t (k, i, m) values (18, 18, 18)", 0, ""},
    {"insert into u (k) values (1)", -204, "no such table: U"},
    {"insert into t (k, nosuch) values (1, 2)", -1099, "table main.T has no column named NOSUCH"},
    {"insert into t values (19)", -1099, "1 values for 12 columns"},
};

TEST_F(LiteralInserts, EveryRowOfAShapeGetsTheOrdinaryOutcome) {
  for (const Case &c : kCases) {
    EXPECT_EQ(c.status, run(c.text)) << c.text;
    if (c.status != 0) {
      EXPECT_EQ(c.message, error()) << c.text;
    }
    // the same text again: a success's key is taken now, a failure fails alike
    EXPECT_EQ(c.status == 0 ? -803 : c.status, run(c.text)) << c.text;
    if (c.status != 0) {
      EXPECT_EQ(c.message, error()) << c.text;
    }
  }
  EXPECT_EQ(0, run("commit")) << error();
  const std::vector<std::string> rows = query("select k, i, j, t, d, s, l, dt, ts, x, c, m from t order by k");
  const std::vector<std::string> expected = {
      "1|42|5000000000|7|0.250000|a\xC3\xA4|b\xE9|52158816000000000|52159182725000000|150|ab |1",
      "2|-42|-5000000000|-7|-1000.000000|xyz|uvw|0|44534016000000000|200|abc|2",
      "3|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|3",
      "4|2147483647|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|4",
      "14|1|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|14",
      "17|NULL|NULL|NULL|NULL|12|NULL|NULL|NULL|NULL|NULL|17",
      "18|18|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|18"};
  EXPECT_EQ(expected, rows);
}

// A shape made for one table follows the table when it changes: a column added, the
// table made again with other types, the table gone.
TEST_F(LiteralInserts, AShapeFollowsItsTableThroughSchemaChanges) {
  ASSERT_EQ(0, run("create table v (a integer, b integer)")) << error();
  ASSERT_EQ(0, run("insert into v values (1, 2)")) << error();
  EXPECT_EQ(-1099, run("insert into v values (3, 4, 5)"));
  ASSERT_EQ(0, run("alter table v add column c integer")) << error();
  EXPECT_EQ(0, run("insert into v values (3, 4, 5)")) << error();
  EXPECT_EQ(-1099, run("insert into v values (6, 7)"));
  EXPECT_EQ(0, run("insert into v (a, b) values ('8', 9)")) << error();
  ASSERT_EQ(0, run("commit")) << error();
  ASSERT_EQ(0, run("drop table v")) << error();
  ASSERT_EQ(0, run("create table v (a varchar(3), b double precision)")) << error();
  EXPECT_EQ(0, run("insert into v (a, b) values ('8', 9)")) << error();
  EXPECT_EQ(-2058, run("insert into v (a, b) values ('long', 9)"));
  EXPECT_EQ("a text of 4 octets is longer than the 3 octets for column A", error());
  ASSERT_EQ(0, run("commit")) << error();
  EXPECT_EQ((std::vector<std::string>{"8|9.000000"}), query("select a, b from v"));
  ASSERT_EQ(0, run("drop table v")) << error();
  EXPECT_EQ(-204, run("insert into v (a, b) values ('8', 9)"));
  EXPECT_EQ("no such table: V", error());
}

// The shape of a prepared INSERT of literals runs at each execution, as often as asked,
// and describes no parameters.
TEST_F(LiteralInserts, APreparedInsertOfLiteralsRunsAndDescribesNothing) {
  int id = 0;
  qt::Area in, out;
  ASSERT_EQ(0, prepare("insert into t (k, i, m) values (1, 10, 1)", id, in, out)) << error();
  EXPECT_EQ(0, in.count());
  EXPECT_EQ(0, out.count());
  EXPECT_EQ(0, quillon_execute_in_out(a, 0, id, 0, nullptr, nullptr)) << error();
  EXPECT_EQ(1, rows());
  EXPECT_EQ(-803, quillon_execute_in_out(a, 0, id, 0, nullptr, nullptr));
  EXPECT_EQ("UNIQUE constraint failed: T.K", error());
  EXPECT_EQ(0, quillon_release_statement(a, 1, &id));
  EXPECT_EQ((std::vector<std::string>{"1|10|1"}), query("select k, i, m from t"));
}

// UTF8 text is checked octet by octet past runs of ASCII read four at a time: a bad or
// cut sequence is refused wherever it falls against those runs, good text is kept.
TEST_F(LiteralInserts, UtfEightIsCheckedAtEveryPlaceOfAnAsciiRun) {
  ASSERT_EQ(0, run("create table w (k integer, s varchar(20) character set utf8)")) << error();
  int k = 0;
  for (size_t ascii = 0; ascii <= 9; ++ascii) {
    const std::string lead(ascii, 'a');
    for (const std::string bad : {"\xC3", "\xC3(", "\x80", "\xE2\x82", "\xED\xA0\x80", "\xC0\xAF", "\xF5\x80\x80\x80"}) {
      const std::string text = lead + bad + "bc";
      EXPECT_EQ(-302, run("insert into w (k, s) values (" + std::to_string(++k) + ", '" + text + "')")) << ascii << " " << bad;
      EXPECT_EQ("the text for column S is not valid UTF-8", error());
    }
    EXPECT_EQ(0, run("insert into w (k, s) values (" + std::to_string(++k) + ", '" + lead + "\xC3\xA4\xE2\x82\xACxyz')")) << error();
  }
  ASSERT_EQ(0, run("commit")) << error();
  const std::vector<std::string> kept = query("select s from w where k = 80");
  EXPECT_EQ((std::vector<std::string>{std::string(9, 'a') + "\xC3\xA4\xE2\x82\xACxyz"}), kept);
  EXPECT_EQ((std::vector<std::string>{"10"}), query("select count(*) from w"));
}

// Rows one after another, each read into the lists the last one left: quoted names keep
// their shapes apart (a name in quotes is written again in quotes, a doubled quote is
// one character of the name), texts with doubled quotes and of every length, numbers in
// each form the lexer takes, statements of fewer and more tokens than the one before,
// rows that begin as the last one did up to their first literal (then a sign, a longer
// number) and a text that does not lex between them.
TEST_F(LiteralInserts, RowAfterRowEachTextIsReadAsItStands) {
  ASSERT_EQ(0, run("create table \"A b\" (x varchar(40), y integer)")) << error();
  ASSERT_EQ(0, run("create table ab (x varchar(40), y integer)")) << error();
  ASSERT_EQ(0, run("create table w (\"a\"\"b\" varchar(40), c integer)")) << error();
  ASSERT_EQ(0, run("create table f (k integer, d double precision)")) << error();
  const char *const texts[] = {
      "insert into \"A b\" (x, y) values ('quoted name, a text longer than fifteen', 1)",
      "insert into ab (x, y) values ('it''s', 2)",
      "insert into AB (x) values ('''')",
      "insert into \"A b\" (x, y) values ('', -3)",
      "insert into w (\"a\"\"b\", c) values ('a text with ''doubled'' quotes in it', 4)",
      "insert into w (\"a\"\"b\") values ('x')",
      "insert into w values ('y', 5);",
      "insert into f values (1, 1.)",
      "insert into f values (2, .5)",
      "insert into f values (3, -2.5e-3)",
      "insert into f values (4, 1E2)",
      "insert into f values (5, 0.1e+1)",
      "insert into f values (6, -7)",
      "insert into f values (-8, 9)",
      "insert into f values (10, 0)",
  };
  for (const char *text : texts) EXPECT_EQ(0, run(text)) << text << ": " << error();
  EXPECT_NE(0, run("insert into w values ('unterminated, 6)"));
  EXPECT_EQ(0, run("insert into w (c) values (7)")) << error();
  EXPECT_NE(0, run("insert into w values ('unterminated, 6)"));
  EXPECT_EQ(0, run("insert into w values ('z', 8)")) << error();
  ASSERT_EQ(0, run("commit")) << error();
  EXPECT_EQ((std::vector<std::string>{"quoted name, a text longer than fifteen|1", "|-3"}),
            query("select x, y from \"A b\" order by y desc"));
  EXPECT_EQ((std::vector<std::string>{"'|NULL", "it's|2"}), query("select x, y from ab order by x"));
  EXPECT_EQ((std::vector<std::string>{"NULL|7", "a text with 'doubled' quotes in it|4", "x|NULL", "y|5", "z|8"}),
            query("select \"a\"\"b\", c from w order by \"a\"\"b\""));
  EXPECT_EQ((std::vector<std::string>{"-8|9.000000", "1|1.000000", "2|0.500000", "3|-0.002500", "4|100.000000",
                                      "5|1.000000", "6|-7.000000", "10|0.000000"}),
            query("select k, d from f order by k"));
}

}  // namespace
