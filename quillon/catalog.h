// The engine's catalogue. Every database file holds the system relations
//   ZEL$DATABASE                  one row: flags, character-set ids and names
//   ZEL$RELATIONS                 one row per relation
//   ZEL$RELATION_FIELDS           one row per field of a relation (update flag, source)
//   ZEL$FIELDS                    one row per field source: the field's SQLVAR
//                                 description (type, length, scale, character set),
//                                 computed source, flags
//   ZEL$RELATION_CONSTRAINTS      check (type 1), primary key (type 2), foreign key (type
//                                 3) and unique (type 4) constraints; a table-level
//                                 constraint has the field name ' '
//   ZEL$RELATION_CONSTRAINT_FLDS  the fields of each constraint
//   ZEL$CHECK_CONSTRAINTS         the condition of each check constraint, as written
//   ZEL$REF_CONSTRAINTS           the table (and its fields, as written) each foreign key
//                                 refers to
//   ZEL$VIEWS                     one row per view: its definition as written
//   ZEL$INDICES                   one row per index made by CREATE INDEX (unique flag)
//   ZEL$INDEX_SEGMENTS            the fields (or expressions, as written) of each index,
//                                 with their flags (ZEL$FLAGS bit 0: descending)
//   ZEL$TRIGGERS                  one row per trigger: its table, its kind ("AFTER
//                                 INSERT" ...) and its definition as written
//   ZEL$GRANTS                    one row per grantee of a table (field ' ') or column:
//                                 the privileges GRANT gave and REVOKE left, as the
//                                 access mask of the access-control lists (bit n the nth
//                                 privilege name: SELECT 0, INSERT 1, UPDATE 2, DELETE 3,
//                                 ..., REFERENCES 11) and as their names, and the grant
//                                 option. The engine keeps no users: nothing checks them.
// and two hidden tables for segmented strings (ZEL$LISTS, ZEL$LIST_SEGMENTS). The
// system relations are ordinary SQLite tables, so the dialect queries them like any
// other; their own descriptions are built in. DDL keeps the user relations' rows. A file
// made before the views, indexes, triggers and check and foreign-key relations existed
// gets them at its first schema change, filled from what the file holds (the engine's
// own SQL of each object stands for its text as written); until then the dialect reads
// them from the file's schema (later_relation). Columns added to a system relation later
// (ZEL$ACL, ZEL$INDEX_SEGMENTS.ZEL$FLAGS) are added to an older file at its first schema
// change the same way; until then the dialect reads the relation through older_shape,
// which gives the missing columns their values (ZEL$ACL none, ZEL$FLAGS the direction
// SQLite keeps for each index column).
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "status.h"
#include "types.h"

struct sqlite3;
struct sqlite3_stmt;

namespace quillon {

// Owns one prepared SQLite statement and finalizes it when it goes, on every path.
struct StmtFinalizer {
  void operator()(sqlite3_stmt *st) const;
};
using StmtPtr = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

// Resets a statement that is reused (and clears its bindings) when the scope ends, so
// that it holds no read transaction and no caller's data between uses.
class ResetOnExit {
 public:
  explicit ResetOnExit(sqlite3_stmt *st) : st_(st) {}
  ~ResetOnExit();
  ResetOnExit(const ResetOnExit &) = delete;
  ResetOnExit &operator=(const ResetOnExit &) = delete;

 private:
  sqlite3_stmt *st_;
};

// Prepares sql into out (which finalizes what it held); on failure out holds nothing and
// the status is the engine's (engine_status). flags: SQLITE_PREPARE_* bits.
Status prepare_stmt(sqlite3 *db, const std::string &sql, StmtPtr &out, unsigned flags = 0);

struct Field {
  std::string name;
  ColumnType type;
  std::string source;  // field source name (ZEL$FIELDS)
  std::string computed_source;
  std::string default_text;  // SQL text of the default, as written
  bool not_null = false;
  int update_flag = 1;
  // The column carries the value check (a CHECK constraint ZEL$VALUE_<name> calling
  // zel_check) of the tables this engine makes; columns made before the checks get them
  // from the dialect on every write.
  bool checked = true;
};

// ZEL$FIELDS.ZEL$FLAGS of a field that keeps its values as scaled integers (exact
// columns with a scale made by this engine; those made before hold the numbers
// themselves and keep doing so).
constexpr int kFieldScaled = 0x100;

struct Constraint {
  std::string name;
  int type = 2;  // 1 check, 2 primary key, 3 foreign key, 4 unique
  std::string field;  // column-level constraint: its field; table-level: ' '
  std::vector<std::string> fields;
  std::string source;      // check: the condition as written
  std::string referenced;  // foreign key: the table referred to, and its fields as written
};

struct Relation {
  std::string name;
  std::vector<Field> fields;
  bool system = false;
  // its constraints, as the catalogue holds them (a column-level check or foreign key
  // with the field's name, a table-level one with ' ')
  std::vector<Constraint> constraints;
  const Field *find(const std::string &field) const;
};


// One change of the schema that the catalogue follows (ALTER TABLE, views, indexes,
// triggers): the SQLite statement that makes it and what the catalogue rows follow.
struct AlterTable {
  enum Action {
    add_column, drop_column, rename_table, rename_column,
    create_view, drop_view, create_index, drop_index, create_trigger, drop_trigger,
    rebuild,  // ALTER COLUMN, ADD and DROP CONSTRAINT: the table made again as `relation`
    grant, revoke,
  } action = add_column;
  std::string table;     // the relation (of an index or trigger too); a view's name
  Field field;           // add_column: the new field
  std::string name;      // drop_column, rename_column: the field; an index's or trigger's name
  std::string new_name;  // rename_table, rename_column
  std::string source;    // a view's, index's or trigger's definition as written
  std::string trigger_kind;           // "BEFORE INSERT" ...
  bool unique = false;                // create_index
  std::vector<std::string> segments;  // create_index: its fields or expressions as written
  std::vector<bool> descending;       // create_index: per segment, DESC was written
  std::string sqlite_ddl;  // rebuild: the CREATE TABLE of the table made again
  // rebuild: the new relation and its constraints, and the SELECT list that gives each
  // stored field its value from the old table's row (which it names "ZEL$OLD")
  Relation relation;
  std::vector<std::string> copy;
  bool storage_changed = false;  // rebuild: a column's values change their storage
  // grant, revoke: on `table` (its columns `segments`, none for the table) to or from
  // `grantees`, the privileges of the mask; the grant option (REVOKE GRANT OPTION FOR
  // takes only it)
  std::vector<std::string> grantees;
  uint32_t privileges = 0;
  bool grant_option = false;
};

// The privilege names of the access-control lists' mask, bit by bit ("SELECT" is bit 0).
const std::vector<std::string> &privilege_names();

struct DatabaseCharsets {
  std::string identifier = "UTF8", default_set = "UTF8", national = "UTF8";
};

// Id of a character set by name in the runtime library's catalogue; 0 when unknown
// (0 is also a set's id: charset_known tells them apart).
int32_t charset_id(const std::string &name);
bool charset_known(const std::string &name);

class Catalog {
 public:
  // The relation of schema ("main" or an alias) by name; null when there is none.
  // System relations come first. The cache follows the file's schema version (SQLite's
  // schema cookie), read at most once per call of the library (new_call), so DDL of
  // other associations is seen from the next call on.
  const Relation *find(sqlite3 *db, const std::string &schema, const std::string &name);
  const DatabaseCharsets &charsets(sqlite3 *db, const std::string &schema);
  // The schema's version (SQLite's schema cookie) as the cache last read it in this call;
  // what is derived from the schema stays valid while it is unchanged.
  int64_t version(sqlite3 *db, const std::string &schema) { return cache(db, schema).version; }
  void forget(const std::string &schema);
  // A new call of the library begins: the schema versions are read again when needed.
  void new_call() { ++call_; }
  // For a system relation that the schema's file holds without a column added since (a
  // file made by an earlier engine): the query that gives its rows with every column of
  // its description, the missing ones with their values; empty when the relation is
  // whole, missing altogether (later_relation) or no system relation. Cached while the
  // schema version stays.
  const std::string &older_shape(sqlite3 *db, const std::string &schema, const std::string &name);
  // Drops every cache and its SQLite statements (before the connection closes).
  void clear() { schemas_.clear(); }

  // Creates the system relations and the ZEL$DATABASE row in a new, empty schema.
  static Status create_system(sqlite3 *db, const std::string &schema, const DatabaseCharsets &cs);
  // Checks that a schema is a database of this engine.
  static Status check_database(sqlite3 *db, const std::string &schema);

  Status create_table(sqlite3 *db, const std::string &schema, const Relation &rel,
                      const std::vector<Constraint> &constraints, const std::string &sqlite_ddl);
  Status drop_table(sqlite3 *db, const std::string &schema, const std::string &name);
  // The constraints of rel from the catalogue (rel.constraints).
  static Status load_constraints(sqlite3 *db, const std::string &schema, Relation &rel);
  // The catalogue rows of the constraints of relation.
  static Status insert_constraints(sqlite3 *db, const std::string &schema, const std::string &relation,
                                   const std::vector<Constraint> &constraints);
  // Runs the change and updates the relation's catalogue rows; the caller holds a
  // savepoint to undo both on failure.
  Status alter_table(sqlite3 *db, const std::string &schema, const AlterTable &change);

 private:
  struct SchemaCache {
    int64_t version = -1;
    std::map<std::string, std::unique_ptr<Relation>> relations;
    DatabaseCharsets cs;
    bool cs_loaded = false;
    std::map<std::string, std::string> shapes;  // older_shape, by relation
    uint64_t checked = 0;  // the call in which the version was last read
    StmtPtr version_st;    // PRAGMA schema_version, prepared once
  };
  SchemaCache &cache(sqlite3 *db, const std::string &schema);
  static Status rebuild(sqlite3 *db, const std::string &schema, const AlterTable &change);
  static Status write_acl(sqlite3 *db, const std::string &schema, const std::string &relation, const std::string &field);
  std::map<std::string, SchemaCache> schemas_;
  uint64_t call_ = 1;
};

const std::vector<Relation> &system_relations();
// For a system relation that files made before it lack: a query of the file's schema that
// gives its rows; empty for the others.
std::string later_relation(const std::string &name, const std::string &schema);
// The table a foreign key's reference as written ("PARENT (ID)", "\"My Parent\" (ID) ON
// DELETE CASCADE") names: a quoted name without its quotes (inner quotes single), a
// bare one as written; of a qualified name, the last part.
std::string referenced_table(const std::string &reference);
// The text between quote characters, each inner quote doubled.
std::string quoted(const std::string &text, char quote);
// quoted(text, quote) appended to out.
void append_quoted(std::string &out, std::string_view text, char quote);
std::string quote_ident(const std::string &name);
// Runs one statement with text parameters bound in order; maps failures to statuses.
Status exec_bound(sqlite3 *db, const std::string &sql, const std::vector<std::string> &args = {});
Status engine_status(sqlite3 *db, int rc, const std::string &context);

}  // namespace quillon
