// One connection of the shell to a database, through the bridge's exports only.
#pragma once

#include <zelnet/zelnet.h>

#include <cstdint>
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

// The error as the shell prints it: the message (later lines indented by four blanks)
// and, when the bridge gave one, a line "    status S, code C". Ends with a line break.
std::string errorText(const BridgeError& e);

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
  int32_t rowCount = 0;
  ResultSet result;
  std::vector<BridgeError> errors;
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
  Outcome run(const std::string& sql, const std::vector<Param>& params = {});

  bool commit(std::vector<BridgeError>& errors);
  bool rollback(std::vector<BridgeError>& errors);
  bool setAutoCommit(bool on, std::vector<BridgeError>& errors);
  bool autoCommit() const { return autoCommit_; }

 private:
  Outcome runImmediate(const std::string& sql, int32_t kind);
  // The columns (area 0) or parameter markers (area 1) of a prepared statement.
  std::vector<Column> describe(Stmt* stmt, int32_t area, int32_t count);
  bool bind(Stmt* stmt, const std::vector<Column>& markers, const std::vector<Param>& params, Outcome& out);
  void fetchAll(Stmt* stmt, const std::vector<Column>& columns, Outcome& out);
  std::optional<std::string> readValue(Stmt* stmt, int index, const Column& c, Outcome& out);
  // Moves the errors the callback collected since the last call into errors.
  static bool takeErrors(std::vector<BridgeError>& errors);

  Driver* driver_ = nullptr;
  CCtx* ctx_ = nullptr;
  bool autoCommit_ = true;
};

}  // namespace zelsh
