// The engine behind the calls: associations, statements, cursors and transactions on
// SQLite. An association owns one SQLite connection whose main database is the default
// database (ATTACH 'filename ...') and whose attached schemas are the aliases.
//
// Transactions are the product's: nothing runs in SQLite's autocommit. A statement
// outside a transaction starts the declared default transaction (READ WRITE WAIT until
// DECLARE TRANSACTION says otherwise), which stays open until COMMIT or ROLLBACK.
// READ WRITE begins as BEGIN IMMEDIATE (one writer per database; the lock wait is the
// busy timeout; NOWAIT fails at once), READ ONLY as BEGIN DEFERRED with every writing
// statement refused. All isolation levels run as SQLite's serializable snapshot.
// Before a commit or rollback, open cursors that are held over it (SET HOLD CURSORS,
// default 'ALL') read their remaining rows into their buffers and keep delivering them;
// the others are closed.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "areas.h"
#include "catalog.h"
#include "dialect.h"
#include "status.h"

struct sqlite3;
struct sqlite3_stmt;

namespace quillon {

// An INSERT of one row of literals (INSERT INTO t [(columns)] VALUES (literals)), run
// with its literals bound as parameters: the plan and SQLite statement of its text with
// every literal a marker, made once per shape of the text (the text without the values of
// its literals) and kept while the schema's version stays. Scripts and unprepared
// commands insert row after row of one shape: each row is then no new analysis and no
// new SQLite statement. A shape whose columns would take some literal otherwise than a
// parameter's value (a decimal fraction into an exact column, a number into a text
// column) is kept as not usable, and its statements take the ordinary way.
struct LiteralInsert {
  Plan plan;
  StmtPtr st;
  int64_t version = -1;  // of plan.schema, when made
  bool usable = false;
  bool idle = false;  // st is reset and holds no bindings, as a finished run leaves it
};

// One literal of such an INSERT, as it is bound.
struct LiteralValue {
  enum Kind { null, integer, real, text } kind = null;
  int64_t i = 0;
  double d = 0;
  std::string bytes;
};

// A prepared statement of the association. It owns its SQLite statements, so it is not
// copied: it lives in the association's table (or on the stack of an immediate run).
struct Statement {
  int id = 0;
  std::string text;
  Plan plan;
  StmtPtr st;
  std::vector<StmtPtr> parts;  // compound statement parts (null for diagnostics)
  std::vector<Desc> in, out;
  std::vector<char> own_in, own_out;  // the library's SQLDA2s handed to the caller
  std::string cursor;                 // cursor open on the statement
  // An INSERT of literals prepared by its shape: st is null, the shape's statement runs
  // with these values (and the text is analysed afresh when that fails).
  std::shared_ptr<LiteralInsert> shape;
  std::vector<LiteralValue> literal_values;
  // st is reset and holds no bindings, as every run leaves it (so the next run need not
  // reset and clear it first); false once a cursor or a run binds or steps it.
  bool idle = false;

  Statement() = default;
  Statement(const Statement &) = delete;
  Statement &operator=(const Statement &) = delete;
};

// Rows read ahead (fetch_many, held cursors): cells of fixed width plus an arena.
struct RowBuffer {
  struct Cell {
    Value::Kind kind;
    uint32_t n;
    union {
      int64_t i;
      double d;
      size_t off;
    };
  };
  std::vector<Cell> cells;
  std::string arena;
  size_t columns = 0, rows = 0, next = 0;
  void clear() { cells.clear(); arena.clear(); rows = next = 0; }
  bool has_row() const { return next < rows; }
  Value value(size_t row, size_t col) const {
    const Cell &c = cells[row * columns + col];
    Value v;
    v.kind = c.kind;
    if (c.kind == Value::integer) v.i = c.i;
    else if (c.kind == Value::real) v.d = c.d;
    else if (c.kind == Value::text) {
      v.p = arena.data() + c.off;
      v.n = c.n;
    }
    return v;
  }
};

struct Cursor {
  std::string name;
  int stmt_id = 0;
  Statement *stmt = nullptr;  // the statement of stmt_id; cursors go with their statement
  int kind = QUILLON_CURSOR_TABLE;
  int mode = 0;
  bool open = false;
  // table cursors
  enum class Step { fresh, pending, done } step = Step::fresh;
  RowBuffer buffer;
  bool on_row = false;
  int64_t rowid = 0;
  bool has_rowid = false;
  int64_t fetched = 0;
  // list cursors
  std::string schema, table, column;
  int64_t parent_rowid = 0;
  int64_t list_id = 0, old_list_id = 0;
  std::vector<std::string> segments;
  size_t next_segment = 0;
  int64_t written_segments = 0, longest = 0, total = 0;
};

class Association {
 public:
  explicit Association(int id);
  ~Association();

  int id() const { return id_; }
  quillon_sqlca *sqlca() { return sqlca_; }
  void set_sqlca(quillon_sqlca *s) { sqlca_ = s ? s : &own_sqlca_; }
  void set_node(const char *node) { node_ = node && *node ? node : "local"; }
  void set_sizes(int s1) { fetch_default_ = s1 > 0 ? s1 : 5000; }
  int option1 = 2;
  // Every call of the library begins here (the catalogue's versions are read afresh).
  void new_call() { catalog_.new_call(); }

  // The outcome of a call: kept for get_error and copied into the SQLCA.
  int finish(const Status &s);
  const Status &last_error() const { return last_error_; }
  const int32_t *errd() const { return errd_; }
  std::string info(int item) const;

  Status execute_immediate(const std::string &text);
  Status prepare(const std::string &text, int *id, quillon_sqlda2 **param, quillon_sqlda2 **select);
  Status execute(int id, quillon_sqlda2 *param, quillon_sqlda2 *select);
  Status release_statements(int count, const int *ids);
  Status declare_cursor(std::string_view name, int id, int kind, int mode);
  Status open_cursor(std::string_view name, int id, quillon_sqlda2 *param);
  Status fetch(std::string_view name, quillon_sqlda2 *select);
  Status fetch_many(std::string_view name, int count);
  Status close_cursor(std::string_view name);
  Status allocate_data(quillon_sqlda2 *sqlda);
  Status free_data(quillon_sqlda2 *sqlda);
  void release();  // rolls back and closes everything

 private:
  Status run(Statement &s, quillon_sqlda2 *param, quillon_sqlda2 *select);
  Status run_control(const Plan &p);
  Status check_live(bool need_database);
  Status check_files();
  Status settle(const Status &s);
  Status ensure_transaction(bool write);
  Status begin(const TxOptions &tx);
  Status end_transaction(bool commit);
  Status rolled_back() const;
  bool notice_rollback();
  Status create_database(const Plan &p);
  Status attach(const Plan &p);
  void configure(sqlite3 *db) const;
  static Status use_wal(sqlite3 *db, const std::string &schema);
  Status open_default(const std::string &path, sqlite3 *&out, bool &read_only, bool &as_it_stands);
  Status disconnect(const Plan &p);
  Status describe(Statement &s);
  // borrow: texts may be bound as the caller's bytes (bind_value), for a statement that
  // runs to its end within the call.
  Status bind_parameters(Statement &s, sqlite3_stmt *st, quillon_sqlda2 *param, size_t count, bool borrow = false);
  Status bind_current_of(const Plan &p, sqlite3_stmt *st);
  Status step_error(int rc, sqlite3_stmt *st);
  Status fetch_row(Cursor &c, Statement &s, quillon_sqlda2 *select);
  Status buffer_rows(Cursor &c, Statement &s, size_t count);
  void close(Cursor &c);
  Status open_list(Cursor &c, Statement &s);
  Status close_list(Cursor &c);
  Status fetch_segment(Cursor &c, quillon_sqlda2 *select);
  Status insert_segment(Statement &s, quillon_sqlda2 *param);
  Resolver resolver();
  // The shape's entry for text when it is an INSERT of one row of literals whose shape
  // is usable, with the literals converted for their columns into values; null when the
  // text takes the ordinary way (also when a literal does not convert: the ordinary way
  // then reports it).
  std::shared_ptr<LiteralInsert> literal_insert(const std::string &text, std::vector<LiteralValue> &values);
  // Runs the shape's statement with the values. *retry is set when the insert failed
  // without touching the transaction (a constraint, a checked value): the text is then
  // run the ordinary way, which gives the failure its own message.
  Status run_literal_insert(LiteralInsert &shape, const std::vector<LiteralValue> &values, bool *retry);
  // The engine's own statement of that text, prepared at its first use and kept until
  // the connection or an alias goes; reset it after use (ResetOnExit). Null on failure,
  // with the status in s.
  sqlite3_stmt *reused(const std::string &sql, Status &s);
  Cursor *cursor(std::string_view name);
  Statement *statement(int id);

  int id_;
  quillon_sqlca own_sqlca_{};
  quillon_sqlca *sqlca_;
  std::string node_ = "local";
  int fetch_default_ = 5000;
  Status last_error_;
  int32_t errd_[6] = {0, 0, 0, 0, 0, 0};

  sqlite3 *db_ = nullptr;
  std::string main_path_;
  std::map<std::string, std::string> aliases_;  // alias -> path
  bool lost_ = false;
  bool read_only_db_ = false;  // the default database was opened for reading only
  bool as_it_stands_ = false;  // ... and without locks, while no writer had it open
  Catalog catalog_;
  std::map<std::string, StmtPtr, std::less<>> reused_;
  std::unordered_map<std::string, std::shared_ptr<LiteralInsert>> literal_shapes_;
  // literal_insert's working lists, kept so that a script's rows reuse their room
  std::vector<Token> literal_tokens_;
  std::string literal_key_;
  // the last literal INSERT's text up to its first literal, whose literal_head_ tokens
  // stay in literal_tokens_ (0: none kept)
  std::string literal_prefix_;
  size_t literal_head_ = 0;

  // settings
  std::string dialect_ = "SQL99", hold_ = "ALL", literal_cs_ = "UTF8", identifier_cs_ = "UTF8",
              default_cs_ = "UTF8", national_cs_ = "UTF8";
  TxOptions declared_;
  bool in_tx_ = false;
  bool tx_read_only_ = false;
  // SQLite rolled the transaction back after a failure in it; statements are refused
  // and COMMIT fails until ROLLBACK (or COMMIT) ends it.
  bool aborted_ = false;

  std::map<int, std::unique_ptr<Statement>> statements_;
  int next_statement_ = 1;
  std::map<std::string, std::unique_ptr<Cursor>, std::less<>> cursors_;  // found by string_view
  Cursor *last_cursor_ = nullptr;  // the cursor named last, looked up first
  DataBlocks data_;
  std::map<quillon_sqlda2 *, int> described_by_;
};

// The registry of associations (process-wide: association ids are the callers').
Association *find_association(int id);
int add_association(std::unique_ptr<Association> a);
int new_association_id();
void remove_association(int id);

}  // namespace quillon
