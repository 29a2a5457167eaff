// The engine: catalogue, type mapping, cursors with fetch_many, list columns, errors.
#include <atomic>
#include <cstdio>
#include <thread>

#include "quillon/fixture.h"

using qt::Area;

// Adds nothing to qt::Db; it gives these tests a suite name of their own. The inherited helpers
// and the association handle a do the work, so a test that changes a must leave a usable
// association in it.
class Engine : public qt::Db {};

TEST_F(Engine, TypeMapping) {
  ASSERT_EQ(0, run("create table ty (i integer, i2 integer(2), s smallint, ti tinyint, b bigint, r real, "
                   "d double precision, f float, n numeric(7,3), c char(5), v varchar(12) character set ascii, "
                   "dv date vms, da date, tm time(2), ts timestamp(3), iv interval day(3) to second, "
                   "l list of byte varying)"))
      << error();
  Area in, out(30);
  int id;
  ASSERT_EQ(0, prepare("select * from ty", id, in, out)) << error();
  struct Row {
    int16_t type, prec;
    int32_t len, octet, chrono, chrono_prec;
    const char *cs;
  };
  // The rows stand in the order of the columns in the create table, since the loop pairs them by
  // index. SQLLEN depends on the type: it is the scale for exact numbers, so integer(2) gives 2
  // and numeric(7,3) gives 3, and the length for text. A varchar's octet length adds 4 for the
  // count in front of the text, so varchar(12) gives 16, while char(5) stays at 5.
  const Row expect[] = {
      {SQLDA_INTEGER, 4, 0, 4, 0, 0, ""},     {SQLDA_INTEGER, 4, 2, 4, 0, 0, ""},
      {SQLDA_SMALLINT, 2, 0, 2, 0, 0, ""},    {SQLDA_TINYINT, 1, 0, 1, 0, 0, ""},
      {SQLDA_QUADWORD, 8, 0, 8, 0, 0, ""},    {SQLDA_FLOAT, 0, 4, 4, 0, 0, ""},
      {SQLDA_FLOAT, 0, 8, 8, 0, 0, ""},       {SQLDA_FLOAT, 0, 8, 8, 0, 0, ""},
      {SQLDA_DECIMAL, 7, 3, 8, 0, 0, ""},     {SQLDA_CHAR, 0, 5, 5, 0, 0, "UTF8"},
      {SQLDA_VARCHAR, 0, 12, 16, 0, 0, "ASCII"}, {SQLDA_DATE, 0, 8, 8, 0, 0, ""},
      {SQLDA2_DATETIME, 0, 8, 8, QUILLON_CHRONO_DATE, 0, ""}, {SQLDA2_DATETIME, 0, 8, 8, QUILLON_CHRONO_TIME, 2, ""},
      {SQLDA2_DATETIME, 0, 8, 8, QUILLON_CHRONO_TIMESTAMP, 3, ""},
      {SQLDA2_INTERVAL, 0, 8, 8, QUILLON_INTERVAL_DAY_TO_SECOND, 3, ""},
      {SQLDA_SEGSTRING, 0, 8, 8, 0, 0, ""},
  };
  ASSERT_EQ(17, out.count());
  for (int k = 0; k < 17; ++k) {
    // Puts the column's name into the message of a failed check, as the index k alone would not
    // show which type went wrong.
    SCOPED_TRACE(out.name(k));
    EXPECT_EQ(expect[k].type, out.var(k).SQLTYPE);
    EXPECT_EQ(expect[k].prec, out.var(k).SQLPRECISION);
    EXPECT_EQ(expect[k].len, out.var(k).SQLLEN);
    EXPECT_EQ(expect[k].octet, out.var(k).SQLOCTET_LEN);
    EXPECT_EQ(expect[k].chrono, out.var(k).SQLCHRONO_SCALE);
    EXPECT_EQ(expect[k].chrono_prec, out.var(k).SQLCHRONO_PRECISION);
    EXPECT_STREQ(expect[k].cs, out.var(k).SQLCHAR_SET_NAME);
  }
  quillon_release_statement(a, 1, &id);
}

TEST_F(Engine, ValuesRoundTripThroughTheirTypes) {
  ASSERT_EQ(0, run("create table v (n numeric(7,3), ts timestamp, dv date vms, c char(4), ti tinyint)")) << error();
  ASSERT_EQ(0, run("insert into v values (-12.5, '1970-01-01 00:00:00', '1858-11-18', 'ab', 7)")) << error();
  Area in, out;
  int id;
  ASSERT_EQ(0, prepare("select n, ts, dv, c, ti from v", id, in, out));
  ASSERT_EQ(0, quillon_execute_in_out(a, 0, id, 0, nullptr, out.sqlda())) << error();
  // Exact numbers arrive as scaled integers: -12.5 at scale 3 is -12500.
  EXPECT_EQ(-12500, out.integer(0));
  // Dates count units of 100 ns from 17 November 1858. The first day of 1970 is 40587 days later,
  // and 40587 * 864000000000 gives this number.
  EXPECT_EQ(35067168000000000LL, out.integer(1));
  // One day after the base date, so exactly one day of 100 ns units.
  EXPECT_EQ(864000000000LL, out.integer(2));
  EXPECT_EQ("ab  ", out.text(3));
  EXPECT_EQ(7, out.integer(4));
  // literals mean their values in conditions and arithmetic
  // (an exact product keeps the scale of its operands: n is NUMERIC(7,3))
  EXPECT_EQ((std::vector<std::string>{"-25.000"}), query("select n * 2 from v where n < -12.4"));
  // The bare string is compared as a timestamp, not as text. The three conditions all hold for the
  // single row, the last by one second, so one line must come back.
  EXPECT_EQ(1u, query("select n from v where ts = '1970-01-01 00:00:00' and dv < date vms '1858-11-19' and "
                      "ts > timestamp '1969-12-31 23:59:59'").size());
  EXPECT_EQ(QUILLON_BAD_VALUE, run("insert into v (ts) values ('yesterday')"));
  quillon_release_statement(a, 1, &id);
}

TEST_F(Engine, IntervalLiterals) {
  ASSERT_EQ(0, run("create table iv (d interval day to second, m interval year to month, h interval hour)")) << error();
  ASSERT_EQ(0, run("insert into iv values (interval '1 02:03:04.5' day to second, interval '2-3' year to month, "
                   "interval '-5' hour)"))
      << error();
  // Day to second intervals are counted in 100 ns units: 1 day 02:03:04.5 is 93784.5 seconds,
  // hence 937845000000. Year to month intervals are counted in months, so 2-3 is 2 * 12 + 3 = 27.
  // Minus 5 hours is -18000 seconds.
  EXPECT_EQ((std::vector<std::string>{"937845000000|27|-180000000000"}), query("select d, m, h from iv"));
  EXPECT_EQ(1u, query("select d from iv where h < interval '0' hour").size());
  // A value that does not fit its qualifier is a bad value, while an unknown qualifier, as in the
  // next check, is already refused as syntax.
  EXPECT_EQ(QUILLON_BAD_VALUE, run("insert into iv (h) values (interval '1:30' hour)"));
  EXPECT_EQ(QUILLON_SYNTAX_ERROR, run("insert into iv (h) values (interval '1' fortnight)"));
}

TEST_F(Engine, ParametersInTheFormsSettersWrite) {
  ASSERT_EQ(0, run("create table p (big bigint, amount decimal(12,2), ts timestamp, name char(6), f real)")) << error();
  Area in, out;
  int id;
  ASSERT_EQ(0, prepare("insert into p (big, amount, ts, name, f) values (?, ?, ?, ?, ?)", id, in, out)) << error();
  EXPECT_EQ(QUILLON_GENERALIZED_NUMBER, in.var(0).SQLTYPE);
  // The longest bigint, -9223372036854775808, takes 20 characters; 21 leaves one more for a
  // terminator.
  EXPECT_GE(in.var(0).SQLOCTET_LEN, 21);
  EXPECT_EQ(SQLDA2_DATETIME, in.var(2).SQLTYPE);
  EXPECT_EQ(SQLDA_VARCHAR, in.var(3).SQLTYPE);
  EXPECT_EQ(SQLDA_FLOAT, in.var(4).SQLTYPE);
  in.set(0, "5000000000");
  in.set(1, "-0.05");
  // One hour is 3600 seconds of 10000000 units, so the sum is 35067204000000000, the value
  // expected back below.
  int64_t t = 35067168000000000LL + 36000000000LL;  // 1970-01-01 01:00
  std::memcpy(in.var(2).SQLDATA, &t, 8);
  in.var(3).SQLTYPE = QUILLON_ASCII_STRING;  // as a text setter leaves it
  in.set(3, "xyz");
  // The marker for a real column takes a 4-octet float, so a double must not be copied here. 1.5
  // is exact in both formats and survives the later cast to double precision unchanged.
  float f = 1.5f;
  std::memcpy(in.var(4).SQLDATA, &f, 4);
  ASSERT_EQ(0, quillon_execute_in_out(a, 0, id, 0, in.sqlda(), nullptr)) << error();
  // -0.05 at scale 2 reads back as -5, and the char(6) name is padded with blanks to its full
  // width.
  EXPECT_EQ((std::vector<std::string>{"5000000000|-5|35067204000000000|xyz   |1.500000"}),
            query("select big, amount, ts, name, cast(f as double precision) from p"));
  quillon_release_statement(a, 1, &id);
}

TEST_F(Engine, TextForAFloatingMarkerKeepsItsFraction) {
  ASSERT_EQ(0, run("create table g (x double precision)")) << error();
  Area in, out;
  int id;
  ASSERT_EQ(0, prepare("insert into g values (?)", id, in, out)) << error();
  in.var(0).SQLTYPE = QUILLON_ASCII_STRING;  // text sent for the floating marker
  // The same prepared statement takes a plain fraction, an exponent and a whole number in turn. A
  // conversion by way of an integer would lose the .25.
  for (const char *text : {"0.25", "-1.5e3", "7"}) {
    in.set(0, text);
    ASSERT_EQ(0, quillon_execute_in_out(a, 0, id, 0, in.sqlda(), nullptr)) << text << ": " << error();
  }
  // One stray character spoils the whole value: the digits before it must not be stored as 0.2.
  // The query below, with three rows for four executions, proves that nothing was written.
  in.set(0, "0.2x");
  EXPECT_EQ(QUILLON_BAD_VALUE, quillon_execute_in_out(a, 0, id, 0, in.sqlda(), nullptr));
  EXPECT_EQ((std::vector<std::string>{"-1500.000000", "0.250000", "7.000000"}), query("select x from g order by x"));
  quillon_release_statement(a, 1, &id);
}

TEST_F(Engine, BadValuesAndConstraintViolationsWriteNothing) {
  ASSERT_EQ(0, run("create table k (id integer primary key, name varchar(3) not null, code smallint unique)")) << error();
  ASSERT_EQ(0, run("insert into k values (1, 'a', 1)"));
  // Each of these three inserts breaks just one rule: the primary key, the unique code, then the
  // not null name. The other values are valid, so the status can be traced to that rule.
  EXPECT_EQ(QUILLON_DUPLICATE, run("insert into k values (1, 'b', 2)"));
  EXPECT_EQ(QUILLON_DUPLICATE, run("insert into k values (2, 'b', 1)"));
  EXPECT_EQ(QUILLON_NOT_NULL, run("insert into k values (3, null, 3)"));
  Area in, out;
  int id;
  ASSERT_EQ(0, prepare("insert into k values (?, ?, ?)", id, in, out));
  in.set(0, "4");
  in.var(1).SQLTYPE = QUILLON_ASCII_STRING;  // a text setter's form: the octet length is the text's
  in.set(1, "toolong");
  // 4 is a valid code, so the refusal below can come from the name alone. The name is then made
  // valid before the code is spoiled.
  in.set(2, "4");
  EXPECT_EQ(QUILLON_VALUE_TOO_LARGE, quillon_execute_in_out(a, 0, id, 0, in.sqlda(), nullptr));
  in.set(1, "ok");
  in.set(2, "99999");  // beyond a smallint
  EXPECT_EQ(QUILLON_VALUE_TOO_LARGE, quillon_execute_in_out(a, 0, id, 0, in.sqlda(), nullptr));
  in.set(2, "twelve");
  EXPECT_EQ(QUILLON_BAD_VALUE, quillon_execute_in_out(a, 0, id, 0, in.sqlda(), nullptr));
  // The message names the column in upper case, although the table was created with a lower-case
  // name.
  EXPECT_NE(std::string::npos, error().find("CODE"));
  // The statement has three markers, so executing it without an input area must be refused, not
  // run with nulls.
  EXPECT_EQ(QUILLON_INVALID_SQLDA, quillon_execute_in_out(a, 0, id, 0, nullptr, nullptr));
  quillon_release_statement(a, 1, &id);
  // The first insert below breaks the foreign key, as k has no id 9, and the second breaks the
  // check with n = 0. The third satisfies both, which shows that the constraints do not refuse
  // everything.
  ASSERT_EQ(0, run("create table kr (id integer references k (id), n integer check (n > 0))")) << error();
  EXPECT_EQ(QUILLON_CONSTRAINT, run("insert into kr values (9, 1)"));
  EXPECT_EQ(QUILLON_CONSTRAINT, run("insert into kr values (1, 0)"));
  EXPECT_EQ(0, run("insert into kr values (1, 1)")) << error();
  EXPECT_EQ(QUILLON_SYNTAX_ERROR, run("create table k2 (x integer, y frobnicate)"));
  EXPECT_EQ(QUILLON_OBJECT_EXISTS, run("create table k (x integer)"));
  EXPECT_EQ(QUILLON_NO_SUCH_OBJECT, run("select nope from k"));
  // The row from before the failures is still there and is alone, so a refused statement neither
  // leaves a part of itself behind nor undoes earlier work of the transaction.
  EXPECT_EQ((std::vector<std::string>{"1|a|1"}), query("select id, name, code from k"));
}

TEST_F(Engine, CatalogueRecordsTablesFieldsAndConstraints) {
  ASSERT_EQ(0, run("create table cat (id integer constraint cat_pk primary key, name varchar(20) default 'n', "
                   "twice computed by (id * 2), unique (name))"))
      << error();
  EXPECT_EQ((std::vector<std::string>{"CAT"}),
            query("select trim(trailing from zel$relation_name) from zel$relations where zel$system_flag = 0"));
  // The computed column TWICE has a position like the others, but its update flag is 0.
  EXPECT_EQ((std::vector<std::string>{"ID|1|1", "NAME|2|1", "TWICE|3|0"}),
            query("select trim(trailing from zel$field_name), zel$field_position, zel$update_flag "
                  "from zel$relation_fields where zel$relation_name = 'CAT' order by zel$field_position"));
  // The columns are type, length and octet length. NAME shows 20 and 24, the text and its 4-octet
  // count. TWICE has the lengths 8 and 8 of a double precision, although id is an integer, which
  // is why it reads back as 42.000000 below.
  EXPECT_EQ((std::vector<std::string>{"497|0|4", "449|20|24", "481|8|8"}),
            query("select f.zel$field_type, f.zel$field_length, f.zel$octet_length from zel$fields f, "
                  "zel$relation_fields rf where rf.zel$field_source = f.zel$field_name and "
                  "rf.zel$relation_name = 'CAT' order by rf.zel$field_position"));
  // A constraint without a name gets one made from the table, its kind and a number. The field
  // name stands here for the constraint written on a column; for the one written on the table it
  // is empty, and its column is found in the table queried next.
  EXPECT_EQ((std::vector<std::string>{"CAT_PK|2|ID", "CAT_UNIQUE_1|4|"}),
            query("select trim(trailing from zel$constraint_name), zel$constraint_type, trim(trailing from zel$field_name) "
                  "from zel$relation_constraints order by 1"));
  EXPECT_EQ((std::vector<std::string>{"CAT_PK|ID", "CAT_UNIQUE_1|NAME"}),
            query("select trim(trailing from zel$constraint_name), trim(trailing from zel$field_name) "
                  "from zel$relation_constraint_flds order by 1"));
  // Just id is given, so name must come from its default and twice from its expression, 21 * 2.
  ASSERT_EQ(0, run("insert into cat (id) values (21)")) << error();
  EXPECT_EQ((std::vector<std::string>{"21|n|42.000000"}), query("select id, name, twice from cat"));
  ASSERT_EQ(0, run("drop table cat")) << error();
  // Dropping the table must clear its entries from the relations, fields and constraints alike,
  // since an entry left over would remain visible to these unfiltered queries.
  EXPECT_TRUE(query("select zel$relation_name from zel$relations").empty());
  EXPECT_TRUE(query("select zel$field_name from zel$fields").empty());
  EXPECT_TRUE(query("select zel$constraint_name from zel$relation_constraints").empty());
}

TEST_F(Engine, IndexesAndJoinsAndAggregates) {
  ASSERT_EQ(0, run("create table d (dno integer, dname varchar(10))"));
  ASSERT_EQ(0, run("create table e (eno integer, dno integer)"));
  ASSERT_EQ(0, run("create unique index d_idx on d (dno)")) << error();
  ASSERT_EQ(0, run("insert into d values (1, 'one')"));
  ASSERT_EQ(0, run("insert into d values (2, 'two')"));
  // i % 2 + 1 gives dno 2 for 1, 3 and 5, and dno 1 for 2 and 4, hence the counts of three for
  // 'two' and two for 'one' below.
  for (int i = 1; i <= 5; ++i) ASSERT_EQ(0, run("insert into e values (" + std::to_string(i) + ", " + std::to_string(i % 2 + 1) + ")"));
  // Table d has no constraint; the unique index by itself must refuse the second dno 1.
  EXPECT_EQ(QUILLON_DUPLICATE, run("insert into d values (1, 'again')"));
  EXPECT_EQ((std::vector<std::string>{"one|2", "two|3"}),
            query("select d.dname, count(*) from d join e on e.dno = d.dno group by d.dname order by 1"));
  // Of the rows in e just eno 5 is above 4, and its dno is 2, so a single group remains. The join
  // is written as a list of tables here, where the query before uses join ... on.
  EXPECT_EQ((std::vector<std::string>{"two|5"}), query("select x.dname, max(y.eno) from d x, e y where x.dno = y.dno "
                                                       "and y.eno > 4 group by x.dname"));
  ASSERT_EQ(0, run("drop index d_idx")) << error();
  // views are read like tables and their columns keep their fields' types
  ASSERT_EQ(0, run("create view dv as select d.dname, e.eno from d, e where d.dno = e.dno")) << error();
  Area in, out;
  int id;
  ASSERT_EQ(0, prepare("select dname, eno from dv where eno = ?", id, in, out)) << error();
  EXPECT_EQ(SQLDA_VARCHAR, out.var(0).SQLTYPE);
  EXPECT_EQ(SQLDA_INTEGER, out.var(1).SQLTYPE);
  quillon_release_statement(a, 1, &id);
  EXPECT_EQ((std::vector<std::string>{"two|3"}), query("select dname, eno from dv where eno = 3"));
  ASSERT_EQ(0, run("drop view dv")) << error();
  EXPECT_EQ(QUILLON_NO_SUCH_OBJECT, run("select dname from dv"));
}

TEST_F(Engine, FetchManyServesRowsFromTheBuffer) {
  ASSERT_EQ(0, run("create table m (i integer)"));
  for (int i = 1; i <= 10; ++i) ASSERT_EQ(0, run("insert into m values (" + std::to_string(i) + ")"));
  Area in, out;
  int id = open("select i from m order by i", "M", in, out);
  ASSERT_NE(0, id);
  // Reads the first four rows ahead, 1 to 4. The update that follows turns exactly these into 101
  // to 104, so the loop would see the new values if it read the table and not the buffer.
  ASSERT_EQ(0, quillon_fetch_many(a, "M", 0, 4));
  // rows read ahead are not affected by later changes in the same transaction
  ASSERT_EQ(0, run("update m set i = i + 100 where i <= 4"));
  for (int expect = 1; expect <= 4; ++expect) {
    ASSERT_EQ(0, quillon_fetch(a, "M", 0, 0, out.sqlda()));
    EXPECT_EQ(expect, out.integer(0));
  }
  int32_t errd[6];
  quillon_get_sqlerrd(a, errd);
  EXPECT_EQ(4, errd[2]);
  int n = 0;
  while (quillon_fetch(a, "M", 0, 0, out.sqlda()) == 0) ++n;
  // The rows 5 to 10 are left. The updated rows now sort behind them, and a count of 10 would mean
  // that the cursor had met them a second time.
  EXPECT_EQ(6, n);
  // Fetching past the end is not an error and can be repeated: the loop has already received this
  // status once.
  EXPECT_EQ(100, quillon_fetch(a, "M", 0, 0, out.sqlda()));
  ASSERT_EQ(0, quillon_close_cursor(a, "M"));
  // reopen: the statement is prepared once and reused; an empty result answers 100 at open
  ASSERT_EQ(0, run("delete from m"));
  EXPECT_EQ(100, quillon_open_cursor(a, "M", id, nullptr));
  // An open that answers 100 has still opened the cursor, since it can be fetched from and must be
  // closed like any other.
  EXPECT_EQ(100, quillon_fetch(a, "M", 0, 0, out.sqlda()));
  ASSERT_EQ(0, quillon_close_cursor(a, "M"));
  // a name opened without a declaration is declared on the statement
  EXPECT_EQ(100, quillon_open_cursor(a, "UNDECLARED", id, nullptr));
  EXPECT_EQ(0, quillon_close_cursor(a, "UNDECLARED"));
  // No statement goes with id 0, so this undeclared name cannot be declared on the way as the one
  // before it was.
  EXPECT_EQ(QUILLON_INVALID_CURSOR, quillon_open_cursor(a, "NOSTMT", 0, nullptr));
  quillon_release_statement(a, 1, &id);
}

TEST_F(Engine, CursorWithParametersAndTypeChangesBetweenFetches) {
  ASSERT_EQ(0, run("create table m (i integer, s varchar(10))"));
  for (int i = 1; i <= 3; ++i) ASSERT_EQ(0, run("insert into m values (" + std::to_string(i) + ", 'r" + std::to_string(i) + "')"));
  Area in, out;
  int id;
  ASSERT_EQ(0, prepare("select i, s from m where i >= ? order by i", id, in, out));
  ASSERT_EQ(0, quillon_declare_cursor(a, "P", id, 0, 0));
  in.set(0, "2");
  // The parameter is taken from the area at open, so it must be set before this call.
  ASSERT_EQ(0, quillon_open_cursor(a, "P", id, in.sqlda())) << error();
  ASSERT_EQ(0, quillon_fetch(a, "P", 0, 0, out.sqlda()));
  EXPECT_EQ(2, out.integer(0));
  // a caller copies the area, repoints the data and reads the integer as text
  std::vector<char> other(64, 0);
  int32_t ind = 0;
  // The engine looks at the output area at each fetch, not once at open. Type, length, data and
  // indicator are changed together, because the new text form needs a larger buffer than the
  // integer had.
  out.var(0).SQLTYPE = QUILLON_GENERALIZED_NUMBER;
  out.var(0).SQLOCTET_LEN = 21;
  out.var(0).SQLDATA = other.data();
  out.var(0).SQLIND = &ind;
  ASSERT_EQ(0, quillon_fetch(a, "P", 0, 0, out.sqlda()));
  EXPECT_STREQ("3", other.data());
  EXPECT_EQ(100, quillon_fetch(a, "P", 0, 0, out.sqlda()));
  quillon_close_cursor(a, "P");
  quillon_release_statement(a, 1, &id);
}

// Sets up a table with one row whose list is still null. The helpers write and read follow the
// same path: a parent cursor is placed on a row, a statement "where current of" that cursor is
// prepared, and a list cursor on it moves the segments. The cursor must be on a row before the
// list is opened, and the helpers close the list before its parent.
class Lists : public qt::Db {
 protected:
  void SetUp() override {
    qt::Db::SetUp();
    ASSERT_EQ(0, run("create table doc (id integer, body list of byte varying)")) << error();
    ASSERT_EQ(0, run("insert into doc (id) values (1)"));
  }
  // Writes segments into doc.body of the row with the given id, through a list cursor.
  void write(int id, const std::vector<std::string> &segments) {
    Area pin, pout;
    int parent = open("select body from doc where id = ?", "CM_00000001", pin, pout, std::to_string(id).c_str());
    ASSERT_NE(0, parent);
    // The fetch makes the row current. Without it the list cursor below could not be opened, as
    // ListCursorNeedsAParentOnARow shows.
    ASSERT_EQ(0, quillon_fetch(a, "CM_00000001", 0, 0, pout.sqlda()));
    Area lin, lout;
    int list;
    ASSERT_EQ(0, prepare("select body where current of CM_00000001", list, lin, lout)) << error();
    ASSERT_EQ(0, quillon_declare_cursor(a, "CB_00000002", list, QUILLON_CURSOR_LIST, QUILLON_LIST_WRITE)) << error();
    ASSERT_EQ(0, quillon_open_cursor(a, "CB_00000002", list, nullptr)) << error();
    Area sin, sout;
    int ins;
    // Names the list cursor, which is already open here. Each execution then adds one segment, in
    // the order of the vector.
    ASSERT_EQ(0, prepare("insert into cursor CB_00000002 values (?)", ins, sin, sout)) << error();
    ASSERT_EQ(1, sin.count());
    for (const std::string &s : segments) {
      sin.set(0, s);
      ASSERT_EQ(0, quillon_execute_in_out(a, 0, ins, 0, sin.sqlda(), nullptr)) << error();
    }
    ASSERT_EQ(0, quillon_close_cursor(a, "CB_00000002"));
    ASSERT_EQ(0, quillon_close_cursor(a, "CM_00000001"));
    int ids[3] = {ins, list, parent};
    ASSERT_EQ(0, quillon_release_statement(a, 3, ids));
  }
  // Returns the segments in order and fills errd, which must have room for six values. As the
  // function returns a value it cannot use the ASSERT macros, which need a void function, so it
  // goes on after a failed check.
  std::vector<std::string> read(int id, int32_t *errd) {
    std::vector<std::string> out;
    Area pin, pout;
    int parent = open("select body, dbkey from doc where id = ?", "CM_00000003", pin, pout, std::to_string(id).c_str());
    EXPECT_EQ(0, quillon_fetch(a, "CM_00000003", 0, 0, pout.sqlda()));
    Area lin, lout;
    int list;
    EXPECT_EQ(0, prepare("select body  where current of CM_00000003", list, lin, lout));
    EXPECT_EQ(0, quillon_declare_cursor(a, "CB_00000004", list, QUILLON_CURSOR_LIST, QUILLON_LIST_READ));
    EXPECT_EQ(0, quillon_open_cursor(a, "CB_00000004", list, nullptr)) << error();
    // Taken between open and the first fetch: opening the list already reports its figures, before
    // a segment is read.
    quillon_get_sqlerrd(a, errd);
    // Any status but 0 ends the loop, an error as well as the end of the data, so callers compare
    // the complete result with what they wrote.
    while (quillon_fetch(a, "CB_00000004", 0, 0, lout.sqlda()) == 0) {
      // 0 says that the segment fitted whole; a segment cut short would have its size here.
      EXPECT_EQ(0, lout.ind[0]);
      out.push_back(lout.text(0));
    }
    quillon_close_cursor(a, "CB_00000004");
    quillon_close_cursor(a, "CM_00000003");
    int ids[2] = {list, parent};
    quillon_release_statement(a, 2, ids);
    return out;
  }
};

TEST_F(Lists, WriteThenReadSegmentsWithTheirSizes) {
  // The lengths are 13, 3000 and 3, which add up to the total of 3016 checked below. The long one
  // in the middle shows that segments keep their bounds whatever their size.
  write(1, {"first segment", std::string(3000, 'x'), "end"});
  int32_t errd[6];
  std::vector<std::string> segs = read(1, errd);
  ASSERT_EQ(3u, segs.size());
  EXPECT_EQ("first segment", segs[0]);
  EXPECT_EQ(std::string(3000, 'x'), segs[1]);
  EXPECT_EQ(3000, errd[1]);  // longest segment
  EXPECT_EQ(3, errd[3]);     // segment count
  EXPECT_EQ(3016, errd[4]);  // total length, low word
  EXPECT_EQ(0, errd[5]);
  // the column is described as a list of 8 octets and holds the list id
  Area in, out;
  int id;
  ASSERT_EQ(0, prepare("select body from doc", id, in, out));
  EXPECT_EQ(SQLDA_SEGSTRING, out.var(0).SQLTYPE);
  EXPECT_EQ(8, out.var(0).SQLOCTET_LEN);
  EXPECT_STREQ("", out.var(0).SQLCHAR_SET_NAME);
  ASSERT_EQ(0, quillon_execute_in_out(a, 0, id, 0, nullptr, out.sqlda()));
  EXPECT_GT(out.integer(0), 0);
  quillon_release_statement(a, 1, &id);
  // writing again replaces the list
  write(1, {"new"});
  EXPECT_EQ(std::vector<std::string>{"new"}, read(1, errd));
  // Three segments were stored before and one now, so a count of 1 proves that the old ones were
  // removed and not just detached from the row.
  EXPECT_EQ((std::vector<std::string>{"1"}), query("select count(*) from zel$list_segments"));
}

TEST_F(Lists, ASegmentThatDoesNotFitLeavesItsSizeInTheIndicator) {
  write(1, {std::string(100, 'y')});
  Area pin, pout;
  int parent = open("select body from doc where id = 1", "PP", pin, pout);
  ASSERT_EQ(0, quillon_fetch(a, "PP", 0, 0, pout.sqlda()));
  Area lin, lout;
  int list = open("select body where current of PP", "LL", lin, lout, nullptr, QUILLON_CURSOR_LIST, QUILLON_LIST_READ);
  ASSERT_NE(0, list);
  // Room for the 4-octet count and 10 octets of text, against a segment of 100.
  lout.var(0).SQLOCTET_LEN = 4 + 10;
  ASSERT_EQ(0, quillon_fetch(a, "LL", 0, 0, lout.sqlda()));
  // The fetch itself succeeds, and the indicator holds the full size, by which a caller can tell
  // how much room was needed.
  EXPECT_EQ(100, lout.ind[0]);
  // This 100 is the status for the end of the data, not the size above. The segment counts as read
  // although it did not fit, and is not offered again.
  EXPECT_EQ(100, quillon_fetch(a, "LL", 0, 0, lout.sqlda()));
  // The parent's statement is an ordinary select without "where current of", so it cannot serve as
  // a list cursor even though its one column is a list.
  EXPECT_EQ(QUILLON_INVALID_SELECT_LIST, quillon_declare_cursor(a, "BAD", parent, QUILLON_CURSOR_LIST, QUILLON_LIST_READ));
  quillon_close_cursor(a, "LL");
  quillon_close_cursor(a, "PP");
  int ids[2] = {list, parent};
  quillon_release_statement(a, 2, ids);
}

TEST_F(Lists, ListCursorNeedsAParentOnARow) {
  Area pin, pout;
  int parent;
  ASSERT_EQ(0, prepare("select body from doc", parent, pin, pout));
  // The parent is declared but never opened, so it has no current row when the list cursor is
  // opened below.
  ASSERT_EQ(0, quillon_declare_cursor(a, "PP", parent, 0, 0));
  Area lin, lout;
  int list;
  ASSERT_EQ(0, prepare("select body where current of PP", list, lin, lout));
  ASSERT_EQ(0, quillon_declare_cursor(a, "LL", list, QUILLON_CURSOR_LIST, QUILLON_LIST_READ));
  EXPECT_EQ(QUILLON_NO_CURRENT_ROW, quillon_open_cursor(a, "LL", list, nullptr));
  // The name of the parent cursor is looked up at prepare, so an unknown one fails here and not at
  // open.
  EXPECT_EQ(QUILLON_INVALID_CURSOR, quillon_prepare(a, 0, "select body where current of NOBODY", &list, nullptr, nullptr));
  int ids[1] = {parent};
  quillon_release_statement(a, 1, ids);
}

TEST_F(Lists, AListStillToBeWrittenIsStoredAsNoList) {
  Area in, out;
  int id;
  ASSERT_EQ(0, prepare("insert into doc (id, body) values (?, ?)", id, in, out));
  EXPECT_EQ(SQLDA_SEGSTRING, in.var(1).SQLTYPE);
  EXPECT_EQ("BODY", in.name(1));
  in.set(0, "2");
  // Two words of -1 fill the 8 octets of the list id. The engine stores such an id as null, not as
  // a reference to a list.
  int32_t minus_one[2] = {-1, -1};
  std::memcpy(in.var(1).SQLDATA, minus_one, 8);
  ASSERT_EQ(0, quillon_execute_in_out(a, 0, id, 0, in.sqlda(), nullptr)) << error();
  EXPECT_EQ((std::vector<std::string>{"NULL"}), query("select body from doc where id = 2"));
  quillon_release_statement(a, 1, &id);
  // The row can be given its list afterwards by the usual path, just like a row inserted without a
  // body.
  write(2, {"later"});
  int32_t errd[6];
  EXPECT_EQ(std::vector<std::string>{"later"}, read(2, errd));
}

TEST_F(Engine, TextInAnotherCharacterSetIsTranslatedForTheColumn) {
  ASSERT_EQ(0, run("create table u (s varchar(10))"));
  Area in, out;
  int id;
  ASSERT_EQ(0, prepare("insert into u values (?)", id, in, out));
  EXPECT_STREQ("UTF8", in.var(0).SQLCHAR_SET_NAME);
  // a text setter's form: UTF-16 bytes, the set renamed UNICODE
  const char utf16[] = {'\xe9', 0, 't', 0, '\xe9', 0};
  in.var(0).SQLTYPE = QUILLON_ASCII_STRING;
  std::memcpy(in.var(0).SQLDATA, utf16, 6);
  in.var(0).SQLOCTET_LEN = 6;
  // Clearing the whole field first matters: the copy below brings 7 characters and no terminator,
  // so the zeros left behind it end the name.
  std::memset(in.var(0).SQLCHAR_SET_NAME, 0, 128);
  std::memcpy(in.var(0).SQLCHAR_SET_NAME, "UNICODE", 7);
  ASSERT_EQ(0, quillon_execute_in_out(a, 0, id, 0, in.sqlda(), nullptr)) << error();
  // Three UTF-16 units of 2 octets become 5 octets of UTF8, as each accented letter takes two and
  // the t one.
  EXPECT_EQ((std::vector<std::string>{"\xc3\xa9t\xc3\xa9"}), query("select s from u"));
  quillon_release_statement(a, 1, &id);
}

TEST_F(Engine, DateVmsAsTextIsTheRuntimesForm) {
  ASSERT_EQ(0, run("create table dv (d date vms)"));
  ASSERT_EQ(0, run("insert into dv values ('1858-11-18 10:20:30.40')")) << error();
  Area in, out;
  int id;
  ASSERT_EQ(0, prepare("select d from dv", id, in, out));
  out.var(0).SQLTYPE = QUILLON_VARCHAR;
  out.var(0).SQLOCTET_LEN = 40;
  // The assign may move the buffer, so SQLDATA is set again after it. The 48 octets leave room
  // beyond the 40 announced in SQLOCTET_LEN.
  out.data[0].assign(48, 0);
  out.var(0).SQLDATA = out.data[0].data();
  ASSERT_EQ(0, quillon_execute_in_out(a, 0, id, 0, nullptr, out.sqlda())) << error();
  EXPECT_EQ("18-NOV-1858 10:20:30.40", out.text(0));
  quillon_release_statement(a, 1, &id);
}

TEST_F(Engine, ACorruptFileLosesTheAssociation) {
  ASSERT_EQ(0, run("create table big (i integer, s varchar(200))"));
  // 200 rows of 150 characters are 30000 octets of text, more than the 16384 left untouched below.
  // This keeps the size of the junk positive and puts table data in the part that is overwritten.
  for (int k = 0; k < 200; ++k)
    ASSERT_EQ(0, run("insert into big values (" + std::to_string(k) + ", '" + std::string(150, 'q') + "')"));
  ASSERT_EQ(0, run("commit"));
  quillon_release(a, 0);  // the last connection folds the log into the file
  {
    std::FILE *f = std::fopen(path("db.qdb").c_str(), "r+b");
    ASSERT_NE(nullptr, f);
    std::fseek(f, 0, SEEK_END);
    long size = std::ftell(f);
    std::vector<char> junk(static_cast<size_t>(size - 16384), '\x5a');
    std::fseek(f, 16384, SEEK_SET);  // the catalogue's first pages stay readable
    std::fwrite(junk.data(), 1, junk.size(), f);
    std::fclose(f);
  }
  // The first association was released above, so a new one takes its place in a, where run and
  // error expect it.
  a = associate();
  // The damage may show when the file is attached or not until the table is read, so both outcomes
  // are accepted, each with its own status.
  int s = run("attach 'filename " + path("db.qdb") + "'");
  if (s == 0) {
    // The condition on s makes the engine look at the text of the rows, and so at the overwritten
    // pages.
    EXPECT_EQ(QUILLON_ASSOCIATION_LOST, run("select count(*) from big where s <> 'x'")) << error();
    EXPECT_EQ(QUILLON_ASSOCIATION_LOST, run("commit"));  // nothing but release afterwards
    // Even a query that does not touch the damaged table is refused once the association is lost,
    // whereas disconnect still answers 0.
    EXPECT_EQ(QUILLON_ASSOCIATION_LOST, run("select 1 from zel$database"));
    EXPECT_EQ(0, run("disconnect default"));
  } else {
    EXPECT_EQ(QUILLON_BAD_FILE, s) << error();
  }
}

TEST_F(Engine, AssociationsOnThreadsOfTheirOwn) {
  ASSERT_EQ(0, run("create table th (i integer)"));
  ASSERT_EQ(0, run("insert into th values (1)"));
  // The other associations cannot see the table and its row until they are committed.
  ASSERT_EQ(0, run("commit"));
  std::vector<std::thread> threads;
  // The threads count their failures and the main thread checks the sum after the joins. They hold
  // this counter by reference, so they must be joined before it goes out of scope.
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      int b = 0;
      if (quillon_associate("", "", "", 0, 0, 0, 0, nullptr, nullptr, &b)) { ++failures; return; }
      std::string attach = "attach 'filename " + path("db.qdb") + "'";
      if (quillon_execute_immediate(b, 0, attach.c_str()) || quillon_execute_immediate(b, 0, "declare transaction read only"))
        ++failures;
      for (int k = 0; k < 50; ++k) {
        quillon_sqlda2 *in = nullptr, *out = nullptr;
        int id = 0;
        // The chain stops at the first call that fails and counts one failure for the round. The
        // order is fixed: prepare supplies the statement and its areas, and the output area needs
        // its data before the execution writes to it.
        if (quillon_prepare(b, 0, "select i from th", &id, &in, &out) || quillon_allocate_data(b, out) ||
            quillon_execute_in_out(b, 0, id, 0, nullptr, out) || quillon_release_statement(b, 1, &id))
          ++failures;
        quillon_execute_immediate(b, 0, "commit");
      }
      quillon_release(b, 0);
    });
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(0, failures.load());
}

TEST_F(Engine, TextLongerThanItsColumnIsRefusedAsALiteralToo) {
  ASSERT_EQ(0, run("create table tl (v varchar(5), c char(3))")) << error();
  EXPECT_EQ(QUILLON_VALUE_TOO_LARGE, run("insert into tl values ('toolong', 'ab')"));
  // With two text columns in the table, the message must name the one that was too long: 'toolong'
  // has 7 characters for 5, and 'abcd' below has 4 for 3.
  EXPECT_NE(error().find("column V"), std::string::npos) << error();
  EXPECT_EQ(QUILLON_VALUE_TOO_LARGE, run("insert into tl values ('ok', 'abcd')"));
  EXPECT_NE(error().find("column C"), std::string::npos) << error();
  // Both values fill their columns exactly, so the limit itself is allowed. The row is also needed
  // by the update below, which would have nothing to refuse in an empty table.
  EXPECT_EQ(0, run("insert into tl values ('fits!', 'abc')")) << error();
  // 'fits!' with one more character makes 6 for a column of 5; the check covers computed values as
  // well as literals.
  EXPECT_EQ(QUILLON_VALUE_TOO_LARGE, run("update tl set v = v || 'x'"));
}

TEST_F(Engine, TextLiteralsAreStoredInTheColumnsCharacterSet) {
  ASSERT_EQ(0, run("create table lt (v varchar(10) character set isolatin1)")) << error();
  ASSERT_EQ(0, run("insert into lt values ('Zo\xC3\xAB')")) << error();  // UTF8 literal text
  Area in, out;
  int id;
  ASSERT_EQ(0, prepare("select v from lt where v = 'Zo\xC3\xAB'", id, in, out)) << error();
  ASSERT_EQ(0, quillon_declare_cursor(a, "LT", id, 0, 0));
  // An open without matching rows would answer 100, so 0 proves that the UTF8 literal was found
  // equal to the stored text.
  ASSERT_EQ(0, quillon_open_cursor(a, "LT", id, nullptr)) << error();  // the comparison matched
  ASSERT_EQ(0, quillon_fetch(a, "LT", 0, 0, out.sqlda()));
  int32_t n = 0;
  std::memcpy(&n, out.var(0).SQLDATA, 4);
  // Three octets, where the same text in UTF8 would take four: the value was converted when stored
  // and is handed out in the column's own set.
  EXPECT_EQ(std::string(out.var(0).SQLDATA + 4, static_cast<size_t>(n)), "Zo\xEB");  // ISO 8859-1 octets
  quillon_close_cursor(a, "LT");
}

// One statement run by execute and read through a cursor in turn: every execution sees
// its own parameter, whether the cursor before it was read to its end or closed part
// way, and a failed execution leaves nothing behind for the next.
TEST_F(Engine, AStatementRunAndReadByACursorInTurnTakesEachTimesParameter) {
  ASSERT_EQ(0, run("create table q (k integer, v varchar(10))")) << error();
  for (int k = 1; k <= 3; ++k)
    ASSERT_EQ(0, run("insert into q values (" + std::to_string(k) + ", 'v" + std::to_string(k) + "')")) << error();
  int id = 0;
  qt::Area in, out;
  ASSERT_EQ(0, prepare("select v from q where k >= ? order by k", id, in, out)) << error();
  // Runs the statement once with k as its parameter. Several rows can match, and the first in the
  // order of k lands in out, so "2" gives v2.
  auto execute = [&](const std::string &k) {
    in.set(0, k);
    return quillon_execute_in_out(a, 0, id, 0, in.sqlda(), out.sqlda());
  };
  ASSERT_EQ(0, execute("2")) << error();
  EXPECT_EQ("v2", out.text(0));
  in.set(0, "1");
  ASSERT_EQ(0, quillon_declare_cursor(a, "QC", id, QUILLON_CURSOR_TABLE, 0)) << error();
  ASSERT_EQ(0, quillon_open_cursor(a, "QC", id, in.sqlda())) << error();
  ASSERT_EQ(0, quillon_fetch(a, "QC", 0, 0, out.sqlda())) << error();
  EXPECT_EQ("v1", out.text(0));
  // While the cursor is open on the statement, the statement cannot be executed as well; the close
  // below makes it free again.
  EXPECT_EQ(QUILLON_CURSOR_ACTIVE, execute("3"));
  ASSERT_EQ(0, quillon_close_cursor(a, "QC")) << error();  // closed part way
  ASSERT_EQ(0, execute("3")) << error();
  EXPECT_EQ("v3", out.text(0));
  // No k reaches 4. The execution straight after it must find its row again, untouched by this
  // one.
  EXPECT_EQ(QUILLON_END_OF_DATA, execute("4"));
  ASSERT_EQ(0, execute("2")) << error();
  EXPECT_EQ("v2", out.text(0));
  in.set(0, "3");
  // Closing did not end the declaration, so the cursor is opened again by name with a new
  // parameter.
  ASSERT_EQ(0, quillon_open_cursor(a, "QC", id, in.sqlda())) << error();
  ASSERT_EQ(0, quillon_fetch(a, "QC", 0, 0, out.sqlda())) << error();
  EXPECT_EQ("v3", out.text(0));
  EXPECT_EQ(QUILLON_END_OF_DATA, quillon_fetch(a, "QC", 0, 0, out.sqlda()));  // read to its end
  // The cursor was not closed this time: having been read to its end, it no longer keeps the
  // statement busy.
  ASSERT_EQ(0, execute("1")) << error();
  EXPECT_EQ("v1", out.text(0));
  EXPECT_EQ(0, quillon_release_statement(a, 1, &id));
}

// The value checks of floating and text columns, at their limits, for values written as
// literals and as expressions: a REAL holds what a float holds, a DOUBLE PRECISION any
// finite value, a text its octets.
TEST_F(Engine, FloatingAndTextValuesAreCheckedAtTheirLimits) {
  ASSERT_EQ(0, run("create table f (k integer, r real, d double precision, s varchar(4))")) << error();
  struct Case {
    const char *sql;
    int status;
  };
  // The cases run in this order and the updates build on the rows inserted before them. The
  // largest float is about 3.4e38, so 3.0e38 fits and 3.5e38 does not. For k = 1 doubling is
  // refused and leaves 3.0e38, and halving then gives 1.5e38. For k = 5, 1e300 * 1e10 is beyond
  // the largest double, about 1.8e308.
  const Case cases[] = {
      {"insert into f (k, r) values (1, 3.0e38)", 0},
      {"insert into f (k, r) values (2, -3.0e38)", 0},
      {"insert into f (k, r) values (3, 3.5e38)", -2058},
      {"insert into f (k, r) values (4, -3.5e38)", -2058},
      {"insert into f (k, d) values (5, 1e300)", 0},
      {"insert into f (k, s) values (6, 'abcd')", 0},
      {"insert into f (k, s) values (7, 'abcde')", -2058},
      {"update f set r = r * 2 where k = 1", -2058},
      {"update f set r = r / 2 where k = 1", 0},
      {"update f set d = d * 1e10 where k = 5", -2058},
      {"update f set d = -d where k = 5", 0},
      {"update f set s = s || 'e' where k = 6", -2058},
      {"update f set s = 'xyz' || '' where k = 6", 0},
  };
  for (const Case &c : cases) EXPECT_EQ(c.status, run(c.sql)) << c.sql << ": " << error();
  ASSERT_EQ(0, run("commit")) << error();
  // Rows 3, 4 and 7 are missing because their inserts were refused. Row 6 holds the last accepted
  // text, not the one with 'e' added.
  EXPECT_EQ((std::vector<std::string>{"1|NULL", "2|NULL", "5|NULL", "6|xyz"}), query("select k, s from f order by k"));
  // Ranges are used because a real does not hold 1.5e38 or -3.0e38 exactly. Row 1 matches the
  // first range, row 2 the second, and row 5 the last condition with -1e300. Row 6 has nulls in r
  // and d and so matches none.
  EXPECT_EQ((std::vector<std::string>{"1", "2", "5"}),
            query("select k from f where (r > 1.4e38 and r < 1.6e38) or (r < -2.9e38 and r > -3.1e38) or d < -9e299 order by k"));
}
