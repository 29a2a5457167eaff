// The shell against a real database file: dumps that rebuild a database, CSV imports
// that keep nothing of a file with a bad row, single-transaction and bail runs, SET and
// START TRANSACTION under auto-commit, output files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "session.h"
#include "run_script.h"
#include "shell.h"

using namespace zelsh;

namespace {

// Each test starts with a new database file a.db in a private directory and a session open on it.
// run() sends a script through a new shell, so modes and headers are set again in each script that
// needs them, and err_ and errors_ describe the latest run only. Tests open a second session
// either on another file, to load a dump into it, or on a.db itself, to see what has really been
// committed.
class ShellOnDatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("zelsh_shell_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    open(session_, "a.db", true);
  }
  void TearDown() override {
    // The session lets go of the database before its file is deleted.
    session_.close();
    std::filesystem::remove_all(dir_);
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  // With create the file is made first and then attached; without it the file must already exist,
  // as when a second session joins a.db or a test opens what the program created.
  void open(Session& s, const std::string& name, bool create) {
    std::vector<BridgeError> errors;
    if (create) {
      ASSERT_TRUE(Session::createDatabase(path(name), 0, errors)) << (errors.empty() ? "" : errors[0].message);
    }
    ConnectOptions o;
    o.attachSpec = "//local/" + path(name);
    ASSERT_TRUE(s.open(o, errors)) << (errors.empty() ? "" : errors[0].message);
  }
  // Runs a script on a session; returns standard output, errors in err_.
  std::string run(Session& s, const std::string& script) { return runScript(s, script, err_, errors_); }
  std::string run(const std::string& script) { return run(session_, script); }
  // The stream is a temporary, closed at the end of the statement, so the file is complete before
  // a shell reads it.
  void write(const std::string& name, const std::string& text) { std::ofstream(path(name)) << text; }
  std::string read(const std::string& name) {
    std::ifstream f(path(name));
    std::stringstream b;
    b << f.rdbuf();
    return b.str();
  }

  std::filesystem::path dir_;
  Session session_;
  std::ostringstream err_;
  int errors_ = 0;
};

// The columns span three character sets and exact, floating, date, timestamp and interval types. C
// has a primary key and a default that is not null, while P has only a unique constraint.
const char kTables[] =
    "create table c (id integer not null, name varchar(20) character set utf8 default 'n/a', "
    "city varchar(20) character set isolatin1, since date, primary key (id));\n"
    "create table p (code char(4) character set win_latin1 not null, price decimal(9,2), weight real, "
    "rate double precision, at timestamp(2), iv interval day to second, unique (code));\n";

}  // namespace

// Sums and averages of exact columns, and arithmetic mixing them with floating ones, as
// the embedded engine gives them: exact results with their scales, the others as doubles.
TEST_F(ShellOnDatabase, ComputedNumbersShowTheirValues) {
  // 9007199254740993 is 2^53 + 1, which a double cannot hold: summed with 1 in doubles it would
  // end in 992, while the exact sum ends in 994.
  run("create table n (d decimal(18,2), i integer, f float, b bigint, q numeric(9,0), dd double precision);\n"
      "insert into n values (1234567.67, 7, 1.5, 9007199254740993, 123456789, 0.1);\n"
      "insert into n values (0.01, 2, 2.25, 1, 5, 0.2);\n"
      "commit;\n");
  ASSERT_EQ(errors_, 0) << err_.str();
  // Exact results carry a scale: sum(d) * 1.0 has 2 + 1 = 3 decimals, and avg(i) is 9 / 2 shown
  // with four. Where a floating column takes part the result is a double shown without noise: 0.1
  // + 0.2 is stored as slightly more than 0.3 but must print as 0.3.
  const std::pair<const char*, const char*> cases[] = {
      {"sum(d)", "1234567.68"},         {"avg(i)", "4.5000"},           {"sum(f)", "3.75"},
      {"avg(f)", "1.875"},              {"sum(b)", "9007199254740994"}, {"sum(q)", "123456794"},
      {"avg(q)", "61728397.0000"},      {"sum(dd)", "0.3"},             {"sum(d) * 1.0", "1234567.680"},
      {"sum(d) + max(dd)", "1234567.88"}, {"sum(i) / 7.0", "1.28571"},  {"sum(d * f)", "1851851.5275"},
      {"avg(d * f)", "925925.76375"},   {"sum(i * dd)", "1.1"},         {"sum(f) / 7", "0.535714285714286"},
      {"sum(dd) * 1e-7", "3e-08"},      {"1e20 * sum(d)", "1.23456768e+26"}};
  for (const auto& [expr, shown] : cases)
    EXPECT_EQ(run(std::string(".mode csv\n.headers off\nselect ") + expr + " from n;\n"), std::string(shown) + "\n") << expr;
  EXPECT_EQ(errors_, 0) << err_.str();
}

TEST_F(ShellOnDatabase, ADumpRebuildsAnIdenticalDatabase) {
  // Each question mark takes the next value of the .param line before it. The values are picked to
  // be hard to write back: both kinds of quote, letters outside ASCII, a euro sign in a one-byte
  // character set, 1e-300, and a semicolon inside a string, which must not end the statement when
  // the dump is loaded. The row with only an id gets the default name and nulls elsewhere.
  run(std::string(kTables) +
      ".param 1, 'Zoë \"q\" it''s', 'Malmö', '2019-04-01'\n"
      "insert into c values (?, ?, ?, ?);\n"
      "insert into c (id) values (2);\n"
      ".param 'AB€', 12.5, 0.1, 1e-300, '2024-02-29 23:59:58.25'\n"
      "insert into p (code, price, weight, rate, at) values (?, ?, ?, ?, ?);\n"
      "insert into p (code, rate, iv) values ('X;Y', -2.25, interval '1 02:03:04.5' day to second);\n");
  ASSERT_EQ(errors_, 0) << err_.str();
  // Every kind of object, named so that name order does not load: ORD refers to P and to
  // itself (a row to a later one), AV reads ZV, the trigger would change the rows it
  // loads if it came before them.
  run("create table ord (id integer not null primary key, code char(4) character set win_latin1 "
      "constraint ord_p references p (code), qty integer default 1 check (qty > 0), up integer, "
      "twice computed by (qty * 2), "
      "constraint ord_up foreign key (up) references ord (id) on delete cascade, constraint qty_cap check (qty < 1000));\n"
      "insert into ord values (1, 'AB€', 5, 2), (2, 'X;Y', 7, null);\n"
      "create index ord_qty on ord (qty, code);\n"
      "create table tree (name varchar(5) unique, parent varchar(5) references tree (name));\n"
      "insert into tree values ('a', 'b'), ('b', null);\n"
      "create table node (id integer not null primary key, up integer references node (id), check (up <> 0));\n"
      "insert into node values (1, 2), (2, null);\n"
      "create table \"Zq\" (id integer not null primary key, up integer references \"Zq\" (id));\n"
      "create table ar (z integer references \"Zq\");\n"
      "insert into \"Zq\" values (1, 2), (2, null);\n"
      "insert into ar values (2);\n"
      "create table \"zz Top\" (id integer not null primary key, up integer references \"zz Top\" (id));\n"
      "create table zb (z integer references \"zz Top\");\n"
      "insert into \"zz Top\" values (1, 2), (2, null);\n"
      "insert into zb values (1);\n"
      "create index c_since on c (since desc, id);\n"
      "create unique index c_city on c (city, since);\n"
      "create index c_lower on c (lower(name));\n"
      "create view zv as select id, qty from ord where qty > 1;\n"
      "create view av (i) as select id from zv;\n"
      "create trigger ord_t after insert on ord for each row begin update ord set qty = qty + 1 where id = new.id; end;\n");
  // Row 1 of ORD refers to row 2 of the same INSERT, so this also shows that such a reference is
  // accepted within one statement. The trigger was created after the rows, leaving their
  // quantities at 5 and 7.
  ASSERT_EQ(errors_, 0) << err_.str();
  const std::string dump = run(".dump\n");
  ASSERT_EQ(errors_, 0) << err_.str();
  EXPECT_NE(dump.find("CREATE TABLE C ("), std::string::npos) << dump;
  EXPECT_NE(dump.find("CONSTRAINT ORD_UP FOREIGN KEY (UP) REFERENCES ORD (ID) ON DELETE CASCADE"), std::string::npos) << dump;
  EXPECT_LT(dump.find("CREATE TABLE P ("), dump.find("CREATE TABLE ORD ("));
  EXPECT_LT(dump.find("CREATE VIEW ZV"), dump.find("CREATE VIEW AV"));
  // With the trigger in place first, the row with quantity 5 would load as 6.
  EXPECT_LT(dump.find("INSERT INTO ORD"), dump.find("CREATE TRIGGER ORD_T"));
  EXPECT_NE(dump.find("TWICE COMPUTED BY"), std::string::npos) << dump;
  // a row that refers to a later one: set once both are there, or (no primary key) all
  // rows in one INSERT
  EXPECT_NE(dump.find("UPDATE ORD SET UP = 2 WHERE ID = 1;"), std::string::npos) << dump;
  EXPECT_NE(dump.find("INSERT INTO TREE (NAME, PARENT) VALUES\n  ("), std::string::npos) << dump;
  // NODE does have a primary key, but its CHECK reads UP, the referring column; its rows are
  // expected in one INSERT too, unlike those of ORD, whose checks read only QTY.
  EXPECT_NE(dump.find("INSERT INTO NODE (ID, UP) VALUES\n  ("), std::string::npos) << dump;
  // In name order AR would come first, yet it refers to "Zq". The quotes matter as well: unquoted,
  // the name would be folded to upper case and mean another table.
  EXPECT_LT(dump.find("CREATE TABLE \"Zq\""), dump.find("CREATE TABLE AR"));
  EXPECT_NE(dump.find("UPDATE \"Zq\" SET UP = 2 WHERE ID = 1;"), std::string::npos) << dump;
  // a parent whose name needs quotes and holds a blank, named after its child in name order
  EXPECT_LT(dump.find("CREATE TABLE \"zz Top\""), dump.find("CREATE TABLE ZB"));
  EXPECT_NE(dump.find("UPDATE \"zz Top\" SET UP = 2 WHERE ID = 1;"), std::string::npos) << dump;
  EXPECT_NE(dump.find("CREATE INDEX C_SINCE ON C (SINCE DESC, ID);"), std::string::npos) << dump;
  EXPECT_NE(dump.find("CHARACTER SET ISOLATIN1"), std::string::npos) << dump;
  write("dump.sql", dump);

  Session b;
  open(b, "b.db", true);
  // The dump is loaded with runFile on a shell built here, not through run(), so that it is read
  // from a file and its return value can be checked.
  std::ostringstream out;
  Shell sh(b, out, err_);
  sh.setQuiet(true);
  ASSERT_TRUE(sh.runFile(path("dump.sql")));
  ASSERT_EQ(sh.errorCount(), 0) << err_.str();
  EXPECT_EQ(run(b, ".dump\n"), dump);
  EXPECT_EQ(run(b, "select name, city from c where id = 1;"), run("select name, city from c where id = 1;"));
  // The catalogue of the copy records every object as the original's does.
  const std::string catalogue =
      "select * from zel$relation_constraints order by 1;\n"
      "select * from zel$relation_constraint_flds order by 1, 3;\n"
      "select * from zel$check_constraints order by 1;\n"
      "select * from zel$ref_constraints order by 1;\n"
      "select * from zel$indices order by 1;\n"
      "select * from zel$index_segments order by 1, 3;\n"
      "select * from zel$views order by 1;\n"
      "select * from zel$triggers order by 1;\n"
      "select * from av order by i;\n"
      "select id, up, twice from ord order by id;\n"
      "select * from tree order by name;\n"
      "select * from node order by id;\n"
      "select * from \"zz Top\" order by id;\n"
      "select * from zb;\n";
  // Every query has an order except the one on ZB, which holds a single row, so the two outputs
  // can be compared as text.
  const std::string original = run(catalogue);
  // Two empty or failed outputs would be equal as well; a constraint name found in the original
  // shows there was something to compare.
  EXPECT_NE(original.find("QTY_CAP"), std::string::npos) << original;
  EXPECT_EQ(run(b, catalogue), original);
  // and its constraints and trigger work
  run(b, "insert into ord (id, code, qty) values (3, 'none', 1);\n");
  // P holds no code 'none', so the copied foreign key ORD_P refuses the row, which leaves id 3
  // free for the next insert.
  EXPECT_EQ(errors_, 1);
  run(b, "insert into ord (id, code, qty) values (3, 'X;Y', 1);\n");
  // Inserted with 1, the row reads 2 because the copied trigger added one.
  EXPECT_EQ(run(b, ".mode csv\n.headers off\nselect qty from ord where id = 3;"), "2\n");
}

TEST_F(ShellOnDatabase, ADumpOfATableHoldsTheViewsThatReadOnlyItAndLoadsThroughTheProgram) {
  // VT1 reads T and VT2 reads it through VT1, so both belong to a dump of T. VTU also needs U, VU
  // and VUU rest on U alone, and VNONE reads no table; these four must stay out.
  run("create table t (id integer not null primary key, name varchar(10) character set utf8);\n"
      "create table u (id integer);\n"
      "insert into t values (1, 'one'), (2, 'två');\n"
      "insert into u values (1);\n"
      "create index t_name on t (name desc);\n"
      "create view vt1 as select id, name from t;\n"
      "create view vt2 as select id, name from vt1 where id > 0;\n"
      "create view vtu as select t.id, u.id as uid from t, u;\n"
      "create view vu as select id from u;\n"
      "create view vnone as select 1 as x;\n"
      "create view vuu as select id from vu;\n");
  ASSERT_EQ(errors_, 0) << err_.str();
  const std::string dump = run(".dump t\n");
  ASSERT_EQ(errors_, 0) << err_.str();
  EXPECT_NE(dump.find("CREATE INDEX T_NAME ON T (NAME DESC);"), std::string::npos) << dump;
  // T has no foreign key, so the note about a table left out must not appear.
  EXPECT_EQ(dump.find("refers to"), std::string::npos) << dump;
  EXPECT_LT(dump.find("INSERT INTO T"), dump.find("CREATE VIEW VT1"));
  EXPECT_LT(dump.find("CREATE VIEW VT1"), dump.find("CREATE VIEW VT2")) << dump;
  // The blank after VU keeps that entry from matching CREATE VIEW VUU, which has its own entry.
  for (const char* other : {"VTU", "CREATE VIEW VU ", "VNONE", "VUU", "CREATE TABLE U"})
    EXPECT_EQ(dump.find(other), std::string::npos) << other << " in\n" << dump;
  write("t.sql", dump);
  // zelsh --create new.db -f dump.sql, as a person runs it
  const std::string load = std::string(ZELSH_PROGRAM) + " --create " + path("t.db") + " -q -f " + path("t.sql");
  // A status of 0 means that the program both created the database and ran the whole file without
  // failing.
  ASSERT_EQ(std::system(load.c_str()), 0) << load;
  Session b;
  open(b, "t.db", false);
  // The copy holds nothing but T and its two views, so its full dump equals the original's dump of
  // T alone.
  EXPECT_EQ(run(b, ".dump\n"), dump);
  // the same catalogue rows, but for the views the dump left out
  const std::string catalogue =
      ".mode csv\n"
      "select * from zel$views order by 1;\n"
      "select * from zel$indices order by 1;\n"
      "select * from zel$index_segments order by 1, 3;\n"
      "select * from zel$relation_constraints order by 1;\n"
      "select * from vt2 order by id;\n"
      "select * from t order by name;\n";
  // The copy runs first so that errors_ on the next line is its own; the original's run below
  // overwrites it.
  const std::string copy = run(b, catalogue);
  EXPECT_EQ(errors_, 0) << err_.str();
  std::string kept;
  // In CSV a row of zel$views begins with the view's name, and rfind at position 0 tests just the
  // start of the line. The comma ends the name, so "VU," does not match a line that starts with
  // "VUU,". Table U has no key or index, so it adds no rows to the other catalogue queries.
  std::istringstream lines(run(catalogue));
  for (std::string l; std::getline(lines, l);)
    if (l.rfind("VTU,", 0) != 0 && l.rfind("VU,", 0) != 0 && l.rfind("VNONE,", 0) != 0 && l.rfind("VUU,", 0) != 0) kept += l + "\n";
  EXPECT_NE(kept.find("VT2,"), std::string::npos) << kept;
  EXPECT_EQ(copy, kept);
  // a view's dump is its definition
  const std::string v = run(".dump vt2\n");
  EXPECT_NE(v.find("CREATE VIEW VT2 AS SELECT ID, NAME FROM VT1"), std::string::npos) << v;
  EXPECT_EQ(v.find("CREATE TABLE"), std::string::npos) << v;
  run(".dump nosuch\n");
  // The name was typed in lower case and is reported folded to upper case, as an unquoted name is.
  EXPECT_NE(err_.str().find("no table or view named NOSUCH"), std::string::npos) << err_.str();
  // a table whose foreign key names a table the dump does not hold says so
  run("create table w (id integer references t (id));\n");
  const std::string w = run(".dump w\n");
  // The note is an SQL comment, so it stays in the script without being run, and it stands before
  // the table it concerns.
  EXPECT_NE(w.find("-- W refers to T, which this dump does not hold"), std::string::npos) << w;
  EXPECT_LT(w.find("-- W refers to T"), w.find("CREATE TABLE W"));
}

TEST_F(ShellOnDatabase, AnImportWithABadRowKeepsNothingAndNamesTheLine) {
  run(kTables);
  // The rows cover a comma and a line break inside quotes, and the difference between nothing at
  // all and a quoted empty string. In row 2 the name is null, not the column's default 'n/a', and
  // the city is an empty string; the output below must keep the two apart.
  write("good.csv", "id,name,city\n1,\"Ann, B\",Köln\n2,,\"\"\n3,\"two\nlines\",x\n");
  write("bad.csv", "id,name\n10,a\n11,b\n10,duplicate\n");
  run(".import " + path("good.csv") + " c\n");
  ASSERT_EQ(errors_, 0) << err_.str();
  EXPECT_EQ(run(".mode csv\nselect id, name, city from c order by id;"),
            "ID,NAME,CITY\n1,\"Ann, B\",Köln\n2,,\"\"\n3,\"two\nlines\",x\n");
  run(".import " + path("bad.csv") + " c\n");
  EXPECT_EQ(errors_, 1);
  EXPECT_NE(err_.str().find("bad.csv:4:"), std::string::npos) << err_.str();
  EXPECT_NE(err_.str().find("nothing was imported"), std::string::npos) << err_.str();
  // The three rows are those of good.csv: 10 and 11 were good in themselves but went with the bad
  // row.
  EXPECT_EQ(run(".mode csv\n.headers off\nselect count(*) from c;"), "3\n");
  // a header naming no column of the table: its line
  write("header.csv", "id,nosuch\n30,x\n");
  run(".import " + path("header.csv") + " c\n");
  EXPECT_EQ(errors_, 1);
  EXPECT_NE(err_.str().find("header.csv:1: "), std::string::npos) << err_.str();
  EXPECT_NE(err_.str().find("NOSUCH"), std::string::npos) << err_.str();
  // Auto-commit is back on after the import: a change made now stays.
  run("insert into c (id) values (20);");
  // A second session sees only committed rows, so 4, the three imported and id 20, proves that the
  // insert was committed and not just visible to its own session.
  Session other;
  open(other, "a.db", false);
  EXPECT_EQ(run(other, ".mode csv\n.headers off\nselect count(*) from c;"), "4\n");
}

TEST_F(ShellOnDatabase, SingleTransactionRunsKeepAllOrNothing) {
  run(kTables);
  {
    // The shell is built by hand because run() never begins a single transaction. The block ends
    // its life before run() puts another shell on the same session.
    std::ostringstream out;
    Shell sh(session_, out, err_);
    ASSERT_TRUE(sh.beginSingleTransaction());
    std::istringstream in("insert into c (id) values (1);\ninsert into c (id) values (1);\ninsert into c (id) values (2);\n");
    EXPECT_FALSE(sh.runStream(in, "s.sql"));
    // After an error the end reports false and the transaction is rolled back, so even the first
    // insert, which succeeded, is gone: the count below is 0.
    EXPECT_FALSE(sh.endSingleTransaction());
    EXPECT_NE(err_.str().find("s.sql:2:"), std::string::npos) << err_.str();
  }
  EXPECT_EQ(run(".mode csv\n.headers off\nselect count(*) from c;"), "0\n");
  {
    std::ostringstream out;
    Shell sh(session_, out, err_);
    ASSERT_TRUE(sh.beginSingleTransaction());
    std::istringstream in("insert into c (id) values (1);\ninsert into c (id) values (2);\n");
    EXPECT_TRUE(sh.runStream(in, "s.sql"));
    EXPECT_TRUE(sh.endSingleTransaction());
  }
  // Counting from another session shows that the two rows were committed. Id 1 could be used again
  // because the failed run left nothing behind.
  Session other;
  open(other, "a.db", false);
  EXPECT_EQ(run(other, ".mode csv\n.headers off\nselect count(*) from c;"), "2\n");
}

TEST_F(ShellOnDatabase, BailStopsAtTheFirstErrorAndExplicitTransactionsRollBack) {
  run(kTables);
  std::ostringstream out;
  Shell sh(session_, out, err_);
  sh.setBail(true);
  // The misspelt second statement is the error. The first insert was already committed on its own
  // and stays; the third is never reached, so the count is 1.
  std::istringstream in("insert into c (id) values (1);\nselec;\ninsert into c (id) values (2);\n");
  EXPECT_FALSE(sh.runStream(in, "b.sql"));
  EXPECT_EQ(sh.errorCount(), 1);
  EXPECT_EQ(run(".mode csv\n.headers off\nselect count(*) from c;"), "1\n");
  // A transaction of the user's own under auto-commit: nothing is committed before its
  // ROLLBACK, and auto-commit comes back after it.
  run("start transaction; insert into c (id) values (5); rollback; insert into c (id) values (6);");
  ASSERT_EQ(errors_, 0) << err_.str();
  // 5 went with the rollback. 6 came after it, outside any transaction of the user's.
  EXPECT_EQ(run(".mode csv\n.headers off\nselect id from c order by id;"), "1\n6\n");
  run("set transaction read write; insert into c (id) values (7); commit;");
  ASSERT_EQ(errors_, 0) << err_.str();
  // The session that made the changes would see them even uncommitted; this one shows that 6 was
  // kept by auto-commit and 7 by the explicit COMMIT after SET TRANSACTION.
  Session other;
  open(other, "a.db", false);
  EXPECT_EQ(run(other, ".mode csv\n.headers off\nselect id from c order by id;"), "1\n6\n7\n");
}

TEST_F(ShellOnDatabase, OutputAndOnceWriteFiles) {
  run(kTables);
  // The table is empty and the condition matches nothing, so each query prints just its CSV
  // header, one letter that tells where its output went. .once lasts for one query, and the .mode
  // line between does not use it up; .output lasts until a bare .output brings the results back.
  // So A and C go to files, B and D to the shell's own output.
  const std::string shown = run(".once " + path("once.txt") + "\n.mode csv\nselect 1 as a from c where id < 0;\nselect 2 as b from c where id < 0;\n"
                                ".output " + path("all.txt") + "\nselect 3 as c from c where id < 0;\n.output\nselect 4 as d from c where id < 0;\n");
  EXPECT_EQ(read("once.txt"), "A\n");
  EXPECT_EQ(read("all.txt"), "C\n");
  EXPECT_EQ(shown, "B\nD\n");
}
