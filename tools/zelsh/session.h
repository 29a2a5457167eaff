// One connection of the shell to a database, through the bridge's exports only.
#pragma once

#include <zelnet/zelnet.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "columns.h"

namespace zelsh {

// An error the bridge reported: its message, its status (as the bridge writes it, in
// hexadecimal) and its SQL code.
struct BridgeError {
  std::string message;
  std::string status;
  int32_t code = 0;
};

// The error as the shell prints it. By default the engine's own message alone: the
// bridge's "in <...>" context line and its " : FACILITY.STATUS:n" suffix are left out.
// verbose: that message first (later lines indented by four blanks), then a line with
// the bridge's context and status text and, when the bridge gave one, a line
// "    status S, code C". Ends with a line break.
std::string errorText(const BridgeError& e, bool verbose = false);

// A value given for a parameter marker ('?'), as the user wrote it.
struct Param {
  enum Kind { Null, Number, Text } kind = Null;
  std::string text;  // UTF-8
};

// The rows of a query, every value already in its printed form (nullopt: NULL).
struct ResultSet {
  std::vector<Column> columns;
  std::vector<std::vector<std::optional<std::string>>> rows;
};

// The values of one row in their printed form, kept in one buffer: the fetch fills the
// same object again for every row, so that a row costs no allocation once the buffer has
// grown to the widest row. Not thread-safe; a view of it is valid until it is filled again.
class RowValues {
 public:
  size_t size() const { return cells_.size(); }
  // The octets of all the values' texts together.
  size_t octets() const { return bytes_.size(); }
  bool isNull(size_t k) const { return cells_[k].null; }
  // The value's text (empty for a null). Precondition: k < size().
  std::string_view text(size_t k) const {
    const uint32_t start = k == 0 ? 0 : cells_[k - 1].end;
    return std::string_view(bytes_.data() + start, cells_[k].end - start);
  }
  // The row as values of their own (nullopt: NULL), and back.
  std::vector<std::optional<std::string>> toVector() const;
  void assign(const std::vector<std::optional<std::string>>& values);

  // Filling: clear(), then per value addNull(), or its text appended to bytes() and
  // endValue(). Text appended to bytes() belongs to the value being filled.
  void clear() {
    bytes_.clear();
    cells_.clear();
  }
  void addNull() { cells_.push_back(Cell{static_cast<uint32_t>(bytes_.size()), true}); }
  std::string& bytes() { return bytes_; }
  void endValue() { cells_.push_back(Cell{static_cast<uint32_t>(bytes_.size()), false}); }

 private:
  struct Cell {
    uint32_t end;  // the value's text ends here in bytes_; it starts where the one before ends
    bool null;
  };
  std::string bytes_;
  std::vector<Cell> cells_;
};

// What running one statement gave.
struct Outcome {
  bool ok = true;
  bool isQuery = false;
  bool countsRows = false;  // INSERT, UPDATE, DELETE: the row count means something
  bool cancelled = false;   // the sink stopped the fetch
  int32_t rowCount = 0;
  size_t rowsFetched = 0;
  ResultSet result;         // the rows, when no sink took them
  std::vector<BridgeError> errors;
};

// Receives the rows of a query as they are fetched.
class RowSink {
 public:
  virtual ~RowSink() = default;
  virtual void columns(const std::vector<Column>& columns) = 0;
  // Each fetched row, in the fetch's buffer (valid during the call only). False stops the
  // fetch (the cursor is closed; the outcome says cancelled). By default the values are
  // copied into strings of their own and given to row() below; a sink that only looks
  // at each row once overrides this and saves the copies.
  virtual bool rowValues(const RowValues& values) { return row(values.toVector()); }
  // The row as values of their own, for a sink that keeps or reshapes them.
  virtual bool row(std::vector<std::optional<std::string>>&& values) = 0;
};

struct ConnectOptions {
  std::string attachSpec;  // "//node/database"
  std::string user;
  std::string password;
  uint32_t traceMask = 0;
  bool autoCommit = true;
};

class Session {
 public:
  Session() = default;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session();

  // Init and Connect. On failure returns false with the reasons in errors.
  bool open(const ConnectOptions& options, std::vector<BridgeError>& errors);
  // Disconnect and Finalize (also done by the destructor).
  void close();

  // Makes a new database file on an association without a database: no settings and
  // manual transactions, since there is nothing to run them on yet.
  static bool createDatabase(const std::string& path, uint32_t traceMask, std::vector<BridgeError>& errors);

  // Prepares, binds, executes or fetches one SQL statement (UTF-8 text, no terminator).
  // A query's rows go to sink as they arrive, or into the outcome's result without one.
  Outcome run(const std::string& sql, const std::vector<Param>& params = {}, RowSink* sink = nullptr);

  // A statement prepared once and run with many sets of values (.import).
  class Prepared {
   public:
    Prepared(const Prepared&) = delete;
    Prepared& operator=(const Prepared&) = delete;
    ~Prepared();
    size_t markers() const { return markers_.size(); }
    // Binds the values and executes; false with the reasons in errors.
    bool execute(const std::vector<Param>& params, std::vector<BridgeError>& errors);

   private:
    friend class Session;
    Prepared(Session& s, Stmt* stmt, std::vector<Column> markers) : s_(s), stmt_(stmt), markers_(std::move(markers)) {}
    Session& s_;
    Stmt* stmt_;
    std::vector<Column> markers_;
  };
  // Prepares a statement that changes rows; null with the reasons in errors.
  std::unique_ptr<Prepared> prepare(const std::string& sql, std::vector<BridgeError>& errors);

  bool commit(std::vector<BridgeError>& errors);
  bool rollback(std::vector<BridgeError>& errors);
  bool setAutoCommit(bool on, std::vector<BridgeError>& errors);
  bool autoCommit() const { return autoCommit_; }
  // Floating values with every digit that reads back to the same value (.dump).
  void setExactValues(bool on) { exactValues_ = on; }

 private:
  Outcome runImmediate(const std::string& sql, int32_t kind);
  // The columns (area 0) or parameter markers (area 1) of a prepared statement.
  std::vector<Column> describe(Stmt* stmt, int32_t area, int32_t count);
  bool bind(Stmt* stmt, const std::vector<Column>& markers, const std::vector<Param>& params,
            std::vector<BridgeError>& errors);
  void fetchAll(Stmt* stmt, const std::vector<Column>& columns, Outcome& out, RowSink* sink);
  // Appends the value of a column of the current row to row (nullopt: NULL).
  void readValue(Stmt* stmt, int index, const Column& c, Outcome& out, RowValues& row);
  // Moves the errors the callback collected since the last call into errors.
  static bool takeErrors(std::vector<BridgeError>& errors);

  Driver* driver_ = nullptr;
  CCtx* ctx_ = nullptr;
  bool autoCommit_ = true;
  bool exactValues_ = false;
};

}  // namespace zelsh
