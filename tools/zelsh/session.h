// One connection of the shell to a database, through the bridge's exports only.
#pragma once

#include <zelnet/zelnet.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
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
// verbose: the bridge's whole message (later lines indented by four blanks) and, when
// the bridge gave one, a line "    status S, code C". Ends with a line break.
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
  // False stops the fetch (the cursor is closed; the outcome says cancelled).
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
  std::optional<std::string> readValue(Stmt* stmt, int index, const Column& c, Outcome& out);
  // Moves the errors the callback collected since the last call into errors.
  static bool takeErrors(std::vector<BridgeError>& errors);

  Driver* driver_ = nullptr;
  CCtx* ctx_ = nullptr;
  bool autoCommit_ = true;
  bool exactValues_ = false;
};

}  // namespace zelsh
