// The shell on a PostgreSQL server (the tests' cluster, tests/pgcluster.h; registered
// with the label postgres, which sets ZEL_E2E_SERVER): the program attached with --attach
// //node:PG/db, --user and --password-file, and .tables, .schema and .dump there, read
// from the system relations the engine keeps on the server.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "pgcluster.h"
#include "session.h"
#include "run_script.h"
#include "shell.h"

using namespace zelsh;

namespace {

// Each test gets a newly made database on the cluster, a session attached to it as user zel, and a
// private directory for files. Scripts go through run(), which builds a new shell per call and
// overwrites err_ and errors_, so a check on them speaks of the last run alone and has to come
// before the next one. When the cluster is not configured, SetUp returns early, the test body is
// skipped, and TearDown still runs on whatever was set up by then.
class ShellOnServer : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* state = std::getenv("ZEL_E2E_SERVER");
    if (state == nullptr) GTEST_SKIP() << "runs on the PostgreSQL cluster only (label postgres)";
    cluster_ = pgt::cluster(state);
    ASSERT_TRUE(cluster_.up()) << "no PostgreSQL cluster (ZEL_E2E_SERVER)";
    // The process id keeps test processes that run side by side apart; remove_all clears what an
    // earlier process with the same id may have left.
    dir_ = std::filesystem::temp_directory_path() / ("zelsh_server_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    open(session_, db_);
  }
  void TearDown() override {
    session_.close();
    // The path is still empty if SetUp skipped or failed before choosing a directory.
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  std::string spec(const std::string& db) const { return "//" + pgt::node(cluster_) + ":PG/" + db; }
  // Opens s on a fresh database of the cluster, whose name goes to db.
  void open(Session& s, std::string& db) {
    // db is set before anything can fail. A failed ASSERT here returns from open() only: gtest
    // then skips the body if SetUp was the caller, but a test that calls open() itself goes on.
    db = pgt::fresh_database(cluster_);
    ASSERT_FALSE(db.empty());
    ConnectOptions o;
    o.attachSpec = spec(db);
    o.user = "zel";
    o.password = cluster_.password;
    std::vector<BridgeError> errors;
    ASSERT_TRUE(s.open(o, errors)) << (errors.empty() ? "" : errors[0].message);
  }
  std::string run(Session& s, const std::string& script) { return runScript(s, script, err_, errors_); }
  std::string run(const std::string& script) { return run(session_, script); }

  pgt::Cluster cluster_;
  std::filesystem::path dir_;
  std::string db_;
  Session session_;
  std::ostringstream err_;
  int errors_ = 0;
};

// DEPT comes first because EMP refers to it. Constraints are written both on columns and on the
// table, with and without names, so that .schema has to place them and show generated names.
// EMP_BOSS points back at EMP, which lets one row refer to another of the same table.
const char kTables[] =
    "create table dept (id integer not null, name varchar(20) character set utf8, primary key (id));\n"
    "create table emp (id integer not null primary key, dept integer references dept (id),\n"
    "  salary decimal(9,2) check (salary > 0), boss integer, hired date default date '2020-01-01',\n"
    "  code char(4) character set isolatin1, iv interval day to second,\n"
    "  constraint emp_boss foreign key (boss) references emp (id) on delete set null,\n"
    "  constraint pay_cap check (salary < 100000));\n"
    "create unique index dept_name on dept (name);\n"
    "create index emp_pay on emp (salary desc, dept);\n"
    "create view top_pay as select id, salary from emp where salary > 5000;\n";

}  // namespace

TEST_F(ShellOnServer, TheProgramAttachesWithAUserAndAPasswordFile) {
  run(kTables);
  ASSERT_EQ(errors_, 0) << err_.str();
  const std::string pw = (dir_ / "pw").string();
  // The temporary stream is closed at the end of the statement, so the password is on disk before
  // the program starts.
  std::ofstream(pw) << cluster_.password << "\n";
  ::chmod(pw.c_str(), 0600);
  // The single quotes keep the command shell from expanding $relation_fields as a variable. With
  // 2>&1 the error output lands in out too, so the search for the password below covers both
  // streams.
  const std::string command = std::string(ZELSH_PROGRAM) + " -q --attach '" + spec(db_) + "' --user zel --password-file " +
                              pw + " -c .tables -c 'select count(*) from zel$relation_fields' 2>&1";
  FILE* p = ::popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[512];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // pclose gives the wait status, which is 0 only if the program exited normally with 0.
  EXPECT_EQ(::pclose(p), 0) << out;
  // the tables, without the engine's own; the fields without the hidden key
  EXPECT_NE(out.find("DEPT"), std::string::npos) << out;
  EXPECT_NE(out.find("EMP"), std::string::npos) << out;
  EXPECT_EQ(out.find("ZEL$ENGINE_COLUMNS"), std::string::npos) << out;
  EXPECT_EQ(out.find("TOP_PAY"), std::string::npos) << out;  // a view, not a table
  // The blank before and the newline after pin the whole number at the end of a line, so 19 or 90
  // would not match.
  EXPECT_NE(out.find(" 9\n"), std::string::npos) << out;      // 2 + 7 columns
  EXPECT_EQ(out.find(cluster_.password), std::string::npos);
  // a wrong password is refused, and said so
  std::ofstream(pw) << "not" << cluster_.password << "\n";
  // The command text is unchanged; only the file's content differs. Rewriting an existing file
  // keeps its 0600 mode.
  p = ::popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  out.clear();
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  EXPECT_NE(::pclose(p), 0) << out;
  EXPECT_NE(out.find("refused the login"), std::string::npos) << out;
}

// The server's exact results of no declared scale (a sum of a DECIMAL column) are shown
// with every digit, not through a double.
TEST_F(ShellOnServer, ExactSumsShowEveryDigit) {
  // The sum needs 18 digits. Doubles near 1234567890123456 lie 0.25 apart, so a sum passed through
  // one would come out as .75 instead of .78.
  run("create table money (amount decimal(18,2), n integer);\n"
      "insert into money values (1234567890123456.00, 1);\n"
      "insert into money values (0.78, 2);\n"
      "commit;\n");
  ASSERT_EQ(errors_, 0) << err_.str();
  EXPECT_EQ(run(".mode csv\n.headers off\nselect sum(amount), -sum(amount), avg(n), sum(amount) - 1234567890123456 from money;\n"),
            "1234567890123456.78,-1234567890123456.78,1.5,0.78\n")
      << err_.str();
  EXPECT_EQ(errors_, 0) << err_.str();
}

TEST_F(ShellOnServer, SchemaShowsTheTablesAsTheyWereDeclared) {
  run(kTables);
  ASSERT_EQ(errors_, 0) << err_.str();
  // The whole text is compared, spacing included. The key declared at table level moves to its
  // column, under a generated name.
  EXPECT_EQ(run(".schema dept\n"),
            "CREATE TABLE DEPT (\n"
            "  ID INTEGER NOT NULL CONSTRAINT DEPT_PRIMARY_1 PRIMARY KEY,\n"
            "  NAME VARCHAR(20) CHARACTER SET UTF8\n"
            ");\n"
            "CREATE UNIQUE INDEX DEPT_NAME ON DEPT (NAME);\n")
      << err_.str();
  // The unnamed constraints are numbered 1 to 3 (primary key, foreign key, check); EMP_BOSS and
  // PAY_CAP keep their own names and take no number. The check written on SALARY appears at table
  // level.
  EXPECT_EQ(run(".schema emp\n"),
            "CREATE TABLE EMP (\n"
            "  ID INTEGER NOT NULL CONSTRAINT EMP_PRIMARY_1 PRIMARY KEY,\n"
            "  DEPT INTEGER CONSTRAINT EMP_FOREIGN_2 REFERENCES dept(id),\n"
            "  SALARY DECIMAL(9,2),\n"
            "  BOSS INTEGER CONSTRAINT EMP_BOSS REFERENCES emp(id) ON DELETE SET NULL,\n"
            "  HIRED DATE DEFAULT '2020-01-01',\n"
            "  CODE CHAR(4) CHARACTER SET ISOLATIN1,\n"
            "  IV INTERVAL DAY TO SECOND,\n"
            "  CONSTRAINT EMP_CHECK_3 CHECK ((salary > (0))),\n"
            "  CONSTRAINT PAY_CAP CHECK ((salary < (100000)))\n"
            ");\n"
            "CREATE INDEX EMP_PAY ON EMP (SALARY DESC, DEPT);\n")
      << err_.str();
  EXPECT_NE(run(".schema top_pay\n").find("CREATE VIEW TOP_PAY AS"), std::string::npos) << err_.str();
  EXPECT_EQ(errors_, 0) << err_.str();
}

TEST_F(ShellOnServer, ADumpRebuildsTheSameDatabase) {
  // Employee 2 goes in before employee 1, whose boss is 2; the other way round the foreign key
  // would have nothing to refer to.
  run(std::string(kTables) +
      "insert into dept values (1, 'Zoë'), (2, null);\n"
      "insert into emp (id, dept, salary) values (2, 2, 12.25);\n"
      "insert into emp (id, dept, salary, boss, code, iv) values (1, 1, 6000.5, 2, 'Malm', interval '1 02:03:04.5' day to second);\n");
  ASSERT_EQ(errors_, 0) << err_.str();
  const std::string dump = run(".dump\n");
  ASSERT_EQ(errors_, 0) << err_.str();
  EXPECT_NE(dump.find("CREATE TABLE DEPT ("), std::string::npos) << dump;
  EXPECT_EQ(dump.find("ZEL$DBKEY"), std::string::npos) << dump;
  EXPECT_EQ(dump.find("ZEL$ENGINE_COLUMNS"), std::string::npos) << dump;
  EXPECT_LT(dump.find("CREATE TABLE DEPT ("), dump.find("CREATE TABLE EMP ("));
  // a row that refers to a later one is set once both are there
  EXPECT_NE(dump.find("UPDATE EMP SET BOSS = 2 WHERE ID = 1;"), std::string::npos) << dump;

  Session b;
  std::string other;
  open(b, other);
  run(b, dump);
  ASSERT_EQ(errors_, 0) << err_.str() << dump;
  // The copy's dump must match byte for byte, so dumping and loading again changes nothing.
  EXPECT_EQ(run(b, ".dump\n"), dump);
  const std::string rows = "select * from emp order by id;\nselect * from dept order by id;\n";
  // Rows are compared as well, since a value written wrongly in the same way by both dumps would
  // pass the comparison above.
  EXPECT_EQ(run(b, rows), run(rows));
  b.close();
}
