// The sequences of calls a bridge makes (connecting, positioned row operations, whole
// segmented values by database key), with its SQL texts as it builds them.
#include "quillon/fixture.h"

using qt::Area;

class Flows : public qt::Db {
 protected:
  void SetUp() override {
    // Creates the database and the association a that the statements below run on.
    qt::Db::SetUp();
    ASSERT_EQ(0, run("create table EMP (ID integer primary key, NAME varchar(20), NOTES list of byte varying)"));
    ASSERT_EQ(0, run("insert into EMP (ID, NAME) values (1, 'Ann')"));
    ASSERT_EQ(0, run("insert into EMP (ID, NAME) values (2, 'Bob')"));
    ASSERT_EQ(0, run("commit"));
  }
  // Opens cursor `name` of statement id on the row with the 8-byte key, through the
  // library's own data areas of a single-entry parameter area.
  int open_by_key(const char *name, int id, Area &param, const std::string &key) {
    // Gives the entry data areas owned by the library, to be released below. The same Area can be
    // passed again, as each call allocates anew.
    int s = quillon_allocate_data(a, param.sqlda());
    if (s) return s;
    int16_t type, prec, *ind;
    int32_t len, octet, cs, cp;
    char *data;
    s = quillon_get_var2(param.sqlda(), 0, &type, &len, &prec, &data, &ind, &octet, &cs, &cp, 0);
    if (s) return s;
    EXPECT_EQ(QUILLON_ASCII_STRING, type);
    *ind = 0;
    // The length comes from the described entry, not from the key, so key must hold at least that
    // many bytes.
    std::memcpy(data, key.data(), static_cast<size_t>(len));
    quillon_end_var(param.sqlda(), 0);
    s = quillon_open_cursor(a, name, id, param.sqlda());
    // Freed whether or not the open succeeded. The cursor is fetched from after this, so the open
    // must have taken over the key's value by now. An open error takes precedence over an error
    // from freeing.
    int f = quillon_free_data(a, param.sqlda());
    return s ? s : f;
  }
};

TEST_F(Flows, Connect) {
  int b = associate();
  // Option 1 stays at 2 for the whole sequence except around the prepare and execute of the info
  // statement, where it is 1.
  ASSERT_EQ(0, quillon_set_option(b, 1, 2, 0));
  ASSERT_EQ(0, run("ATTACH 'filename " + path("db.qdb") + "'", b)) << error(b);
  for (const char *sql : {"set dialect 'SQL99'", "set hold cursors 'ALL'", "set prepare transactions 'mode unchanged'",
                          "ROLLBACK", "SET TRANSACTION READ ONLY WAIT 2"})
    ASSERT_EQ(0, run(sql, b)) << sql << ": " << error(b);
  std::string info = "BEGIN select zel$flags, zelvms$character_set_id, zelvms$character_set_default,"
                     "zelvms$character_set_national into ?, ?, ?, ? from zel$database; "
                     "GET DIAGNOSTICS ? = SERVER_IDENTIFICATION; END";
  // Both start as null, so unlike in the fixture's prepare() no area is supplied: the one used
  // afterwards comes from the call.
  quillon_sqlda2 *in = nullptr, *out = nullptr;
  int id = 0;
  ASSERT_EQ(0, quillon_set_option(b, 1, 1, 0));
  ASSERT_EQ(0, quillon_prepare(b, 0, info.c_str(), &id, &in, &out)) << error(b);
  // Every ? in the block is a target that receives a value, so there is no input area.
  ASSERT_EQ(nullptr, in);
  ASSERT_EQ(0, quillon_allocate_data(b, out));
  ASSERT_EQ(0, quillon_execute_in_out(b, 0, id, 0, in, out)) << error(b);
  ASSERT_EQ(0, quillon_release_statement(b, 1, &id));
  ASSERT_EQ(0, quillon_set_option(b, 1, 2, 0));
  for (const char *sql : {"set literal character set 'UTF8'", "set identifier character set 'UTF8'",
                          "set default character set 'UTF8'"})
    ASSERT_EQ(0, run(sql, b)) << sql << ": " << error(b);
  // the default transaction stays open: a writer elsewhere is not disturbed, reads work
  EXPECT_EQ(2u, query("select ID from EMP", b).size());
  EXPECT_EQ(0, run("DISCONNECT DEFAULT", b));
  EXPECT_EQ(0, quillon_release(b, 0));
}

TEST_F(Flows, PositionedUpdateRefreshInsertAndDelete) {
  // One transaction spans all the steps. Cursor C_00000001 is fetched once and stays on Ann's row
  // throughout, which both the positioned update and the final delete depend on.
  ASSERT_EQ(0, run("SET TRANSACTION READ WRITE ISOLATION LEVEL SERIALIZABLE WAIT 2"));
  Area in, out;
  int sel = open("select ID, NAME, dbkey as ZEL$JDBC_ROW_ID from EMP order by ID", "C_00000001", in, out);
  ASSERT_NE(0, sel);
  ASSERT_EQ(3, out.count());
  ASSERT_EQ(QUILLON_DBKEY, out.var(2).SQLTYPE);
  ASSERT_EQ(0, quillon_fetch(a, "C_00000001", 0, 0, out.sqlda()));
  EXPECT_EQ("Ann", out.text(1));

  // UpdateRow: the changed column travels as a copy of its output entry
  Area up(256), none(256);
  int upd = 0;
  ASSERT_EQ(0, prepare("update EMP set NAME = ?  where current of C_00000001", upd, up, none)) << error();
  ASSERT_EQ(1, up.count());
  // 4 bytes of count plus the 20 characters that NAME can hold.
  std::vector<char> text(24, 0);
  uint32_t n = 3;
  std::memcpy(text.data(), &n, 4);
  std::memcpy(text.data() + 4, "Amy", 3);
  // The buffer is laid out like the output column, so the parameter must take over that column's
  // type and lengths. The indicator set by prepare() stays in place and is 0, meaning not null.
  up.var(0).SQLTYPE = out.var(1).SQLTYPE;
  up.var(0).SQLLEN = out.var(1).SQLLEN;
  up.var(0).SQLOCTET_LEN = out.var(1).SQLOCTET_LEN;
  up.var(0).SQLDATA = text.data();
  ASSERT_EQ(0, quillon_execute_in_out(a, 0, upd, 0, up.sqlda(), nullptr)) << error();
  ASSERT_EQ(0, quillon_release_statement(a, 1, &upd));

  // RefreshRow: by the current row's key
  std::string key(out.var(2).SQLDATA + 2, 8);
  // One entry is enough, as open_by_key() works on entry 0 only.
  Area rin(1), rout(40);
  int ref = 0;
  ASSERT_EQ(0, prepare("select ID,NAME, dbkey as ZEL$JDBC_ROW_ID from EMP where dbkey = ?", ref, rin, rout)) << error();
  ASSERT_EQ(0, quillon_declare_cursor(a, "CC_00000002", ref, 0, 0));
  ASSERT_EQ(0, open_by_key("CC_00000002", ref, rin, key)) << error();
  // Fetches into out, not rout: the select list has the same three columns, so the refreshed row
  // replaces the old one in place. "Amy" shows that the update is visible before the commit.
  ASSERT_EQ(0, quillon_fetch(a, "CC_00000002", 0, 0, out.sqlda()));
  EXPECT_EQ("Amy", out.text(1));
  ASSERT_EQ(0, quillon_close_cursor(a, "CC_00000002"));

  // InsertRow: the key comes back into the output row's key column
  Area ins(256), insout(256);
  int id = 0;
  ASSERT_EQ(0, prepare("insert into EMP (ID,NAME) values (?,?) returning dbkey into ?", id, ins, insout)) << error();
  // Two values and the RETURNING target: all three are described in the input area, which is why
  // the execute gets no output area.
  ASSERT_EQ(3, ins.count());
  ins.set(0, "3");
  ins.set(1, "Cy");
  // The copied entry shares its data pointer with out, so the new key lands directly in the output
  // row's buffer.
  ins.var(2) = out.var(2);  // the output's key column, as the bridge copies it
  // A key column is a 2-byte length and 8 key bytes. Clearing all 10 makes sure that the length
  // and key checked below were written by the insert.
  std::memset(out.var(2).SQLDATA, 0, 10);
  ASSERT_EQ(0, quillon_execute_in_out(a, 0, id, 0, ins.sqlda(), nullptr)) << error();
  uint16_t klen;
  std::memcpy(&klen, out.var(2).SQLDATA, 2);
  EXPECT_EQ(8, klen);
  std::string new_key(out.var(2).SQLDATA + 2, 8);
  EXPECT_NE(key, new_key);
  ASSERT_EQ(0, quillon_release_statement(a, 1, &id));
  // Reopens the statement with another key, without a new prepare or declare; the cursor had to be
  // closed first.
  ASSERT_EQ(0, open_by_key("CC_00000002", ref, rin, new_key));
  ASSERT_EQ(0, quillon_fetch(a, "CC_00000002", 0, 0, rout.sqlda()));
  EXPECT_EQ("Cy", rout.text(1));
  ASSERT_EQ(0, quillon_close_cursor(a, "CC_00000002"));

  // DeleteRow on the cursor's current row
  ASSERT_EQ(0, run("delete from EMP where current of C_00000001")) << error();
  EXPECT_EQ(1, rows());
  ASSERT_EQ(0, quillon_close_cursor(a, "C_00000001"));
  ASSERT_EQ(0, run("COMMIT"));
  // Row 1 was renamed and then deleted, row 2 was never touched and row 3 was inserted, so only
  // Bob and Cy remain.
  EXPECT_EQ((std::vector<std::string>{"2|Bob", "3|Cy"}), query("select ID, NAME from EMP order by ID"));
  int ids[2] = {sel, ref};
  EXPECT_EQ(0, quillon_release_statement(a, 2, ids));
}

TEST_F(Flows, WholeSegmentedValueByKey) {
  Area kin, kout;
  int kid = 0;
  ASSERT_EQ(0, prepare("select dbkey from EMP where ID = 2", kid, kin, kout));
  // A select of a single row can be executed without a cursor; its key goes straight into kout.
  ASSERT_EQ(0, quillon_execute_in_out(a, 0, kid, 0, nullptr, kout.sqlda()));
  std::string key(kout.var(0).SQLDATA + 2, 8);
  quillon_release_statement(a, 1, &kid);
  // the database-key statement: single-entry areas, the library's data areas
  for (bool writing : {true, false}) {
    // The first pass stores the segments and the second reads them back, each with newly prepared
    // statements and cursors.
    Area pin(1), pout(1);
    int parent = 0;
    ASSERT_EQ(0, prepare("select NOTES from EMP where DBKEY = ?", parent, pin, pout)) << error();
    ASSERT_EQ(0, quillon_declare_cursor(a, "CM_00000001", parent, 0, 0));
    ASSERT_EQ(0, open_by_key("CM_00000001", parent, pin, key)) << error();
    ASSERT_EQ(0, quillon_allocate_data(a, pout.sqlda()));
    // The fetch puts CM_00000001 on the row, which the list statement below refers to by "where
    // current of". The fetched value itself is not used, so its data area can go at once.
    ASSERT_EQ(0, quillon_fetch(a, "CM_00000001", 0, 0, pout.sqlda())) << error();
    ASSERT_EQ(0, quillon_free_data(a, pout.sqlda()));
    Area lin(1), lout(1);
    int list = 0;
    ASSERT_EQ(0, prepare("select NOTES where current of CM_00000001", list, lin, lout)) << error();
    // The same select serves both passes; only the mode differs, 1 to insert segments and 2 to
    // read them.
    ASSERT_EQ(0, quillon_declare_cursor(a, "CB_00000002", list, 1, writing ? 1 : 2));
    ASSERT_EQ(0, quillon_open_cursor(a, "CB_00000002", list, nullptr)) << error();
    if (writing) {
      Area sin(1), sout(1);
      int seg = 0;
      ASSERT_EQ(0, prepare("insert into cursor CB_00000002 values (?)", seg, sin, sout)) << error();
      // Each execute appends one segment, of 7 and then 5 bytes.
      for (const char *piece : {"a long ", "value"}) {
        sin.set(0, piece);
        ASSERT_EQ(0, quillon_execute_in_out(a, 0, seg, 0, sin.sqlda(), nullptr)) << error();
      }
      ASSERT_EQ(0, quillon_release_statement(a, 1, &seg));
    } else {
      int32_t errd[6];
      quillon_get_sqlerrd(a, errd);
      // After opening the list: 2 segments, the longest 7 bytes ("a long "), 12 bytes in total.
      EXPECT_EQ(2, errd[3]);
      EXPECT_EQ(7, errd[1]);
      EXPECT_EQ(12, errd[4]);
      std::string whole;
      std::vector<char> buffer(4 + 256);
      int32_t ind = 0;
      lout.var(0).SQLDATA = buffer.data();
      lout.var(0).SQLIND = &ind;
      // The size given includes the 4 bytes of count in front of the data.
      lout.var(0).SQLOCTET_LEN = static_cast<int32_t>(buffer.size());
      while (quillon_fetch(a, "CB_00000002", 0, 0, lout.sqlda()) == 0) {
        quillon_get_sqlerrd(a, errd);
        // After a fetch, errd[1] is the length of the segment just read, where after the open it
        // was the longest one. The append starts behind the 4-byte count.
        whole.append(buffer.data() + 4, static_cast<size_t>(errd[1]));
      }
      EXPECT_EQ("a long value", whole);
    }
    // The list cursor depends on the row of CM_00000001, so it is closed first.
    ASSERT_EQ(0, quillon_close_cursor(a, "CB_00000002"));
    ASSERT_EQ(0, quillon_close_cursor(a, "CM_00000001"));
    int ids[2] = {parent, list};
    ASSERT_EQ(0, quillon_release_statement(a, 2, ids));
  }
  ASSERT_EQ(0, run("commit"));
}
