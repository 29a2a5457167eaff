// The dialect layer: turns the product's SQL into a plan the engine runs. It works on
// the lexer's tokens, by the grammar of each form (any spacing, case, aliases and
// column lists), and never rewrites raw text. Ordinary SQL becomes SQLite SQL in which
// every identifier is quoted and every literal is re-quoted from its decoded value, so
// no name or literal can change what a statement does.
//
// Forms besides ordinary SELECT/INSERT/UPDATE/DELETE and CREATE/DROP TABLE/INDEX/VIEW:
//   CREATE DATABASE [ALIAS a] FILENAME 'path' [IDENTIFIER|DEFAULT|NATIONAL CHARACTER SET s]...
//   ATTACH 'filename path' | ATTACH 'alias a filename path';  DISCONNECT DEFAULT|ALL|CURRENT|'a'
//   SET DIALECT|HOLD CURSORS|PREPARE TRANSACTIONS 'v';  SET LITERAL|IDENTIFIER|DEFAULT|
//   NATIONAL CHARACTER SET 's'
//   SET TRANSACTION opts; DECLARE TRANSACTION [ON h[, a] USING (opts)] opts; COMMIT; ROLLBACK
//     opts: READ ONLY | READ WRITE | ISOLATION LEVEL READ COMMITTED | REPEATABLE READ |
//           SERIALIZABLE | NOWAIT | WAIT [n]   (WAIT without n or with n < 0: no limit)
//   BEGIN [ON ALIAS a] SELECT ... INTO ?, ... FROM ...; GET DIAGNOSTICS ? = SERVER_IDENTIFICATION; END
//   DBKEY and x.DBKEY in select lists and conditions; WHERE CURRENT OF c in SELECT,
//   UPDATE and DELETE; SELECT col WHERE CURRENT OF c (list cursor when col is a list);
//   INSERT ... RETURNING DBKEY INTO ?; INSERT INTO CURSOR c VALUES (?);
//   LIMIT TO n ROW[S]; TRIM([LEADING|TRAILING|BOTH] [chars] FROM x)
//   WITH [RECURSIVE] ... SELECT; VALUES (...), (...); OFFSET n ROW[S]; FETCH FIRST|NEXT
//   [n] ROW[S] ONLY; window functions OVER (PARTITION BY ... ORDER BY ... frame);
//   CREATE TABLE [IF NOT EXISTS] ... | ... AS SELECT; DROP TABLE [IF EXISTS];
//   ALTER TABLE t ADD [COLUMN] def | DROP [COLUMN] c | RENAME [COLUMN] a TO b | RENAME TO n;
//   START TRANSACTION opts; SAVEPOINT s; ROLLBACK TO [SAVEPOINT] s; RELEASE [SAVEPOINT] s
//   CREATE TRIGGER (standard and the product's form, row triggers); DROP TRIGGER [IF EXISTS]
//
// Expressions are typed from their operators and operands (type_of): date-time
// literals and CURRENT_* are date-times, text functions texts of their arguments'
// length, exact arithmetic keeps its scale. Where SQLite's own operators would give a
// wrong answer the SQL calls the engine's functions (functions.h): checked casts and
// arithmetic, calendar months, EXTRACT, case by character set. A text compared with or
// assigned to a date-time column is read as one; an expression assigned to an exact or
// date-time column is converted to the column's type. Tables carry CHECK constraints
// that keep every stored value a value of its column's type (tables made before them are
// checked by the dialect on every write). Exact columns with a scale keep scaled
// integers: the dialect reads them raw where the SQL around them is exact (comparisons,
// ordering, the engine's own select items, exact arithmetic, SUM/AVG/MIN/MAX, CAST) and
// as numbers (zel_num) elsewhere. Views, WITH queries and subqueries in FROM give such
// items scaled to the query that reads them, through a relation of their items (a
// view's in its SQLite text). docs/sql.md is the guide.
#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "catalog.h"
#include "lexer.h"
#include "status.h"
#include "types.h"

struct sqlite3_stmt;

namespace quillon {

enum class Kind {
  query, insert, update, remove, create_table, drop_table, alter_table, ddl, create_database, attach,
  disconnect, setting, set_transaction, declare_transaction, commit, rollback, compound,
  list_select, list_insert,
};

struct TxOptions {
  bool read_only = false;
  int wait_ms = -1;  // -1: no limit; 0: NOWAIT
  std::string isolation = "SERIALIZABLE";
};

struct Marker {
  ColumnType type;       // as described
  std::string name;      // the column it stands for, or empty
  bool has_target = false;
  ColumnType target;     // the column's own type (for conversion when binding)
  enum Role { value, dbkey, returning } role = value;
};

// One item of a select list as the dialect sees it.
struct Item {
  enum Source { column, dbkey, expression, star } source = expression;
  std::string alias;
  bool typed = false;  // type below is known from the text (expressions, dbkey)
  ColumnType type;
};

// A literal converted to a column's character set: bound as parameter ?index when the
// statement runs, so that its octets never enter SQL text.
struct BoundLiteral {
  int index = 0;
  std::string bytes;
};

struct CompoundPart {
  std::string sql;       // a query whose row fills `outputs` markers
  std::vector<Item> items;
  int outputs = 0;
  std::string diagnostic;  // GET DIAGNOSTICS item instead of a query
};

struct Plan {
  Kind kind = Kind::query;
  std::string sql;
  std::vector<Marker> markers;
  std::vector<BoundLiteral> literals;
  std::vector<Item> items;
  bool hidden_rowid = false;         // query: last result column is the base row id
  bool rowid_wanted = true;          // (set before analysis) a query may carry the row id
  bool bare_target = false;          // (set before analysis) INSERT names its table without the
                                     // schema (statements of a trigger's body)
  bool raw_items = true;             // (set before analysis) the engine reads the query's rows
                                     // itself: its items may give values scaled (types.h)
  // (set before analysis) CREATE TABLE of a table made again by ALTER TABLE: the columns
  // whose values keep the storage they have (stored scale, types.h)
  std::map<std::string, int> stored_scales;
  bool inline_literals = false;      // (set before analysis) converted literals stay in the SQL
                                     // text (as hexadecimal octets): the plan's SQL runs without them
  std::string schema = "main";       // base schema and table of a query or DML
  std::string table;
  std::string current_of;            // cursor of WHERE CURRENT OF (bound as the last parameter)
  bool returning_dbkey = false;
  // DDL
  Relation relation;
  std::vector<Constraint> constraints;
  std::string fill_sql;  // CREATE TABLE ... AS SELECT: the INSERT that fills the new table
  AlterTable alter;
  // settings and transactions
  std::string setting, value;
  TxOptions tx;
  // databases
  std::string path, alias;
  DatabaseCharsets charsets;
  // lists
  std::string list_column, cursor;
  std::vector<CompoundPart> parts;
};

// What the dialect asks of the engine while analysing.
struct Resolver {
  // relation of schema by name (schema "main" or an attached alias); null if unknown
  std::function<const Relation *(const std::string &schema, const std::string &name)> relation;
  // the SQLite text of the view of that name in the schema (sqlite_master.sql); empty
  // when there is none. Its exact items with a scale are read from it (dialect.cpp).
  std::function<std::string(const std::string &schema, const std::string &name)> view_sql;
  // whether a table or view of exactly that name exists in the schema
  std::function<bool(const std::string &schema, const std::string &name)> table_exists;
  // a system relation the schema's file holds without a column added since: the query
  // that reads it whole (Catalog::older_shape); empty when it is whole. Unset: whole.
  std::function<std::string(const std::string &schema, const std::string &name)> older_shape;
  // whether an alias names an attached database
  std::function<bool(const std::string &alias)> is_schema;
  // the base table of an open or declared cursor; false when there is no such cursor
  std::function<bool(const std::string &cursor, std::string &schema, std::string &table)> cursor_table;
  // the default character sets of a schema
  std::function<DatabaseCharsets(const std::string &schema)> charsets;
  // the schema of unqualified table names ("main": the default database)
  std::string default_schema = "main";
  // statements of a trigger's body: NEW and OLD name rows of this table (of
  // default_schema)
  std::string row_table;
  // the session's character sets of literals and identifiers in SQL text
  std::string literal_cs = "UTF8", identifier_cs = "UTF8";
};

// Statements nested deeper than this (parentheses, subqueries) are refused at once:
// SQLite's own parser stack runs out near 100 nested subqueries, after work that grows
// with the depth.
constexpr int kMaxNesting = 32;

Status analyse(const std::string &text, const Resolver &resolver, Plan &plan);

// A compound statement's part SELECT items INTO ?, ... rest (tokens [i, e) of t): the
// query without its INTO list into `query` (no end token) and the markers INTO names
// added to `outputs`. False when the part has no INTO.
bool select_into_part(const std::vector<Token> &t, size_t i, size_t e, std::vector<Token> &query, int &outputs);
// How a text literal (UTF-8, as the lexer decoded it) goes into a column of that type
// and name: into a date-time or interval column as its value (time_value), into a text
// column of another character set than UTF8 as the octets in that set (converted; bound
// as a parameter), otherwise as it is written (as_written). A text the column cannot take
// (not UTF-8, not held by the set, not a date-time) fails with the column's name.
struct ColumnLiteral {
  enum Form { as_written, time_value, converted } form = as_written;
  int64_t time = 0;
  std::string bytes;
};
Status column_literal(const std::string &text, const ColumnType &type, const std::string &column, ColumnLiteral &out);
// Binds the plan's converted literals to st. Returns an engine error when SQLite refuses.
Status bind_literals(const Plan &plan, sqlite3_stmt *st);
Status parse_tx_options(const std::vector<Token> &t, size_t &i, size_t end, TxOptions &tx);

}  // namespace quillon
