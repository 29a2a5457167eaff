// An association on a PostgreSQL server, reached through libpq. It offers the same
// operations as the embedded engine's Association (api.cpp runs either through one
// generic dispatch), on a connection made at ATTACH 'filename dbname[?params]'.
//
// Statements: the product's SQL is turned into the server's on tokens (translate.h) and
// prepared on the server (PQprepare, named "zq<id>"); the server describes parameters and
// results, which are given the product's types (values.h).
//
// Cursors are the server's: open declares "zc<n>" (a fresh n at each open, so that a
// cursor the server still holds never clashes) as DECLARE ... NO SCROLL CURSOR FOR the
// query, WITH HOLD when the cursor is held over COMMIT (SET HOLD CURSORS 'ALL', the
// default, or 'ON COMMIT'), and reads its first batch, so that an empty result gives 100
// at open as on the embedded engine. Rows come in batches of FETCH FORWARD n: a plain
// fetch that finds no row at hand reads a batch of the association's size value (the
// size given to quillon_associate, 5000 by default); quillon_fetch_many(count) reads
// what is missing for count rows at hand in one batch. Round trips: open one for the
// DECLARE and one for the first batch (plus one when a transaction must begin), one per
// later batch, one for close. A held cursor lives on after COMMIT on the server; one held
// over a ROLLBACK (ALL or ON ROLLBACK) that the rollback would drop (declared in that
// transaction) reads the rest of its rows before it, as the embedded engine does; the
// other cursors are closed by the end of the transaction. A fetch that fails (a row the
// server cannot compute) rolls back to the statement savepoint and closes the cursor.
//
// The engine's own catalogue table in each database, zel$engine_columns (made at the
// first CREATE TABLE): the product type each column of the tables the engine made was
// declared with (VARBYTE(10), TINYINT, CHAR(4) CHARACTER SET ISO8859_1, ...), by table
// oid and column number. Columns of those tables are described with their declared types
// (others with the server's), and text in a declared character set other than UTF8 is
// translated by the engine: to UTF8 when written, back when read.
//
// Transactions are the product's: a statement outside one starts the declared default
// transaction (BEGIN ISOLATION LEVEL ..., READ ONLY / READ WRITE, lock_timeout for WAIT n
// and NOWAIT), which stays open until COMMIT or ROLLBACK. A failing statement does not
// end the transaction, as on the embedded engine: each statement in a transaction runs
// behind a savepoint that a failure rolls back to.
//
// Database keys (DBKEY): each table the engine creates has the hidden column zel$dbkey
// bigint GENERATED ALWAYS AS IDENTITY (translate.h), recorded in the catalogue table as a
// DBKEY column, so that DBKEY is described and read as on the embedded engine (8 octets,
// the key little-endian); a result column named zel$dbkey is never described (so * does
// not show it), and markers compared with DBKEY take the key's 8 octets. A table the
// engine did not create has no key: DBKEY on it fails with -2031 (QUILLON_NOT_SUPPORTED_
// REQUEST) and "the table has no database key (DBKEY): ...". A cursor on a query of one
// table reads each row's key with it (the hidden last column); UPDATE or DELETE ... WHERE
// CURRENT OF c addresses the row c last fetched by that key (the server's cursor stands
// at the end of its batch, not on the caller's row). -1026 (QUILLON_NO_CURRENT_ROW) when c
// is not on a row; -2031 when its query reads no key (a join, a grouping, a table without
// the key); -2009 when the statement names another table than the cursor's.
//
// Segmented strings (lists): a list column of a table the engine made is a bigint, the id
// of its list (null: none); the segments are rows (list id, number from 1, bytea) of the
// engine's side table zel$list_segments (zel$list_id, zel$segment_number, zel$segment; the
// names of the embedded engine's ZEL$LIST_SEGMENTS, readable by that name), made with the
// first table that has a list column, with the sequence zel$list_ids that numbers lists.
// (A side table and not large objects: a list is a sequence of segments whose bounds a
// reader gets back, which a large object's one stream of octets does not keep; rows also
// go with the transaction as any other.) A
// list cursor on SELECT c WHERE CURRENT OF p reads, at open, the list in the row p stands
// on (one exchange for all its segments), or, written, takes a new list id; INSERT INTO
// CURSOR adds a segment (one exchange each); its close, or the COMMIT of its transaction,
// stores the new id in the row and drops the list the row had, as on the embedded engine.
// A rollback takes the segments written in the transaction with it. Lists of rows that are
// deleted or of tables that are dropped stay in the side table (not reached any more).
//
// A lost connection (the server went away, was restarted, or ended the backend) gives
// 8000 and the association accepts nothing but DISCONNECT and quillon_release; the
// transaction counts as rolled back, and a COMMIT whose answer did not arrive fails.
#pragma once
#include <quillon/quillonapi32.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "../areas.h"
#include "../dialect.h"
#include "../status.h"
#include "../types.h"
#include "translate.h"

struct pg_conn;
struct pg_result;

namespace quillon::pg {

struct Query;  // one statement of an exchange (session.cpp)

struct ResultFree {
  void operator()(pg_result *r) const;
};
using Result = std::unique_ptr<pg_result, ResultFree>;

struct Statement {
  int id = 0;
  Translation tr;
  std::string server_name;  // of the prepared statement on the server; empty for control forms
  std::vector<Desc> in, out;
  std::vector<unsigned> in_oids, out_oids;  // the server's types of in and out
  std::vector<int> out_cols;  // the server's result column of each entry of out
  mutable std::vector<char> out_foreign;  // whether each entry of out holds text of a set other than the server's
  int key_col = -1;           // the result column of the hidden key (Translation::key_added); -1 without
  bool binary_rows = false;   // every result column is read in the server's binary form (values.h)
  std::vector<char> own_in, own_out;  // the library's SQLDA2s handed to the caller
  std::string cursor;                 // cursor open on the statement
  std::string list_table;             // Form::list's select: the table of the list column (server text)
};

struct Cursor {
  std::string name;
  int stmt_id = 0;
  bool open = false;
  std::string server;      // the server's cursor while it holds one; empty otherwise
  bool with_hold = false;  // declared WITH HOLD
  bool this_tx = false;    // declared in the transaction under way
  bool at_end = false;     // the server has no more rows for it
  std::deque<Result> batches;  // rows at hand, the first from row next on
  bool binary = false;         // the batches hold the server's binary forms (Statement::binary_rows)
  int next = 0;
  int64_t fetched = 0;
  bool on_row = false;  // on a row fetched, not deleted through the cursor since
  std::string key;      // that row's key (the server's text); empty when it has none
  // list cursors (kind QUILLON_CURSOR_LIST): the list of a column in the row its parent
  // cursor stood on at open (that row's key); read: the segments loaded at open, served one
  // a fetch; written: the new list's id and what went into it.
  int kind = QUILLON_CURSOR_TABLE, mode = 0;
  std::string list_table, list_column, parent_key;  // server texts
  std::vector<std::string> segments;
  size_t next_segment = 0;
  int64_t list_id = 0, old_list_id = 0, written = 0, longest = 0, total = 0;
};

class Session {
 public:
  // Keeps node, user and password for the connection made at ATTACH; the password is
  // wiped once that connection is made or refused, and when the session ends.
  Session(int id, const char *node, const char *user, const char *password, quillon_sqlca *sqlca, int size1);
  ~Session();
  Session(const Session &) = delete;
  Session &operator=(const Session &) = delete;

  int id() const { return id_; }
  int option1 = 2;
  void new_call() {}
  int finish(const Status &s);
  const Status &last_error() const { return last_error_; }
  const int32_t *errd() const { return errd_; }
  std::string info(int item) const;
  // The server's backend process id; 0 before ATTACH.
  int32_t backend_pid() const { return backend_pid_; }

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
  Status run_control(const Translation &t);
  Status attach(const std::string &spec);
  Status disconnect();
  Status check_live(bool need_connection) const;
  Status ensure_transaction();
  Status end_transaction(bool commit);
  Status begin(const TxOptions &tx);
  // Runs a text without parameters; ok when the server accepted it.
  Status simple(const std::string &sql);
  // Runs q in one exchange with the statement savepoint's move when one is due (a
  // statement succeeded since the savepoint was made), and with `then` after q when it is
  // given (its result into *then_result): one round trip. The result of q; a failed move's
  // own result in its place (then not run). Requires a transaction when a move is due.
  Result exchange(const Query &q, const Query *then = nullptr, Result *then_result = nullptr);
  // The outcome of a result: ok for a command or rows, else the server's error as a status.
  Status outcome(const pg_result *r, const char *what);
  Status connection_error(const char *what);
  Status describe(Statement &s);
  // Markers that stand for a column's value described as that column.
  Status describe_targets(Statement &s);
  // The declared types of the columns (table oid, column number) of the tables named,
  // from the engine's catalogue table; empty without it.
  std::map<std::pair<unsigned, int>, ColumnType> declared_types(const std::vector<unsigned> &tables);
  // Refuses (-302) a text literal for a column whose declared character set cannot hold it.
  Status check_literals(const Translation &t);
  // Puts the types of a CREATE TABLE's COMPUTED BY columns into its text (translate.h,
  // computed_probe), as the server finds them for the expressions.
  Status computed_types(Translation &t);
  // Leaves the hidden key out of the * of the query of an INSERT ... SELECT or CREATE
  // TABLE ... AS SELECT (translate.h, star_query_begin), the query's columns as the server
  // describes them; refuses a * of a query that merges rows (translate.h, star_merges).
  Status star_columns(Translation &t);
  // computed_types then star_columns: the text the server is given.
  Status complete(Translation &t);
  // Runs query, inside a transaction behind a savepoint of its own, so that its failure
  // leaves the transaction as it was. query's status.
  Status probe(const std::function<Status()> &query);
  // Keeps the declared types of the columns a CREATE TABLE or ALTER TABLE ADD defined.
  Status record_columns(const Translation &t);
  Status run(Statement &s, quillon_sqlda2 *param, quillon_sqlda2 *select, Result *rows);
  Status run_compound(Statement &s, quillon_sqlda2 *select);
  Status bind(const Statement &s, quillon_sqlda2 *param, std::vector<std::string> &texts, std::vector<const char *> &values,
              std::vector<int> &lengths, std::vector<int> &formats, const std::string &key);
  // The key of the row cursor `name` last fetched, for WHERE CURRENT OF in table, and
  // the cursor; -2009 when the cursor reads another table.
  Status current_key(const std::string &name, const std::string &table, Cursor **of, std::string &key);
  // Stores the row's columns from first on into the entries from at on; binary: the
  // result holds the server's binary forms.
  Status store_row(const pg_result *r, int row, const Statement &s, size_t at, size_t count, quillon_sqlda2 *select,
                   bool binary = false);
  void forget_transaction();
  Statement *statement(int id);
  Cursor *cursor(std::string_view name);
  void close_open(Cursor &c);  // closes c if open (and the server's cursor); it stays declared
  // Reads up to n more rows of c from the server into its batches; at_end when fewer came.
  Status read_batch(Cursor &c, int n);
  // Keeps the result r of a FETCH of up to n rows (n <= 0: all) as c's next batch; a
  // failed one closes c (the transaction goes on).
  Status take_batch(Cursor &c, Result r, int n);
  // Lists (see below): describes a list statement; opens list cursor c on statement s;
  // inserts a segment through a list cursor (statement s); completes a list being written
  // (the parent row takes the new list, the list it had goes).
  Status describe_list(Statement &s);
  Status open_list(Cursor &c, Statement &s);
  Status insert_segment(Statement &s, quillon_sqlda2 *param);
  Status complete_list(Cursor &c);
  // Rolls back to the statement savepoint after a failed statement in a transaction.
  void undo_statement();
  void wipe_password();

  int id_;
  quillon_sqlca own_sqlca_{};
  quillon_sqlca *sqlca_;
  std::string node_, user_, password_;
  int fetch_default_ = 5000;
  Status last_error_;
  int32_t errd_[6] = {0, 0, 0, 0, 0, 0};

  pg_conn *conn_ = nullptr;
  bool lost_ = false;
  int32_t backend_pid_ = 0;
  std::string server_version_;
  bool catalogue_ = false;  // the database holds the engine's catalogue table
  std::string hold_ = "ALL";  // SET HOLD CURSORS: ALL (the default), ON COMMIT, ON ROLLBACK or NONE
  int next_server_cursor_ = 1;
  TxOptions declared_;
  bool in_tx_ = false;
  bool savepoint_ = false;  // the statement savepoint exists in the transaction

  std::map<int, std::unique_ptr<Statement>> statements_;
  int next_statement_ = 1;
  std::map<std::string, std::unique_ptr<Cursor>, std::less<>> cursors_;
  DataBlocks data_;
  std::map<quillon_sqlda2 *, int> described_by_;
  std::string row_scratch_, row_translated_;  // reused by store_row from value to value
};

// Whether a parameter record (may be null) names a PostgreSQL server (class PG).
bool names_server(const quillon_association_params *params);

// The registry of server associations, beside the embedded engine's (ids from the same
// counter, new_association_id). find_session returns null at once while there are none,
// so the embedded engine's calls pay one atomic read for it, and otherwise answers from
// the thread's last look-up while no session has come or gone (registry.h). Thread-safe.
Session *find_session(int id);
int add_session(std::unique_ptr<Session> s);
void remove_session(int id);

}  // namespace quillon::pg
