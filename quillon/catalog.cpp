/*
 * Keeps a catalogue of its own, the ZEL$ tables, inside a SQLite schema and answers lookups of
 * relations, constraints and character sets from it. A change runs its SQLite DDL and then writes
 * the matching ZEL$ rows as separate statements; no transaction is opened here, so undoing a
 * change that fails midway is the caller's work. Lookups go through a cache per schema that is
 * emptied when SQLite's schema version moves. Files made with fewer system relations or columns
 * are completed before most schema changes, while SELECTs built here can stand in for what they
 * lack when they are only read. SQLite failures are turned into Status codes in one place,
 * engine_status.
 */
#include "catalog.h"

#include <cstdlib>

#include <sqlite3.h>

#include <sql_nelo/charsets.h>

#include <cerrno>
#include <cstring>

namespace quillon {

// The low bit of the library's status marks success, so a nonzero but even status counts as
// unknown. An empty name is refused before the library is asked.
bool charset_known(const std::string &name) {
  int32_t id = 0;
  return !name.empty() && (nelo_cs_name_to_id_z(&id, name.c_str()) & 1);
}

// Gives 0 both for an empty name and for one the library does not know; create_system stores that
// 0 beside the name as it was given.
int32_t charset_id(const std::string &name) {
  if (name.empty()) return 0;
  int32_t id = 0;
  if ((nelo_cs_name_to_id_z(&id, name.c_str()) & 1) == 0) return 0;
  return id;
}

// Doubles each quote inside text and wraps the whole in quotes. For a"b the first round appends a"
// and one more quote, the second finds no quote and appends b, giving "a""b". Empty text gives
// just the two quotes. text must not view into out, whose buffer may move as it grows.
void append_quoted(std::string &out, std::string_view text, char quote) {
  out.push_back(quote);
  for (size_t at = 0;;) {
    const size_t q = text.find(quote, at);
    if (q == std::string_view::npos) {
      out.append(text.data() + at, text.size() - at);
      break;
    }
    out.append(text.data() + at, q + 1 - at);
    out.push_back(quote);
    at = q + 1;
  }
  out.push_back(quote);
}

std::string quoted(const std::string &text, char quote) {
  std::string q;
  // Room for the text and its two outer quotes; quotes inside the text make the string grow past
  // it.
  q.reserve(text.size() + 2);
  append_quoted(q, text, quote);
  return q;
}

// Double quotes make SQLite take the name as an identifier whatever characters it holds, which
// names with $ or blanks and reserved words rely on. Schema names go through it too.
std::string quote_ident(const std::string &name) { return quoted(name, '"'); }

namespace {

bool no_room(int e) { return e == ENOSPC || e == EFBIG || e == EDQUOT; }

// The error number of a write refused for want of room, on any file of the connection
// (a database or its log), as the files keep it; 0 when there is none. The connection's
// own last error number may already be another call's by the time the failure is seen.
int write_errno(sqlite3 *db) {
  int e = sqlite3_system_errno(db);
  if (no_room(e)) return e;
  // Database 0 is main, 1 is temp and the attached ones follow; a null name past the last one ends
  // the loop.
  for (int k = 0; const char *name = sqlite3_db_name(db, k); ++k) {
    // Cleared for each file, so that a file control that leaves it alone cannot pass on the number
    // of the file before.
    e = 0;
    if (sqlite3_file_control(db, name, SQLITE_FCNTL_LAST_ERRNO, &e) == SQLITE_OK && no_room(e)) return e;
    sqlite3_file *log = nullptr;
    // The log's file object exists even while no log is open; its pMethods is null then and must
    // not be called through.
    if (sqlite3_file_control(db, name, SQLITE_FCNTL_JOURNAL_POINTER, &log) == SQLITE_OK && log && log->pMethods) {
      e = 0;
      if (log->pMethods->xFileControl(log, SQLITE_FCNTL_LAST_ERRNO, &e) == SQLITE_OK && no_room(e)) return e;
    }
  }
  return 0;
}

}  // namespace

// Turns a failed SQLite call into a Status. With a db, the text and extended code are the
// connection's last error, so this has to run before any other call on that connection; without
// one they come from rc alone. context, when given, goes in front of the message.
Status engine_status(sqlite3 *db, int rc, const std::string &context) {
  int ext = db ? sqlite3_extended_errcode(db) : rc;
  std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  // The low eight bits of a result are its primary code: SQLITE_CONSTRAINT_UNIQUE is 2067, that is
  // 8 * 256 + 19, and 19 is SQLITE_CONSTRAINT.
  int primary = rc & 0xff;
  int code = QUILLON_ENGINE_ERROR;
  switch (primary) {
    case SQLITE_CONSTRAINT:
      if (ext == SQLITE_CONSTRAINT_UNIQUE || ext == SQLITE_CONSTRAINT_PRIMARYKEY) code = QUILLON_DUPLICATE;
      else if (ext == SQLITE_CONSTRAINT_NOTNULL) code = QUILLON_NOT_NULL;
      else code = QUILLON_CONSTRAINT;
      break;
    case SQLITE_BUSY: case SQLITE_LOCKED:
      code = QUILLON_LOCK_CONFLICT;
      msg = "lock conflict on the database: " + msg;
      break;
    case SQLITE_READONLY:
      code = QUILLON_READ_ONLY;
      // Other extended forms, such as a database file that was moved, keep the engine's own words
      // without this explanation.
      if (ext == SQLITE_READONLY || ext == SQLITE_READONLY_DIRECTORY || ext == SQLITE_READONLY_CANTINIT ||
          ext == SQLITE_READONLY_CANTLOCK)
        msg = "the database is open for reading only (its file or directory cannot be written): " + msg;
      break;
    case SQLITE_NOTADB: case SQLITE_CANTOPEN: code = QUILLON_BAD_FILE; break;
    case SQLITE_FULL:
      code = QUILLON_DISK_FULL;
      msg = "no room to write: " + msg;
      break;
    case SQLITE_IOERR: {
      // A write refused for want of room (a full file system, a quota, the file-size
      // limit) leaves the database sound: the statement or transaction is undone and the
      // association goes on. Any other I/O error loses it.
      int e = db ? write_errno(db) : 0;
      if (e != 0) {
        code = QUILLON_DISK_FULL;
        msg = std::string("no room to write: ") + (e == EFBIG ? "the file-size limit was reached" : "the disk is full") + " (" + msg + ")";
      } else {
        code = QUILLON_ASSOCIATION_LOST;
      }
      break;
    }
    case SQLITE_CORRUPT: code = QUILLON_ASSOCIATION_LOST; break;
    case SQLITE_NOMEM: code = QUILLON_NO_MEMORY; break;
    case SQLITE_TOOBIG: case SQLITE_RANGE: code = QUILLON_VALUE_TOO_LARGE; break;
    case SQLITE_MISMATCH: code = QUILLON_BAD_VALUE; break;
    // SQLITE_ERROR covers many causes under one number, so the message text has to tell them
    // apart. The first test that matches wins, and wording that none of them knows stays
    // QUILLON_ENGINE_ERROR.
    case SQLITE_ERROR:
      if (msg.compare(0, 3, "ZEL") == 0 && msg.find(':') != std::string::npos) {
        // one of the engine's functions refused a value: "ZEL<status>:<text>"
        code = std::atoi(msg.c_str() + 3);
        msg = msg.substr(msg.find(':') + 1);
        // atoi gives 0 when no number follows the prefix, and 0 cannot stand as the code of a
        // failure.
        if (code == 0) code = QUILLON_ENGINE_ERROR;
      } else if (msg.find("integer overflow") != std::string::npos) {
        code = QUILLON_VALUE_TOO_LARGE;
        msg = "A data value exceeded the maximum allowed for the data type: " + msg;
      } else if (msg.find("parser stack overflow") != std::string::npos || msg.find("Expression tree is too large") != std::string::npos) {
        code = QUILLON_SYNTAX_ERROR;
        msg = "the statement is nested too deeply for the engine (" + msg + ")";
      } else if (msg.find("no such") != std::string::npos) code = QUILLON_NO_SUCH_OBJECT;
      else if (msg.find("already exists") != std::string::npos) code = QUILLON_OBJECT_EXISTS;
      else if (msg.find("syntax error") != std::string::npos || msg.find("incomplete input") != std::string::npos)
        code = QUILLON_SYNTAX_ERROR;
      break;
    default: break;
  }
  Status s(code, context.empty() ? msg : context + ": " + msg);
  // Both engine codes are kept beside the mapped one; check_database reads the extended code back
  // when a prepare has failed.
  s.engine_code = primary;
  s.engine_extended_code = ext;
  return s;
}

void StmtFinalizer::operator()(sqlite3_stmt *st) const { sqlite3_finalize(st); }

// Resetting ends the statement's read and lets its locks go, but SQLite keeps bound values across
// a reset, so they are cleared separately before the statement's next use.
ResetOnExit::~ResetOnExit() {
  if (st_ == nullptr) return;
  sqlite3_reset(st_);
  sqlite3_clear_bindings(st_);
}

// Compiles the first statement of sql into out, finalizing whatever out held before. Text after
// that first statement is ignored, because no tail pointer is asked for. After a failure out is
// empty.
Status prepare_stmt(sqlite3 *db, const std::string &sql, StmtPtr &out, unsigned flags) {
  out.reset();
  sqlite3_stmt *st = nullptr;
  int rc = sqlite3_prepare_v3(db, sql.c_str(), static_cast<int>(sql.size()), flags, &st, nullptr);
  out.reset(st);
  if (rc == SQLITE_OK) return ok();
  out.reset();
  return engine_status(db, rc, "");
}

// Runs one statement to its end with args bound to ?1, ?2 and so on. They all go in as text, which
// is why callers write CAST(?n AS INTEGER) for numbers. A parameter used several times in the SQL
// needs one argument; an argument beyond the last parameter makes the bind fail, and nothing is
// run.
Status exec_bound(sqlite3 *db, const std::string &sql, const std::vector<std::string> &args) {
  StmtPtr st;
  Status s = prepare_stmt(db, sql, st);
  if (!s.ok()) return s;
  int rc;
  for (size_t k = 0; k < args.size(); ++k) {
    rc = sqlite3_bind_text(st.get(), static_cast<int>(k + 1), args[k].data(), static_cast<int>(args[k].size()), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) return engine_status(db, rc, "");  // never a statement run with a value missing
  }
  // Rows are passed over: the statement has done its whole work only when SQLITE_DONE comes back.
  do rc = sqlite3_step(st.get());
  while (rc == SQLITE_ROW);
  return rc == SQLITE_DONE ? ok() : engine_status(db, rc, "");
}

// Compares names exactly, case and blanks included. The pointer leads into fields and goes stale
// when that vector changes; null means there is no such field.
const Field *Relation::find(const std::string &field) const {
  for (const Field &f : fields)
    if (f.name == field) return &f;
  return nullptr;
}

namespace {

ColumnType name_type() { return varchar_type(SQLDA_CHAR, 31, "UTF8"); }
ColumnType number_type() { return generalized_number(8); }
ColumnType text_type(int n) { return varchar_type(SQLDA_VARCHAR, n, "UTF8"); }
ColumnType list_type() { return fixed_type(SQLDA_SEGSTRING, 8, 8); }

Field sf(const char *name, ColumnType t) {
  Field f;
  f.name = name;
  f.type = std::move(t);
  f.update_flag = 0;
  return f;
}

Relation sys(const char *name, std::vector<Field> fields) {
  Relation r;
  r.name = name;
  r.fields = std::move(fields);
  r.system = true;
  return r;
}

}  // namespace

// Built once at first use and never changed, so pointers to its relations, which Catalog::find
// hands out, stay good for the life of the program. The order of the fields is a contract: it is
// the column order of the created tables, and later_relation and several INSERTs without a column
// list count on it. A new column belongs at the end, where ALTER TABLE ADD COLUMN would put it,
// with an entry in kLaterColumns.
const std::vector<Relation> &system_relations() {
  static const std::vector<Relation> rels = {
      sys("ZEL$DATABASE", {sf("ZEL$FLAGS", number_type()), sf("ZELVMS$CHARACTER_SET_ID", number_type()),
                           sf("ZELVMS$CHARACTER_SET_DEFAULT", number_type()),
                           sf("ZELVMS$CHARACTER_SET_NATIONAL", number_type()),
                           sf("ZEL$IDENTIFIER_CHARACTER_SET", name_type()), sf("ZEL$DEFAULT_CHARACTER_SET", name_type()),
                           sf("ZEL$NATIONAL_CHARACTER_SET", name_type())}),
      // ZEL$ACL: the access-control list GRANT and REVOKE leave (a segmented string; files
      // made before it get the column at their first GRANT)
      sys("ZEL$RELATIONS", {sf("ZEL$RELATION_NAME", name_type()), sf("ZEL$RELATION_ID", number_type()),
                            sf("ZEL$SYSTEM_FLAG", number_type()), sf("ZEL$ACL", list_type())}),
      sys("ZEL$RELATION_FIELDS",
          {sf("ZEL$RELATION_NAME", name_type()), sf("ZEL$FIELD_NAME", name_type()), sf("ZEL$FIELD_SOURCE", name_type()),
           sf("ZEL$FIELD_POSITION", number_type()), sf("ZEL$UPDATE_FLAG", number_type()),
           sf("ZEL$NULL_FLAG", number_type()), sf("ZEL$DEFAULT_SOURCE", text_type(1024)), sf("ZEL$ACL", list_type())}),
      sys("ZEL$FIELDS",
          {sf("ZEL$FIELD_NAME", name_type()), sf("ZEL$FIELD_TYPE", number_type()), sf("ZEL$FIELD_LENGTH", number_type()),
           sf("ZEL$FIELD_SCALE", number_type()), sf("ZEL$FIELD_PRECISION", number_type()),
           sf("ZEL$OCTET_LENGTH", number_type()), sf("ZEL$CHRONO_SCALE", number_type()),
           sf("ZEL$CHRONO_PRECISION", number_type()), sf("ZEL$CHARACTER_SET_NAME", name_type()),
           sf("ZEL$COMPUTED_SOURCE", text_type(2048)), sf("ZEL$COMPUTED_BLR", text_type(2048)),
           sf("ZEL$FLAGS", number_type())}),
      sys("ZEL$RELATION_CONSTRAINTS",
          {sf("ZEL$CONSTRAINT_NAME", name_type()), sf("ZEL$CONSTRAINT_TYPE", number_type()),
           sf("ZEL$RELATION_NAME", name_type()), sf("ZEL$FIELD_NAME", name_type())}),
      sys("ZEL$RELATION_CONSTRAINT_FLDS", {sf("ZEL$CONSTRAINT_NAME", name_type()), sf("ZEL$FIELD_NAME", name_type()),
                                           sf("ZEL$FIELD_POSITION", number_type())}),
      // the relations files made before them lack (later_relation)
      sys("ZEL$CHECK_CONSTRAINTS", {sf("ZEL$CONSTRAINT_NAME", name_type()), sf("ZEL$CHECK_SOURCE", text_type(8192))}),
      sys("ZEL$REF_CONSTRAINTS", {sf("ZEL$CONSTRAINT_NAME", name_type()), sf("ZEL$REFERENCED_RELATION", name_type()),
                                  sf("ZEL$REFERENCED_SOURCE", text_type(1024))}),
      sys("ZEL$VIEWS", {sf("ZEL$VIEW_NAME", name_type()), sf("ZEL$VIEW_SOURCE", text_type(8192))}),
      sys("ZEL$INDICES", {sf("ZEL$INDEX_NAME", name_type()), sf("ZEL$RELATION_NAME", name_type()),
                          sf("ZEL$UNIQUE_FLAG", number_type())}),
      // ZEL$FLAGS: bit 0 set for a descending segment (files made before it get the column
      // at their first schema change)
      sys("ZEL$INDEX_SEGMENTS", {sf("ZEL$INDEX_NAME", name_type()), sf("ZEL$FIELD_NAME", text_type(1024)),
                                 sf("ZEL$FIELD_POSITION", number_type()), sf("ZEL$FLAGS", number_type())}),
      sys("ZEL$TRIGGERS", {sf("ZEL$TRIGGER_NAME", name_type()), sf("ZEL$RELATION_NAME", name_type()),
                           sf("ZEL$TRIGGER_TYPE", text_type(64)), sf("ZEL$TRIGGER_SOURCE", text_type(8192))}),
      sys("ZEL$GRANTS", {sf("ZEL$RELATION_NAME", name_type()), sf("ZEL$FIELD_NAME", name_type()), sf("ZEL$GRANTEE", text_type(128)),
                         sf("ZEL$PRIVILEGES", number_type()), sf("ZEL$PRIVILEGE_NAMES", text_type(256)),
                         sf("ZEL$GRANT_OPTION", number_type())}),
  };
  return rels;
}

// The position of a name is its bit in the privilege masks of ZEL$GRANTS: mask 5 (bits 0 and 2)
// reads "SELECT, UPDATE". Bit 12 is GRANT, the same bit acl_bytes sets for the grant option.
// alter_table indexes the first 16 entries, so the list must not get shorter.
const std::vector<std::string> &privilege_names() {
  static const std::vector<std::string> names = {"SELECT", "INSERT", "UPDATE", "DELETE", "SHOW", "CREATE", "ALTER", "DROP",
                                                 "DBCTRL", "OPERATOR", "DBADM", "REFERENCES", "GRANT", "SECURITY", "DISTRIBTRAN", "ALL"};
  return names;
}

// Gives the SELECT that derives the rows of a system relation from sqlite_master, for a file that
// has no such table. An empty result means the relation is not one of these, and complete_system
// skips it on that sign.
std::string later_relation(const std::string &name, const std::string &schema) {
  const std::string m = quote_ident(schema) + ".sqlite_master";
  // objects the engine makes for itself (the segmented strings' tables) are not shown
  const std::string user = " AND name NOT LIKE 'ZEL$%' AND name NOT LIKE 'sqlite_%'";
  std::vector<std::string> values;
  std::string from;
  if (name == "ZEL$VIEWS") {
    values = {"name", "sql"};
    from = " FROM " + m + " WHERE type = 'view'" + user;
  } else if (name == "ZEL$TRIGGERS") {
    // sqlite_master has no column for a trigger's kind, so that field stays null for triggers
    // found this way.
    values = {"name", "tbl_name", "NULL", "sql"};
    from = " FROM " + m + " WHERE type = 'trigger'" + user;
  } else if (name == "ZEL$INDICES") {
    // SQLite keeps the text of an index with its opening words in a fixed form, so a unique one
    // begins with exactly CREATE UNIQUE.
    values = {"name", "tbl_name", "CAST(sql LIKE 'CREATE UNIQUE%' AS INTEGER)"};
    // Indexes SQLite makes by itself for PRIMARY KEY and UNIQUE have a null sql and are left out
    // here.
    from = " FROM " + m + " WHERE type = 'index' AND sql IS NOT NULL" + user;
  } else if (name == "ZEL$INDEX_SEGMENTS") {
    // The name is null for an indexed expression, so the word 'expression' takes its place. seqno
    // counts from 0 while ZEL$FIELD_POSITION counts from 1.
    values = {"x.name", "coalesce(i.name, 'expression')", "i.seqno + 1", "i.\"desc\""};
    // i.key keeps the indexed columns and drops the extra ones, such as the rowid, that SQLite
    // appends to an index.
    from = " FROM " + m + " x, " + quote_ident(schema) +
           ".pragma_index_xinfo(x.name) i WHERE i.key AND x.type = 'index' AND x.sql IS NOT NULL AND x.name NOT LIKE 'ZEL$%'";
  } else if (name == "ZEL$CHECK_CONSTRAINTS") {
    // sqlite_master has no rows for single constraints, so nothing can be derived. WHERE 0 makes a
    // query with the right column names and no rows.
    values = {"NULL", "NULL"};
    from = " WHERE 0";
  } else if (name == "ZEL$REF_CONSTRAINTS") {
    values = {"NULL", "NULL", "NULL"};
    from = " WHERE 0";
  } else if (name == "ZEL$GRANTS") {
    values = {"NULL", "NULL", "NULL", "NULL", "NULL", "NULL"};
    from = " WHERE 0";
  } else {
    return {};
  }
  // rel is always found, since each name accepted above is in system_relations(). values is
  // matched to its fields by position, so the two lists must keep the same order and length.
  const Relation *rel = nullptr;
  for (const Relation &r : system_relations())
    if (r.name == name) rel = &r;
  std::string sql = "SELECT ";
  for (size_t k = 0; k < values.size(); ++k) sql += (k ? ", " : "") + values[k] + " AS " + quote_ident(rel->fields[k].name);
  return sql + from;
}

// Takes the table's bare name out of the text of a REFERENCES clause: the last of its
// dot-separated parts, without quotes. For "main"."a""b" ("id") the first round reads main and
// sees a dot, the second reads a"b and stops at the blank, giving a"b. Empty text gives an empty
// name.
std::string referenced_table(const std::string &reference) {
  std::string name;
  size_t i = 0;
  while (i < reference.size()) {
    // What was read before a dot was a qualifier and is dropped.
    name.clear();
    if (reference[i] == '"') {
      for (++i; i < reference.size(); ++i) {
        if (reference[i] == '"') {
          // A doubled quote is one quote of the name: the first is skipped and the second is added
          // below. A single quote ends the part.
          if (i + 1 < reference.size() && reference[i + 1] == '"') ++i;
          else break;
        }
        name += reference[i];
      }
      // Steps over the closing quote. When the text ended without one, i is now past its end,
      // which the size test below allows for.
      ++i;
    } else {
      for (; i < reference.size() && reference[i] != ' ' && reference[i] != '(' && reference[i] != '.'; ++i) name += reference[i];
    }
    if (i >= reference.size() || reference[i] != '.') break;
    ++i;
  }
  return name;
}

namespace {

// A column added to a system relation after files were made without it: its value for
// the rows such a file holds, as SQL over the old row (named o; %q the schema's prefix).
struct LaterColumn {
  const char *relation, *column, *value;
};
// Both ways of handling a file without a column read this table: complete_system adds the column
// and fills it, older_shape computes it while reading. Each entry must name a column that
// system_relations() has for that relation.
constexpr LaterColumn kLaterColumns[] = {
    {"ZEL$RELATIONS", "ZEL$ACL", "NULL"},
    {"ZEL$RELATION_FIELDS", "ZEL$ACL", "NULL"},
    // the direction SQLite keeps for the index's column at that position
    {"ZEL$INDEX_SEGMENTS", "ZEL$FLAGS",
     "coalesce((SELECT x.\"desc\" FROM %qpragma_index_xinfo(o.\"ZEL$INDEX_NAME\") x WHERE x.key AND "
     "x.seqno = o.\"ZEL$FIELD_POSITION\" - 1), 0)"},
};

std::string later_value(const LaterColumn &c, const std::string &q) {
  std::string v = c.value;
  for (size_t at; (at = v.find("%q")) != std::string::npos;) v.replace(at, 2, q);
  return v;
}

// The later columns of relation that the schema's file lacks (none when the relation
// itself is missing).
std::vector<const LaterColumn *> missing_columns(sqlite3 *db, const std::string &schema, const std::string &relation) {
  std::vector<const LaterColumn *> out;
  for (const LaterColumn &c : kLaterColumns) {
    if (relation != c.relation) continue;
    StmtPtr st;
    if (!prepare_stmt(db, "SELECT count(*), sum(name = ?2) FROM " + quote_ident(schema) + ".pragma_table_info(?1)", st).ok()) break;
    sqlite3_bind_text(st.get(), 1, c.relation, -1, SQLITE_STATIC);
    sqlite3_bind_text(st.get(), 2, c.column, -1, SQLITE_STATIC);
    // For a relation that is not there the count is 0 and the sum null, which reads as 0 too;
    // without the test of the count its columns would be reported as missing.
    if (sqlite3_step(st.get()) == SQLITE_ROW && sqlite3_column_int(st.get(), 0) > 0 && sqlite3_column_int(st.get(), 1) == 0)
      out.push_back(&c);
  }
  return out;
}

// Makes the system relations a file made before them lacks, filled from its schema.
Status complete_system(sqlite3 *db, const std::string &schema) {
  const std::string q = quote_ident(schema) + ".";
  for (const Relation &r : system_relations()) {
    const std::string fill = later_relation(r.name, schema);
    if (fill.empty()) continue;
    StmtPtr st;
    Status s = prepare_stmt(db, "SELECT count(*) FROM " + q + "sqlite_master WHERE type = 'table' AND name = ?1", st);
    if (!s.ok()) return s;
    sqlite3_bind_text(st.get(), 1, r.name.data(), static_cast<int>(r.name.size()), SQLITE_TRANSIENT);
    int rc = sqlite3_step(st.get());
    if (rc != SQLITE_ROW) return engine_status(db, rc, "");
    if (sqlite3_column_int(st.get(), 0) > 0) continue;
    // The query of sqlite_master is finalized before the DDL below changes that table.
    st.reset();
    std::string ddl = "CREATE TABLE " + q + quote_ident(r.name) + " (";
    for (size_t k = 0; k < r.fields.size(); ++k) ddl += (k ? ", " : "") + quote_ident(r.fields[k].name) + " " + r.fields[k].type.storage();
    if (!(s = exec_bound(db, ddl + ")")).ok()) return s;
    // fill names its columns in the order of r.fields, which is also the order of the table just
    // created.
    if (!(s = exec_bound(db, "INSERT INTO " + q + quote_ident(r.name) + " " + fill)).ok()) return s;
  }
  for (const Relation &r : system_relations())
    for (const LaterColumn *c : missing_columns(db, schema, r.name)) {
      const Field *f = r.find(c->column);
      // The new column is null in the rows already there; the UPDATE below then fills it. Its
      // alias o is the name the value expressions use for the row.
      Status s = exec_bound(db, "ALTER TABLE " + q + quote_ident(r.name) + " ADD COLUMN " + quote_ident(c->column) + " " +
                                    (f ? f->type.storage() : std::string("INTEGER")));
      if (s.ok())
        s = exec_bound(db, "UPDATE " + q + quote_ident(r.name) + " AS o SET " + quote_ident(c->column) + " = " + later_value(*c, q));
      if (!s.ok()) return s;
    }
  // foreign keys recorded before the referred table was kept by its name alone: the
  // name as their reference writes it
  StmtPtr st;
  // A name still written with its quotes marks a row that needs repair. Once the bare name is
  // stored, the row normally no longer matches, so a later run leaves it alone.
  Status s = prepare_stmt(db, "SELECT rowid, \"ZEL$REFERENCED_SOURCE\" FROM " + q + "\"ZEL$REF_CONSTRAINTS\" WHERE "
                              "substr(\"ZEL$REFERENCED_RELATION\", 1, 1) = '\"'", st);
  if (!s.ok()) return s;
  // The repairs are gathered first and written after the loop, so that the running SELECT does not
  // read a table being updated under it.
  std::vector<std::pair<std::string, std::string>> repairs;
  int rc;
  while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
    const unsigned char *source = sqlite3_column_text(st.get(), 1);
    repairs.emplace_back(std::to_string(sqlite3_column_int64(st.get(), 0)),
                         referenced_table(source ? reinterpret_cast<const char *>(source) : ""));
  }
  if (rc != SQLITE_DONE) return engine_status(db, rc, "");
  for (const auto &[row, table] : repairs)
    if (!(s = exec_bound(db, "UPDATE " + q + "\"ZEL$REF_CONSTRAINTS\" SET \"ZEL$REFERENCED_RELATION\" = ?1 WHERE rowid = " + row,
                         {table})).ok())
      return s;
  return ok();
}

}  // namespace

// Creates the complete set of system tables in an empty schema, then the two tables of segmented
// strings, which system_relations() does not list, and last the one row of ZEL$DATABASE. It stops
// at the first failure and leaves what was made so far to the caller.
Status Catalog::create_system(sqlite3 *db, const std::string &schema, const DatabaseCharsets &cs) {
  std::string q = quote_ident(schema) + ".";
  for (const Relation &r : system_relations()) {
    std::string ddl = "CREATE TABLE " + q + quote_ident(r.name) + " (";
    for (size_t k = 0; k < r.fields.size(); ++k) {
      if (k) ddl += ", ";
      ddl += quote_ident(r.fields[k].name) + " " + r.fields[k].type.storage();
    }
    ddl += ")";
    Status s = exec_bound(db, ddl);
    if (!s.ok()) return s;
  }
  // AUTOINCREMENT keeps SQLite from giving a deleted list's id to a new one, so an old id left in
  // some row cannot come to mean another list.
  Status s = exec_bound(db, "CREATE TABLE " + q + "\"ZEL$LISTS\" (\"ZEL$LIST_ID\" INTEGER PRIMARY KEY AUTOINCREMENT, "
                                                  "\"ZEL$SEGMENT_COUNT\" INTEGER, \"ZEL$LONGEST\" INTEGER, \"ZEL$TOTAL\" INTEGER)");
  if (!s.ok()) return s;
  // The key orders the segments of a list by number and keeps two segments from having the same
  // one.
  s = exec_bound(db, "CREATE TABLE " + q + "\"ZEL$LIST_SEGMENTS\" (\"ZEL$LIST_ID\" INTEGER, \"ZEL$SEGMENT_NUMBER\" INTEGER, "
                                           "\"ZEL$SEGMENT\" BLOB, PRIMARY KEY (\"ZEL$LIST_ID\", \"ZEL$SEGMENT_NUMBER\"))");
  if (!s.ok()) return s;
  // No columns are named, so the values must follow the order of ZEL$DATABASE in
  // system_relations(): the flags, three ids, then the three names those ids were looked up from.
  return exec_bound(db,
                    "INSERT INTO " + q +
                        "\"ZEL$DATABASE\" VALUES (0, CAST(?1 AS INTEGER), CAST(?2 AS INTEGER), CAST(?3 AS INTEGER), ?4, ?5, ?6)",
                    {std::to_string(charset_id(cs.identifier)), std::to_string(charset_id(cs.default_set)),
                     std::to_string(charset_id(cs.national)), cs.identifier, cs.default_set, cs.national});
}

Status Catalog::check_database(sqlite3 *db, const std::string &schema) {
  StmtPtr st;
  std::string sql = "SELECT count(*) FROM " + quote_ident(schema) + ".sqlite_master WHERE name = 'ZEL$DATABASE'";
  Status s = prepare_stmt(db, sql, st);
  // Opening a database reads nothing yet, so a file that is not one may show itself here for the
  // first time, in the prepare or in the step. A prepare that failed left its code in the Status,
  // and both ways meet in rc. count(*) always gives one row, so any result but SQLITE_ROW is a
  // failure.
  int rc = s.ok() ? sqlite3_step(st.get()) : s.engine_extended_code;
  if (rc != SQLITE_ROW) {
    // A lock held by another connection (the busy time-out ran out) is a lock conflict,
    // not a damaged file.
    if ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED) return engine_status(db, rc, "the database could not be read");
    s = engine_status(db, rc, "the file is not a database");
    // engine_status reports a corrupt file or a failed read as a lost association; in this check
    // they mean that the file cannot be used. Other codes, such as want of memory, stay as they
    // are.
    if (s.code == QUILLON_ASSOCIATION_LOST || s.code == QUILLON_ENGINE_ERROR) s.code = QUILLON_BAD_FILE;
    return s;
  }
  bool found = sqlite3_column_int(st.get(), 0) > 0;
  if (!found) return fail(QUILLON_BAD_FILE, "the file is not a database of this engine (no ZEL$DATABASE)");
  return ok();
}

// Gives the schema's cache, emptied first if the schema has changed. The version is read once for
// each value of call_, so a change made within the same call is not noticed here; the methods that
// make one erase the relation themselves. A refresh destroys the cached relations, so a pointer
// from find() must not be kept beyond it.
Catalog::SchemaCache &Catalog::cache(sqlite3 *db, const std::string &schema) {
  SchemaCache &c = schemas_[schema];
  if (c.checked == call_) return c;
  // Prepared once and kept for the life of the cache entry, hence the persistent flag. If it could
  // not be prepared, it is tried again at a later lookup.
  if (!c.version_st) prepare_stmt(db, "PRAGMA " + quote_ident(schema) + ".schema_version", c.version_st, SQLITE_PREPARE_PERSISTENT);
  // -2 stands for a version that could not be read.
  int64_t version = -2;
  if (c.version_st) {
    if (sqlite3_step(c.version_st.get()) == SQLITE_ROW) version = sqlite3_column_int64(c.version_st.get(), 0);
    sqlite3_reset(c.version_st.get());  // holds no read transaction between uses
  }
  // An unreadable version is read again at the next lookup.
  if (version != -2) c.checked = call_;
  // SQLite raises the version with every schema change, whichever connection makes it, so a
  // different number means that nothing remembered can be relied on. An unreadable version also
  // differs from a good one and empties the cache.
  if (version != c.version) {
    c.relations.clear();
    c.shapes.clear();
    c.cs_loaded = false;
    c.version = version;
  }
  return c;
}

// Also finalizes the kept version statement, which belongs to the entry. Pointers and references
// that find(), older_shape() and charsets() gave out from this schema's cache are dead afterwards.
void Catalog::forget(const std::string &schema) { schemas_.erase(schema); }

// Gives a SELECT that shows a system relation with all its present columns when the file's table
// lacks some, and an empty string when the table can be read as it is. The reference may lead into
// the cache and lasts as long as the entry does.
const std::string &Catalog::older_shape(sqlite3 *db, const std::string &schema, const std::string &name) {
  static const std::string whole;
  // Relations without later columns are answered here, without touching the cache or the database.
  bool later = false;
  for (const LaterColumn &c : kLaterColumns) later = later || name == c.relation;
  if (!later) return whole;
  SchemaCache &c = cache(db, schema);
  auto it = c.shapes.find(name);
  if (it != c.shapes.end()) return it->second;
  // The entry is made before the columns are looked at, so that a complete table is remembered
  // too, as an empty shape, and is not examined again until the version changes.
  std::string &shape = c.shapes[name];
  const std::vector<const LaterColumn *> missing = missing_columns(db, schema, name);
  if (missing.empty()) return shape;
  const std::string q = quote_ident(schema) + ".";
  for (const Relation &r : system_relations()) {
    if (r.name != name) continue;
    for (const Field &f : r.fields) {
      // A column the file has is passed through, a missing one gets its computed value under the
      // same name. For ZEL$RELATIONS without ZEL$ACL the list begins with o."ZEL$RELATION_NAME" AS
      // "ZEL$RELATION_NAME" and ends with NULL AS "ZEL$ACL".
      std::string value = "o." + quote_ident(f.name);
      for (const LaterColumn *m : missing)
        if (f.name == m->column) value = later_value(*m, q);
      shape += (shape.empty() ? "SELECT " : ", ") + value + " AS " + quote_ident(f.name);
    }
  }
  shape += " FROM " + q + quote_ident(name) + " AS o";
  return shape;
}

// Reads the three names of the ZEL$DATABASE row once per schema version; a null name is taken as
// UTF8. The reference leads into the cache.
const DatabaseCharsets &Catalog::charsets(sqlite3 *db, const std::string &schema) {
  SchemaCache &c = cache(db, schema);
  if (!c.cs_loaded) {
    StmtPtr st;
    std::string sql = "SELECT \"ZEL$IDENTIFIER_CHARACTER_SET\", \"ZEL$DEFAULT_CHARACTER_SET\", "
                      "\"ZEL$NATIONAL_CHARACTER_SET\" FROM " + quote_ident(schema) + ".\"ZEL$DATABASE\"";
    if (prepare_stmt(db, sql, st).ok() && sqlite3_step(st.get()) == SQLITE_ROW) {
      auto col = [&](int k) {
        const unsigned char *p = sqlite3_column_text(st.get(), k);
        return p ? std::string(reinterpret_cast<const char *>(p)) : std::string("UTF8");
      };
      c.cs.identifier = col(0);
      c.cs.default_set = col(1);
      c.cs.national = col(2);
    }
    c.cs_loaded = true;
  }
  return c.cs;
}

// System relations come from the static list and are not looked up in the file. Others are read
// from the catalogue once and then owned by the cache. Null means an unknown relation or a read
// that failed; the two are not told apart, and neither is remembered, so the next call tries
// again.
const Relation *Catalog::find(sqlite3 *db, const std::string &schema, const std::string &name) {
  for (const Relation &r : system_relations())
    if (r.name == name) return &r;
  SchemaCache &c = cache(db, schema);
  auto it = c.relations.find(name);
  if (it != c.relations.end()) return it->second.get();
  std::string q = quote_ident(schema) + ".";
  // The join gives one row per field: ZEL$FIELD_SOURCE is the key insert_field makes to tie a
  // field of a relation to its type in ZEL$FIELDS. The numbers passed to text() and
  // sqlite3_column_int below are positions in this list.
  std::string sql =
      "SELECT rf.\"ZEL$FIELD_NAME\", f.\"ZEL$FIELD_TYPE\", f.\"ZEL$FIELD_LENGTH\", f.\"ZEL$FIELD_PRECISION\", "
      "f.\"ZEL$OCTET_LENGTH\", f.\"ZEL$CHRONO_SCALE\", f.\"ZEL$CHRONO_PRECISION\", f.\"ZEL$CHARACTER_SET_NAME\", "
      "f.\"ZEL$COMPUTED_SOURCE\", rf.\"ZEL$UPDATE_FLAG\", rf.\"ZEL$NULL_FLAG\", rf.\"ZEL$FIELD_SOURCE\", f.\"ZEL$FLAGS\", "
      "rf.\"ZEL$DEFAULT_SOURCE\" FROM " +
      q + "\"ZEL$RELATION_FIELDS\" rf JOIN " + q +
      "\"ZEL$FIELDS\" f ON f.\"ZEL$FIELD_NAME\" = rf.\"ZEL$FIELD_SOURCE\" WHERE rf.\"ZEL$RELATION_NAME\" = ?1 "
      "ORDER BY rf.\"ZEL$FIELD_POSITION\"";
  StmtPtr holder;
  if (!prepare_stmt(db, sql, holder).ok()) return nullptr;
  sqlite3_stmt *st = holder.get();
  sqlite3_bind_text(st, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
  auto rel = std::make_unique<Relation>();
  rel->name = name;
  // Takes the length from SQLite, so a text with a zero octet inside is kept whole; null gives an
  // empty string.
  auto text = [&](int k) {
    const unsigned char *p = sqlite3_column_text(st, k);
    return p ? std::string(reinterpret_cast<const char *>(p), static_cast<size_t>(sqlite3_column_bytes(st, k))) : std::string();
  };
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    Field f;
    f.name = text(0);
    while (!f.name.empty() && f.name.back() == ' ') f.name.pop_back();
    f.type.sqltype = static_cast<int16_t>(sqlite3_column_int(st, 1));
    f.type.sqllen = sqlite3_column_int(st, 2);
    f.type.precision = static_cast<int16_t>(sqlite3_column_int(st, 3));
    f.type.octet = sqlite3_column_int(st, 4);
    f.type.chrono_scale = sqlite3_column_int(st, 5);
    f.type.chrono_precision = sqlite3_column_int(st, 6);
    f.type.charset = text(7);
    while (!f.type.charset.empty() && f.type.charset.back() == ' ') f.type.charset.pop_back();
    f.computed_source = text(8);
    f.update_flag = sqlite3_column_int(st, 9);
    f.not_null = sqlite3_column_int(st, 10) != 0;
    f.source = text(11);
    // insert_field sets kFieldScaled for a stored column with a scale of its own but writes 18 for
    // a computed one, so the test of computed_source keeps computed columns out whatever bits 18
    // shares with that flag.
    if ((sqlite3_column_int(st, 12) & kFieldScaled) && f.computed_source.empty()) f.type.stored_scale = static_cast<int16_t>(f.type.scale());
    f.default_text = text(13);
    rel->fields.push_back(std::move(f));
  }
  // No rows at all means the catalogue does not know the name.
  if (rc != SQLITE_DONE || rel->fields.empty()) return nullptr;  // a half-read description is not kept
  {
    StmtPtr ddl;
    // The catalogue rows alone are not enough: SQLite must also have a table of exactly this name.
    if (!prepare_stmt(db, "SELECT sql FROM " + q + "sqlite_master WHERE type = 'table' AND name = ?1", ddl).ok()) return nullptr;
    sqlite3_bind_text(ddl.get(), 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(ddl.get()) != SQLITE_ROW) return nullptr;
    const unsigned char *sql = sqlite3_column_text(ddl.get(), 0);
    const std::string ddl_text = sql ? reinterpret_cast<const char *>(sql) : "";
    // A field is checked when it is computed, a list, or when the table's SQL contains its
    // "ZEL$VALUE_" name. The quotes are part of what is searched, so for PRICE the text
    // "ZEL$VALUE_PRICE" matches and "ZEL$VALUE_PRICE2" does not.
    for (Field &f : rel->fields)
      f.checked = !f.computed_source.empty() || f.type.is_list() || ddl_text.find(quote_ident("ZEL$VALUE_" + f.name)) != std::string::npos;
  }
  if (!load_constraints(db, schema, *rel).ok()) return nullptr;
  // Taken before the move; the Relation itself stays where it is on the heap, so the pointer
  // remains good once the cache owns it.
  const Relation *out = rel.get();
  c.relations[name] = std::move(rel);
  return out;
}

namespace {

// A failed query also answers false, as if the table were not there.
bool has_table(sqlite3 *db, const std::string &schema, const std::string &name) {
  StmtPtr st;
  if (!prepare_stmt(db, "SELECT 1 FROM " + quote_ident(schema) + ".sqlite_master WHERE type = 'table' AND name = ?1", st).ok()) return false;
  sqlite3_bind_text(st.get(), 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
  return sqlite3_step(st.get()) == SQLITE_ROW;
}

// Drops trailing blanks but never the last character: "A  " becomes "A", while "   " becomes a
// single blank. That blank has a meaning in the catalogue, where it stands for the whole relation
// in place of a field name.
std::string column_text(sqlite3_stmt *st, int k) {
  const unsigned char *p = sqlite3_column_text(st, k);
  std::string t = p ? std::string(reinterpret_cast<const char *>(p), static_cast<size_t>(sqlite3_column_bytes(st, k))) : std::string();
  while (!t.empty() && t.back() == ' ' && t.size() > 1) t.pop_back();
  return t;
}

}  // namespace

// Appends the relation's constraints to rel in the order they were recorded, then reads the fields
// of each. rel should come without constraints, since nothing is cleared first.
Status Catalog::load_constraints(sqlite3 *db, const std::string &schema, Relation &rel) {
  const std::string q = quote_ident(schema) + ".";
  // A file may lack the tables that hold the sources; reading must not create them, so the query
  // then selects nulls and source and referenced stay empty.
  const bool sources = has_table(db, schema, "ZEL$CHECK_CONSTRAINTS") && has_table(db, schema, "ZEL$REF_CONSTRAINTS");
  std::string sql = "SELECT c.\"ZEL$CONSTRAINT_NAME\", c.\"ZEL$CONSTRAINT_TYPE\", c.\"ZEL$FIELD_NAME\", ";
  sql += sources ? "k.\"ZEL$CHECK_SOURCE\", r.\"ZEL$REFERENCED_SOURCE\" " : "NULL, NULL ";
  sql += "FROM " + q + "\"ZEL$RELATION_CONSTRAINTS\" c ";
  if (sources)
    sql += "LEFT JOIN " + q + "\"ZEL$CHECK_CONSTRAINTS\" k ON k.\"ZEL$CONSTRAINT_NAME\" = c.\"ZEL$CONSTRAINT_NAME\" LEFT JOIN " + q +
           "\"ZEL$REF_CONSTRAINTS\" r ON r.\"ZEL$CONSTRAINT_NAME\" = c.\"ZEL$CONSTRAINT_NAME\" ";
  sql += "WHERE c.\"ZEL$RELATION_NAME\" = ?1 ORDER BY c.rowid";
  StmtPtr st;
  Status s = prepare_stmt(db, sql, st);
  if (!s.ok()) return s;
  sqlite3_bind_text(st.get(), 1, rel.name.data(), static_cast<int>(rel.name.size()), SQLITE_TRANSIENT);
  int rc;
  while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
    Constraint c;
    c.name = column_text(st.get(), 0);
    c.type = sqlite3_column_int(st.get(), 1);
    c.field = column_text(st.get(), 2);
    c.source = column_text(st.get(), 3);
    c.referenced = column_text(st.get(), 4);
    rel.constraints.push_back(std::move(c));
  }
  if (rc != SQLITE_DONE) return engine_status(db, rc, "");
  StmtPtr fl;
  if (!(s = prepare_stmt(db, "SELECT \"ZEL$FIELD_NAME\" FROM " + q + "\"ZEL$RELATION_CONSTRAINT_FLDS\" WHERE \"ZEL$CONSTRAINT_NAME\" = ?1 "
                             "ORDER BY \"ZEL$FIELD_POSITION\"", fl)).ok())
    return s;
  for (Constraint &c : rel.constraints) {
    // SQLite refuses to bind to a statement that has been stepped and not reset, so the reset
    // comes first. One compiled statement serves all the constraints.
    sqlite3_reset(fl.get());
    sqlite3_bind_text(fl.get(), 1, c.name.data(), static_cast<int>(c.name.size()), SQLITE_TRANSIENT);
    while ((rc = sqlite3_step(fl.get())) == SQLITE_ROW) c.fields.push_back(column_text(fl.get(), 0));
    if (rc != SQLITE_DONE) return engine_status(db, rc, "");
  }
  return ok();
}

namespace {

// The catalogue rows of one field of relation `relation` (id `id`) at `position`: its
// ZEL$RELATION_FIELDS row and its field source ZEL$<id>_<position> in ZEL$FIELDS.
Status insert_field(sqlite3 *db, const std::string &q, const std::string &relation, const Field &f, int64_t id,
                    int64_t position) {
  // Field 3 of relation 7 gets the source ZEL$7_3. The name is unique as long as no two relations
  // share an id and no position is taken twice within one.
  std::string source = "ZEL$" + std::to_string(id) + "_" + std::to_string(position);
  // The columns are named, so the insert works whether or not the table has ZEL$ACL; where it
  // does, the field starts with none. An empty default is stored as null.
  Status s = exec_bound(db, "INSERT INTO " + q + "\"ZEL$RELATION_FIELDS\" (\"ZEL$RELATION_NAME\", \"ZEL$FIELD_NAME\", \"ZEL$FIELD_SOURCE\", "
                            "\"ZEL$FIELD_POSITION\", \"ZEL$UPDATE_FLAG\", \"ZEL$NULL_FLAG\", \"ZEL$DEFAULT_SOURCE\") "
                            "VALUES (?1, ?2, ?3, CAST(?4 AS INTEGER), CAST(?5 AS INTEGER), "
                            "CAST(?6 AS INTEGER), nullif(?7, ''))",
                        {relation, f.name, source, std::to_string(position), std::to_string(f.update_flag),
                         f.not_null ? "1" : "0", f.default_text});
  if (!s.ok()) return s;
  const ColumnType &t = f.type;
  // Without a column list, the values have to keep the order of ZEL$FIELDS in system_relations();
  // the plain NULL is ZEL$COMPUTED_BLR.
  return exec_bound(db, "INSERT INTO " + q + "\"ZEL$FIELDS\" VALUES (?1, CAST(?2 AS INTEGER), CAST(?3 AS INTEGER), CAST(?4 AS INTEGER), "
                        "CAST(?5 AS INTEGER), CAST(?6 AS INTEGER), CAST(?7 AS INTEGER), CAST(?8 AS INTEGER), nullif(?9, ''), "
                        "nullif(?10, ''), NULL, CAST(?11 AS INTEGER))",
                    {source, std::to_string(t.sqltype), std::to_string(t.sqllen), std::to_string(t.scale()),
                     std::to_string(t.precision), std::to_string(t.octet), std::to_string(t.chrono_scale),
                     std::to_string(t.chrono_precision), t.charset, f.computed_source,
                     !f.computed_source.empty() ? "18" : t.stored_scale > 0 ? std::to_string(kFieldScaled) : "0"});
}

// One integer a query gives (its first column of its first row), or `none`.
int64_t query_integer(sqlite3 *db, const std::string &sql, const std::string &arg, int64_t none) {
  sqlite3_stmt *st = nullptr;
  int64_t v = none;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
    // For a query without a parameter SQLite refuses this bind and the query still runs, which is
    // why its result is not looked at.
    sqlite3_bind_text(st, 1, arg.data(), static_cast<int>(arg.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_type(st, 0) != SQLITE_NULL) v = sqlite3_column_int64(st, 0);
  }
  sqlite3_finalize(st);
  return v;
}

}  // namespace

// Makes the change in SQLite and then in the catalogue. The system relations are completed first,
// because the statements below name tables and columns an older file may not have. For most
// actions the DDL comes before the rows, so DDL that SQLite refuses leaves no rows of the change
// behind.
Status Catalog::alter_table(sqlite3 *db, const std::string &schema, const AlterTable &a) {
  for (const Relation &r : system_relations())
    if (r.name == a.table) return fail(QUILLON_SYNTAX_ERROR, "system relations cannot be altered");
  const std::string q = quote_ident(schema) + ".";
  Status s = complete_system(db, schema);
  if (s.ok() && a.action == AlterTable::rebuild) {
    s = rebuild(db, schema, a);
    // Dropped from the cache whether or not the rebuild worked, as its earlier steps may already
    // have run.
    schemas_[schema].relations.erase(a.table);
    return s;
  }
  if (s.ok()) s = exec_bound(db, a.sqlite_ddl);
  if (!s.ok()) return s;
  // After the first failure the later calls do nothing, so the cases can list their statements one
  // after another and s keeps the first error.
  auto run = [&](const std::string &sql, const std::vector<std::string> &args) {
    if (s.ok()) s = exec_bound(db, sql, args);
  };
  switch (a.action) {
    case AlterTable::rebuild: break;
    case AlterTable::grant: case AlterTable::revoke: {
      std::vector<std::string> fields = a.segments;
      // For a grant, segments holds the column names; with none, the grant is on the whole
      // relation, recorded under a single blank as field name.
      if (fields.empty()) fields.push_back(" ");
      for (const std::string &who : a.grantees)
        for (const std::string &field : fields) {
          const std::string where = " WHERE \"ZEL$RELATION_NAME\" = ?1 AND \"ZEL$FIELD_NAME\" = ?2 AND \"ZEL$GRANTEE\" = ?3";
          StmtPtr st;
          // This leaves the inner loop only; for the remaining grantees the test of s ends it
          // again at once.
          if (!s.ok() || !(s = prepare_stmt(db, "SELECT \"ZEL$PRIVILEGES\", \"ZEL$GRANT_OPTION\" FROM " + q + "\"ZEL$GRANTS\"" + where, st)).ok())
            break;
          for (int k = 0; k < 3; ++k) {
            const std::string &v = k == 0 ? a.table : k == 1 ? field : who;
            sqlite3_bind_text(st.get(), k + 1, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
          }
          uint32_t mask = 0;
          bool option = false, found = false;
          const int rc = sqlite3_step(st.get());
          if (rc == SQLITE_ROW) {
            found = true;
            mask = static_cast<uint32_t>(sqlite3_column_int64(st.get(), 0));
            option = sqlite3_column_int(st.get(), 1) != 0;
          } else if (rc != SQLITE_DONE) {
            s = engine_status(db, rc, "");
            break;
          }
          // The SELECT is closed before the row it stands on is deleted.
          st.reset();
          if (a.action == AlterTable::grant) {
            // Bits are added to what the grantee holds: granting SELECT (1) to a mask of 4 gives
            // 5. Revoking 4 from that leaves 1, and revoking 1 as well leaves 0, for which no row
            // is written.
            mask |= a.privileges;
            option = option || a.grant_option;
          } else if (a.grant_option && a.privileges == 0) {
            // With no privileges named, the revoke takes away the grant option alone and the mask
            // stays.
            option = false;
          } else {
            mask &= ~a.privileges;
            // A grantee without privileges has nothing left to pass on.
            if (mask == 0) option = false;
          }
          std::string names;
          for (size_t bit = 0; bit < 16; ++bit)
            if (mask & (1u << bit)) names += (names.empty() ? "" : ", ") + privilege_names()[bit];
          // The row is deleted and written anew, so it normally gets a higher rowid and its entry
          // moves to the end of the access-control list, which is built in rowid order.
          if (found) run("DELETE FROM " + q + "\"ZEL$GRANTS\"" + where, {a.table, field, who});
          if (mask != 0)
            run("INSERT INTO " + q + "\"ZEL$GRANTS\" VALUES (?1, ?2, ?3, CAST(?4 AS INTEGER), ?5, CAST(?6 AS INTEGER))",
                {a.table, field, who, std::to_string(mask), names, option ? "1" : "0"});
        }
      // Done after all grantees, once per field, because write_acl builds the whole list from the
      // rows of ZEL$GRANTS as they stand.
      for (const std::string &field : fields)
        if (s.ok()) s = write_acl(db, schema, a.table, field);
      break;
    }
    case AlterTable::create_view:
      // (a view, index or trigger that was there already, CREATE ... IF NOT EXISTS, keeps its row)
      run("INSERT INTO " + q + "\"ZEL$VIEWS\" SELECT ?1, ?2 WHERE NOT EXISTS (SELECT 1 FROM " + q +
              "\"ZEL$VIEWS\" WHERE \"ZEL$VIEW_NAME\" = ?1)",
          {a.table, a.source});
      break;
    case AlterTable::drop_view:
      run("DELETE FROM " + q + "\"ZEL$VIEWS\" WHERE \"ZEL$VIEW_NAME\" = ?1", {a.table});
      break;
    case AlterTable::create_index:
      // An index that already has its row must not get its segments a second time: nothing in
      // ZEL$INDEX_SEGMENTS keeps duplicates out.
      if (query_integer(db, "SELECT count(*) FROM " + q + "\"ZEL$INDICES\" WHERE \"ZEL$INDEX_NAME\" = ?1", a.name, 0) > 0) break;
      run("INSERT INTO " + q + "\"ZEL$INDICES\" VALUES (?1, ?2, CAST(?3 AS INTEGER))", {a.name, a.table, a.unique ? "1" : "0"});
      // descending may be shorter than segments, and a segment without an entry there is
      // ascending. Positions count from 1.
      for (size_t k = 0; k < a.segments.size(); ++k)
        run("INSERT INTO " + q + "\"ZEL$INDEX_SEGMENTS\" (\"ZEL$INDEX_NAME\", \"ZEL$FIELD_NAME\", \"ZEL$FIELD_POSITION\", \"ZEL$FLAGS\") "
            "VALUES (?1, ?2, CAST(?3 AS INTEGER), CAST(?4 AS INTEGER))",
            {a.name, a.segments[k], std::to_string(k + 1), k < a.descending.size() && a.descending[k] ? "1" : "0"});
      break;
    case AlterTable::drop_index:
      run("DELETE FROM " + q + "\"ZEL$INDEX_SEGMENTS\" WHERE \"ZEL$INDEX_NAME\" = ?1", {a.name});
      run("DELETE FROM " + q + "\"ZEL$INDICES\" WHERE \"ZEL$INDEX_NAME\" = ?1", {a.name});
      break;
    case AlterTable::create_trigger:
      run("INSERT INTO " + q + "\"ZEL$TRIGGERS\" SELECT ?1, ?2, ?3, ?4 WHERE NOT EXISTS (SELECT 1 FROM " + q +
              "\"ZEL$TRIGGERS\" WHERE \"ZEL$TRIGGER_NAME\" = ?1)",
          {a.name, a.table, a.trigger_kind, a.source});
      break;
    case AlterTable::drop_trigger:
      run("DELETE FROM " + q + "\"ZEL$TRIGGERS\" WHERE \"ZEL$TRIGGER_NAME\" = ?1", {a.name});
      break;
    case AlterTable::add_column: {
      int64_t id = query_integer(db, "SELECT \"ZEL$RELATION_ID\" FROM " + q + "\"ZEL$RELATIONS\" WHERE \"ZEL$RELATION_NAME\" = ?1", a.table, 0);
      // One past the highest position, not the number of columns: with fields 1, 2 and 3 and field
      // 2 dropped, the new one gets 4, where counting would give 3 and the source name of a field
      // still in use. A relation without rows gives null and so position 1.
      int64_t position = query_integer(db, "SELECT max(\"ZEL$FIELD_POSITION\") + 1 FROM " + q +
                                               "\"ZEL$RELATION_FIELDS\" WHERE \"ZEL$RELATION_NAME\" = ?1", a.table, 1);
      s = insert_field(db, q, a.table, a.field, id, position);
      if (s.ok()) s = insert_constraints(db, schema, a.table, a.relation.constraints);
      break;
    }
    case AlterTable::drop_column:
      // The types go first, since their source names are found through the ZEL$RELATION_FIELDS row
      // that the next statement deletes.
      run("DELETE FROM " + q + "\"ZEL$FIELDS\" WHERE \"ZEL$FIELD_NAME\" IN (SELECT \"ZEL$FIELD_SOURCE\" FROM " + q +
              "\"ZEL$RELATION_FIELDS\" WHERE \"ZEL$RELATION_NAME\" = ?1 AND \"ZEL$FIELD_NAME\" = ?2)",
          {a.table, a.name});
      run("DELETE FROM " + q + "\"ZEL$RELATION_FIELDS\" WHERE \"ZEL$RELATION_NAME\" = ?1 AND \"ZEL$FIELD_NAME\" = ?2", {a.table, a.name});
      run("DELETE FROM " + q + "\"ZEL$GRANTS\" WHERE \"ZEL$RELATION_NAME\" = ?1 AND \"ZEL$FIELD_NAME\" = ?2", {a.table, a.name});
      break;
    case AlterTable::rename_table:
      // These are the relations that store the table's name themselves. Constraint fields and
      // index segments are tied to it through the constraint's or the index's name and need no
      // change.
      for (const char *t : {"ZEL$RELATIONS", "ZEL$RELATION_FIELDS", "ZEL$RELATION_CONSTRAINTS", "ZEL$INDICES", "ZEL$TRIGGERS", "ZEL$GRANTS"})
        run("UPDATE " + q + quote_ident(t) + " SET \"ZEL$RELATION_NAME\" = ?2 WHERE \"ZEL$RELATION_NAME\" = ?1", {a.table, a.new_name});
      break;
    case AlterTable::rename_column:
      run("UPDATE " + q + "\"ZEL$RELATION_FIELDS\" SET \"ZEL$FIELD_NAME\" = ?3 WHERE \"ZEL$RELATION_NAME\" = ?1 AND \"ZEL$FIELD_NAME\" = ?2",
          {a.table, a.name, a.new_name});
      run("UPDATE " + q + "\"ZEL$RELATION_CONSTRAINTS\" SET \"ZEL$FIELD_NAME\" = ?3 WHERE \"ZEL$RELATION_NAME\" = ?1 AND "
              "\"ZEL$FIELD_NAME\" = ?2",
          {a.table, a.name, a.new_name});
      // This table does not say which relation a constraint belongs to, so the names are limited
      // through ZEL$RELATION_CONSTRAINTS; otherwise a column of the same name in another table
      // would be renamed too. The index segments below are limited through ZEL$INDICES in the same
      // way.
      run("UPDATE " + q + "\"ZEL$RELATION_CONSTRAINT_FLDS\" SET \"ZEL$FIELD_NAME\" = ?3 WHERE \"ZEL$FIELD_NAME\" = ?2 AND "
              "\"ZEL$CONSTRAINT_NAME\" IN (SELECT \"ZEL$CONSTRAINT_NAME\" FROM " + q +
              "\"ZEL$RELATION_CONSTRAINTS\" WHERE \"ZEL$RELATION_NAME\" = ?1)",
          {a.table, a.name, a.new_name});
      run("UPDATE " + q + "\"ZEL$INDEX_SEGMENTS\" SET \"ZEL$FIELD_NAME\" = ?3 WHERE \"ZEL$FIELD_NAME\" = ?2 AND "
              "\"ZEL$INDEX_NAME\" IN (SELECT \"ZEL$INDEX_NAME\" FROM " + q + "\"ZEL$INDICES\" WHERE \"ZEL$RELATION_NAME\" = ?1)",
          {a.table, a.name, a.new_name});
      run("UPDATE " + q + "\"ZEL$GRANTS\" SET \"ZEL$FIELD_NAME\" = ?3 WHERE \"ZEL$RELATION_NAME\" = ?1 AND \"ZEL$FIELD_NAME\" = ?2",
          {a.table, a.name, a.new_name});
      break;
  }
  // Erased by hand, because cache() has already looked at the schema version in this call and
  // would go on serving the old description. After a rename both names have to go.
  schemas_[schema].relations.erase(a.table);
  if (!a.new_name.empty()) schemas_[schema].relations.erase(a.new_name);
  return s;
}

// The table made again with a new definition, in the caller's savepoint: the new table
// is made beside it and filled with its rows (and their row ids, the database keys)
// through the conversions of the change, the old one dropped and the new one renamed
// (by SQLite's legacy renaming, which leaves the views and triggers that name the table
// as they are), its indexes and triggers made again from their SQL, its catalogue rows
// (keeping the relation's id and field sources) written anew. A table that other
// tables' foreign keys refer to is refused: dropping it would delete their rows' parents
// (SQLite checks foreign keys, and cannot stop doing so inside a transaction).
Status Catalog::rebuild(sqlite3 *db, const std::string &schema, const AlterTable &a) {
  const std::string q = quote_ident(schema) + ".";
  // ZEL$OLD is not a table but the alias under which the copying SELECT reads the old one, so the
  // expressions in a.copy can use it. ZEL$NEW exists until the rename.
  const std::string old_name = "ZEL$OLD", new_name = "ZEL$NEW";
  if (query_integer(db, "SELECT count(*) FROM " + q + "sqlite_master m, " + q + "pragma_foreign_key_list(m.name) f WHERE m.type = 'table' AND "
                        "m.name <> ?1 AND f.\"table\" = ?1", a.table, 0) > 0)
    // (refused as a constraint: the bridge tolerates -1003 when a statement runs)
    return fail(QUILLON_CONSTRAINT, "foreign keys of other tables refer to " + a.table +
                                         ": the engine makes the table again for this change, which they forbid; drop them first");
  // The definition must begin with exactly this text, such as CREATE TABLE "main"."T" ( for table
  // T. What follows it is reused below under the temporary name, so any other beginning would cut
  // the text in the wrong place.
  const std::string head = "CREATE TABLE " + q + quote_ident(a.table) + " (";
  if (a.sqlite_ddl.compare(0, head.size(), head) != 0) return fail(QUILLON_ENGINE_ERROR, "the table's new definition is not its own");
  std::vector<std::string> remake;  // the table's indexes and triggers
  {
    StmtPtr st;
    // Indexes come before triggers (the comparison gives 0 for them and 1 for triggers), each kind
    // in its order of creation. Indexes without SQL return by themselves with the constraints of
    // the new definition.
    Status s = prepare_stmt(db, "SELECT sql FROM " + q + "sqlite_master WHERE tbl_name = ?1 AND type IN ('index', 'trigger') AND sql IS NOT NULL "
                                "ORDER BY type = 'trigger', rowid", st);
    if (!s.ok()) return s;
    sqlite3_bind_text(st.get(), 1, a.table.data(), static_cast<int>(a.table.size()), SQLITE_TRANSIENT);
    int rc;
    while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) remake.push_back(column_text(st.get(), 0));
    if (rc != SQLITE_DONE) return engine_status(db, rc, "");
  }
  // The search is for the quoted table name anywhere in the SQL of a view or trigger, the table's
  // own triggers included.
  if (a.storage_changed &&
      query_integer(db, "SELECT count(*) FROM " + q + "sqlite_master WHERE type IN ('view', 'trigger') AND instr(sql, ?1) > 0",
                    quote_ident(a.table), 0) > 0)
    return fail(QUILLON_CONSTRAINT, "the change stores values of " + a.table +
                                         " anew, and views or triggers read the table: drop them, change it, and make them again");
  // The checks that refuse the change stand above this line, so they return with the setting
  // untouched.
  Status s = exec_bound(db, "PRAGMA legacy_alter_table = ON");
  if (!s.ok()) return s;
  // Once a step has failed the rest are skipped rather than returned from, so control always
  // reaches the statement that turns the legacy setting off again. A return added between the two
  // would leave it on for the connection.
  auto step = [&](const std::string &sql, const std::vector<std::string> &args = {}) {
    if (s.ok()) s = exec_bound(db, sql, args);
  };
  step("CREATE TABLE " + q + quote_ident(new_name) + " (" + a.sqlite_ddl.substr(head.size()));
  std::string names = "rowid", values = "rowid";
  for (size_t k = 0; k < a.relation.fields.size() && k < a.copy.size(); ++k) {
    // Computed columns take no stored value, and a column with an empty copy expression gets its
    // default from the new table.
    if (!a.relation.fields[k].computed_source.empty() || a.copy[k].empty()) continue;
    names += ", " + quote_ident(a.relation.fields[k].name);
    values += ", " + a.copy[k];
  }
  step("INSERT INTO " + q + quote_ident(new_name) + " (" + names + ") SELECT " + values + " FROM " + q + quote_ident(a.table) + " AS " +
       quote_ident(old_name));
  // This also drops the table's indexes and triggers, which is why their SQL was gathered
  // beforehand.
  step("DROP TABLE " + q + quote_ident(a.table));
  step("ALTER TABLE " + q + quote_ident(new_name) + " RENAME TO " + quote_ident(a.table));
  // Their SQL names the table by its real name, so it can run only after the rename.
  for (const std::string &sql : remake) step(sql);
  const Status off = exec_bound(db, "PRAGMA legacy_alter_table = OFF");
  // A failure to turn the setting off is reported only when no earlier step has failed; otherwise
  // the first error is kept.
  if (s.ok()) s = off;
  if (!s.ok()) return s;
  // no other table's foreign key may lose its row
  if (query_integer(db, "SELECT count(*) FROM " + q + "pragma_foreign_key_check", "", 0) > 0)
    return fail(QUILLON_CONSTRAINT, "the change of " + a.table + " would leave rows of a foreign key without the row they refer to");
  // the catalogue rows: fields and constraints anew, the relation's id kept
  const int64_t id = query_integer(db, "SELECT \"ZEL$RELATION_ID\" FROM " + q + "\"ZEL$RELATIONS\" WHERE \"ZEL$RELATION_NAME\" = ?1", a.table, 0);
  // Rows that are found through another table go before that table's own rows: the constraints'
  // sources and fields before ZEL$RELATION_CONSTRAINTS, the types before ZEL$RELATION_FIELDS.
  // ZEL$RELATIONS is not touched, which is how the id survives.
  const char *const clear[] = {
      "DELETE FROM %q\"ZEL$CHECK_CONSTRAINTS\" WHERE \"ZEL$CONSTRAINT_NAME\" IN (SELECT \"ZEL$CONSTRAINT_NAME\" FROM "
      "%q\"ZEL$RELATION_CONSTRAINTS\" WHERE \"ZEL$RELATION_NAME\" = ?1)",
      "DELETE FROM %q\"ZEL$REF_CONSTRAINTS\" WHERE \"ZEL$CONSTRAINT_NAME\" IN (SELECT \"ZEL$CONSTRAINT_NAME\" FROM "
      "%q\"ZEL$RELATION_CONSTRAINTS\" WHERE \"ZEL$RELATION_NAME\" = ?1)",
      "DELETE FROM %q\"ZEL$RELATION_CONSTRAINT_FLDS\" WHERE \"ZEL$CONSTRAINT_NAME\" IN (SELECT \"ZEL$CONSTRAINT_NAME\" FROM "
      "%q\"ZEL$RELATION_CONSTRAINTS\" WHERE \"ZEL$RELATION_NAME\" = ?1)",
      "DELETE FROM %q\"ZEL$RELATION_CONSTRAINTS\" WHERE \"ZEL$RELATION_NAME\" = ?1",
      "DELETE FROM %q\"ZEL$FIELDS\" WHERE \"ZEL$FIELD_NAME\" IN (SELECT \"ZEL$FIELD_SOURCE\" FROM %q\"ZEL$RELATION_FIELDS\" "
      "WHERE \"ZEL$RELATION_NAME\" = ?1)",
      "DELETE FROM %q\"ZEL$RELATION_FIELDS\" WHERE \"ZEL$RELATION_NAME\" = ?1",
  };
  for (const char *c : clear) {
    std::string sql = c;
    for (size_t at; (at = sql.find("%q")) != std::string::npos;) sql.replace(at, 2, q);
    step(sql, {a.table});
  }
  for (size_t k = 0; k < a.relation.fields.size() && s.ok(); ++k)
    s = insert_field(db, q, a.table, a.relation.fields[k], id, static_cast<int64_t>(k + 1));
  if (s.ok()) s = insert_constraints(db, schema, a.table, a.relation.constraints);
  return s;
}

namespace {

// The access-control list of the grants of relation's field (' ' for the relation): an
// entry per grantee that is PUBLIC or [group, member] (a name has no identifier in the
// list): its size octet, three octets not read, the mask (little-endian, bit 12 the grant
// option), the identifier (16-bit member, 16-bit group).
Status acl_bytes(sqlite3 *db, const std::string &q, const std::string &relation, const std::string &field, std::string &out) {
  StmtPtr st;
  Status s = prepare_stmt(db, "SELECT \"ZEL$GRANTEE\", \"ZEL$PRIVILEGES\", \"ZEL$GRANT_OPTION\" FROM " + q +
                                  "\"ZEL$GRANTS\" WHERE \"ZEL$RELATION_NAME\" = ?1 AND \"ZEL$FIELD_NAME\" = ?2 ORDER BY rowid",
                          st);
  if (!s.ok()) return s;
  sqlite3_bind_text(st.get(), 1, relation.data(), static_cast<int>(relation.size()), SQLITE_TRANSIENT);
  sqlite3_bind_text(st.get(), 2, field.data(), static_cast<int>(field.size()), SQLITE_TRANSIENT);
  int rc;
  out.clear();
  while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
    const std::string who = column_text(st.get(), 0);
    uint32_t mask = static_cast<uint32_t>(sqlite3_column_int64(st.get(), 1));
    if (sqlite3_column_int(st.get(), 2)) mask |= 1u << 12;
    // The identifier written for PUBLIC; any other grantee replaces both values below.
    unsigned long group = 0x3FFF, member = 0xFFFF;
    if (who != "PUBLIC") {
      // "[g, m]" in octal (GRANT writes it so); a name has no identifier here
      const size_t comma = who.find(", ");
      // The shortest form, "[g, m]" with one digit each, has 6 characters. Anything else in the
      // table is a name and gets no entry, though its row stays in ZEL$GRANTS.
      if (who.size() < 6 || who.front() != '[' || who.back() != ']' || comma == std::string::npos) continue;
      // For "[11, 20]" the comma is at 3, so the group is the text 11, octal for 9, and the member
      // is the 8 - 3 - 3 = 2 characters from position 5, octal 20, which is 16.
      group = std::strtoul(who.substr(1, comma - 1).c_str(), nullptr, 8);
      member = std::strtoul(who.substr(comma + 2, who.size() - comma - 3).c_str(), nullptr, 8);
    }
    // Built octet by octet, so the layout does not depend on the machine's byte order. With mask 3
    // and [11, 20] the entry is 12 0 0 0, 3 0 0 0, 16 0, 9 0.
    const unsigned char entry[12] = {12, 0, 0, 0, static_cast<unsigned char>(mask), static_cast<unsigned char>(mask >> 8),
                                     static_cast<unsigned char>(mask >> 16), static_cast<unsigned char>(mask >> 24),
                                     static_cast<unsigned char>(member), static_cast<unsigned char>(member >> 8),
                                     static_cast<unsigned char>(group), static_cast<unsigned char>(group >> 8)};
    out.append(reinterpret_cast<const char *>(entry), sizeof entry);
  }
  return rc == SQLITE_DONE ? ok() : engine_status(db, rc, "");
}

}  // namespace

// The ZEL$ACL of relation (field ' ') or of its field made again from ZEL$GRANTS: a new
// one-segment list in place of the old one, or none.
Status Catalog::write_acl(sqlite3 *db, const std::string &schema, const std::string &relation, const std::string &field) {
  const std::string q = quote_ident(schema) + ".";
  const bool whole = field == " ";
  const char *table = whole ? "ZEL$RELATIONS" : "ZEL$RELATION_FIELDS";
  // a file made before ZEL$ACL gets the column
  for (const char *t : {"ZEL$RELATIONS", "ZEL$RELATION_FIELDS"})
    if (query_integer(db, "SELECT count(*) FROM " + q + "pragma_table_info(?1) WHERE name = 'ZEL$ACL'", t, 0) == 0) {
      Status s = exec_bound(db, "ALTER TABLE " + q + quote_ident(t) + " ADD COLUMN \"ZEL$ACL\" INTEGER");
      if (!s.ok()) return s;
    }
  const std::string where = std::string(" WHERE \"ZEL$RELATION_NAME\" = ?1") + (whole ? "" : " AND \"ZEL$FIELD_NAME\" = ?2");
  std::vector<std::string> keys = {relation};
  // The second key is added only when the condition has a ?2: exec_bound fails on an argument that
  // has no parameter.
  if (!whole) keys.push_back(field);
  // The old list is found through the id still stored in ZEL$ACL, so its segments and header must
  // go before that column is overwritten below.
  Status s = exec_bound(db, "DELETE FROM " + q + "\"ZEL$LIST_SEGMENTS\" WHERE \"ZEL$LIST_ID\" IN (SELECT \"ZEL$ACL\" FROM " + q +
                                quote_ident(table) + where + ")", keys);
  if (s.ok()) s = exec_bound(db, "DELETE FROM " + q + "\"ZEL$LISTS\" WHERE \"ZEL$LIST_ID\" IN (SELECT \"ZEL$ACL\" FROM " + q +
                                      quote_ident(table) + where + ")", keys);
  std::string bytes;
  if (s.ok()) s = acl_bytes(db, q, relation, field, bytes);
  if (!s.ok()) return s;
  // Without entries the column becomes null rather than pointing to an empty list.
  if (bytes.empty()) return exec_bound(db, "UPDATE " + q + quote_ident(table) + " SET \"ZEL$ACL\" = NULL" + where, keys);
  // With one segment the longest and the total are both its size: two grantees make 2 * 12 = 24
  // octets.
  const std::string n = std::to_string(bytes.size());
  s = exec_bound(db, "INSERT INTO " + q + "\"ZEL$LISTS\" (\"ZEL$SEGMENT_COUNT\", \"ZEL$LONGEST\", \"ZEL$TOTAL\") VALUES (1, " + n + ", " + n + ")");
  if (!s.ok()) return s;
  // Read straight after the insert, as any later insert on the connection would change it.
  const std::string id = std::to_string(sqlite3_last_insert_rowid(db));
  StmtPtr st;
  // Not done through exec_bound, which binds text: the entries are binary and have to be stored as
  // a blob.
  if (!(s = prepare_stmt(db, "INSERT INTO " + q + "\"ZEL$LIST_SEGMENTS\" VALUES (" + id + ", 1, ?1)", st)).ok()) return s;
  sqlite3_bind_blob(st.get(), 1, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
  const int rc = sqlite3_step(st.get());
  if (rc != SQLITE_DONE) return engine_status(db, rc, "");
  return exec_bound(db, "UPDATE " + q + quote_ident(table) + " SET \"ZEL$ACL\" = " + id + where, keys);
}

// The table is made first, so DDL that SQLite refuses leaves no catalogue rows behind; the
// relation, its fields and its constraints are then recorded in that order.
Status Catalog::create_table(sqlite3 *db, const std::string &schema, const Relation &rel,
                             const std::vector<Constraint> &constraints, const std::string &sqlite_ddl) {
  std::string q = quote_ident(schema) + ".";
  Status s = exec_bound(db, sqlite_ddl);
  if (!s.ok()) return s;
  // relation id: one more than the largest
  int64_t id = 1;
  {
    StmtPtr st;
    // coalesce turns the null of an empty table into 0, so the first relation gets id 1.
    std::string sql = "SELECT coalesce(max(\"ZEL$RELATION_ID\"), 0) + 1 FROM " + q + "\"ZEL$RELATIONS\"";
    s = prepare_stmt(db, sql, st);
    if (!s.ok()) return s;
    int rc = sqlite3_step(st.get());
    if (rc != SQLITE_ROW) return engine_status(db, rc, "");
    id = sqlite3_column_int64(st.get(), 0);
  }
  // Naming the columns lets the insert work on a file whose ZEL$RELATIONS has no ZEL$ACL yet.
  s = exec_bound(db, "INSERT INTO " + q + "\"ZEL$RELATIONS\" (\"ZEL$RELATION_NAME\", \"ZEL$RELATION_ID\", \"ZEL$SYSTEM_FLAG\") "
                    "VALUES (?1, CAST(?2 AS INTEGER), 0)",
                    {rel.name, std::to_string(id)});
  if (!s.ok()) return s;
  for (size_t k = 0; k < rel.fields.size(); ++k) {
    s = insert_field(db, q, rel.name, rel.fields[k], id, static_cast<int64_t>(k + 1));
    if (!s.ok()) return s;
  }
  return insert_constraints(db, schema, rel.name, constraints);
}

// Records constraints for a new table, an added column and a rebuilt table alike. Type 1 carries a
// check's source and type 3 the reference of a foreign key; either also gets a row in a relation
// of its own.
Status Catalog::insert_constraints(sqlite3 *db, const std::string &schema, const std::string &relation,
                                   const std::vector<Constraint> &constraints) {
  const std::string q = quote_ident(schema) + ".";
  Status s;
  bool later = false;
  for (const Constraint &c : constraints) later = later || c.type == 1 || c.type == 3;
  // The tables for checks and references may be missing from an older file, so it is completed
  // when one of the constraints needs them; others go into relations that are not among the later
  // ones.
  if (later && !(s = complete_system(db, schema)).ok()) return s;
  const std::string &rel_name = relation;
  for (const Constraint &c : constraints) {
    s = exec_bound(db, "INSERT INTO " + q + "\"ZEL$RELATION_CONSTRAINTS\" VALUES (?1, CAST(?2 AS INTEGER), ?3, ?4)",
                   {c.name, std::to_string(c.type), rel_name, c.field});
    if (!s.ok()) return s;
    if (c.type == 1) s = exec_bound(db, "INSERT INTO " + q + "\"ZEL$CHECK_CONSTRAINTS\" VALUES (?1, ?2)", {c.name, c.source});
    if (c.type == 3) {
      // Both forms are kept: for "DEPT" ("ID") the bare name DEPT and the whole reference as
      // written.
      s = exec_bound(db, "INSERT INTO " + q + "\"ZEL$REF_CONSTRAINTS\" VALUES (?1, ?2, ?3)",
                     {c.name, referenced_table(c.referenced), c.referenced});
    }
    if (!s.ok()) return s;
    for (size_t k = 0; k < c.fields.size(); ++k) {
      // The position, counted from 1, keeps the order of the key's columns; load_constraints sorts
      // by it.
      s = exec_bound(db, "INSERT INTO " + q + "\"ZEL$RELATION_CONSTRAINT_FLDS\" VALUES (?1, ?2, CAST(?3 AS INTEGER))",
                     {c.name, c.fields[k], std::to_string(k + 1)});
      if (!s.ok()) return s;
    }
  }
  return ok();
}

// Refuses before anything is changed when the table is a system relation or another table refers
// to it, then drops it and clears its rows from the catalogue.
Status Catalog::drop_table(sqlite3 *db, const std::string &schema, const std::string &name) {
  for (const Relation &r : system_relations())
    if (r.name == name) return fail(QUILLON_SYNTAX_ERROR, "system relations cannot be dropped");
  std::string q = quote_ident(schema) + ".";
  // A table that another table's foreign key refers to is not dropped (the other table
  // could then take no row at all): the constraint or that table goes first.
  {
    StmtPtr st;
    Status r = prepare_stmt(db,
                            "SELECT m.name FROM " + q + "sqlite_master m, pragma_foreign_key_list(m.name, ?2) f "
                            "WHERE m.type = 'table' AND m.name <> ?1 AND f.\"table\" = ?1 COLLATE NOCASE",
                            st);
    if (!r.ok()) return r;
    sqlite3_bind_text(st.get(), 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(st.get(), 2, schema.data(), static_cast<int>(schema.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(st.get()) == SQLITE_ROW)
      return fail(QUILLON_CONSTRAINT, "table " + name + " is referred to by a foreign key of table " + column_text(st.get(), 0) +
                                          ": drop that constraint or table first");
  }
  // The deletes below name relations an older file may lack, so they are made first, before the
  // table is gone.
  Status s = complete_system(db, schema);
  if (s.ok()) s = exec_bound(db, "DROP TABLE " + q + quote_ident(name));
  if (!s.ok()) return s;
  // The order matters in the same way as in rebuild: index segments are found through ZEL$INDICES,
  // types through ZEL$RELATION_FIELDS, and the constraints' details through
  // ZEL$RELATION_CONSTRAINTS, so each of those is emptied after what depends on it.
  const char *const steps[] = {
      "DELETE FROM %q\"ZEL$CHECK_CONSTRAINTS\" WHERE \"ZEL$CONSTRAINT_NAME\" IN (SELECT \"ZEL$CONSTRAINT_NAME\" FROM "
      "%q\"ZEL$RELATION_CONSTRAINTS\" WHERE \"ZEL$RELATION_NAME\" = ?1)",
      "DELETE FROM %q\"ZEL$REF_CONSTRAINTS\" WHERE \"ZEL$CONSTRAINT_NAME\" IN (SELECT \"ZEL$CONSTRAINT_NAME\" FROM "
      "%q\"ZEL$RELATION_CONSTRAINTS\" WHERE \"ZEL$RELATION_NAME\" = ?1)",
      "DELETE FROM %q\"ZEL$INDEX_SEGMENTS\" WHERE \"ZEL$INDEX_NAME\" IN (SELECT \"ZEL$INDEX_NAME\" FROM %q\"ZEL$INDICES\" "
      "WHERE \"ZEL$RELATION_NAME\" = ?1)",
      "DELETE FROM %q\"ZEL$INDICES\" WHERE \"ZEL$RELATION_NAME\" = ?1",
      "DELETE FROM %q\"ZEL$TRIGGERS\" WHERE \"ZEL$RELATION_NAME\" = ?1",
      "DELETE FROM %q\"ZEL$GRANTS\" WHERE \"ZEL$RELATION_NAME\" = ?1",
      "DELETE FROM %q\"ZEL$FIELDS\" WHERE \"ZEL$FIELD_NAME\" IN (SELECT \"ZEL$FIELD_SOURCE\" FROM %q\"ZEL$RELATION_FIELDS\" "
      "WHERE \"ZEL$RELATION_NAME\" = ?1)",
      "DELETE FROM %q\"ZEL$RELATION_FIELDS\" WHERE \"ZEL$RELATION_NAME\" = ?1",
      "DELETE FROM %q\"ZEL$RELATION_CONSTRAINT_FLDS\" WHERE \"ZEL$CONSTRAINT_NAME\" IN (SELECT \"ZEL$CONSTRAINT_NAME\" FROM "
      "%q\"ZEL$RELATION_CONSTRAINTS\" WHERE \"ZEL$RELATION_NAME\" = ?1)",
      "DELETE FROM %q\"ZEL$RELATION_CONSTRAINTS\" WHERE \"ZEL$RELATION_NAME\" = ?1",
      "DELETE FROM %q\"ZEL$RELATIONS\" WHERE \"ZEL$RELATION_NAME\" = ?1",
  };
  for (const char *step : steps) {
    std::string sql = step;
    for (size_t at; (at = sql.find("%q")) != std::string::npos;) sql.replace(at, 2, q);
    // ?1 may stand twice in a statement but is one parameter, so one argument is enough.
    s = exec_bound(db, sql, {name});
    if (!s.ok()) return s;
  }
  // Without this a lookup in the same call could still find the dropped table in the cache.
  schemas_[schema].relations.erase(name);
  return ok();
}

}  // namespace quillon
