// The product's SQL for a PostgreSQL server, on the dialect layer's tokens. The control
// forms (transactions, settings, ATTACH, DISCONNECT, savepoints) are read by the dialect
// itself (analyse); ordinary SQL is re-emitted token by token for the server:
//   - names: an unquoted name is written unquoted (the server folds it to lower case as
//     the product folds it to upper), a quoted name of upper-case letters, digits, _ and
//     $ is written in lower case ("NAME" is the server's name), any other quoted name as
//     it is; so the product's NAME, name and "NAME" are one name on the server, as they
//     are on the embedded engine (a quoted lower-case "name" meets them too: the one
//     difference);
//   - literals re-quoted from their decoded value, markers ? numbered $1, $2, ...;
//   - data types (column definitions, CAST ... AS, ALTER TABLE ADD) parsed by the
//     dialect's parse_type and written as the server's (server_type: the type hook);
//   - function and form hook (server_word): CURRENT_TIMESTAMP and CURRENT_TIME are the
//     server's LOCALTIMESTAMP and LOCALTIME (the product's are local and without a zone),
//     LIMIT TO n ROW[S] is LIMIT n; a primary plus or minus an INTERVAL literal of YEAR,
//     MONTH or YEAR TO MONTH is the session's zel_add_months (the product's calendar
//     step, which refuses a day the month reached does not have);
//   - INSERT INTO t SELECT ... (no column list) is written OVERRIDING USER VALUE, so that
//     t's hidden key takes its own value; the * of such a query (with a column list or
//     not, and that of CREATE TABLE ... AS SELECT) never yields the hidden key of a table
//     it reads (star_query_begin below);
//   - a constraint of CREATE TABLE without a name gets the embedded engine's
//     (TABLE_PRIMARY_n, TABLE_FOREIGN_n, TABLE_CHECK_n, TABLE_UNIQUE_n in order);
//   - a subquery in FROM or JOIN without a name gets one (AS zq_derived<n>): the server
//     before version 16 wants it;
//   - each ORDER BY key without NULLS FIRST / LAST gets the embedded engine's order of
//     nulls: first when ascending, last when descending (the server's is the reverse);
//   - the system relation ZEL$DATABASE is a row made on the fly (the server's
//     character sets are UTF8); the others are views of the engine's (system.h), found
//     through the session's search path; BEGIN ... END compounds run part by part.
//   - database keys: every table the engine creates (CREATE TABLE with its columns) gets
//     the hidden column kKeyDefinition, zel$dbkey bigint GENERATED ALWAYS AS IDENTITY,
//     recorded in the engine's catalogue table as a DBKEY; in SELECT, INSERT, UPDATE and
//     DELETE, DBKEY and x.DBKEY are that column (a select-list item keeps the name DBKEY),
//     a marker compared with it is a key marker (8 octets, as on the embedded engine), and
//     INSERT ... RETURNING DBKEY INTO ? returns it. DBKEY always means the key there: a
//     column of the caller's own named DBKEY is not reached through that name. A result
//     column named zel$dbkey (a * or t.* of such a table) is not described (session.h).
//   - a SELECT of one table (no join, grouping, aggregate, DISTINCT or set operation)
//     reads the key of each row as a hidden last column, `, q.zel$dbkey`, for WHERE
//     CURRENT OF; UPDATE or DELETE ... WHERE CURRENT OF c becomes `WHERE zel$dbkey = $n`,
//     the key of the row cursor c last fetched bound as the last marker.
//   - lists (segmented strings): a list column is a bigint, the list's id; its segments are
//     rows of the engine's side table (session.h). SELECT c WHERE CURRENT OF p, with c a
//     list column of the table p reads, is the list cursors' statement (Form::list), and
//     INSERT INTO CURSOR l VALUES (?) puts a segment into list cursor l.
// Not yet on a server (refused with -2031): SELECT ... WHERE CURRENT OF of columns that
// are not lists.
#pragma once
#include <string>
#include <vector>

#include "../dialect.h"
#include "../status.h"
#include "../types.h"

namespace quillon::pg {

struct Translation {
  enum class Form { sql, control, compound, list } form = Form::sql;
  Plan plan;           // control forms: the dialect's plan
  std::string sql;     // sql: the server's text
  int params = 0;      // markers in sql
  struct Part {
    std::string sql;   // a query whose one row fills `outputs` markers
    int outputs = 0;
    std::string diagnostic;  // GET DIAGNOSTICS item instead
  };
  std::vector<Part> parts;  // compound
  // Markers that stand for a column's value (INSERT ... VALUES (?, ...), UPDATE ... SET
  // c = ?): the table as the server's text, and for each marker the product name of its
  // column, "#n" for the n-th column (from 0) of an INSERT without a column list, or
  // empty. Such markers are described by their column's declared type.
  std::string target_table;
  std::vector<std::string> marker_columns;
  // Text literals that stand for a column's value there: the column (as above) and the
  // literal's text, checked against the column's declared character set.
  std::vector<std::pair<std::string, std::string>> literal_columns;
  // CREATE TABLE and ALTER TABLE ... ADD: the table (the server's text) and the product
  // types its new columns were declared with, for the engine's catalogue table.
  std::string defined_table;
  std::vector<std::pair<std::string, ColumnType>> defined_columns;  // product name, type
  // Database keys (see above): for each marker of the caller's, whether it is compared
  // with DBKEY; RETURNING DBKEY INTO ?: sql returns the key, and the INTO marker (the
  // caller's last) is not one of sql's; a query whose last result column is the hidden
  // key (key_added), and the same query without it (plain_sql) for a table that has
  // none; WHERE CURRENT OF: the cursor, whose key is sql's last marker (not the caller's).
  std::vector<bool> key_markers;
  bool returning_key = false;
  bool key_added = false;
  std::string plain_sql;
  std::string current_of;
  // The table whose key the query reads, and the one that WHERE CURRENT OF updates or
  // deletes in, each part of the name as server_name gives it.
  std::string key_table, current_table;
  // Form::list: SELECT list_column WHERE CURRENT OF list_cursor (list_insert false), the
  // column as the server keeps its name; or INSERT INTO CURSOR list_cursor VALUES (?).
  bool list_insert = false;
  std::string list_column, list_cursor;
  // CREATE TABLE with COMPUTED BY columns: each is a stored generated column whose type
  // is written as computed_placeholder(n) in sql, n from 0; computed_probe is a query whose
  // one row gives those types' names (the session puts them in before sql runs).
  std::string computed_probe;
  // The query's * (at its top level) meets DISTINCT or a set operation there: the hidden
  // key of a table under the * would make every row distinct, so such a query is refused
  // when it does (session.cpp, describe).
  bool star_merges = false;
  // INSERT ... SELECT and CREATE TABLE ... AS SELECT with a * in the query's select list:
  // the query is sql's text from star_query_begin to star_query_end (empty: none). The
  // server's * of a table the engine created carries the hidden key, which must not
  // become a value of the new rows: the session takes the query's columns but the key
  // (session.cpp, star_columns).
  size_t star_query_begin = 0, star_query_end = 0;
};

// The hidden key column of the tables the engine creates, and its definition.
constexpr const char *kKeyColumn = "zel$dbkey";
constexpr const char *kKeyDefinition = "zel$dbkey bigint GENERATED ALWAYS AS IDENTITY";

// Translates one statement. Fails with the dialect's statuses (-1 syntax, -1003 an
// option the engine does not support) or -2031 for a form not yet served on a server.
Status translate(const std::string &text, Translation &out);

// The stand-in for the type of the n-th COMPUTED BY column of a CREATE TABLE (above).
inline std::string computed_placeholder(size_t n) { return "zel$computed$" + std::to_string(n); }

// The server's type for a product column type (the type hook of the emission).
std::string server_type(const ColumnType &t);

// A name as the server reports it (a result column) in the product's form: all lower
// case becomes upper case ("name" -> NAME), anything else stays.
std::string product_name(const std::string &server_name);

// A name in the server's form (see above), quoted.
std::string server_name(const std::string &product_name);
// The same name as the server keeps it (pg_attribute.attname), without quotes.
std::string stored_name(const std::string &product_name);

// The constraint that keeps a VARBYTE(n) column's values within n octets (the server's
// bytea has no length): "zel$length$" and the column's product name.
constexpr const char *kLengthConstraint = "zel$length$";

// A literal for the server: single quotes doubled, in quotes.
std::string server_literal(const std::string &value);

}  // namespace quillon::pg
