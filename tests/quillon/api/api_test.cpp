// The calls of the client library, one by one, on a real database file.
#include "quillon/fixture.h"

#include <fstream>

using qt::Area;

// Drives the client library's calls one at a time against real database files and checks the
// status of each and what it leaves in the caller's memory. Most tests use the association a, run
// statements with run() or query(), and then read the outcome through ca, rows() or error().
// Prepared statements go further: prepare describes markers and columns into areas, the data
// buffers are filled, and execute moves values between them and the database. Tests that need a
// second session, or one not yet attached, open an association b and release it themselves.
class Api : public qt::Db {};

// The ids are zero, a negative and numbers that were not handed out. Other arguments are unusable
// too, such as the fetch from a cursor nobody declared, so the expected status also fixes that the
// association is looked up first.
TEST_F(Api, InvalidAssociationIdsAreRefused) {
  int32_t errd[6];
  int32_t code;
  uint16_t len;
  char buf[10];
  int id;
  EXPECT_EQ(QUILLON_INVALID_ASSOCIATION, quillon_execute_immediate(999, 0, "commit"));
  EXPECT_EQ(QUILLON_INVALID_ASSOCIATION, quillon_prepare(0, 0, "select 1 from zel$database", &id, nullptr, nullptr));
  EXPECT_EQ(QUILLON_INVALID_ASSOCIATION, quillon_get_sqlerrd(-1, errd));
  EXPECT_EQ(QUILLON_INVALID_ASSOCIATION, quillon_get_error(12345, &code, nullptr, nullptr));
  EXPECT_EQ(QUILLON_INVALID_ASSOCIATION, quillon_get_error_text(12345, &len, buf, sizeof buf));
  EXPECT_EQ(QUILLON_INVALID_ASSOCIATION, quillon_release(12345, 0));
  EXPECT_EQ(QUILLON_INVALID_ASSOCIATION, quillon_fetch(12345, "C", 0, 0, nullptr));
}

TEST_F(Api, AssociationInfoItems) {
  char buf[64];
  int len = 0;
  ASSERT_EQ(0, quillon_association_info(a, 2, 64, buf, &len));
  EXPECT_EQ(std::string(QUILLON_SERVER_IDENTIFICATION), std::string(buf, static_cast<size_t>(len)));
  ASSERT_EQ(0, quillon_association_info(a, 0, 64, buf, &len));
  EXPECT_STREQ("local", buf);
  ASSERT_EQ(0, quillon_association_info(a, 1, 64, buf, &len));
  EXPECT_STREQ("GENERIC", buf);
  ASSERT_EQ(0, quillon_association_info(a, 4, 64, buf, &len));
  // Item 4 is a binary four-byte integer, unlike the text items before it; it is copied out
  // because a char buffer need not be aligned for an int32_t.
  int32_t pid;
  std::memcpy(&pid, buf, 4);
  EXPECT_EQ(::getpid(), pid);
  // a short buffer cuts the text and keeps the terminator
  ASSERT_EQ(0, quillon_association_info(a, 2, 7, buf, &len));
  // A buffer of 7 holds 6 characters and the terminator, and the length reported counts the
  // characters only.
  EXPECT_EQ(6, len);
  EXPECT_EQ(QUILLON_INVALID_PARAMETER, quillon_association_info(a, 3, 64, buf, &len));
}

TEST_F(Api, OutcomeGoesToTheCallersSqlca) {
  EXPECT_EQ(QUILLON_SYNTAX_ERROR, run("selec 1"));
  EXPECT_EQ(QUILLON_SYNTAX_ERROR, ca.SQLCODE);
  // SQLCAID is compared as eight blank-padded bytes, since nothing promises a terminator after
  // them.
  EXPECT_EQ(0, std::memcmp(ca.SQLCAID, "SQLCA   ", 8));
  EXPECT_EQ(128, ca.SQLCABC);
  EXPECT_GT(ca.SQLERRML, 0);
  int32_t code = 0, w1 = 7, w2 = 7;
  ASSERT_EQ(0, quillon_get_error(a, &code, &w1, &w2));
  EXPECT_EQ(QUILLON_SYNTAX_ERROR, code);
  // The message quotes the offending word folded to upper case, although the statement wrote it in
  // lower case.
  EXPECT_NE(std::string::npos, error().find("SELEC"));
  // A later success must overwrite the failure: SQLCODE goes back to 0 and does not keep the
  // syntax error.
  EXPECT_EQ(0, run("commit"));
  EXPECT_EQ(0, ca.SQLCODE);
}

TEST_F(Api, ErrorTextIsCutToTheBuffer) {
  EXPECT_NE(0, run("select x from no_such_table"));
  char buf[8];
  uint16_t len = 0;
  ASSERT_EQ(0, quillon_get_error_text(a, &len, buf, sizeof buf));
  // Of the 8 bytes, 7 hold text and the last holds the terminator, so a cut message is still a
  // valid C string.
  EXPECT_EQ(7, len);
  EXPECT_EQ('\0', buf[7]);
}

TEST_F(Api, ImmediateDdlAndDmlReportRowCounts) {
  ASSERT_EQ(0, run("create table t (id integer, name varchar(20))")) << error();
  ASSERT_EQ(0, run("insert into t values (1, 'one')")) << error();
  EXPECT_EQ(1, rows());
  ASSERT_EQ(0, run("insert into t values (2, 'two')"));
  ASSERT_EQ(0, run("update t set name = 'x'")) << error();
  EXPECT_EQ(2, rows());
  // The SQLCA carries the same count in SQLERRD[2]: the update has no WHERE clause and changed
  // both rows.
  EXPECT_EQ(2, ca.SQLERRD[2]);
  ASSERT_EQ(0, run("delete from t where id = 1"));
  EXPECT_EQ(1, rows());
  EXPECT_EQ(std::vector<std::string>{"2|x"}, query("select id, name from t"));
}

// Both areas have one entry while the select has three columns and two markers. SQLD reports the
// number needed and only entry 0 is described, so a caller can compare SQLD with SQLN and prepare
// again with a larger area.
TEST_F(Api, PrepareSetsSqldBeyondSqlnAndFillsWhatFits) {
  ASSERT_EQ(0, run("create table t (a integer, b char(3), c double precision)"));
  Area in(1), out(1);
  int id = 0;
  ASSERT_EQ(0, quillon_prepare(a, 0, "select a, b, c from t where a = ? and b = ?", &id, in.slot(), out.slot())) << error();
  EXPECT_EQ(3, out.sqlda()->SQLD);
  EXPECT_EQ(SQLDA_INTEGER, out.var(0).SQLTYPE);
  EXPECT_EQ("A", out.name(0));
  EXPECT_EQ(2, in.sqlda()->SQLD);
  EXPECT_EQ(QUILLON_GENERALIZED_NUMBER, in.var(0).SQLTYPE);
  EXPECT_EQ(nullptr, out.var(0).SQLDATA);  // data and indicator are the caller's
  EXPECT_NE(0, id);
  EXPECT_EQ(0, quillon_release_statement(a, 1, &id));
}

// SQLN comes from the caller and decides how many entries may be written, so a count that does not
// fit the area's byte size must be refused before use. The -1 set below stays in place for the
// allocate call, which has to make the same check.
TEST_F(Api, AnAreaWhoseHeaderDisagreesIsRefused) {
  ASSERT_EQ(0, run("create table t (a integer)"));
  Area in(1), out(1);
  out.sqlda()->SQLN = 50;  // more entries than its 560 bytes hold
  int id = 0;
  EXPECT_EQ(QUILLON_INVALID_SQLDA, quillon_prepare(a, 0, "select a from t", &id, in.slot(), out.slot()));
  out.sqlda()->SQLN = -1;
  EXPECT_EQ(QUILLON_INVALID_SQLDA, quillon_prepare(a, 0, "select a from t", &id, in.slot(), out.slot()));
  EXPECT_EQ(QUILLON_INVALID_SQLDA, quillon_allocate_data(a, out.sqlda()));
  EXPECT_EQ(QUILLON_INVALID_SQLDA, quillon_allocate_data(a, nullptr));
}

TEST_F(Api, PrepareHandsOutItsOwnAreasWhenAskedWithNull) {
  ASSERT_EQ(0, run("create table t (a integer, b varchar(10))"));
  quillon_sqlda2 *in = nullptr, *out = nullptr;
  int id = 0;
  ASSERT_EQ(0, quillon_prepare(a, 0, "select a, b from t", &id, &in, &out));
  EXPECT_EQ(nullptr, in);  // no markers
  ASSERT_NE(nullptr, out);
  // An area made by the library is sized to the statement, so SQLN equals SQLD and no second
  // prepare is needed.
  EXPECT_EQ(2, out->SQLN);
  EXPECT_EQ(2, out->SQLD);
  // The literal has seven characters, so the eighth byte compared is its terminating zero.
  EXPECT_EQ(0, std::memcmp(out->SQLDAID, "SQLDA2 ", 8));
  EXPECT_EQ(SQLDA_VARCHAR, out->SQLVAR[1].SQLTYPE);
  // The octet length counts the four-byte length prefix as well: 4 + 10 characters = 14.
  EXPECT_EQ(14, out->SQLVAR[1].SQLOCTET_LEN);
  ASSERT_EQ(0, quillon_allocate_data(a, out));
  ASSERT_NE(nullptr, out->SQLVAR[0].SQLDATA);
  ASSERT_NE(nullptr, out->SQLVAR[0].SQLIND);
  ASSERT_EQ(0, quillon_free_data(a, out));
  EXPECT_EQ(nullptr, out->SQLVAR[0].SQLDATA);
  // The first free sets the data pointers back to null, and a repeated free is answered with a
  // status instead of releasing the memory twice.
  EXPECT_EQ(QUILLON_NOT_ALLOCATED, quillon_free_data(a, out));
  EXPECT_EQ(0, quillon_release_statement(a, 1, &id));
}

TEST_F(Api, ExecuteWithParametersAndSingletonSelect) {
  ASSERT_EQ(0, run("create table t (id integer, amount decimal(9,2), name varchar(20), d double precision)"));
  Area in, out;
  int id = 0;
  ASSERT_EQ(0, prepare("insert into t (id, amount, name, d) values (?, ?, ?, ?)", id, in, out)) << error();
  ASSERT_EQ(4, in.count());
  EXPECT_EQ(0, out.count());
  EXPECT_EQ("AMOUNT", in.name(1));
  // For this decimal marker SQLLEN packs two numbers: 24 in the low 16 bits and the column's
  // scale, 2, above them, which makes 131096.
  EXPECT_EQ(24 | (2 << 16), in.var(1).SQLLEN);
  EXPECT_EQ(SQLDA_FLOAT, in.var(3).SQLTYPE);
  in.set(0, "7");
  in.set(1, "12.5");
  in.set(2, "seven");
  double d = 2.25;
  // The floating-point marker takes the eight bytes of a native double, not text as the entries
  // set above do.
  std::memcpy(in.var(3).SQLDATA, &d, 8);
  ASSERT_EQ(0, quillon_execute_in_out(a, 0, id, 0, in.sqlda(), nullptr)) << error();
  EXPECT_EQ(1, rows());
  in.set(0, "8");
  in.set_null(1);
  ASSERT_EQ(0, quillon_execute_in_out(a, 0, id, 0, in.sqlda(), nullptr)) << error();
  Area in2, out2;
  int sel = 0;
  ASSERT_EQ(0, prepare("select amount, name, d from t where id = ?", sel, in2, out2));
  EXPECT_EQ(SQLDA_DECIMAL, out2.var(0).SQLTYPE);
  // A decimal column is described differently from a decimal marker: precision 9 stands in
  // SQLPRECISION and SQLLEN is just the scale, 2.
  EXPECT_EQ(9, out2.var(0).SQLPRECISION);
  EXPECT_EQ(2, out2.var(0).SQLLEN);
  in2.set(0, "7");
  ASSERT_EQ(0, quillon_execute_in_out(a, 0, sel, 0, in2.sqlda(), out2.sqlda())) << error();
  // The decimal arrives as an integer scaled by the column's scale: 12.5 with two decimals is
  // 1250.
  EXPECT_EQ(1250, out2.integer(0));
  EXPECT_EQ("seven", out2.text(1));
  EXPECT_EQ(2.25, out2.dbl(2));
  in2.set(0, "8");
  ASSERT_EQ(0, quillon_execute_in_out(a, 0, sel, 0, in2.sqlda(), out2.sqlda()));
  EXPECT_TRUE(out2.null(0));
  in2.set(0, "9");
  // No row has id 9; 100 is SQL's "no data" code, not an error.
  EXPECT_EQ(100, quillon_execute_in_out(a, 0, sel, 0, in2.sqlda(), out2.sqlda()));
  // a fetch follows the entry's current type: the decimal read as generalized text
  out2.var(0).SQLTYPE = QUILLON_GENERALIZED_NUMBER;
  // The entry is changed after the prepare and the same statement runs again without a new one.
  // The text then shows the column's scale, so 12.5 reads "12.50".
  out2.var(0).SQLLEN = 24;
  in2.set(0, "7");
  ASSERT_EQ(0, quillon_execute_in_out(a, 0, sel, 0, in2.sqlda(), out2.sqlda()));
  EXPECT_EQ("12.50", out2.text(0));
}

TEST_F(Api, StatementAndCursorStatuses) {
  int bogus = 4242;
  EXPECT_EQ(QUILLON_UNKNOWN_STATEMENT, quillon_release_statement(a, 1, &bogus));
  EXPECT_EQ(QUILLON_INVALID_STATEMENT, quillon_execute_in_out(a, 0, bogus, 0, nullptr, nullptr));
  EXPECT_EQ(QUILLON_INVALID_STATEMENT, quillon_declare_cursor(a, "C1", bogus, 0, 0));
  EXPECT_EQ(QUILLON_INVALID_CURSOR, quillon_fetch(a, "NOPE", 0, 0, nullptr));
  EXPECT_EQ(QUILLON_INVALID_CURSOR, quillon_close_cursor(a, "NOPE"));
  ASSERT_EQ(0, run("create table t (a integer)"));
  Area in, out;
  int id = 0;
  ASSERT_EQ(0, prepare("select a from t", id, in, out));
  ASSERT_EQ(0, quillon_declare_cursor(a, "C1", id, 0, 0));
  // A declared cursor that was never opened has its own status, distinct from that of an unknown
  // name above.
  EXPECT_EQ(QUILLON_CURSOR_NOT_OPEN, quillon_close_cursor(a, "C1"));
  EXPECT_EQ(QUILLON_CURSOR_NOT_OPEN, quillon_fetch(a, "C1", 0, 0, out.sqlda()));
  EXPECT_EQ(QUILLON_INVALID_CURSOR, quillon_declare_cursor(a, "", id, 0, 0));
  EXPECT_EQ(QUILLON_INVALID_CURSOR, quillon_declare_cursor(a, std::string(40, 'X').c_str(), id, 0, 0));
  int other = 0;
  Area in2, out2;
  ASSERT_EQ(0, prepare("select a from t", other, in2, out2));
  // Cursor names are unique within the association, even when the second cursor is for another
  // statement.
  EXPECT_EQ(QUILLON_DUPLICATE_CURSOR, quillon_declare_cursor(a, "C1", other, 0, 0));
  int ids[2] = {id, other};
  EXPECT_EQ(0, quillon_release_statement(a, 2, ids));
  EXPECT_EQ(QUILLON_INVALID_CURSOR, quillon_fetch(a, "C1", 0, 0, nullptr));  // released with its statement
}

TEST_F(Api, GetVarReportsTheEntry) {
  ASSERT_EQ(0, run("create table t (a decimal(12,3), t timestamp(4))"));
  quillon_sqlda2 *in = nullptr, *out = nullptr;
  int id = 0;
  ASSERT_EQ(0, quillon_prepare(a, 0, "select a, t from t", &id, &in, &out));
  ASSERT_EQ(0, quillon_allocate_data(a, out));
  int16_t type, prec, *ind;
  int32_t len, octet, cs, cp;
  char *data;
  ASSERT_EQ(0, quillon_get_var2(out, 1, &type, &len, &prec, &data, &ind, &octet, &cs, &cp, 0));
  EXPECT_EQ(SQLDA2_DATETIME, type);
  // For a datetime entry the last two outputs describe the type: cs gives its kind and cp the
  // fractional digits, 4 from timestamp(4).
  EXPECT_EQ(QUILLON_CHRONO_TIMESTAMP, cs);
  EXPECT_EQ(4, cp);
  EXPECT_EQ(8, octet);
  // The caller gets the entry's own buffer and not a copy, so writing through the pointer changes
  // what the area holds.
  EXPECT_EQ(out->SQLVAR[1].SQLDATA, data);
  ASSERT_EQ(0, quillon_get_var(out, 0, &type, &len, &prec, &data, &ind, 0));
  EXPECT_EQ(SQLDA_DECIMAL, type);
  EXPECT_EQ(12, prec);
  // The length of a decimal is its scale: decimal(12,3) gives precision 12 and length 3.
  EXPECT_EQ(3, len);
  *ind = -1;  // the indicator is writable
  EXPECT_EQ(0, quillon_end_var(out, 0));
  // Entries count from 0, so with two columns 2 is the first index out of range.
  EXPECT_EQ(QUILLON_INVALID_INDEX, quillon_get_var(out, 2, &type, &len, &prec, &data, &ind, 0));
  EXPECT_EQ(QUILLON_INVALID_INDEX, quillon_end_var(out, -1));
  EXPECT_EQ(QUILLON_INVALID_SQLDA, quillon_get_var(nullptr, 0, &type, &len, &prec, &data, &ind, 0));
  quillon_release_statement(a, 1, &id);
}

TEST_F(Api, SetOption) {
  EXPECT_EQ(0, quillon_set_option(a, 1, 1, 0));
  EXPECT_EQ(0, quillon_set_option(a, 1, 2, 0));
  // A known option with a bad value and an unknown option, as in the next line, give different
  // statuses.
  EXPECT_EQ(QUILLON_INVALID_PARAMETER, quillon_set_option(a, 1, 3, 0));
  EXPECT_EQ(QUILLON_UNSUPPORTED, quillon_set_option(a, 7, 1, 0));
}

TEST_F(Api, AttachFailsClearlyOnMissingFileAndNonDatabase) {
  int b = associate();
  EXPECT_EQ(QUILLON_BAD_FILE, run("attach 'filename " + path("missing.qdb") + "'", b));
  EXPECT_NE(std::string::npos, error(b).find("does not exist"));
  {
    std::ofstream junk(path("junk.qdb"));
    // The file exists and is not empty, so the refusal has to come from looking at its contents.
    junk << std::string(4096, 'z');
  }
  EXPECT_EQ(QUILLON_BAD_FILE, run("attach 'filename " + path("junk.qdb") + "'", b));
  // The failed attaches must leave b unattached but usable, since the next attach is made on the
  // same association.
  EXPECT_EQ(QUILLON_NOT_ATTACHED, run("select 1 from zel$database", b));
  ASSERT_EQ(0, run("ATTACH 'FileName " + path("db.qdb") + "'", b)) << error(b);
  EXPECT_EQ(1u, query("select zel$flags from zel$database", b).size());
  EXPECT_EQ(0, run("disconnect default", b));
  EXPECT_EQ(QUILLON_NOT_ATTACHED, run("select 1 from zel$database", b));
  quillon_release(b, 0);
}

TEST_F(Api, SecondDatabaseUnderAnAlias) {
  int b = associate();
  ASSERT_EQ(0, run("create database alias OTHER filename '" + path("other.qdb") + "'", b)) << error(b);
  ASSERT_EQ(0, run("create table other.t (x integer)", b)) << error(b);
  ASSERT_EQ(0, run("insert into other.t values (5)", b)) << error(b);
  // The row has to be committed before the other association can see it.
  ASSERT_EQ(0, run("commit", b));
  // An alias belongs to the association that gave it: the file b calls OTHER is SECOND here.
  ASSERT_EQ(0, run("attach 'alias SECOND filename " + path("other.qdb") + "'")) << error();
  EXPECT_EQ(std::vector<std::string>{"5"}, query("select x from second.t"));
  EXPECT_EQ(QUILLON_NO_SUCH_OBJECT, run("select x from third.t"));
  EXPECT_EQ(0, run("commit"));
  EXPECT_EQ(0, run("disconnect 'second'"));
  quillon_release(b, 0);
}

TEST_F(Api, CreateDatabaseRefusesAnExistingFile) {
  int b = associate();
  EXPECT_EQ(QUILLON_OBJECT_EXISTS, run("create database filename '" + path("db.qdb") + "'", b));
  EXPECT_EQ(QUILLON_UNSUPPORTED, run("create database filename '" + path("n.qdb") + "' number of users 5", b));
  EXPECT_EQ(QUILLON_UNSUPPORTED, run("create database filename '" + path("n.qdb") + "' default character set klingon", b));
  // A refused CREATE DATABASE must not leave a file behind, so unsupported clauses have to be
  // found before the file is kept.
  EXPECT_FALSE(std::filesystem::exists(path("n.qdb")));
  ASSERT_EQ(0, run("create database filename '" + path("m.qdb") + "' identifier character set dec_mcs "
                   "default character set utf8 national character set dec_mcs", b)) << error(b);
  EXPECT_EQ((std::vector<std::string>{"DEC_MCS|UTF8|DEC_MCS"}),
            query("select trim(trailing from zel$identifier_character_set), trim(trailing from zel$default_character_set), "
                  "trim(trailing from zel$national_character_set) from zel$database", b));
  quillon_release(b, 0);
}

TEST_F(Api, VanishedDatabaseLosesTheAssociation) {
  ASSERT_EQ(0, run("create table t (a integer)"));
  ASSERT_EQ(0, run("commit"));
  // On Linux a removed file stays readable and writable through descriptors already open, so the
  // library must notice the loss itself. Once it has, the commit fails in the same way and only
  // the release succeeds.
  std::filesystem::remove(path("db.qdb"));
  EXPECT_EQ(QUILLON_ASSOCIATION_LOST, run("insert into t values (1)"));
  EXPECT_EQ(QUILLON_ASSOCIATION_LOST, run("commit"));
  EXPECT_EQ(0, quillon_release(a, 0));
  // The id has just been released, so it is cleared to keep it from being used again.
  a = 0;
}
