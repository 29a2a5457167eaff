// The Quillon calls on a PostgreSQL server (class PG): attach, statuses, types,
// transactions and connection loss, against the tests' cluster.
#include <quillon/quillonapi32.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../fixture.h"
#include "pgcluster.h"

namespace {

// Runs the client API against a live PostgreSQL server and checks the statuses, descriptors and
// rows that come back, often beside what the embedded engine gives. The fixture takes a new
// database from the shared cluster for a test and attaches to it, and the inherited helpers then
// work on that association. A second fixture sets the batch size and fills a table for the cursor
// tests. Side connections made with libpq do what the API is not meant to do itself: end a
// backend, plant foreign objects, or read the server's catalogue. Tests share the cluster but not
// their tables, so whatever is cluster-wide, such as roles, carries the process id in its name.
quillon_association_params server_params() {
  quillon_association_params p{};
  std::strcpy(p.klass, "PG");
  return p;
}

// The overrides of SetUp and TearDown replace those of the base class without calling them, so the
// association in a comes from attach_server alone. As the database is new for a test, tests can
// reuse short table names and count catalogue rows without seeing each other's leftovers.
class Server : public qt::Db {
 protected:
  // attach_server and kill_backend read this to find the server, so a test that assigns another
  // cluster here redirects both. The restart test does so and puts the shared one back at its end.
  pgt::Cluster cl;
  // The default database of attach_server. Its spec argument overrides it for one call, without
  // changing the field.
  std::string db;

  // The order matters: the cluster must be up before a database can be made, and db must be set
  // before attach_server builds its ATTACH text from it. A failed ASSERT here makes googletest
  // skip the test body, so tests may rely on a being non-zero.
  void SetUp() override {
    cl = pgt::cluster();
    ASSERT_TRUE(cl.up()) << "no cluster (ZEL_PG_STATE)";
    db = pgt::fresh_database(cl);
    ASSERT_FALSE(db.empty());
    a = attach_server(ca);
    ASSERT_NE(0, a) << last;
  }
  // Runs after a failed SetUp too, hence the check for 0. A test that releases a itself must store
  // a new id or 0 there, as ALostConnectionCommitsNothingAndTheNextAttachWorks does, or the same
  // association would be released twice.
  void TearDown() override {
    if (a) quillon_release(a, 0);
    a = 0;
  }
  // The text of the last refused ATTACH, with its status in brackets. A successful attach leaves
  // it as it was, so it has meaning only straight after attach_server returned 0.
  std::string last;
  // A server association on db; 0 (with the error in `last`) when the attach fails.
  int attach_server(quillon_sqlca &sqlca, const std::string &password = "", const std::string &spec = "", int size = 5000) {
    // Two steps: quillon_associate makes the association and ATTACH then reaches the server. A
    // wrong password, an unknown database or a dead port therefore shows in the status of the
    // ATTACH and not in that of the associate call.
    quillon_association_params p = server_params();
    int id = 0;
    // An empty password stands for the cluster's own, so callers can pass "" to get at the later
    // arguments. It follows that a login with a really empty password cannot be tried through this
    // helper.
    const std::string pw = password.empty() ? cl.password : password;
    if (quillon_associate(pgt::node(cl).c_str(), "zel", pw.c_str(), 0, 0, size, size, &sqlca, &p, &id) != 0) return 0;
    // The spec takes the place of the whole file name, so a caller that wants options on the usual
    // database must repeat it: db + "?port=1" gives ATTACH 'filename <db>?port=1'.
    const std::string attach = "ATTACH 'filename " + (spec.empty() ? db : spec) + "'";
    int s = quillon_execute_immediate(id, 0, attach.c_str());
    if (s != 0) {
      // The message belongs to the association, so it is read before the release. The return value
      // is 0 for any refusal, which is why the status itself goes into the field that the callers
      // compare.
      last = error(id) + " (" + std::to_string(s) + ")";
      status = s;
      quillon_release(id, 0);
      return 0;
    }
    return id;
  }
  // Ends the association's backend from another connection.
  void kill_backend() {
    // Item 4 of the association's information is the backend's process id as 4 raw octets. They
    // are copied out with memcpy because a char buffer has no alignment promised for an int32_t.
    char buf[8];
    int len = 0;
    ASSERT_EQ(0, quillon_association_info(a, 4, sizeof buf, buf, &len));
    int32_t pid;
    std::memcpy(&pid, buf, 4);
    PGconn *admin = pgt::connect(cl, "postgres");
    ASSERT_NE(nullptr, admin);
    // The second argument makes the server wait up to 5000 milliseconds for the backend to be
    // gone. Without the wait the test's next call could still reach a live backend and succeed.
    // The admin connection goes to another database, "postgres", and is not touched by the kill.
    ASSERT_TRUE(pgt::exec(admin, "SELECT pg_terminate_backend(" + std::to_string(pid) + ", 5000)"));
    PQfinish(admin);
  }
  // The status of the last refused ATTACH, kept beside its text. Like last, it is not reset by a
  // success.
  int status = 0;
  // Reads the error code that the association still holds from its last failing call, for places
  // where the call's own return value was already used up in a condition. The message is not asked
  // for, hence the null pointers.
  int32_t code() {
    int32_t c = 0;
    quillon_get_error(a, &c, nullptr, nullptr);
    return c;
  }
};

// The backend id is checked from two sides: what the library reports must equal what
// pg_backend_pid() answers through the same association, and it must differ from the test's own
// process id. That id is what kill_backend relies on.
TEST_F(Server, AssociationInfoNamesTheServerAndItsBackend) {
  char buf[64];
  int len = 0;
  ASSERT_EQ(0, quillon_association_info(a, 0, sizeof buf, buf, &len));
  EXPECT_EQ(cl.dir, std::string(buf));
  ASSERT_EQ(0, quillon_association_info(a, 1, sizeof buf, buf, &len));
  EXPECT_STREQ("PG", buf);
  ASSERT_EQ(0, quillon_association_info(a, 2, sizeof buf, buf, &len));
  // The macro and "PostgreSQL " join into one literal, and 11 is the length of that second part.
  // Comparing just this prefix leaves the server's version number, which follows it, free to vary.
  EXPECT_EQ(0, std::strncmp(buf, QUILLON_SERVER_IDENTIFICATION_PG "PostgreSQL ", std::strlen(QUILLON_SERVER_IDENTIFICATION_PG) + 11)) << buf;
  ASSERT_EQ(0, quillon_association_info(a, 4, sizeof buf, buf, &len));
  int32_t pid;
  std::memcpy(&pid, buf, 4);
  EXPECT_EQ(4, len);
  EXPECT_NE(::getpid(), pid);
  auto rows = query("SELECT pg_backend_pid() FROM zel$database");
  ASSERT_EQ(1u, rows.size());
  EXPECT_EQ(std::to_string(pid), rows[0]);
}

// The fixture's association stays attached throughout; the refused attempts use an SQLCA of their
// own. Four causes must give four different statuses: a refused login, an unknown database, a port
// that nobody answers on, and an option the file name does not accept.
TEST_F(Server, RefusedLoginsAndUnreachableServersHaveStatusesOfTheirOwn) {
  quillon_sqlca other{};
  // Built from the real password with a prefix, so it differs from it whatever the cluster chose.
  // It is also long enough that finding it in a message could not be chance.
  const std::string wrong = "not-the-password-" + cl.password;
  EXPECT_EQ(0, attach_server(other, wrong));
  EXPECT_EQ(QUILLON_LOGIN_REFUSED, status) << last;
  EXPECT_EQ(std::string::npos, last.find(wrong)) << "the password is not in the message";
  EXPECT_EQ(0, attach_server(other, "", "no_such_database"));
  EXPECT_EQ(QUILLON_BAD_FILE, status) << last;
  EXPECT_EQ(0, attach_server(other, "", db + "?port=1"));
  EXPECT_EQ(QUILLON_SERVER_UNREACHABLE, status) << last;
  // A port may follow the database name but a host may not: the server's place comes from the node
  // given to quillon_associate. The answer is a syntax error, not an attempt to reach the host.
  EXPECT_EQ(0, attach_server(other, "", db + "?host=elsewhere"));
  EXPECT_EQ(QUILLON_SYNTAX_ERROR, status) << last;
  // an association without a parameter record is the embedded engine's
  int e = 0;
  ASSERT_EQ(0, quillon_associate("", "", "", 0, 0, 0, 0, &other, nullptr, &e));
  char buf[64];
  int len = 0;
  ASSERT_EQ(0, quillon_association_info(e, 1, sizeof buf, buf, &len));
  EXPECT_STREQ("GENERIC", buf);
  quillon_release(e, 0);
}

// The first half reads literals back, as texts and then as raw values in a select area; the second
// half sends values through markers and reads them as texts. Between them a mistake in one
// direction cannot hide behind the same mistake in the other.
TEST_F(Server, TypesGoThereAndBack) {
  ASSERT_EQ(0, run("create table t (s smallint, i integer, b bigint, d decimal(9,2), r real, f double precision, "
                   "c char(4), v varchar(20), dt date, tm time(2), ts timestamp(2), iv interval day to second, "
                   "ym interval year to month, vb varbyte(10), \"Mixed\" integer)")) << error();
  ASSERT_EQ(0, run("insert into t values (-3, 70000, 9000000000, 12.34, 1.5, 2.25, 'ab', 'héllo', "
                   "date '2024-02-29', time '10:11:12.5', timestamp '2024-03-01 01:02:03.25', "
                   "interval '1 02:03:04' day to second, interval '1-6' year to month, null, 7)")) << error();
  auto rows = query("select s, i, b, d, c, v, \"Mixed\", vb from t");
  ASSERT_EQ(1u, rows.size());
  // The decimal comes as its unscaled integer, so 12.34 with scale 2 reads as 1234. The CHAR(4) is
  // padded with blanks to its length, and the VARCHAR is not.
  EXPECT_EQ("-3|70000|9000000000|1234|ab  |héllo|7|NULL", rows[0]);
  // date-times and intervals as the product's binary forms
  int id = 0;
  qt::Area in(10), out(10);
  ASSERT_EQ(0, prepare("select dt, tm, ts, iv, ym, r, f, d from t", id, in, out)) << error();
  ASSERT_EQ(8, out.count());
  EXPECT_EQ(SQLDA2_DATETIME, out.var(0).SQLTYPE);
  EXPECT_EQ(QUILLON_CHRONO_DATE, out.var(0).SQLCHRONO_SCALE);
  EXPECT_EQ(QUILLON_CHRONO_TIME, out.var(1).SQLCHRONO_SCALE);
  EXPECT_EQ(QUILLON_CHRONO_TIMESTAMP, out.var(2).SQLCHRONO_SCALE);
  EXPECT_EQ(SQLDA2_INTERVAL, out.var(3).SQLTYPE);
  EXPECT_EQ(QUILLON_INTERVAL_DAY_TO_SECOND, out.var(3).SQLCHRONO_SCALE);
  EXPECT_EQ(QUILLON_INTERVAL_YEAR_TO_MONTH, out.var(4).SQLCHRONO_SCALE);
  EXPECT_EQ(SQLDA_DECIMAL, out.var(7).SQLTYPE);
  // For a described decimal the low 16 bits of the length hold the scale, here 2. The number
  // markers checked further down keep their scale in the upper 16 bits instead.
  EXPECT_EQ(2, out.var(7).SQLLEN & 0xffff);
  EXPECT_EQ(std::string("DT"), out.name(0));
  ASSERT_EQ(0, quillon_execute_in_out(a, 0, id, 0, nullptr, out.sqlda())) << error();
  // Date-times and day intervals count units of 100 nanoseconds, so a second is 10,000,000 of them
  // and a day 86,400 times that. Dates and timestamps count from 1858-11-17, times from midnight.
  const int64_t day = 864000000000LL, second = 10000000;
  // 1858-11-17 to 2024-02-29
  EXPECT_EQ(60369 * day, out.integer(0));
  // 10:11:12.5 is 36,672 seconds and a half, and the half is 5,000,000 units. The timestamp below
  // adds 01:02:03, which is 3,723 seconds, to day 60370, and its .25 is 2,500,000 units.
  EXPECT_EQ((10 * 3600 + 11 * 60 + 12) * second + 5000000, out.integer(1));
  EXPECT_EQ(60370 * day + 3723 * second + 2500000, out.integer(2));
  // One day plus 2 hours, 3 minutes and 4 seconds, which is 7,384 seconds. The year-month interval
  // after it counts months instead: 1-6 is 12 + 6 = 18.
  EXPECT_EQ(day + 7384 * second, out.integer(3));
  EXPECT_EQ(18, out.integer(4));
  // The REAL sits in the area as a 4-octet float and is copied out as one. 1.5 and 2.25 have exact
  // binary forms, so comparing for equality is sound here.
  EXPECT_EQ(1.5, [&] { float x; std::memcpy(&x, out.var(5).SQLDATA, 4); return x; }());
  EXPECT_EQ(2.25, out.dbl(6));
  quillon_release_statement(a, 1, &id);

  // parameters of every type, read back the same
  ASSERT_EQ(0, prepare("insert into t (s, i, d, v, ts, iv, vb) values (?, ?, ?, ?, ?, ?, ?)", id, in, out)) << error();
  ASSERT_EQ(7, in.count());
  // a marker that stands for a column's value is described as the embedded engine
  // describes it: an exact number as a decimal text of the column's scale
  EXPECT_EQ(QUILLON_GENERALIZED_NUMBER, in.var(2).SQLTYPE);
  EXPECT_EQ(2, in.var(2).SQLLEN >> 16);
  EXPECT_EQ(SQLDA_VARCHAR, in.var(3).SQLTYPE);
  EXPECT_EQ(20, in.var(3).SQLLEN);
  // Values for numeric and character markers are given as texts. The timestamp, the interval and
  // the binary column take their octets, so those are laid down in the area's data in the form the
  // select above delivered.
  in.set(0, "12");
  in.set(1, "-5");
  in.set(2, "-123.45");
  in.set(3, "it's");
  int64_t ts = 60370 * day + 3723 * second;
  std::memcpy(in.var(4).SQLDATA, &ts, 8);
  // Minus one day and 1.5 seconds. A negative value with a fraction shows that the sign covers the
  // day, the seconds and the fraction together.
  int64_t iv = -(day + 1 * second + 5000000);
  std::memcpy(in.var(5).SQLDATA, &iv, 8);
  // The length is given because the first octet is zero and would end a C string. The value also
  // holds an octet that is not valid UTF-8 and an apostrophe, so it comes back whole only if it
  // travels as octets and not as quoted text.
  in.set(6, std::string("\0\x01\xff'", 4));
  ASSERT_EQ(0, quillon_execute_in_out(a, 0, id, 0, in.sqlda(), nullptr)) << error();
  // Qualified because the local variable rows hides the inherited function of that name.
  EXPECT_EQ(1, qt::Db::rows());
  quillon_release_statement(a, 1, &id);
  rows = query("select s, i, d, v, ts, iv, octet_length(vb), vb from t where s = 12");
  ASSERT_EQ(1u, rows.size());
  EXPECT_EQ("12|-5|-12345|it's|" + std::to_string(ts) + "|" + std::to_string(iv) + "|4|" + std::string("\0\x01\xff'", 4),
            rows[0]);
}

TEST_F(Server, MarkersOfEveryNumericColumn) {
  ASSERT_EQ(0, run("create table n (i integer, s smallint, b bigint, d double precision, r real, m decimal(9,2))"));
  int id = 0;
  qt::Area in(8), out(2);
  ASSERT_EQ(0, prepare("insert into n (i, s, b, d, r, m) values (?, ?, ?, ?, ?, ?)", id, in, out)) << error();
  const int16_t n = QUILLON_GENERALIZED_NUMBER;
  // The three arrays run in the order of the columns, so index k stands for the same column in the
  // descriptor and in both tables. The integer columns and the decimal share the number type, and
  // the two floating types differ by their length.
  const int16_t types[] = {n, n, n, SQLDA_FLOAT, SQLDA_FLOAT, n};
  // A number marker holds its text length in the low 16 bits and its scale in the upper 16. For
  // DECIMAL(9,2) that is 24 + 2 * 65536 = 131096; the integer columns have scale 0 and so plain
  // 24.
  const int32_t lengths[] = {24, 24, 24, 8, 4, 24 | (2 << 16)};
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(types[k], in.var(k).SQLTYPE) << k;
    EXPECT_EQ(lengths[k], in.var(k).SQLLEN) << k;
  }
  quillon_release_statement(a, 1, &id);
}

// PostgreSQL has no one-octet integer, no length on its binary type and no character set per
// column. What was declared must therefore come from the engine's own record of the table, and
// this test follows that record through create, alter and drop.
TEST_F(Server, DeclaredTypesAndCharacterSetsAreKeptInTheEnginesCatalogue) {
  ASSERT_EQ(0, run("create table d (b varbyte(4), t tinyint, l varchar(6) character set isolatin1)")) << error();
  int id = 0;
  qt::Area in(4), out(4);
  ASSERT_EQ(0, prepare("select b, t, l, octet_length(l) from d", id, in, out)) << error();
  EXPECT_EQ(SQLDA_VARBYTE, out.var(0).SQLTYPE);
  EXPECT_EQ(4, out.var(0).SQLLEN);
  EXPECT_EQ(SQLDA_TINYINT, out.var(1).SQLTYPE);
  EXPECT_EQ(6, out.var(2).SQLLEN);
  EXPECT_STREQ("ISOLATIN1", out.var(2).SQLCHAR_SET_NAME);
  quillon_release_statement(a, 1, &id);
  // a VARBYTE keeps its length; ISOLATIN1 text is written and read in ISOLATIN1 (and
  // held as UTF8 by the server)
  EXPECT_EQ(QUILLON_VALUE_TOO_LARGE, run("insert into d (b) values (X'0102030405')"));
  EXPECT_NE(std::string::npos, error().find("column B")) << error();
  ASSERT_EQ(0, prepare("insert into d (b, t, l) values (?, ?, ?)", id, in, out)) << error();
  EXPECT_STREQ("ISOLATIN1", in.var(2).SQLCHAR_SET_NAME);
  in.set(0, "ab");
  in.set(1, "7");
  // Four octets in ISOLATIN1, where the accented letter is the single octet E9. The server holds
  // that letter as two octets in UTF-8, so octet_length answers 5 while the text read back has 4
  // octets again.
  in.set(2, "caf\xe9");
  ASSERT_EQ(0, quillon_execute_in_out(a, 0, id, 0, in.sqlda(), nullptr)) << error();
  quillon_release_statement(a, 1, &id);
  EXPECT_EQ((std::vector<std::string>{"ab|7|caf\xe9|5"}), query("select b, t, l, octet_length(l) from d"));
  ASSERT_EQ(0, run("commit"));
  // a literal the column's set cannot hold is refused, run at once or prepared
  EXPECT_EQ(QUILLON_BAD_VALUE, run("insert into d (l) values ('a\xf0\x9f\x98\x80" "b')"));
  EXPECT_NE(std::string::npos, error().find("cannot be held in ISOLATIN1")) << error();
  // The prepared form is refused by the prepare itself, so there is no statement to run or
  // release. The update after it succeeds because its accented letter, C3 AF in UTF-8, exists in
  // ISOLATIN1.
  EXPECT_EQ(QUILLON_BAD_VALUE, prepare("update d set l = '\xf0\x9f\x98\x80' where t = 7", id, in, out));
  EXPECT_EQ(0, run("update d set l = 'na\xc3\xafve' where t = 7")) << error();
  // a column added later is kept too; markers of an INSERT without a column list are its
  // columns in order
  ASSERT_EQ(0, run("alter table d add column w varbyte(3)")) << error();
  ASSERT_EQ(0, prepare("insert into d values (?, ?, ?, ?)", id, in, out)) << error();
  EXPECT_EQ(SQLDA_VARBYTE, in.var(3).SQLTYPE);
  EXPECT_EQ(3, in.var(3).SQLLEN);
  EXPECT_STREQ("ISOLATIN1", in.var(2).SQLCHAR_SET_NAME);
  quillon_release_statement(a, 1, &id);
  // the catalogue's rows go with their table
  ASSERT_EQ(0, run("drop table d"));
  // Table d was the only one made in this database, so a count of 0 means that the drop removed
  // the rows of its columns, the one added by ALTER included. The query runs in the dropping
  // transaction and sees its work.
  EXPECT_EQ((std::vector<std::string>{"0"}), query("select count(*) from zel$engine_columns"));
}

// Adding months or years must land on a real day or fail. PostgreSQL itself would move to the last
// day of the month, so 2024-02-29 plus a year would give 2025-02-28 there; the engine has to
// refuse it, as there is no 2025-02-29.
TEST_F(Server, CalendarStepsThatReachNoDayFail) {
  ASSERT_EQ(0, run("create table cal (d date, ts timestamp(2))"));
  ASSERT_EQ(0, run("insert into cal values (date '2024-02-29', timestamp '2024-01-31 10:00:00')"));
  struct Case {
    const char *sql;
    int status;
    const char *row;
  } cases[] = {
      {"select cast(d + interval '4' year as varchar(20)) from cal", 0, "2028-02-29"},
      {"select cast((d) - interval '1-1' year to month as varchar(20)) from cal", 0, "2023-01-29"},
      {"select cast(cal.ts + interval '2' month as varchar(30)) from cal", 0, "2024-03-31 10:00:00"},
      {"select d + interval '1' year from cal", QUILLON_BAD_VALUE, nullptr},
      {"select ts + interval '1' month from cal", QUILLON_BAD_VALUE, nullptr},
      {"select date '2024-03-31' - interval '1' month from cal", QUILLON_BAD_VALUE, nullptr},
  };
  // 2024-02-29 plus 4 years exists in 2028, and minus 13 months it is 2023-01-29. January 31 plus
  // one month and March 31 minus one month would both be February 31, hence BAD_VALUE. The table
  // is not committed, so a failure that ended the transaction would upset the cases after it.
  for (const Case &c : cases) {
    int id = 0;
    qt::Area in, out;
    int s = prepare(c.sql, id, in, out);
    // The failure may come from the prepare or from the execute, and the case accepts either. The
    // id stays 0 when the prepare gave no statement, which the release below checks.
    if (s == 0) s = quillon_execute_in_out(a, 0, id, 0, nullptr, out.sqlda());
    EXPECT_EQ(c.status, s) << c.sql << ": " << error();
    if (c.row && s == 0) {
      EXPECT_EQ(c.row, out.text(0)) << c.sql;
    }
    if (id) quillon_release_statement(a, 1, &id);
  }
}

// PostgreSQL aborts a transaction at its first error, and the engine's callers expect it to go on.
// The table and its first row are left uncommitted through the failing cases on purpose: they are
// still there at the end only if no failure cost the transaction.
TEST_F(Server, ServerStatusesAreTheEngineStatuses) {
  ASSERT_EQ(0, run("create table k (id integer primary key, v varchar(3) not null, n smallint check (n > 0))"));
  ASSERT_EQ(0, run("insert into k values (1, 'a', 1)")) << error();
  struct Case {
    const char *sql;
    int status;
  } cases[] = {
      {"insert into k values (1, 'b', 1)", QUILLON_DUPLICATE},
      {"insert into k values (2, null, 1)", QUILLON_NOT_NULL},
      {"insert into k values (3, 'c', 0)", QUILLON_CONSTRAINT},
      {"insert into k values (4, 'abcd', 1)", QUILLON_VALUE_TOO_LARGE},
      {"insert into k values (5, 'd', 40000)", QUILLON_VALUE_TOO_LARGE},
      {"insert into k values ('abc', 'e', 1)", QUILLON_BAD_VALUE},
      {"select 1 / 0 from k", QUILLON_VALUE_TOO_LARGE},
      {"select * from no_such_table", QUILLON_NO_SUCH_OBJECT},
      {"create table k (x integer)", QUILLON_OBJECT_EXISTS},
      {"selec 1", QUILLON_SYNTAX_ERROR},
  };
  // Some cases fail in the prepare, such as the unknown table, and others when run, such as the
  // duplicate key. Both end in s. 'abcd' has 4 characters for a VARCHAR(3) and 40000 exceeds the
  // SMALLINT limit of 32767; the division by zero is expected under the same status as these two.
  for (const Case &c : cases) {
    int id = 0;
    qt::Area in, out;
    int s = quillon_prepare(a, 0, c.sql, &id, in.slot(), out.slot());
    if (s == 0) {
      // The prepare describes the output first, and the area is bound after that and before the
      // execute is handed it.
      out.bind();
      s = quillon_execute_in_out(a, 0, id, 0, nullptr, out.sqlda());
      quillon_release_statement(a, 1, &id);
    }
    EXPECT_EQ(c.status, s) << c.sql << ": " << error();
  }
  // savepoints: a refused one (an unknown name) leaves the transaction as it was
  ASSERT_EQ(0, run("savepoint s1"));
  ASSERT_EQ(0, run("insert into k values (7, 'y', 3)"));
  EXPECT_EQ(0, run("rollback to savepoint s1")) << error();
  EXPECT_NE(0, run("rollback to savepoint no_such_savepoint"));
  EXPECT_EQ(0, run("release savepoint s1")) << error();
  // none of the failures ended the transaction: the first insert commits
  ASSERT_EQ(0, run("insert into k values (9, 'z', 2)")) << error();
  ASSERT_EQ(0, run("commit")) << error();
  // Row 7 was undone with the savepoint and the refused inserts left nothing, so rows 1 and 9
  // remain. That row 9 is here also shows that the unknown savepoint did no harm.
  EXPECT_EQ((std::vector<std::string>{"1|a|1", "9|z|2"}), query("select * from k order by id"));
}

// The first part shows that options hold for the transaction they start: a second SET TRANSACTION
// is refused while one is active, even though the only statement in it failed. The second part
// needs two associations, one to hold a row lock and one to run into it.
TEST_F(Server, TransactionsKeepTheirOptions) {
  ASSERT_EQ(0, run("create table w (id integer primary key)"));
  // Ends the transaction that CREATE TABLE began; otherwise the SET TRANSACTION below would be
  // refused as coming inside an active one.
  ASSERT_EQ(0, run("commit"));
  ASSERT_EQ(0, run("set transaction read only"));
  EXPECT_EQ(QUILLON_READ_ONLY, run("insert into w values (1)"));
  EXPECT_EQ(QUILLON_TRANSACTION_ACTIVE, run("set transaction read write"));
  ASSERT_EQ(0, run("rollback"));
  ASSERT_EQ(0, run("set transaction read write isolation level read committed"));
  // Asks the server for the level in force, so the check covers what reached it and not just that
  // the statement was accepted.
  EXPECT_EQ((std::vector<std::string>{"read committed"}), query("select current_setting('transaction_isolation') from zel$database"));
  ASSERT_EQ(0, run("rollback"));

  // a row locked by another association: NOWAIT fails at once, WAIT 1 after a second
  quillon_sqlca other{};
  int b = attach_server(other);
  ASSERT_NE(0, b) << last;
  ASSERT_EQ(0, run("insert into w values (1)"));
  ASSERT_EQ(0, run("commit"));
  // Stays uncommitted while the other association tries, so the row remains locked. Each attempt
  // by b is followed by a rollback, because its next transaction options need a transaction of
  // their own.
  ASSERT_EQ(0, run("update w set id = 2 where id = 1"));
  ASSERT_EQ(0, quillon_execute_immediate(b, 0, "set transaction read write nowait"));
  EXPECT_EQ(QUILLON_LOCK_CONFLICT, quillon_execute_immediate(b, 0, "update w set id = 3 where id = 1"));
  ASSERT_EQ(0, quillon_execute_immediate(b, 0, "rollback"));
  ASSERT_EQ(0, quillon_execute_immediate(b, 0, "declare transaction read write wait 1"));
  EXPECT_EQ(QUILLON_LOCK_CONFLICT, quillon_execute_immediate(b, 0, "update w set id = 3 where id = 1"));
  ASSERT_EQ(0, quillon_execute_immediate(b, 0, "rollback"));
  ASSERT_EQ(0, run("commit"));
  // With the first association's commit the row has id 2 and its lock is gone, so this update
  // meets no conflict. It looks for 2 where the refused attempts looked for 1.
  EXPECT_EQ(0, quillon_execute_immediate(b, 0, "update w set id = 3 where id = 2"));
  EXPECT_EQ(0, quillon_execute_immediate(b, 0, "commit"));
  quillon_release(b, 0);
  EXPECT_EQ((std::vector<std::string>{"3"}), query("select id from w"));
}

TEST_F(Server, CursorsDeliverEveryRowAndTheProductForms) {
  ASSERT_EQ(0, run("create table c (id integer, name varchar(10))"));
  for (int k = 1; k <= 30; ++k)
    ASSERT_EQ(0, run("insert into c values (" + std::to_string(k) + ", 'n" + std::to_string(k) + "')"));
  qt::Area in(2), out(4);
  int id = 0;
  ASSERT_EQ(0, prepare("select id, name from c where id > ? order by id limit to 3 rows", id, in, out)) << error();
  ASSERT_EQ(QUILLON_GENERALIZED_NUMBER, in.var(0).SQLTYPE);
  in.set(0, "25");
  ASSERT_EQ(0, quillon_declare_cursor(a, "CUR", id, 0, 0));
  ASSERT_EQ(0, quillon_open_cursor(a, "CUR", id, in.sqlda())) << error();
  // Reading ahead does not move the caller's place: the fetch that follows still delivers row 26,
  // the first above 25, and not the third row.
  EXPECT_EQ(0, quillon_fetch_many(a, "CUR", 0, 2));
  std::vector<std::string> got;
  int s;
  // a held cursor (the default) goes on after COMMIT
  ASSERT_EQ(0, quillon_fetch(a, "CUR", 0, 0, out.sqlda()));
  got.push_back(std::to_string(out.integer(0)) + out.text(1));
  ASSERT_EQ(0, run("commit"));
  while ((s = quillon_fetch(a, "CUR", 0, 0, out.sqlda())) == 0) got.push_back(std::to_string(out.integer(0)) + out.text(1));
  // 100 is the status for no more rows. The limit of 3 ends the result at 28 although the table
  // goes on to 30, and the rows after the COMMIT join those before it with none missing or
  // repeated.
  EXPECT_EQ(100, s);
  EXPECT_EQ((std::vector<std::string>{"26n26", "27n27", "28n28"}), got);
  EXPECT_EQ(0, quillon_close_cursor(a, "CUR"));
  EXPECT_EQ(QUILLON_CURSOR_NOT_OPEN, quillon_fetch(a, "CUR", 0, 0, out.sqlda()));
  // without held cursors, COMMIT closes them
  ASSERT_EQ(0, run("set hold cursors 'NONE'"));
  // Opens the same statement again with the parameter area as it stands, still holding "25". What
  // has changed since the first open is the hold setting.
  ASSERT_EQ(0, quillon_open_cursor(a, "CUR", id, in.sqlda())) << error();
  ASSERT_EQ(0, run("commit"));
  EXPECT_EQ(QUILLON_CURSOR_NOT_OPEN, quillon_fetch(a, "CUR", 0, 0, out.sqlda()));
  quillon_release_statement(a, 1, &id);
  // a singleton select without a select area runs, and counts its one row
  ASSERT_EQ(0, prepare("select id from c where id > 3", id, in, out));
  EXPECT_EQ(0, quillon_execute_in_out(a, 0, id, 0, nullptr, nullptr)) << error();
  // 27 rows match id > 3, yet the call succeeds and the count is 1: an execute handles a select as
  // a singleton.
  EXPECT_EQ(1, qt::Db::rows());
  quillon_release_statement(a, 1, &id);
  EXPECT_EQ((std::vector<std::string>{"30|N30"}),
            query("select cast(id as varchar(5)), upper(name) from c where name = 'n30'"));
}

// A compound statement whose five markers are all targets, so they are described in the output
// area and a null input area is enough. The last one gets the server identification, of which the
// first 10 characters are compared because the rest depends on the server.
TEST_F(Server, TheBridgesDatabaseQueryRuns) {
  int id = 0;
  qt::Area in(1), out(5);
  ASSERT_EQ(0, prepare("BEGIN select zel$flags, zelvms$character_set_id, zelvms$character_set_default,"
                       "zelvms$character_set_national into ?, ?, ?, ? from zel$database; "
                       "GET DIAGNOSTICS ? = SERVER_IDENTIFICATION; END",
                       id, in, out))
      << error();
  ASSERT_EQ(5, out.count());
  ASSERT_EQ(0, quillon_execute_in_out(a, 0, id, 0, nullptr, out.sqlda())) << error();
  EXPECT_EQ(std::string(QUILLON_SERVER_IDENTIFICATION_PG).substr(0, 10), out.text(4).substr(0, 10));
  quillon_release_statement(a, 1, &id);
}

// The table is committed and the row is not, so after the kill the count must be 0 and not an
// unknown table. The COMMIT must report the loss, since a caller told 0 there would believe the
// row was stored.
TEST_F(Server, ALostConnectionCommitsNothingAndTheNextAttachWorks) {
  ASSERT_EQ(0, run("create table lost (id integer)"));
  ASSERT_EQ(0, run("commit"));
  ASSERT_EQ(0, run("insert into lost values (1)"));
  kill_backend();
  EXPECT_EQ(QUILLON_ASSOCIATION_LOST, run("commit"));
  EXPECT_NE(std::string::npos, error().find("not committed")) << error();
  // The loss is permanent for this association: a statement after it fails in the same way instead
  // of quietly running on a new connection. To go on, the caller releases it and attaches anew, as
  // the next lines do.
  EXPECT_EQ(QUILLON_ASSOCIATION_LOST, run("insert into lost values (2)"));
  quillon_release(a, 0);
  a = attach_server(ca);
  ASSERT_NE(0, a) << last;
  EXPECT_EQ((std::vector<std::string>{"0"}), query("select count(*) from lost"));
}

// A server that stops and comes back: a cluster of the test's own, so that the
// other cases' server stays up.
TEST_F(Server, AServerThatGoesAwayGives8000AndIsUsableWhenBack) {
  // The state file names this cluster for start and stop and tells pgt::cluster where it is. The
  // process id in its name keeps runs that go on at the same time apart.
  const std::string state = "/tmp/zelpg_restart_" + std::to_string(::getpid()) + ".state";
  const std::string script = ZEL_PG_CLUSTER_SCRIPT;
  ASSERT_EQ(0, std::system((script + " start " + state).c_str()));
  pgt::Cluster own = pgt::cluster(state.c_str());
  ASSERT_TRUE(own.up());
  // attach_server reads the fixture's fields, so they are pointed at the private cluster and cl is
  // put back at the end. The association made in SetUp is still on the shared server, which is not
  // stopped.
  pgt::Cluster shared = cl;
  cl = own;
  db = "postgres";
  quillon_sqlca c2{};
  int b = attach_server(c2);
  ASSERT_NE(0, b) << last;
  EXPECT_EQ(0, quillon_execute_immediate(b, 0, "create table gone (id integer)"));
  EXPECT_EQ(0, quillon_execute_immediate(b, 0, "commit"));
  // the cluster commits without waiting for its log (synchronous_commit off): a
  // checkpoint makes the table last past the immediate stop
  PGconn *admin = pgt::connect(own, "postgres");
  ASSERT_NE(nullptr, admin);
  EXPECT_TRUE(pgt::exec(admin, "CHECKPOINT"));
  PQfinish(admin);
  // Left uncommitted on purpose. After the restart the table must exist and be empty, which tells
  // the committed work from the work that was lost.
  EXPECT_EQ(0, quillon_execute_immediate(b, 0, "insert into gone values (1)"));
  // stop the server (immediate: no goodbye to the clients), then start it on the same
  // directory
  const std::string data = own.dir + "/data";
  // pg_ctl refuses to run as root, so a root test run goes through the account that is given here.
  // Any other user runs it directly.
  const std::string as_owner = ::getuid() == 0 ? "runuser -u zelpg -- " : "";
  // Picks the bin directory with the highest version when several are installed. The version sort
  // is needed because a plain one would place 9 after 10.
  const std::string pg_ctl = "$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)/pg_ctl";
  // -w makes the command wait until the server is down, so the COMMIT that follows cannot still
  // reach it. The start below waits likewise, so the new attach finds a server that is ready.
  ASSERT_EQ(0, std::system((as_owner + pg_ctl + " -D " + data + " -m immediate -w stop >/dev/null").c_str()));
  EXPECT_EQ(QUILLON_ASSOCIATION_LOST, quillon_execute_immediate(b, 0, "commit"));
  // Starts the server without TCP and with its socket in the cluster's own directory, so the node
  // that attach_server uses is still right after the restart.
  ASSERT_EQ(0, std::system((as_owner + pg_ctl + " -D " + data + " -l " + own.dir + "/server.log -w -o \"-c listen_addresses='' -k " +
                            own.dir + " -c fsync=off\" start >/dev/null")
                               .c_str()));
  // The server's return does not revive the old association, so it is released and b gets a new
  // one.
  quillon_release(b, 0);
  b = attach_server(c2);
  EXPECT_NE(0, b) << last;
  int id = 0;
  qt::Area in, out;
  if (b) {
    ASSERT_EQ(0, quillon_prepare(b, 0, "select count(*) from gone", &id, in.slot(), out.slot()));
    out.bind();
    ASSERT_EQ(0, quillon_execute_in_out(b, 0, id, 0, nullptr, out.sqlda()));
    EXPECT_EQ(0, out.integer(0));
    quillon_release(b, 0);
  }
  std::system((script + " stop " + state).c_str());
  cl = shared;
}

// Cursors on the server, read in batches of the association's size value.
class ServerCursors : public Server {
 protected:
  // A fresh association on db with a batch size of size rows, and a table c of ids
  // 1..rows (committed).
  void with(int size, int rows) {
    // The batch size is given when the association is made, so a new size needs a new association.
    // This also brings the hold setting back to its default and allows the helper to be called
    // after a lost connection.
    if (a) quillon_release(a, 0);
    a = attach_server(ca, "", "", size);
    ASSERT_NE(0, a) << last;
    // The result is ignored because the first round of a test has no table to drop.
    run("drop table c");  // of an earlier round, when there is one
    ASSERT_EQ(0, run("commit"));
    ASSERT_EQ(0, run("create table c (id integer, name varchar(10))"));
    if (rows > 0) {
      ASSERT_EQ(0, run("insert into c select g, 'n' || g from generate_series(1, " + std::to_string(rows) + ") g")) << error();
    }
    // Committed so that a test can roll back, or lose its connection, without losing the table and
    // its rows.
    ASSERT_EQ(0, run("commit"));
  }
  // Fetches up to limit rows of cursor name into ids; the last status (100 at end).
  int drain(const char *name, qt::Area &out, std::vector<int> &ids, int limit = 1 << 30) {
    // The limit is tested before the fetch, so stopping at it leaves the next row unread and
    // returns 0. The ids are appended to what the vector holds; a caller that reads a reopened
    // cursor clears it first.
    int s = 0;
    for (int k = 0; k < limit && (s = quillon_fetch(a, name, 0, 0, out.sqlda())) == 0; ++k) ids.push_back(out.integer(0));
    return s;
  }
  // The expected ids: upto(9, 4) is 4 to 9, and upto(0) is empty, which fits the case without
  // rows.
  static std::vector<int> upto(int n, int from = 1) {
    std::vector<int> v;
    for (int k = from; k <= n; ++k) v.push_back(k);
    return v;
  }
};

// The pairs sit around multiples of the size. With size 3, 2 rows leave a batch short, 3 and 6
// fill the last batch exactly so that the end shows only on a further read, and 4 and 7 put one
// row past it. Size 1 needs a batch for each row, and 5000 takes the 12 rows at once.
TEST_F(ServerCursors, BatchesAcrossTheBatchSizeBoundaryDeliverEveryRowOnce) {
  struct Case {
    int size, rows;
  } cases[] = {{3, 0}, {3, 1}, {3, 2}, {3, 3}, {3, 4}, {3, 6}, {3, 7}, {1, 5}, {5000, 12}};
  for (const Case &k : cases) {
    SCOPED_TRACE("size " + std::to_string(k.size) + ", rows " + std::to_string(k.rows));
    with(k.size, k.rows);
    qt::Area in(1), out(2);
    int id = 0;
    ASSERT_EQ(0, prepare("select id, name from c order by id", id, in, out)) << error();
    ASSERT_EQ(0, quillon_declare_cursor(a, "B", id, 0, 0));
    const int opened = quillon_open_cursor(a, "B", id, nullptr);
    // Opening reads the first batch, so an empty result is already known then and open answers
    // 100. The cursor counts as open all the same: the fetches give 100 and the close succeeds.
    ASSERT_EQ(k.rows == 0 ? 100 : 0, opened) << error();
    std::vector<int> ids;
    EXPECT_EQ(100, drain("B", out, ids));
    EXPECT_EQ(upto(k.rows), ids);
    // Fetching past the end repeats 100 instead of failing or starting over.
    EXPECT_EQ(100, quillon_fetch(a, "B", 0, 0, out.sqlda()));
    EXPECT_EQ(0, quillon_close_cursor(a, "B"));
    quillon_release_statement(a, 1, &id);
  }
}

// The kill is used as a probe: rows delivered after it can only have been at hand in the client,
// so the ids show exactly how far each fetch_many had read.
TEST_F(ServerCursors, FetchManyBringsItsCountAcrossAndALostConnectionGives8000) {
  with(2, 20);
  qt::Area in(1), out(2);
  int id = 0;
  ASSERT_EQ(0, prepare("select id, name from c where id > ? order by id", id, in, out)) << error();
  in.set(0, "3");
  ASSERT_EQ(0, quillon_open_cursor(a, "F", id, in.sqlda())) << error();  // rows 4, 5 at hand
  std::vector<int> ids;
  // Takes row 4 and leaves row 5 at hand, so the count of 5 below lacks four rows.
  ASSERT_EQ(0, drain("F", out, ids, 1));
  // rows at hand count towards the count: 5 and 6, 7, 8, 9 (one batch of four)
  ASSERT_EQ(0, quillon_fetch_many(a, "F", 0, 5)) << error();
  // Five rows are at hand and three are asked for, so nothing is read. Had this call gone to the
  // server, the ids collected after the kill would run past 9.
  ASSERT_EQ(0, quillon_fetch_many(a, "F", 0, 3)) << error();  // nothing missing
  kill_backend();
  // the five rows at hand come without the server, the next batch finds it gone
  EXPECT_EQ(QUILLON_ASSOCIATION_LOST, drain("F", out, ids));
  EXPECT_EQ(upto(9, 4), ids);
  // A repeated call keeps reporting the loss. An answer of 100 here would look like the regular
  // end of the rows and hide that 10 to 20 are missing.
  EXPECT_EQ(QUILLON_ASSOCIATION_LOST, quillon_fetch(a, "F", 0, 0, out.sqlda()));
  EXPECT_EQ(QUILLON_ASSOCIATION_LOST, quillon_fetch_many(a, "F", 0, 3));
}

TEST_F(ServerCursors, FetchManyOfZeroReadsABatchOfTheSizeValueAndAtTheEndIsNoFailure) {
  with(4, 9);
  qt::Area in(1), out(2);
  int id = 0;
  ASSERT_EQ(0, prepare("select id from c order by id", id, in, out)) << error();
  ASSERT_EQ(0, quillon_open_cursor(a, "Z", id, nullptr)) << error();  // 1..4
  std::vector<int> ids;
  // Empties the first batch, so the count of 0 that follows cannot be met from rows at hand. Row 9
  // stays on the server, and the drain after the kill ends with the loss instead of 100.
  ASSERT_EQ(0, drain("Z", out, ids, 4));
  ASSERT_EQ(0, quillon_fetch_many(a, "Z", 0, 0)) << error();  // 5..8
  kill_backend();
  EXPECT_EQ(QUILLON_ASSOCIATION_LOST, drain("Z", out, ids));
  EXPECT_EQ(upto(8), ids);

  // The lost association is replaced here, and the old statement went with it, so id is simply
  // used again. Three rows for a size of 4 mean that the open has read everything and the
  // fetch_many calls find nothing more.
  with(4, 3);
  ASSERT_EQ(0, prepare("select id from c order by id", id, in, out)) << error();
  ASSERT_EQ(0, quillon_open_cursor(a, "Z", id, nullptr)) << error();
  EXPECT_EQ(0, quillon_fetch_many(a, "Z", 0, 10)) << error();
  ids.clear();
  EXPECT_EQ(100, drain("Z", out, ids));
  EXPECT_EQ(upto(3), ids);
  EXPECT_EQ(0, quillon_fetch_many(a, "Z", 0, 10)) << error();
}

// Each hold setting is tried with the ends of transaction it names and with those it does not: ON
// COMMIT survives a commit but not a rollback, ON ROLLBACK the other way round, ALL both and NONE
// neither.
TEST_F(ServerCursors, HeldCursorsOutliveCommitAndRollbackAsTheHoldSettingSays) {
  struct Case {
    const char *hold;
    bool commit;
    bool held;
  } cases[] = {{"ALL", true, true},           {"ALL", false, true},        {"ON COMMIT", true, true},
               {"ON COMMIT", false, false},   {"ON ROLLBACK", false, true}, {"ON ROLLBACK", true, false},
               {"NONE", true, false},         {"NONE", false, false}};
  for (const Case &k : cases) {
    SCOPED_TRACE(std::string(k.hold) + (k.commit ? " commit" : " rollback"));
    // A new association per case, so the hold setting of the case before does not carry over. The
    // table is committed here, which the rollback cases need.
    with(2, 7);
    ASSERT_EQ(0, run(std::string("set hold cursors '") + k.hold + "'"));
    qt::Area in(1), out(2);
    int id = 0;
    ASSERT_EQ(0, prepare("select id from c order by id", id, in, out)) << error();
    ASSERT_EQ(0, quillon_open_cursor(a, "H", id, nullptr)) << error();
    std::vector<int> ids;
    // Stops after row 3 of batches of 2, so row 4 is at hand and 5 to 7 are still to be read. A
    // held cursor has to go on from both; one that is not held must not give out row 4 either.
    ASSERT_EQ(0, drain("H", out, ids, 3));
    ASSERT_EQ(0, run(k.commit ? "commit" : "rollback")) << error();
    if (k.held) {
      EXPECT_EQ(100, drain("H", out, ids)) << error();
      EXPECT_EQ(upto(7), ids);
      // and on over the next transaction's end too
      EXPECT_EQ(0, quillon_close_cursor(a, "H"));
    } else {
      EXPECT_EQ(QUILLON_CURSOR_NOT_OPEN, quillon_fetch(a, "H", 0, 0, out.sqlda()));
    }
    // the next open of the name works, and nothing of the cursors is left on the server
    ASSERT_EQ(0, quillon_open_cursor(a, "H", id, nullptr)) << error();
    ids.clear();
    EXPECT_EQ(100, drain("H", out, ids));
    EXPECT_EQ(upto(7), ids);
    EXPECT_EQ(0, quillon_close_cursor(a, "H"));
    // A cursor left over from either branch would raise the count above 1, so this also shows that
    // the transaction's end or the close removed it on the server and not just in the client.
    EXPECT_EQ((std::vector<std::string>{"1"}), query("select count(*) from pg_cursors where name <> ''"));  // the query's own (the unnamed portal of its FETCH is none)
    quillon_release_statement(a, 1, &id);
  }
}

// Each round reads three rows, inserts one and commits, so nine rows are read over three commits.
// The new ids 100 to 102 would sort after 9 and be delivered at the end if the cursor read the
// table anew; the final count of 9 + 3 = 12 shows that they were stored.
TEST_F(ServerCursors, AHeldCursorCrossesSeveralCommitsBetweenWrites) {
  with(2, 9);
  qt::Area in(1), out(2);
  int id = 0;
  ASSERT_EQ(0, prepare("select id from c order by id", id, in, out)) << error();
  ASSERT_EQ(0, quillon_open_cursor(a, "W", id, nullptr)) << error();
  std::vector<int> ids;
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(0, drain("W", out, ids, 3));
    ASSERT_EQ(0, run("insert into c values (" + std::to_string(100 + round) + ", 'x')")) << error();
    ASSERT_EQ(0, run("commit")) << error();
  }
  EXPECT_EQ(100, drain("W", out, ids));
  EXPECT_EQ(upto(9), ids);  // the rows of the query as it was opened
  EXPECT_EQ((std::vector<std::string>{"12"}), query("select count(*) from c"));
}

// DOWN takes two rows for each one of UP, so their batches of 2 run out at different moments. DOWN
// reaches its end in the fourth round while UP goes on to the eighth. A place or a buffer shared
// between them would mix the two lists.
TEST_F(ServerCursors, TwoCursorsOpenAtOnceKeepTheirOwnPlaces) {
  with(2, 7);
  qt::Area in1(1), out1(2), in2(1), out2(2);
  int up = 0, down = 0;
  ASSERT_EQ(0, prepare("select id from c order by id", up, in1, out1)) << error();
  ASSERT_EQ(0, prepare("select id from c order by id desc", down, in2, out2)) << error();
  ASSERT_EQ(0, quillon_open_cursor(a, "UP", up, nullptr)) << error();
  ASSERT_EQ(0, quillon_open_cursor(a, "DOWN", down, nullptr)) << error();
  std::vector<int> ups, downs;
  int s1 = 0, s2 = 0;
  // Each status is checked before its fetch, so a cursor that has ended is left alone while the
  // other goes on, and the loop stops when both have given a non-zero status.
  while (s1 == 0 || s2 == 0) {
    if (s1 == 0 && (s1 = quillon_fetch(a, "UP", 0, 0, out1.sqlda())) == 0) ups.push_back(out1.integer(0));
    if (s2 == 0 && (s2 = quillon_fetch(a, "DOWN", 0, 0, out2.sqlda())) == 0) downs.push_back(out2.integer(0));
    if (s2 == 0 && (s2 = quillon_fetch(a, "DOWN", 0, 0, out2.sqlda())) == 0) downs.push_back(out2.integer(0));
  }
  EXPECT_EQ(100, s1);
  EXPECT_EQ(100, s2);
  EXPECT_EQ(upto(7), ups);
  std::vector<int> rev = upto(7);
  std::reverse(rev.begin(), rev.end());
  EXPECT_EQ(rev, downs);
}

TEST_F(ServerCursors, CloseAndReopenStartsAgainWithNewParameters) {
  with(2, 8);
  qt::Area in(1), out(2);
  int id = 0;
  ASSERT_EQ(0, prepare("select id from c where id > ? order by id", id, in, out)) << error();
  in.set(0, "1");
  ASSERT_EQ(0, quillon_open_cursor(a, "R", id, in.sqlda())) << error();
  std::vector<int> ids;
  // Reads 2 to 4 and leaves the cursor open halfway. The open that follows must be refused without
  // disturbing it, since the close after that still finds it open.
  ASSERT_EQ(0, drain("R", out, ids, 3));
  EXPECT_EQ(QUILLON_CURSOR_ACTIVE, quillon_open_cursor(a, "R", id, in.sqlda()));
  ASSERT_EQ(0, quillon_close_cursor(a, "R"));
  EXPECT_EQ(QUILLON_CURSOR_NOT_OPEN, quillon_close_cursor(a, "R"));
  // The parameter counts at the open: with 5 in the area the reopened cursor gives 6 to 8, with no
  // row left from the first run.
  in.set(0, "5");
  ASSERT_EQ(0, quillon_open_cursor(a, "R", id, in.sqlda())) << error();
  ids.clear();
  EXPECT_EQ(100, drain("R", out, ids));
  EXPECT_EQ(upto(8, 6), ids);
  ASSERT_EQ(0, quillon_close_cursor(a, "R"));
  // a released statement takes its cursor with it, on the server too
  ASSERT_EQ(0, quillon_open_cursor(a, "R", id, in.sqlda())) << error();
  ASSERT_EQ(0, quillon_release_statement(a, 1, &id));
  EXPECT_EQ((std::vector<std::string>{"1"}), query("select count(*) from pg_cursors where name <> ''"));  // the query's own (the unnamed portal of its FETCH is none)
}

// For id 5 the divisor is 0. With batches of 2 that row starts the third batch, so rows 1 to 4
// have been delivered when the fetch fails, hence the four ids.
TEST_F(ServerCursors, AFetchThatFailsClosesTheCursorAndTheTransactionGoesOn) {
  with(2, 8);
  // Left uncommitted, as a witness: it can be read at the end only if the failing fetch did not
  // take the transaction with it. Its id of 50 keeps it out of the cursor's own query.
  ASSERT_EQ(0, run("insert into c values (50, 'kept')"));
  qt::Area in(1), out(2);
  int id = 0;
  ASSERT_EQ(0, prepare("select 100 / (id - 5) from c where id < 50", id, in, out)) << error();
  ASSERT_EQ(0, quillon_open_cursor(a, "E", id, nullptr)) << error();
  std::vector<int> ids;
  EXPECT_NE(0, drain("E", out, ids));
  EXPECT_EQ(4u, ids.size());
  EXPECT_EQ(QUILLON_CURSOR_NOT_OPEN, quillon_fetch(a, "E", 0, 0, out.sqlda()));
  ASSERT_EQ(0, run("commit")) << error();
  EXPECT_EQ((std::vector<std::string>{"kept"}), query("select name from c where id = 50"));
}

}  // namespace

// The 8 octets of a database key in an entry: a DBKEY column (2-octet length first) or
// a key marker's CHAR(8).
int64_t key_of(qt::Area &area, int i) {
  int64_t k = 0;
  const quillon_sqlvar &v = area.var(i);
  std::memcpy(&k, v.SQLDATA + (v.SQLTYPE == QUILLON_DBKEY ? 2 : 0), 8);
  return k;
}
void set_key(qt::Area &area, int i, int64_t key) {
  // Made 8 octets long before the copy and passed on as a std::string, because a key may contain
  // zero octets that would cut a C string short. The octets keep their order in memory, as key_of
  // reads them.
  std::string octets(8, '\0');
  std::memcpy(octets.data(), &key, 8);
  area.set(i, octets);
}

// A table made through the engine has a further column for the key on the server. The test checks
// that a * does not show it, that its name reads it, that it finds the row again in select, update
// and delete, and that each new row gets a key of its own.
TEST_F(Server, DatabaseKeysAreHiddenAndAddressRowsAsOnTheEmbeddedEngine) {
  ASSERT_EQ(0, run("create table t (id integer, name varchar(10))")) << error();
  ASSERT_EQ(0, run("insert into t values (1, 'a')")) << error();
  ASSERT_EQ(0, run("insert into t (name, id) values ('b', 2)")) << error();
  // * and the description show the caller's columns only
  int id = 0;
  qt::Area in(4), out(4);
  ASSERT_EQ(0, prepare("select * from t", id, in, out)) << error();
  EXPECT_EQ(2, out.count());
  quillon_release_statement(a, 1, &id);
  EXPECT_EQ((std::vector<std::string>{"1|a", "2|b"}), query("select * from t order by id"));
  EXPECT_EQ((std::vector<std::string>{"1|a", "2|b"}), query("select t.* from t order by 1"));
  // DBKEY as the embedded engine describes it: 8 octets behind a 2-octet length
  ASSERT_EQ(0, prepare("select dbkey, id from t order by id", id, in, out)) << error();
  ASSERT_EQ(2, out.count());
  EXPECT_EQ(QUILLON_DBKEY, out.var(0).SQLTYPE);
  EXPECT_EQ(8, out.var(0).SQLLEN);
  EXPECT_EQ("DBKEY", out.name(0));
  ASSERT_EQ(0, quillon_declare_cursor(a, "K", id, 0, 0));
  ASSERT_EQ(0, quillon_open_cursor(a, "K", id, nullptr)) << error();
  std::vector<int64_t> keys;
  while (quillon_fetch(a, "K", 0, 0, out.sqlda()) == 0) {
    uint16_t len = 0;
    std::memcpy(&len, out.var(0).SQLDATA, 2);
    EXPECT_EQ(8, len);
    keys.push_back(key_of(out, 0));
  }
  ASSERT_EQ(2u, keys.size());
  EXPECT_NE(keys[0], keys[1]);
  quillon_close_cursor(a, "K");
  quillon_release_statement(a, 1, &id);
  // where dbkey = ?: the marker is the key's 8 octets
  qt::Area kin(2), kout(2);
  ASSERT_EQ(0, prepare("select id from t where dbkey = ?", id, kin, kout)) << error();
  ASSERT_EQ(1, kin.count());
  EXPECT_EQ(QUILLON_ASCII_STRING, kin.var(0).SQLTYPE);
  EXPECT_EQ(8, kin.var(0).SQLLEN);
  // The keys were collected in the order of id, so the key at index k belongs to the row with id k
  // + 1.
  for (size_t k = 0; k < keys.size(); ++k) {
    set_key(kin, 0, keys[k]);
    ASSERT_EQ(0, quillon_execute_in_out(a, 0, id, 0, kin.sqlda(), kout.sqlda())) << error();
    EXPECT_EQ(static_cast<int64_t>(k + 1), kout.integer(0));
  }
  // A key that no row has: the select answers 100, the status for no rows, and not an error.
  set_key(kin, 0, keys[1] + 1000);
  EXPECT_EQ(100, quillon_execute_in_out(a, 0, id, 0, kin.sqlda(), kout.sqlda()));
  // The next prepare overwrites id, and this statement is used again for the key of the inserted
  // row. It stays prepared, as preparing another one does not end it.
  int by_key = id;
  // insert ... returning dbkey into ?: the new row's key in the last marker and the output
  qt::Area iin(4), iout(2);
  ASSERT_EQ(0, prepare("insert into t (id, name) values (?, ?) returning dbkey into ?", id, iin, iout)) << error();
  // Two values and the target of RETURNING make three markers. The target is described on both
  // sides, which is why the key is read from the output and from the last input entry, and the two
  // must agree.
  ASSERT_EQ(3, iin.count());
  ASSERT_EQ(1, iout.count());
  EXPECT_EQ("DBKEY", iin.name(2));
  iin.set(0, "3");
  iin.set(1, "c");
  ASSERT_EQ(0, quillon_execute_in_out(a, 0, id, 0, iin.sqlda(), iout.sqlda())) << error();
  const int64_t inserted = key_of(iout, 0);
  EXPECT_EQ(inserted, key_of(iin, 2));
  EXPECT_TRUE(std::find(keys.begin(), keys.end(), inserted) == keys.end());
  // Proves that the returned key is usable: the select by key prepared earlier finds row 3 with
  // it, before any commit.
  set_key(kin, 0, inserted);
  ASSERT_EQ(0, quillon_execute_in_out(a, 0, by_key, 0, kin.sqlda(), kout.sqlda())) << error();
  EXPECT_EQ(3, kout.integer(0));
  // update and delete by key
  qt::Area uin(2), uout(1);
  int upd = 0;
  ASSERT_EQ(0, prepare("update t set name = 'B' where dbkey = ?", upd, uin, uout)) << error();
  set_key(uin, 0, keys[1]);
  ASSERT_EQ(0, quillon_execute_in_out(a, 0, upd, 0, uin.sqlda(), nullptr)) << error();
  EXPECT_EQ(1, rows());
  ASSERT_EQ(0, prepare("delete from t where t.dbkey = ?", upd, uin, uout)) << error();
  set_key(uin, 0, keys[0]);
  ASSERT_EQ(0, quillon_execute_in_out(a, 0, upd, 0, uin.sqlda(), nullptr)) << error();
  EXPECT_EQ(1, rows());
  ASSERT_EQ(0, run("commit")) << error();
  EXPECT_EQ((std::vector<std::string>{"2|B", "3|c"}), query("select id, name from t order by id"));
  // a column added later comes before the key: an INSERT without a column list fills it,
  // and the rows keep keys of their own
  ASSERT_EQ(0, run("alter table t add column extra integer")) << error();
  ASSERT_EQ(0, run("insert into t values (4, 'd', 9)")) << error();
  EXPECT_EQ((std::vector<std::string>{"2|B|NULL", "3|c|NULL", "4|d|9"}), query("select * from t order by id"));
  EXPECT_EQ((std::vector<std::string>{"3"}), query("select count(distinct dbkey) from t where dbkey is not null"));
  // the key under a * would make every row distinct: such merges are refused, the
  // others run
  ASSERT_EQ(0, run("insert into t (id, name) values (4, 'd')")) << error();
  for (const char *sql : {"select distinct * from t", "select * from t union select * from t", "select t.* from t except select * from t"}) {
    int sid = 0;
    qt::Area sin(2), sout(4);
    EXPECT_EQ(QUILLON_NOT_SUPPORTED_REQUEST, prepare(sql, sid, sin, sout)) << sql;
    EXPECT_NE(std::string::npos, error().find("name the columns")) << error();
  }
  // The two rows (4, 'd') differ in the column extra and in their keys but not in the columns
  // named, so they merge into one. This is the form that the refusal above tells the caller to
  // use.
  EXPECT_EQ((std::vector<std::string>{"4|d"}), query("select distinct id, name from t where id = 4"));
  EXPECT_EQ((std::vector<std::string>{"2", "3", "4"}), query("select id from t union select id from t order by 1"));
  // The merge stands in a subquery that names its column, so the * outside it is allowed. The
  // refusal looks at what a * would merge, not at the word DISTINCT anywhere in the statement.
  EXPECT_EQ((std::vector<std::string>{"2|B|NULL", "3|c|NULL"}), query("select * from t where id in (select distinct id from t where id < 4) order by id"));
}

// The rows a * copies, on the server and on the embedded engine: the same values, and the
// new rows keys of their own table's, never the keys of the table read.
TEST_F(Server, AStarThatFillsATableCopiesTheColumnsNotTheHiddenKey) {
  // The embedded engine gets a database file of its own, with the process id in its name. One left
  // from an earlier run is removed first, as the CREATE DATABASE below needs the name free.
  const std::string file = (std::filesystem::temp_directory_path() / ("pgkey_star_" + std::to_string(::getpid()) + ".qdb")).string();
  std::filesystem::remove(file);
  int e = associate();
  ASSERT_NE(0, e);
  ASSERT_EQ(0, run("create database filename '" + file + "'", e)) << error(e);
  // The same statements run on both engines. On the server a * that took the hidden key along
  // would have one column too many for the target list, or would put a key into a column of the
  // caller's.
  const std::vector<std::string> statements = {
      "create table keyed (a integer, b varchar(10), c integer)",
      "create table t (a integer, b varchar(10), c integer)",
      "create table wide (a integer, b varchar(10), c integer, d integer)",
      "insert into keyed values (1, 'one', 10)",
      "insert into keyed values (2, 'two', 20)",
      "insert into t values (0, 'zero', 0)",
      // a column list and a * over a keyed table, with and without a marker-free filter
      "insert into t (a, b, c) select * from keyed",
      "insert into t (c, b, a) select * from keyed where a = 2",
      "insert into t select * from keyed where a = 1",
      // a qualified * next to other items
      "insert into wide (a, b, c, d) select k.*, 7 from keyed k",
      "insert into wide select k.*, 9 from keyed k where a = 1",
      "create table copy as select * from keyed",
  };
  for (const std::string &sql : statements) {
    ASSERT_EQ(0, run(sql)) << sql << ": " << error();
    ASSERT_EQ(0, run(sql, e)) << sql << ": " << error(e);
  }
  // a prepared one with a marker in its query
  for (int on : {a, e}) {
    int id = 0;
    qt::Area in(2), out(2);
    // The target list and the select list are both out of the table's order: 5 goes to d and the
    // three columns of the * to a, b and c. The * stands after another item here and the query has
    // a marker, neither of which the statements above cover together.
    ASSERT_EQ(0, prepare("insert into wide (d, a, b, c) select 5, keyed.* from keyed where b = ?", id, in, out, on)) << error(on);
    in.set(0, "two");
    ASSERT_EQ(0, quillon_execute_in_out(on, 0, id, 0, in.sqlda(), nullptr)) << error(on);
    EXPECT_EQ(1, rows(on));
  }
  // a * that merges rows would merge none by their keys: refused, as for a query; a query
  // the server refuses fails alone, and the transaction goes on
  EXPECT_EQ(QUILLON_NOT_SUPPORTED_REQUEST, run("insert into t (a, b, c) select distinct * from keyed"));
  EXPECT_NE(std::string::npos, error().find("name the columns")) << error();
  EXPECT_NE(0, run("insert into t (a, b, c) select * from no_such_table"));
  // Both sides commit before they are compared. On the server this also shows that the two refused
  // statements above left the transaction alive.
  for (int on : {a, e}) ASSERT_EQ(0, run("commit", on)) << error(on);
  for (const char *sql : {"select a, b, c from t order by a, c", "select * from wide order by a, b, d",
                          "select * from copy order by a"})
    EXPECT_EQ(query(sql, e), query(sql)) << sql;
  // every row of t has a key of its own: distinct, and none taken from keyed's
  EXPECT_EQ((std::vector<std::string>{"5"}), query("select count(distinct dbkey) from t"));
  // Together with the count above, 5 keys for 5 rows: the first row, two from the full copy and
  // one from each filtered copy. For wide it is 2 + 1 + 1 from the prepared insert = 4.
  EXPECT_EQ((std::vector<std::string>{"5"}), query("select count(*) from t"));
  EXPECT_EQ((std::vector<std::string>{"4"}), query("select count(distinct dbkey) from wide"));
  quillon_release(e, 0);
  std::filesystem::remove(file);
}

// The table is made over a plain libpq connection, so the engine added no key column to it. Asking
// for the key must give a clear refusal, while everything that does not need one works as usual.
TEST_F(Server, TablesTheEngineDidNotCreateHaveNoKey) {
  PGconn *admin = pgt::connect(cl, db);
  ASSERT_NE(nullptr, admin);
  ASSERT_TRUE(pgt::exec(admin, "CREATE TABLE plain (id integer); INSERT INTO plain VALUES (1), (2)"));
  PQfinish(admin);
  // The key is asked for once in the select list and once in the condition. Both are refused by
  // the prepare, so no statement has to be released.
  for (const char *sql : {"select dbkey from plain", "select id from plain where dbkey = ?"}) {
    int id = 0;
    qt::Area in(2), out(2);
    EXPECT_EQ(QUILLON_NOT_SUPPORTED_REQUEST, prepare(sql, id, in, out)) << sql;
    EXPECT_NE(std::string::npos, error().find("the table has no database key (DBKEY)")) << error();
  }
  // its queries run as written, and the transaction the failures met goes on
  ASSERT_EQ(0, run("insert into plain values (3)")) << error();
  EXPECT_EQ((std::vector<std::string>{"1", "2", "3"}), query("select * from plain order by id"));
  EXPECT_EQ((std::vector<std::string>{"1", "2", "3"}), query("select distinct * from plain order by 1"));
  // a cursor on it reads no key: WHERE CURRENT OF through it is refused
  qt::Area in(1), out(2);
  // The open and the fetch succeed, so the missing key matters first at WHERE CURRENT OF. The
  // refusal there must leave row 1 unchanged, which the last query checks.
  int id = open("select id from plain order by id", "P", in, out);
  ASSERT_NE(0, id);
  ASSERT_EQ(0, quillon_fetch(a, "P", 0, 0, out.sqlda())) << error();
  EXPECT_EQ(QUILLON_NOT_SUPPORTED_REQUEST, run("update plain set id = 10 where current of P"));
  EXPECT_NE(std::string::npos, error().find("reads no database key")) << error();
  ASSERT_EQ(0, run("commit")) << error();
  EXPECT_EQ((std::vector<std::string>{"1", "2", "3"}), query("select id from plain order by id"));
}

TEST_F(ServerCursors, WhereCurrentOfAddressesTheRowLastFetchedNotTheServersPosition) {
  // batches of 2: the server's cursor is ahead of the caller's row
  with(2, 7);
  // The two query texts differ in whether a * is used. In both the cursor must carry the row's key
  // along without showing it to the caller.
  qt::Area in(1), out(2);
  for (const char *query_text : {"select id, name from c order by id", "select * from c order by id"}) {
    SCOPED_TRACE(query_text);
    int id = open(query_text, "U", in, out);
    ASSERT_NE(0, id);
    // Before the first fetch the cursor is open but on no row, though the open has already read a
    // batch.
    EXPECT_EQ(QUILLON_NO_CURRENT_ROW, run("update c set name = 'early' where current of U"));
    int upd = 0;
    qt::Area uin(1), uout(1);
    // Prepared once before any row is fetched, so the row must be found at each run and not at the
    // prepare. The key is supplied inside the library, which is why no marker is described.
    ASSERT_EQ(0, prepare("update c set name = 'upd' where current of U", upd, uin, uout)) << error();
    EXPECT_EQ(0, uin.count());
    std::vector<int> seen;
    while (quillon_fetch(a, "U", 0, 0, out.sqlda()) == 0) {
      const int row = static_cast<int>(out.integer(0));
      seen.push_back(row);
      // Rows 3 and 4 came in one batch, so the server's own cursor stands on 4 here. An update by
      // the server's position would change the wrong row.
      if (row == 3) {
        ASSERT_EQ(0, quillon_execute_in_out(a, 0, upd, 0, nullptr, nullptr)) << error();
        EXPECT_EQ(1, rows());
      }
      // Row 5 starts a batch and row 6 ends it, so the delete and the later update cover both
      // places in a batch. The delete must not disturb the fetching: 6 and 7 still follow.
      if (row == 5) {
        ASSERT_EQ(0, run("delete from c where current of U")) << error();
        EXPECT_EQ(1, rows());
        // the deleted row is no longer the cursor's
        EXPECT_EQ(QUILLON_NO_CURRENT_ROW, run("update c set name = 'gone' where current of U"));
      }
      if (row == 6) {
        ASSERT_EQ(0, run("update c set name = 'imm' where current of U")) << error();
      }
    }
    EXPECT_EQ(upto(7), seen);
    // at the end the cursor is on no row
    EXPECT_EQ(QUILLON_NO_CURRENT_ROW, run("update c set name = 'end' where current of U"));
    quillon_close_cursor(a, "U");
    EXPECT_EQ(QUILLON_NO_CURRENT_ROW, run("update c set name = 'closed' where current of U"));
    ASSERT_EQ(0, run("commit")) << error();
    // Exactly the rows addressed have changed: 3 and 6 have new names and 5 is gone. The names
    // 'early', 'gone', 'end' and 'closed' of the refused updates must not appear.
    EXPECT_EQ((std::vector<std::string>{"1|n1", "2|n2", "3|upd", "4|n4", "6|imm", "7|n7"}),
              query("select id, name from c order by id"));
    quillon_release_statement(a, 1, &upd);
    quillon_release_statement(a, 1, &id);
    // Rebuilds the table that this round changed, for the second query text and then for the join
    // after the loop.
    with(2, 7);
  }
  // a join reads no key
  int id = open("select x.id from c x join c y on x.id = y.id order by x.id", "J", in, out);
  ASSERT_NE(0, id);
  ASSERT_EQ(0, quillon_fetch(a, "J", 0, 0, out.sqlda()));
  // A cursor that exists but reads no key gives another status than a name that no cursor has.
  EXPECT_EQ(QUILLON_NOT_SUPPORTED_REQUEST, run("delete from c where current of J"));
  EXPECT_EQ(QUILLON_INVALID_CURSOR, run("delete from c where current of NO_SUCH"));
}

// The cursor reads its table under an alias and the statements name the table itself, in different
// spellings. Matching them must work by the table and not by the words in the query.
TEST_F(ServerCursors, AHeldCursorKeepsItsRowOverCommitAndAddressesItsOwnTableOnly) {
  with(2, 5);
  ASSERT_EQ(0, run("create table other (id integer, name varchar(10))"));
  ASSERT_EQ(0, run("insert into other values (1, 'o1'), (2, 'o2'), (3, 'o3')"));
  ASSERT_EQ(0, run("commit"));
  qt::Area in(1), out(2);
  int id = open("select id, name from c c1 order by id", "H", in, out);
  ASSERT_NE(0, id);
  // Two fetches use up the first batch of 2, so at the COMMIT the current row is known to the
  // client and no further row is at hand.
  ASSERT_EQ(0, quillon_fetch(a, "H", 0, 0, out.sqlda()));
  ASSERT_EQ(0, quillon_fetch(a, "H", 0, 0, out.sqlda()));
  ASSERT_EQ(2, out.integer(0));
  // the same key in another table is another row: refused, nothing changed there
  EXPECT_EQ(QUILLON_INVALID_CURSOR, run("update other set name = 'wrong' where current of H"));
  EXPECT_NE(std::string::npos, error().find("reads the rows of")) << error();
  ASSERT_EQ(0, run("commit"));
  // held over COMMIT (SET HOLD CURSORS 'ALL', the default): still on row 2
  ASSERT_EQ(0, run("update C set name = 'held' where current of H")) << error();
  // Undoes the update of row 2 and, with cursors held, leaves the cursor usable: the next fetch
  // brings row 3. So n2 is expected at the end although an update of it succeeded.
  ASSERT_EQ(0, run("rollback"));
  ASSERT_EQ(0, quillon_fetch(a, "H", 0, 0, out.sqlda()));
  ASSERT_EQ(3, out.integer(0));
  // Quoted, the name must match the stored spelling exactly. It does, because a name written
  // without quotes is kept in upper case.
  ASSERT_EQ(0, run("update \"C\" set name = 'three' where current of H")) << error();
  ASSERT_EQ(0, run("commit"));
  quillon_close_cursor(a, "H");
  EXPECT_EQ((std::vector<std::string>{"1|n1", "2|n2", "3|three", "4|n4", "5|n5"}), query("select id, name from c order by id"));
  EXPECT_EQ((std::vector<std::string>{"1|o1", "2|o2", "3|o3"}), query("select id, name from other order by id"));
}

// Rows of a cursor come in the server's binary forms, a singleton select's as texts: both
// give every value the same octets, at the edges of what the product holds too.
TEST_F(Server, BinaryRowsReadAsTheirTextsRead) {
  ASSERT_EQ(0, run("create table v (k integer, b boolean, s smallint, j bigint, r real, f double precision, c char(5), "
                   "t varchar(8), dt date, tm time(6), ts timestamp(6), ds interval day to second, "
                   "ym interval year to month, vb varbyte(8))")) << error();
  // The first row holds lower limits and the zero point of dates, the second upper limits, the
  // third nulls. An error in sign, width, rounding or epoch in one of the two decoders would show
  // as different octets.
  const char *const rows[] = {
      "(1, true, -32768, -9223372036854775808, 1.17549435e-38, -2.2250738585072014e-308, 'a', '', date '1858-11-17', "
      "time '00:00:00', timestamp '1858-11-17 00:00:00', interval '-99 23:59:59.999999' day to second, "
      "interval '-3-11' year to month, X'00')",
      "(2, false, 32767, 9223372036854775807, 3.4028235e38, 1.7976931348623157e308, 'abcde', 'h\u00e9llo', "
      "date '9999-12-31', time '23:59:59.999999', timestamp '9999-12-31 23:59:59.999999', interval '0.000001' second, "
      "interval '12' month, X'ff00ff00')",
      "(3, null, null, null, null, null, null, null, null, null, null, null, null, null)"};
  for (const char *r : rows) ASSERT_EQ(0, run(std::string("insert into v values ") + r)) << error();
  const std::string select = "select b, s, j, r, f, c, t, dt, tm, ts, ds, ym, vb from v where k = ";
  const std::string keyed = "select b, s, j, r, f, c, t, dt, tm, ts, ds, ym, vb from v order by k";
  qt::Area cin(2), cout(20);
  const int cursor = open(keyed, "BIN", cin, cout);
  ASSERT_NE(0, cursor);
  for (int k = 1; k <= 3; ++k) {
    SCOPED_TRACE(k);
    // The cursor is ordered by k, so its fetch number k pairs with the singleton select for the
    // same k.
    ASSERT_EQ(0, quillon_fetch(a, "BIN", 0, 0, cout.sqlda())) << error();
    int id = 0;
    qt::Area in(2), out(20);
    ASSERT_EQ(0, prepare(select + std::to_string(k), id, in, out)) << error();
    ASSERT_EQ(0, quillon_execute_in_out(a, 0, id, 0, nullptr, out.sqlda())) << error();
    ASSERT_EQ(out.count(), cout.count());
    for (int c = 0; c < out.count(); ++c) {
      SCOPED_TRACE(c);
      // Nullness is compared first and a null value is then skipped, since its data says nothing.
      // The lengths are an ASSERT because the memcmp below uses one of them for both sides.
      EXPECT_EQ(out.null(c), cout.null(c));
      if (out.null(c)) continue;
      const quillon_sqlvar &x = out.var(c), &y = cout.var(c);
      EXPECT_EQ(x.SQLTYPE, y.SQLTYPE);
      ASSERT_EQ(x.SQLOCTET_LEN, y.SQLOCTET_LEN);
      EXPECT_EQ(0, std::memcmp(x.SQLDATA, y.SQLDATA, static_cast<size_t>(x.SQLOCTET_LEN)));
    }
    quillon_release_statement(a, 1, &id);
  }
  EXPECT_EQ(100, quillon_fetch(a, "BIN", 0, 0, cout.sqlda()));
  quillon_close_cursor(a, "BIN");
  quillon_release_statement(a, 1, &cursor);
  // a value the product cannot hold fails alike (the server's dates reach further back)
  ASSERT_EQ(0, run("insert into v (k, dt) values (4, date '1858-11-16')")) << error();
  // The row holds the day before the product's first, which the server stores without complaint,
  // so the failure comes on reading. It is checked once for the text form and once through a
  // cursor.
  qt::Area in(2), out(20);
  int id = 0;
  ASSERT_EQ(0, prepare("select dt from v where k = 4", id, in, out)) << error();
  EXPECT_EQ(QUILLON_BAD_VALUE, quillon_execute_in_out(a, 0, id, 0, nullptr, out.sqlda()));
  quillon_release_statement(a, 1, &id);
  ASSERT_EQ(0, prepare("select dt from v where k = 4 order by k", id, in, out)) << error();
  ASSERT_EQ(0, quillon_declare_cursor(a, "LATE", id, 0, 0));
  // The open reads a first batch and may already meet the value, or the fetch may. When the open
  // succeeds, the fetch's status is compared, otherwise the code that the association holds from
  // the failed open.
  EXPECT_EQ(QUILLON_BAD_VALUE, quillon_open_cursor(a, "LATE", id, nullptr) == 0 ? quillon_fetch(a, "LATE", 0, 0, out.sqlda())
                                                                                  : code());
}

// Parameters go in the server's binary form where it says what their text says, and as
// texts where it would not (a tenth of a microsecond, which the server rounds; a date with
// a time of day; a number out of the column's range, refused alike).
TEST_F(Server, BinaryParametersStoreWhatTheirTextsStore) {
  ASSERT_EQ(0, run("create table p (k integer, f double precision, dt date, ts timestamp(6), n smallint)")) << error();
  int id = 0;
  qt::Area in(6), out(2);
  ASSERT_EQ(0, prepare("insert into p (k, f, dt, ts) values (?, ?, ?, ?)", id, in, out)) << error();
  const int64_t day = 864000000000LL;
  struct Row {
    double f;
    int64_t dt, ts;
  };
  // In units of 100 nanoseconds, 1234567 is 0.1234567 seconds, which the server rounds to .123457.
  // The second row holds zeros, the first day at midnight. In the third, half a day is added to a
  // date and must be dropped, and 10 units are one microsecond.
  const Row rows[] = {{0.1, 60369 * day, 60370 * day + 1234567},  // 123.4567 ms: rounded by the server to µs
                      {-1e300, 0, 0},
                      {2.5, 60369 * day + day / 2, 60370 * day + 10}};
  for (int k = 0; k < 3; ++k) {
    in.set(0, std::to_string(k));
    // The three values are copied in their raw 8-octet form, while k goes in as a text. Which form
    // then travels to the server is the library's choice, and the casts below show that the stored
    // values do not depend on it.
    std::memcpy(in.var(1).SQLDATA, &rows[k].f, 8);
    std::memcpy(in.var(2).SQLDATA, &rows[k].dt, 8);
    std::memcpy(in.var(3).SQLDATA, &rows[k].ts, 8);
    ASSERT_EQ(0, quillon_execute_in_out(a, 0, id, 0, in.sqlda(), nullptr)) << k << error();
  }
  quillon_release_statement(a, 1, &id);
  EXPECT_EQ((std::vector<std::string>{"0.1|2024-02-29|2024-03-01 00:00:00.123457", "-1e+300|1858-11-17|1858-11-17 00:00:00",
                                       "2.5|2024-02-29|2024-03-01 00:00:00.000001"}),
            query("select cast(f as varchar(30)), cast(dt as varchar(30)), cast(ts as varchar(30)) from p order by k"));
  ASSERT_EQ(0, prepare("insert into p (n) values (?)", id, in, out)) << error();
  // Fits the text of a number marker but not the column, whose limit is 32767. The status must be
  // the one that the same value gives as a literal.
  in.set(0, "40000");
  EXPECT_EQ(QUILLON_VALUE_TOO_LARGE, quillon_execute_in_out(a, 0, id, 0, in.sqlda(), nullptr));
  quillon_release_statement(a, 1, &id);
}

namespace {

// The comment of the schema of the system relations on database db ("" without it).
std::string system_version(const pgt::Cluster &cl, const std::string &db) {
  // Uses a connection of its own, so it sees committed work only. A failed connection gives a text
  // that no schema comment would match, so it is not mistaken for a missing schema, which gives
  // "".
  PGconn *c = pgt::connect(cl, db);
  if (!c) return "<no connection>";
  PGresult *r = PQexec(c, "SELECT coalesce(obj_description(oid, 'pg_namespace'), '') FROM pg_namespace WHERE nspname = 'zel$system'");
  // The value is copied into the string before PQclear, because the pointer from PQgetvalue
  // belongs to the result.
  std::string v = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1 ? PQgetvalue(r, 0, 0) : "";
  PQclear(r);
  PQfinish(c);
  return v;
}

// Runs SQL past the engine, straight on the server, for what the tests must set up behind its
// back. The answer is false for a failed connection as well as for failed SQL.
bool run_on(const pgt::Cluster &cl, const std::string &db, const std::string &sql) {
  PGconn *c = pgt::connect(cl, db);
  if (!c) return false;
  const bool done = pgt::exec(c, sql);
  PQfinish(c);
  return done;
}

}  // namespace

// One table carries a default, a computed column, three kinds of constraint and a two-column
// index, and the system relations are read for each. The hidden key must not show anywhere, not
// even as a gap in the column positions, which run from 1 to 4.
TEST_F(Server, SystemRelationsDescribeTheTablesWithoutTheHiddenKey) {
  ASSERT_EQ(0, run("create table parts (pno integer not null, name varchar(12) character set isolatin1 default 'x', "
                   "price decimal(9,2), total computed by (pno * 2), constraint parts_pk primary key (pno), "
                   "unique (name), check (price > 0))"))
      << error();
  // The first column is descending, which appears as flag 1 on its segment; the second has 0. The
  // segment positions keep the order written here.
  ASSERT_EQ(0, run("create index parts_price on parts (price desc, name)")) << error();
  EXPECT_EQ(query("select zel$relation_name, zel$system_flag from zel$relations"), (std::vector<std::string>{"PARTS|0"}));
  EXPECT_EQ(query("select rf.zel$field_name, rf.zel$field_position, rf.zel$null_flag, rf.zel$update_flag, "
                  "f.zel$field_type, f.zel$field_length, f.zel$field_scale, f.zel$character_set_name, f.zel$flags "
                  "from zel$relation_fields rf join zel$fields f on f.zel$field_name = rf.zel$field_source "
                  "where rf.zel$relation_name = 'PARTS' order by rf.zel$field_position"),
            (std::vector<std::string>{"PNO|1|1|1|" + std::to_string(SQLDA_INTEGER) + "|0|0|NULL|0",
                                      "NAME|2|0|1|" + std::to_string(SQLDA_VARCHAR) + "|12|0|ISOLATIN1|0",
                                      "PRICE|3|0|1|" + std::to_string(SQLDA_DECIMAL) + "|2|2|NULL|0",
                                      "TOTAL|4|0|0|" + std::to_string(SQLDA_INTEGER) + "|0|0|NULL|18"}));
  EXPECT_EQ(query("select zel$default_source, zel$computed_source from zel$relation_fields rf join zel$fields f "
                  "on f.zel$field_name = rf.zel$field_source where rf.zel$field_name in ('NAME', 'TOTAL') order by 1"),
            (std::vector<std::string>{"NULL|(pno * 2)", "'x'|NULL"}));  // nulls first, as on the embedded engine
  // The join shows what each relation gives for a constraint: the check has a blank field name in
  // the first relation but its column PRICE in the second. The unnamed constraints get names made
  // from the table's name.
  EXPECT_EQ(query("select c.zel$constraint_name, c.zel$constraint_type, c.zel$field_name, f.zel$field_name "
                  "from zel$relation_constraints c join zel$relation_constraint_flds f "
                  "on f.zel$constraint_name = c.zel$constraint_name order by 1"),
            (std::vector<std::string>{"PARTS_CHECK_2|1| |PRICE", "PARTS_PK|2|PNO|PNO", "PARTS_UNIQUE_1|4|NAME|NAME"}));
  // The text comes back as the server writes the condition, with its own brackets, and not as it
  // was typed.
  EXPECT_EQ(query("select zel$check_source from zel$check_constraints"), (std::vector<std::string>{"((price > (0)))"}));
  EXPECT_EQ(query("select i.zel$index_name, i.zel$unique_flag, s.zel$field_name, s.zel$field_position, s.zel$flags "
                  "from zel$indices i join zel$index_segments s on s.zel$index_name = i.zel$index_name order by 4"),
            (std::vector<std::string>{"PARTS_PRICE|0|PRICE|1|1", "PARTS_PRICE|0|NAME|2|0"}));
  // the engine's own table is no relation of the caller's, its key no field
  EXPECT_EQ(query("select count(*) from zel$relation_fields where zel$field_name = 'ZEL$DBKEY' or "
                  "zel$relation_name like 'ZEL$%'"),
            (std::vector<std::string>{"0"}));
}

// The version of the system relations' views this library makes (raised with every change to them).
const char kCurrentSystemVersion[] = "zel$system version 2";

TEST_F(Server, SystemRelationsAreMadeOnceAndReplacedOnlyWhenOlderAndUnused) {
  const std::string current = kCurrentSystemVersion;
  EXPECT_EQ(system_version(cl, db), current);
  // The views are looked at when an association attaches, so attaching and releasing is enough to
  // set the check off. Releasing at once keeps the rounds apart.
  auto again = [&] {
    quillon_sqlca other{};
    const int b = attach_server(other);
    EXPECT_NE(0, b) << last;
    if (b) quillon_release(b, 0);
  };
  // an older version is made again
  ASSERT_TRUE(run_on(cl, db, "DROP VIEW zel$system.zel$triggers; COMMENT ON SCHEMA zel$system IS 'zel$system version 0'"));
  // A view was dropped and the comment set back to 0. The comment alone could be rewritten without
  // the views, so the query on zel$triggers below is what shows that they were really made again.
  again();
  EXPECT_EQ(system_version(cl, db), current);
  EXPECT_EQ(query("select count(*) from zel$triggers"), (std::vector<std::string>{"0"}));
  // a later library's version stays as it is
  ASSERT_TRUE(run_on(cl, db, "COMMENT ON SCHEMA zel$system IS 'zel$system version 99'"));
  again();
  EXPECT_EQ(system_version(cl, db), "zel$system version 99");
  // so does an older one that a view of the database's own reads
  ASSERT_TRUE(run_on(cl, db, "COMMENT ON SCHEMA zel$system IS 'zel$system version 0'; "
                             "CREATE VIEW mine AS SELECT * FROM zel$system.zel$relations"));
  again();
  EXPECT_EQ(system_version(cl, db), "zel$system version 0");
  // The caller's view still answers, so nothing it depends on was dropped. The attach in between
  // succeeded, so an old set of views is no reason to refuse one.
  EXPECT_EQ(query("select count(*) from mine"), (std::vector<std::string>{"0"}));
}

TEST_F(Server, AUserWhoMayNotMakeThemAttachesWithoutThem) {
  // A database that nobody has attached to yet, so the system relations are not in it. Roles
  // belong to the whole cluster and not to a database, which is why the name carries the process
  // id.
  const std::string other = pgt::fresh_database(cl), role = "zr" + std::to_string(::getpid());
  ASSERT_FALSE(other.empty());
  ASSERT_TRUE(run_on(cl, "postgres", "CREATE ROLE " + role + " LOGIN PASSWORD 'reader-pw'"));
  quillon_association_params p = server_params();
  int r = 0;
  quillon_sqlca rca{};
  // Associates directly, because attach_server logs in under a fixed user name. The ATTACH must
  // succeed although this role may not create the schema.
  ASSERT_EQ(0, quillon_associate(pgt::node(cl).c_str(), role.c_str(), "reader-pw", 0, 0, 5000, 5000, &rca, &p, &r));
  ASSERT_EQ(0, quillon_execute_immediate(r, 0, ("ATTACH 'filename " + other + "'").c_str())) << error(r);
  EXPECT_EQ(system_version(cl, other), "");
  int id = 0;
  qt::Area in(1), out(2);
  EXPECT_EQ(QUILLON_NO_SUCH_OBJECT, prepare("select zel$relation_name from zel$relations", id, in, out, r));
  // once someone who may has attached, the reader reads them too
  quillon_release(r, 0);
  quillon_sqlca zca{};
  // The empty password stands for the cluster's own and the spec names the other database, so the
  // usual user attaches there and makes the relations.
  const int z = attach_server(zca, "", other);
  ASSERT_NE(0, z) << last;
  quillon_release(z, 0);
  EXPECT_EQ(system_version(cl, other), kCurrentSystemVersion);
  ASSERT_EQ(0, quillon_associate(pgt::node(cl).c_str(), role.c_str(), "reader-pw", 0, 0, 5000, 5000, &rca, &p, &r));
  ASSERT_EQ(0, quillon_execute_immediate(r, 0, ("ATTACH 'filename " + other + "'").c_str())) << error(r);
  // Seeing the views is not enough, the role must be permitted to read them. The answer 0 fits a
  // database without tables and shows that the query ran.
  EXPECT_EQ(query("select count(*) from zel$relations", r), (std::vector<std::string>{"0"}));
  quillon_release(r, 0);
  // PostgreSQL refuses to drop a role that still owns objects or holds privileges, so those are
  // cleared first.
  run_on(cl, "postgres", "DROP OWNED BY " + role + "; DROP ROLE " + role);
}

TEST_F(Server, ASchemaOfTheSameNameThatAnotherUserMadeIsNeitherUsedNorReplaced) {
  const std::string other = pgt::fresh_database(cl), role = "zm" + std::to_string(::getpid());
  ASSERT_FALSE(other.empty());
  // The role needs the right to create in this database, or it could not make a schema there. The
  // grant is what sets this test apart from the one before.
  ASSERT_TRUE(run_on(cl, "postgres", "CREATE ROLE " + role + " LOGIN PASSWORD 'maker-pw'; GRANT CREATE ON DATABASE " +
                                         other + " TO " + role));
  // the other user's schema: its view would answer for the system relation
  PGconn *c = nullptr;
  {
    const char *keys[] = {"host", "dbname", "user", "password", nullptr};
    const char *values[] = {cl.dir.c_str(), other.c_str(), role.c_str(), "maker-pw", nullptr};
    // Connects under the new role, so that it becomes the owner of the schema. The two arrays run
    // in parallel and end with a null pointer, as libpq requires.
    c = PQconnectdbParams(keys, values, 0);
  }
  ASSERT_EQ(CONNECTION_OK, PQstatus(c));
  ASSERT_TRUE(pgt::exec(c, "CREATE SCHEMA zel$system; CREATE VIEW zel$system.zel$relations AS SELECT 'PLANTED'::text AS "
                           "zel$relation_name"));
  PQfinish(c);
  quillon_sqlca zca{};
  const int z = attach_server(zca, "", other);
  ASSERT_NE(0, z) << last;
  int id = 0;
  qt::Area in(1), out(2);
  // The planted view has the right name and column, so an engine that trusted the name would
  // prepare this query and answer 'PLANTED'. The expected status shows that ownership decides.
  EXPECT_EQ(QUILLON_NO_SUCH_OBJECT, prepare("select zel$relation_name from zel$relations", id, in, out, z));
  quillon_release(z, 0);
  EXPECT_EQ(system_version(cl, other), "");  // left as that user made it
  // Goes first because the schema lies in the other database: DROP OWNED works on the database it
  // is run in, and the role cannot be dropped while it still owns something elsewhere.
  run_on(cl, other, "DROP SCHEMA zel$system CASCADE");
  run_on(cl, "postgres", "DROP OWNED BY " + role + " CASCADE; DROP ROLE " + role);
}
