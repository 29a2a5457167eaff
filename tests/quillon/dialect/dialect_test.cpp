// The product's SQL forms as the dialect layer understands them.
#include "quillon/fixture.h"

using qt::Area;

// Checks how SQL text in the product's dialect is parsed, resolved, described and run, on an emp
// table that is created afresh with three rows for each test. Settings and transaction statements
// are judged by status alone, while queries are prepared into areas or run by query(), which
// returns each row as text joined by "|". Several tests depend on a fixed order: prepare, allocate
// or set the data, execute or fetch, then release before the id is used for the next statement.
// Those about aliases build a second database through another association and commit there before
// they read it through a.
class Dialect : public qt::Db {
 protected:
  void SetUp() override {
    // The base set-up goes first because the statements below need its association. A failed
    // assertion in SetUp makes the test framework skip the test body, so no test runs on a
    // half-filled table.
    qt::Db::SetUp();
    ASSERT_EQ(0, run("create table emp (id integer primary key, name varchar(30) not null, "
                     "dept char(4), salary decimal(9,2), unique (name))"))
        << error();
    ASSERT_EQ(0, run("insert into emp values (1, 'Ann', 'SALE', 1000.50)")) << error();
    ASSERT_EQ(0, run("insert into emp values (2, 'Bob', 'DEV', 2000)"));
    ASSERT_EQ(0, run("insert into emp values (3, 'Cy', 'DEV', 3000.25)"));
  }
};

TEST_F(Dialect, ConnectSettingsAreAccepted) {
  const char *const accepted[] = {
      "set dialect 'SQL99'", "set hold cursors 'ALL'", "set prepare transactions 'mode unchanged'",
      "SET HOLD CURSORS 'on commit'", "set dialect 'SQL92';",
  };
  // Keywords and quoted values are matched without regard to case, and one trailing semicolon is
  // allowed.
  for (const char *sql : accepted) EXPECT_EQ(0, run(sql)) << sql << ": " << error();
  const char *const unsupported[] = {
      "set dialect 'FORTRAN'", "set hold cursors 'SOMETIMES'", "set prepare transactions 'mode on'",
      "set quoting rules 'SQL99'", "set character length 'CHARACTERS'",
  };
  // These statements are well formed but ask for something not offered, so they give "unsupported"
  // and not a syntax error; a caller is never told that a setting took effect when it did not.
  for (const char *sql : unsupported) EXPECT_EQ(QUILLON_UNSUPPORTED, run(sql)) << sql;
}

TEST_F(Dialect, CharacterSetSettings) {
  EXPECT_EQ(0, run("set literal character set 'UTF8'")) << error();
  EXPECT_EQ(0, run("set identifier character set 'UTF8'"));
  EXPECT_EQ(0, run("set default character set 'UTF8'"));
  // A missing value is an error of syntax, while a well-formed but unknown set name, as in the
  // next line, is unsupported.
  EXPECT_EQ(QUILLON_SYNTAX_ERROR, run("set default character set"));
  EXPECT_EQ(QUILLON_UNSUPPORTED, run("set default character set 'KLINGON'"));
}

TEST_F(Dialect, TransactionStatementsInAllTheirForms) {
  const char *const forms[] = {
      "SET TRANSACTION READ WRITE ISOLATION LEVEL READ COMMITTED NOWAIT",
      "SET TRANSACTION READ WRITE ISOLATION LEVEL REPEATABLE READ WAIT",
      "SET TRANSACTION READ WRITE ISOLATION LEVEL SERIALIZABLE WAIT 2",
      "SET TRANSACTION READ ONLY WAIT -3",
      "set transaction read only",
  };
  for (const char *sql : forms) {
    // SET TRANSACTION starts a transaction and is refused while one is active, so each form needs
    // the one before it ended. The first rollback ends the transaction that the inserts of SetUp
    // left open.
    EXPECT_EQ(0, run("ROLLBACK"));
    EXPECT_EQ(0, run(sql)) << sql << ": " << error();
  }
  // The last form of the loop is still active here, which is what makes this one fail.
  EXPECT_EQ(QUILLON_TRANSACTION_ACTIVE, run("SET TRANSACTION READ WRITE"));
  const char *const declares[] = {
      "DECLARE TRANSACTION READ ONLY WAIT 2",
      "DECLARE TRANSACTION ON ZEL$DBHANDLE,A USING (READ WRITE ISOLATION LEVEL SERIALIZABLE NOWAIT)",
      "declare transaction read write wait",
  };
  // DECLARE TRANSACTION is accepted while a transaction is active, so no rollback stands between
  // these.
  for (const char *sql : declares) EXPECT_EQ(0, run(sql)) << sql << ": " << error();
  EXPECT_EQ(QUILLON_UNSUPPORTED, run("declare transaction read write reserving emp for exclusive write"));
  EXPECT_EQ(QUILLON_SYNTAX_ERROR, run("set transaction isolation level sometimes"));
}

TEST_F(Dialect, CommitAndRollbackSucceedWithoutATransaction) {
  // This commit ends the work of SetUp; the three statements after it find no transaction and
  // still succeed.
  EXPECT_EQ(0, run("commit"));
  EXPECT_EQ(0, run("COMMIT"));
  EXPECT_EQ(0, run("rollback work"));
  EXPECT_EQ(0, run("ROLLBACK"));
}

// The database-information statement a connecting caller runs, with and without an alias.
TEST_F(Dialect, DatabaseInformationCompoundStatement) {
  ASSERT_EQ(0, run("commit"));
  // ALI is a new name at this point, so the refusal is about the file, which a already has as its
  // default database.
  EXPECT_EQ(QUILLON_OBJECT_EXISTS, run("attach 'alias ALI filename " + path("db.qdb") + "'"));
  ASSERT_EQ(0, run("create database alias ALI filename '" + path("ali.qdb") + "'")) << error();
  // ALI's flags differ from the default database's, so that the statement shows which it read
  int b = associate();
  // Here the file is b's default database, so the unqualified update below reaches its catalogue
  // and not that of db.qdb.
  ASSERT_EQ(0, run("attach 'filename " + path("ali.qdb") + "'", b));
  ASSERT_EQ(0, run("update zel$database set zel$flags = 7", b)) << error(b);
  ASSERT_EQ(0, run("commit", b));
  quillon_release(b, 0);
  // The three passes are no alias, ON ALIAS with a qualified table, and ON ALIAS with a plain
  // table name, which must then also resolve in ALI. The last pass is a label only and is turned
  // back into the alias ALI below.
  for (std::string alias : {"", "ALI", "ALI-unqualified"}) {
    bool unqualified = alias == "ALI-unqualified";
    if (unqualified) alias = "ALI";
    std::string text = "BEGIN";
    if (!alias.empty()) text += " ON ALIAS " + alias;
    text += " select zel$flags, zelvms$character_set_id, zelvms$character_set_default,";
    text += "zelvms$character_set_national into ?, ?, ?, ? from ";
    if (!alias.empty() && !unqualified) text += alias + ".";
    text += "zel$database;";
    text += " GET DIAGNOSTICS ? = SERVER_IDENTIFICATION; END";
    quillon_sqlda2 *in = nullptr, *out = nullptr;
    int id = 0;
    ASSERT_EQ(0, quillon_set_option(a, 1, 1, 0));
    ASSERT_EQ(0, quillon_prepare(a, 0, text.c_str(), &id, &in, &out)) << text << ": " << error();
    EXPECT_EQ(nullptr, in);  // the markers are outputs
    ASSERT_NE(nullptr, out);
    // Four INTO markers and the one of GET DIAGNOSTICS make five outputs, in the order they are
    // written.
    ASSERT_EQ(5, out->SQLD);
    ASSERT_EQ(0, quillon_allocate_data(a, out));
    ASSERT_EQ(0, quillon_execute_in_out(a, 0, id, 0, in, out)) << error();
    for (int v = 0; v < 4; ++v) {
      int16_t type, prec, *ind;
      int32_t len;
      char *data;
      ASSERT_EQ(0, quillon_get_var(out, v, &type, &len, &prec, &data, &ind, 0));
      EXPECT_EQ(QUILLON_GENERALIZED_NUMBER, type);
      EXPECT_GE(*ind, 0);
      char *end = nullptr;
      long value = std::strtol(data, &end, 10);
      // The whole buffer must be a number: at least one digit is consumed and the conversion stops
      // at the terminator, so trailing blanks or a decimal point would fail.
      EXPECT_TRUE(end != data && *end == '\0') << "variable " << v << " is not decimal text: " << data;
      if (v > 0) {
        EXPECT_EQ(4097, value) << "the catalogue id of UTF8";
      } else {
        EXPECT_EQ(alias.empty() ? 0 : 7, value) << "the flags of the database read";
      }
      quillon_end_var(out, v);
    }
    int16_t type, prec, *ind;
    int32_t len;
    char *data;
    ASSERT_EQ(0, quillon_get_var(out, 4, &type, &len, &prec, &data, &ind, 0));
    ASSERT_EQ(QUILLON_VARCHAR, type);
    uint32_t n;
    // A varchar value is a four-byte length followed by the text, so the string is built by count
    // and needs no terminator.
    std::memcpy(&n, data, 4);
    EXPECT_EQ(std::string(QUILLON_SERVER_IDENTIFICATION), std::string(data + 4, n));
    ASSERT_EQ(0, quillon_free_data(a, out));
    ASSERT_EQ(0, quillon_release_statement(a, 1, &id));
    ASSERT_EQ(0, quillon_set_option(a, 1, 2, 0));
  }
}

TEST_F(Dialect, CompoundSelectIntoFromAUserTable) {
  quillon_sqlda2 *in = nullptr, *out = nullptr;
  int id = 0;
  ASSERT_EQ(0, quillon_prepare(a, 0, "begin select name, salary into ?, ? from emp where id = 3; "
                                     "get diagnostics ? = row_count; end", &id, &in, &out)) << error();
  ASSERT_NE(nullptr, out);
  // The two INTO markers come first and the row count is the third output, even though they belong
  // to different statements of the block.
  ASSERT_EQ(3, out->SQLD);
  ASSERT_EQ(0, quillon_allocate_data(a, out));
  ASSERT_EQ(0, quillon_execute_in_out(a, 0, id, 0, nullptr, out)) << error();
  uint32_t n;
  std::memcpy(&n, out->SQLVAR[0].SQLDATA, 4);
  EXPECT_EQ("Cy", std::string(out->SQLVAR[0].SQLDATA + 4, n));
  EXPECT_STREQ("3000.25", out->SQLVAR[1].SQLDATA);  // generalized text with the column's scale
  quillon_release_statement(a, 1, &id);
}

TEST_F(Dialect, IdentifiersFoldToUpperCaseAndQuotedOnesStayAsWritten) {
  ASSERT_EQ(0, run("create table \"Mixed\" (\"lower\" integer, Plain integer)")) << error();
  ASSERT_EQ(0, run("insert into \"Mixed\" values (1, 2)"));
  Area in, out;
  int id;
  ASSERT_EQ(0, prepare("select \"lower\", plain from \"Mixed\"", id, in, out)) << error();
  EXPECT_EQ("lower", out.name(0));
  EXPECT_EQ("PLAIN", out.name(1));
  quillon_release_statement(a, 1, &id);
  // The unquoted name folds to MIXED, which is not the stored name Mixed.
  EXPECT_EQ(QUILLON_NO_SUCH_OBJECT, run("select plain from mixed"));
  EXPECT_EQ(QUILLON_NO_SUCH_OBJECT, run("select lower from \"Mixed\""));
  // Quoting stops the folding: the column was created unquoted and is stored as PLAIN, so "Plain"
  // does not match it.
  EXPECT_EQ(QUILLON_NO_SUCH_OBJECT, run("select m.\"Plain\" from \"Mixed\" m"));
  EXPECT_EQ(QUILLON_NO_SUCH_OBJECT, run("select plain from \"MIXED\""));
  // a double-quoted text is a name, never a string
  EXPECT_EQ(QUILLON_NO_SUCH_OBJECT, run("select id from emp where name = \"Ann\""));
}

TEST_F(Dialect, LiteralsCannotChangeTheStatement) {
  // The doubled quote stands for one quote inside the literal, so the DROP and the dashes after it
  // are stored as data.
  ASSERT_EQ(0, run("insert into emp (id, name) values (10, 'x''); drop table emp; --')")) << error();
  EXPECT_EQ(std::vector<std::string>{"x'); drop table emp; --"}, query("select name from emp where id = 10"));
  EXPECT_EQ(QUILLON_SYNTAX_ERROR, run("select id from emp; drop table emp"));
  EXPECT_EQ(QUILLON_SYNTAX_ERROR, run("select 'unterminated from emp"));
  // Four rows are the three of SetUp and id 10; the comment runs to the newline and does not
  // disturb the statement.
  EXPECT_EQ(4u + 0u, query("select id from emp where name <> 'zz' -- comment\n").size());
  // The doubled double quote belongs to the name, so everything up to the last quote is a single
  // unknown table name and no second statement begins.
  EXPECT_EQ(QUILLON_NO_SUCH_OBJECT, run("select id from \"emp\"\"; drop table emp; --\""));
  // Four rows again show that none of the texts above dropped or emptied the table.
  EXPECT_EQ(4u, query("select id from emp /* a comment */").size());
}

TEST_F(Dialect, SubqueriesInSelectListsAndFromLists) {
  // The inner query counts the whole table, 3, whatever the outer row is; the outer condition
  // leaves ids 1 and 2.
  EXPECT_EQ((std::vector<std::string>{"1|3", "2|3"}),
            query("select id, (select count(*) from emp x) from emp where id < 3 order by id"));
  EXPECT_EQ((std::vector<std::string>{"Bob"}), query("select n from (select name as n from emp where id = 2) q"));
  // The condition ties f to the outer row e and holds for each of the three rows.
  EXPECT_EQ(3u, query("select e.dbkey, e.id from emp e where exists (select 1 from emp f where f.id = e.id)").size());
}

TEST_F(Dialect, LimitToRowsAndTrimTrailing) {
  EXPECT_EQ((std::vector<std::string>{"1", "2"}), query("select id from emp order by id limit to 2 rows"));
  EXPECT_EQ((std::vector<std::string>{"1"}), query("select id from emp order by id LIMIT TO 1 ROW"));
  // The column is char(4), so DEV is stored with one trailing blank; trimming it gives length 3
  // instead of 4.
  EXPECT_EQ((std::vector<std::string>{"DEV|3"}), query("select Trim(trailing from dept), length(trim(trailing from dept)) "
                                                       "from emp where id = 2"));
  // Positions count from 1, so two characters from position 2 of Bob are "ob". The row is found by
  // 3 - 1 = 2 and by trimming both x's from xxBob.
  EXPECT_EQ((std::vector<std::string>{"ob"}), query("select substring(name from 2 for 2) from emp where id = 3 - 1 and "
                                                    "trim(leading 'x' from 'xxBob') = name"));
}

TEST_F(Dialect, ExpressionsUseTheGeneralizedTypes) {
  Area in, out;
  int id;
  ASSERT_EQ(0, prepare("select count(*), name || '!', Trim(trailing from dept), salary * 2, "
                       "case when id = 1 then 1 else 0 end as flag from emp",
                       id, in, out))
      << error();
  EXPECT_EQ(QUILLON_GENERALIZED_NUMBER, out.var(0).SQLTYPE);
  EXPECT_EQ(QUILLON_VARCHAR, out.var(1).SQLTYPE);
  EXPECT_EQ(QUILLON_VARCHAR, out.var(2).SQLTYPE);
  // Trimming changes the type to varchar but keeps the column's declared length, 4, as the
  // maximum.
  EXPECT_EQ(4, out.var(2).SQLLEN);
  EXPECT_EQ(QUILLON_GENERALIZED_NUMBER, out.var(3).SQLTYPE);
  EXPECT_EQ(QUILLON_GENERALIZED_NUMBER, out.var(4).SQLTYPE);
  EXPECT_LE(out.var(4).SQLOCTET_LEN, 8);
  EXPECT_EQ("FLAG", out.name(4));
  // An expression without an alias has an empty name, whereas the alias flag above is folded like
  // any other identifier.
  EXPECT_EQ(0, out.var(0).SQLNAME_LEN);
  quillon_release_statement(a, 1, &id);
}

TEST_F(Dialect, DbkeyInSelectListsAndConditions) {
  Area in, out;
  int id;
  ASSERT_EQ(0, prepare("select name, dbkey as ZEL$JDBC_ROW_ID from emp where id = 2", id, in, out)) << error();
  ASSERT_EQ(2, out.count());
  EXPECT_EQ(QUILLON_DBKEY, out.var(1).SQLTYPE);
  EXPECT_EQ("ZEL$JDBC_ROW_ID", out.name(1));
  ASSERT_EQ(0, quillon_execute_in_out(a, 0, id, 0, nullptr, out.sqlda())) << error();
  uint16_t klen;
  // A DBKEY value starts with a two-byte length, unlike the four-byte one of a varchar; the eight
  // bytes of the key follow it.
  std::memcpy(&klen, out.var(1).SQLDATA, 2);
  ASSERT_EQ(8, klen);
  // The key is binary and is taken by count, so a zero byte inside it does not cut it short.
  std::string key(out.var(1).SQLDATA + 2, 8);
  quillon_release_statement(a, 1, &id);

  Area in2, out2;
  ASSERT_EQ(0, prepare("select name from emp where dbkey = ?", id, in2, out2)) << error();
  ASSERT_EQ(1, in2.count());
  // A marker compared with dbkey is described as a plain string of exactly 8 bytes, with no length
  // in front.
  EXPECT_EQ(QUILLON_ASCII_STRING, in2.var(0).SQLTYPE);
  EXPECT_EQ(8, in2.var(0).SQLLEN);
  in2.set(0, key);
  ASSERT_EQ(0, quillon_execute_in_out(a, 0, id, 0, in2.sqlda(), out2.sqlda())) << error();
  EXPECT_EQ("Bob", out2.text(0));
  // the key as a counted text
  in2.var(0).SQLTYPE = QUILLON_VARCHAR;
  // The same statement accepts the key as a varchar once the entry says so: 4 bytes of length and
  // 8 of key make 12.
  in2.var(0).SQLOCTET_LEN = 12;
  in2.set(0, key);
  ASSERT_EQ(0, quillon_execute_in_out(a, 0, id, 0, in2.sqlda(), out2.sqlda())) << error();
  EXPECT_EQ("Bob", out2.text(0));
  quillon_release_statement(a, 1, &id);

  Area in3, out3;
  ASSERT_EQ(0, prepare("select e.dbkey, DBKEY from emp e where e.id = 1", id, in3, out3)) << error();
  EXPECT_EQ(QUILLON_DBKEY, out3.var(0).SQLTYPE);
  EXPECT_EQ("DBKEY", out3.name(1));
  quillon_release_statement(a, 1, &id);
}

TEST_F(Dialect, WhereCurrentOfInSelectUpdateAndDelete) {
  Area in, out;
  int id;
  ASSERT_EQ(0, prepare("select id, name from emp order by id", id, in, out));
  ASSERT_EQ(0, quillon_declare_cursor(a, "C_00000001", id, 0, 0));
  ASSERT_EQ(0, quillon_open_cursor(a, "C_00000001", id, nullptr));
  ASSERT_EQ(0, quillon_fetch_many(a, "C_00000001", 0, 10));  // the current row is followed in the buffer too
  ASSERT_EQ(0, quillon_fetch(a, "C_00000001", 0, 0, out.sqlda()));
  ASSERT_EQ(0, quillon_fetch(a, "C_00000001", 0, 0, out.sqlda()));
  // The buffer may already hold all three rows, but the current row is the one last handed to the
  // caller: after two fetches, id 2.
  ASSERT_EQ(2, out.integer(0));
  EXPECT_EQ(0, run("update emp set salary = 5 where current of C_00000001")) << error();
  EXPECT_EQ(1, rows());
  // The salary set to 5 reads 500 because decimals come back as integers scaled by 2. The cursor
  // stays on its row after the update.
  EXPECT_EQ((std::vector<std::string>{"Bob|500"}), query("select name, salary from emp where current of C_00000001"));
  ASSERT_EQ(0, quillon_fetch(a, "C_00000001", 0, 0, out.sqlda()));
  EXPECT_EQ(0, run("delete from emp where current of C_00000001")) << error();
  EXPECT_EQ(1, rows());
  // The deleted row leaves the cursor open but without a current row, which is a different status
  // from the unknown cursor below.
  EXPECT_EQ(QUILLON_NO_CURRENT_ROW, run("delete from emp where current of C_00000001"));
  EXPECT_EQ(QUILLON_INVALID_CURSOR, run("delete from emp where current of NO_SUCH"));
  EXPECT_EQ((std::vector<std::string>{"1|100050", "2|500"}), query("select id, salary from emp order by id"));
  quillon_close_cursor(a, "C_00000001");
  quillon_release_statement(a, 1, &id);
}

TEST_F(Dialect, InsertReturningDbkeyInto) {
  Area in, out;
  int id;
  ASSERT_EQ(0, prepare("insert into emp (id, name) values (?, ?) returning dbkey into ?", id, in, out)) << error();
  // The marker after RETURNING INTO counts as a parameter as well as an output: two values and the
  // key make three entries in one area, and the key is also the only entry of the other.
  ASSERT_EQ(3, in.count());
  ASSERT_EQ(1, out.count());
  EXPECT_EQ(QUILLON_ASCII_STRING, out.var(0).SQLTYPE);
  in.set(0, "20");
  in.set(1, "Dee");
  ASSERT_EQ(0, quillon_execute_in_out(a, 0, id, 0, in.sqlda(), out.sqlda())) << error();
  std::string from_param(in.var(2).SQLDATA, 8), from_output(out.var(0).SQLDATA, 8);
  // The key is written to both places, so a caller may read it from either area.
  EXPECT_EQ(from_param, from_output);
  quillon_release_statement(a, 1, &id);
  Area in2, out2;
  ASSERT_EQ(0, prepare("select name from emp where dbkey = ?", id, in2, out2));
  in2.set(0, from_param);
  ASSERT_EQ(0, quillon_execute_in_out(a, 0, id, 0, in2.sqlda(), out2.sqlda())) << error();
  EXPECT_EQ("Dee", out2.text(0));
  quillon_release_statement(a, 1, &id);
}

// The key-information query a caller builds for a table, with and without an alias.
static std::string key_info_query(const std::string &alias, const std::string &table) {
  // The prefix, "K." or nothing, goes before each catalogue table, so the whole query reads a
  // single database.
  std::string A = alias.empty() ? "" : alias + ".";
  // The second result column is 1 when the field belongs to a constraint of type 2. There are two
  // ways to match: the constraint's own field name is blank and its fields are listed in the
  // constraint_flds table, or the constraint names the field itself.
  std::string q = "\nselect Trim(trailing from rf.zel$field_name), \n case when  ( \n   exists (select rc.zel$constraint_type from ";
  q += A + "zel$relation_constraints rc," + A + "zel$relation_constraint_flds rcf\n";
  q += " where rf.zel$relation_name = rc.zel$relation_name and\n rc.zel$field_name = ' ' and rc.zel$constraint_type = 2 and "
       "rc.zel$constraint_name = rcf.zel$constraint_name and\n     rf.zel$field_name = rcf.zel$field_name) \n";
  q += "   or exists (select rc.zel$constraint_type from " + A + "zel$relation_constraints rc \n";
  q += "    where ( rf.zel$field_name = rc.zel$field_name and\n     rf.zel$relation_name = rc.zel$relation_name and "
       "( rc.zel$constraint_type=2 ))\n limit to 1 row) ) then 1 else 0 end, \n";
  // The third column makes the same two-way search for constraints of type 4.
  q += " case when  ( \n   exists (select rc.zel$constraint_type from " + A + "zel$relation_constraints rc," + A +
       "zel$relation_constraint_flds rcf\n";
  q += "   where rf.zel$relation_name = rc.zel$relation_name and\n    rc.zel$field_name = ' ' and rc.zel$constraint_type = 4 "
       "and rc.zel$constraint_name = rcf.zel$constraint_name and\n     rf.zel$field_name = rcf.zel$field_name) ";
  q += "   or exists (select rc.zel$constraint_type from " + A + "zel$relation_constraints rc \n";
  q += "    where ( rf.zel$field_name = rc.zel$field_name and\n     rf.zel$relation_name = rc.zel$relation_name and "
       "( rc.zel$constraint_type=4 ))\n limit to 1 row) ) then 1 else 0 end, \n";
  q += " rf.zel$update_flag\n, ";
  // The fifth column is 1 when the field's source definition has a computed expression; the sixth,
  // below, also requires its flags to be 18.
  q += " case when  ( exists (select f.zel$computed_source from " + A + "zel$fields f\n";
  q += "    where rf.zel$field_source = f.zel$field_name and\n     (f.zel$computed_source is not NULL or f.zel$computed_blr "
       "is not NULL) ) ) then 1 else 0 end, \n";
  q += " case when  ( exists (select f.zel$computed_source from " + A + "zel$fields f\n";
  q += "    where rf.zel$field_source = f.zel$field_name and\n     (f.zel$computed_source is not NULL or f.zel$computed_blr "
       "is not NULL) and\n      f.zel$flags = 18";
  q += " ) ) then 1 else 0 end \n from " + A + "zel$relation_fields rf, " + A + "zel$relations r where r.zel$relation_name = '";
  // The name goes into the literal as it is, so the caller passes it in the folded form of the
  // catalogue, PARTS. Sorting by the first column gives the fixed order that the expected rows
  // rely on.
  q += table + "'\n and rf.zel$relation_name = r.zel$relation_name order by 1";
  return q;
}

TEST_F(Dialect, KeyInformationQuery) {
  // The columns cover the cases the query tells apart: a primary key over two columns, a unique
  // constraint on one, a computed column and a plain one.
  ASSERT_EQ(0, run("create table parts (pno integer, sub integer, descr varchar(20), code char(5) unique, "
                   "total computed by (pno * 2), constraint parts_pk primary key (pno, sub))"))
      << error();
  ASSERT_EQ(0, run("commit"));
  int b = associate();
  ASSERT_EQ(0, run("create database alias K filename '" + path("k.qdb") + "'", b)) << error(b);
  ASSERT_EQ(0, run("create table k.parts (pno integer, sub integer, descr varchar(20), code char(5) unique, "
                   "total computed by (pno * 2), constraint parts_pk primary key (pno, sub))", b))
      << error(b);
  ASSERT_EQ(0, run("commit", b));
  quillon_release(b, 0);
  ASSERT_EQ(0, run("attach 'alias K filename " + path("k.qdb") + "'")) << error();
  for (std::string alias : {"", "K"}) {
    Area in, out;
    int id;
    ASSERT_EQ(0, prepare(key_info_query(alias, "PARTS"), id, in, out)) << error();
    ASSERT_EQ(6, out.count());
    EXPECT_EQ(QUILLON_VARCHAR, out.var(0).SQLTYPE);
    EXPECT_LE(out.var(0).SQLOCTET_LEN, 40);
    for (int c = 1; c < 6; ++c) {
      EXPECT_EQ(QUILLON_GENERALIZED_NUMBER, out.var(c).SQLTYPE) << c;
      EXPECT_LE(out.var(c).SQLOCTET_LEN, 8) << c;
    }
    quillon_release_statement(a, 1, &id);
    if (alias.empty()) {
      ASSERT_EQ(0, run("commit"));
    }
    // After the name come the flags for type 2, type 4, updatable, computed, and computed with
    // flags 18. PNO and SUB share the primary key and have the first, CODE is unique and has the
    // second, and TOTAL is computed, so it is not updatable and has the last two.
    EXPECT_EQ((std::vector<std::string>{"CODE|0|1|1|0|0", "DESCR|0|0|1|0|0", "PNO|1|0|1|0|0", "SUB|1|0|1|0|0",
                                        "TOTAL|0|0|0|1|1"}),
              query(key_info_query(alias, "PARTS")));
  }
}

TEST_F(Dialect, LiteralsAreDecodedFromTheSessionsCharacterSet) {
  ASSERT_EQ(0, run("set literal character set 'DEC_MCS'")) << error();
  // In DEC_MCS the single byte E9 is an e with an acute accent; read as UTF-8 it would be an
  // incomplete sequence.
  ASSERT_EQ(0, run("insert into emp (id, name) values (30, 'Ren\xe9')")) << error();
  ASSERT_EQ(0, run("set literal character set 'UTF8'"));
  // The same character comes back as the two UTF-8 bytes C3 A9, so the name was converted on its
  // way in and not kept as the raw byte.
  EXPECT_EQ((std::vector<std::string>{"Ren\xc3\xa9"}), query("select name from emp where id = 30"));
}
