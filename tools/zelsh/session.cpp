/*
 * Connects to a database through a C-style bridge, runs SQL on it and turns result rows into text.
 * The bridge reports failures through a callback that fills one process-wide list, and
 * takeErrors() drains that list, so a call's success is judged mainly by draining it straight
 * afterwards. A statement is either sent as plain text or prepared, described, bound and then
 * executed or fetched, each row being rendered into one reused buffer that goes to a sink or is
 * copied into the outcome. open() must succeed before statements are run, and prepared statements
 * must be gone before close().
 */
#include "session.h"

#include <quillon/sqlda.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "format.h"
#include "text.h"

namespace zelsh {

namespace {

// The bridge's callbacks carry no caller data, so what they report is kept here, for
// the one connection the shell has open at a time.
struct Callbacks {
  std::vector<BridgeError> errors;
  uint32_t traceMask = 0;  // the trace the user asked for with --trace
} hub;

// Null pointers become empty strings here, because building a std::string from a null pointer is
// undefined.
void onException(const char* message, const char* status, int32_t code) {
  hub.errors.push_back(BridgeError{message != nullptr ? message : "", status != nullptr ? status : "", code});
}

// Standard output is flushed first so that trace lines on stderr appear after the results already
// printed.
void onTrace(const char* text) {
  if (hub.traceMask == 0) return;
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", text != nullptr ? text : "");
}

// Value initialisation zeroes the slots that are not set here.
InitBlock initBlock(uint32_t flags) {
  InitBlock b{};
  b.slot[0] = 4;
  b.slot[1] = ZEL_SHARED_IMAGE_VERSION;
  b.slot[3] = flags;
  return b;
}

// Statement kinds the shell gives the bridge.
constexpr int32_t kRead = 1;       // queries
constexpr int32_t kReadWrite = 2;  // everything that may change the database
constexpr int32_t kCommit = 7;     // COMMIT text
constexpr int32_t kRollback = 8;   // ROLLBACK text
constexpr int32_t kOther = 0;      // SET and DECLARE texts: no transaction of their own

// Skips leading blanks and opening parentheses, then collects letters in upper case, so "  (select
// 1)" gives SELECT and "commit;" gives COMMIT. Text that starts with anything else, a comment
// included, gives an empty word.
std::string firstWord(const std::string& sql) {
  size_t i = 0;
  while (i < sql.size() && (std::isspace(static_cast<unsigned char>(sql[i])) || sql[i] == '(')) ++i;
  std::string w;
  while (i < sql.size() && std::isalpha(static_cast<unsigned char>(sql[i])))
    w += static_cast<char>(std::toupper(static_cast<unsigned char>(sql[i++])));
  return w;
}

// An unknown or empty word falls through to read-write, so a statement not listed here still gets
// a kind that may change data.
int32_t statementKind(const std::string& word) {
  if (word == "SELECT" || word == "WITH" || word == "VALUES") return kRead;
  if (word == "COMMIT") return kCommit;
  if (word == "ROLLBACK") return kRollback;
  if (word == "SET" || word == "DECLARE" || word == "START") return kOther;
  return kReadWrite;
}

bool isTextType(int type) {
  return type == SQLDA_CHAR || type == SQLDA_VARCHAR || type == QUILLON_VARCHAR || type == QUILLON_ASCII_STRING ||
         type == SQLDA_ASCIZ;
}

}  // namespace

// Splits a bridge message into context, message and status. For example "in <zelnet:X>\nno such
// table : QUILLON.STATUS:-1" yields the context "in <zelnet:X>", the message "no such table" and
// the tail "QUILLON.STATUS:-1"; without verbose only the middle part is returned.
std::string errorText(const BridgeError& e, bool verbose) {
  std::string m = e.message, context, tail;
  // "in <zelnet:...>" names the bridge's routine: a line of its own before the message.
  if (m.rfind("in <", 0) == 0) {
    const size_t nl = m.find('\n');
    if (nl != std::string::npos) {
      context = m.substr(0, nl);
      m.erase(0, nl + 1);
    }
  }
  while (!m.empty() && (m[0] == ' ' || m[0] == '\t')) m.erase(0, 1);
  // " : QUILLON.STATUS:-1" and the like: the status, shown with --verbose.
  const size_t at = m.rfind(" : ");
  // Only the last " : " is considered, and only if ".STATUS:" follows it, so a message that uses a
  // colon for its own purposes is kept whole.
  if (at != std::string::npos && m.find(".STATUS:", at) != std::string::npos) {
    tail = m.substr(at + 3);
    m.erase(at);
  }
  while (!m.empty() && (m.back() == '\n' || m.back() == ' ')) m.pop_back();
  while (!tail.empty() && (tail.back() == '\n' || tail.back() == ' ')) tail.pop_back();
  // When the stripping leaves nothing, the whole message is shown instead. Context and tail are
  // emptied because their text is then already in it, and verbose output would print it twice.
  if (m.empty()) {
    m = e.message;
    context.clear();
    tail.clear();
    while (!m.empty() && m.back() == '\n') m.pop_back();
  }
  if (!verbose) return m + "\n";
  // The engine's message first, as without --verbose; the bridge's part after it.
  std::string out;
  // Further lines of the message are indented by four blanks, so they line up with the context and
  // status lines below.
  for (char c : m) {
    out += c;
    if (c == '\n') out += "    ";
  }
  if (!context.empty() || !tail.empty())
    out += "\n    " + context + (context.empty() || tail.empty() ? "" : " ") + tail;
  // Errors made up by the shell itself carry an empty status and get no status line.
  if (!e.status.empty()) out += "\n    status " + e.status + ", code " + std::to_string(e.code);
  return out + "\n";
}

// Copies the row out of its shared buffer, keeping a null (nullopt) distinct from an empty text.
std::vector<std::optional<std::string>> RowValues::toVector() const {
  std::vector<std::optional<std::string>> out;
  out.reserve(size());
  for (size_t k = 0; k < size(); ++k) {
    if (isNull(k)) out.emplace_back(std::nullopt);
    else out.emplace_back(std::string(text(k)));
  }
  return out;
}

// Builds the same layout as a fetched row: the text is appended to the common buffer and
// endValue() then marks where it stops. A null goes through addNull() and adds no text here.
void RowValues::assign(const std::vector<std::optional<std::string>>& values) {
  clear();
  for (const auto& v : values) {
    if (!v) {
      addNull();
      continue;
    }
    bytes_ += *v;
    endValue();
  }
}

Session::~Session() { close(); }

// Appends to the caller's list rather than replacing it, and returns true only if the bridge
// reported something since the last drain. Errors left undrained would be blamed on the next
// bridge call.
bool Session::takeErrors(std::vector<BridgeError>& errors) {
  const bool any = !hub.errors.empty();
  for (auto& e : hub.errors) errors.push_back(std::move(e));
  hub.errors.clear();
  return any;
}

// Uses a driver and a context of its own, which are released before returning; the session's own
// connection members are not touched, so open() is still needed afterwards.
bool Session::createDatabase(const std::string& path, uint32_t traceMask, std::vector<BridgeError>& errors) {
  hub.errors.clear();
  hub.traceMask = traceMask;
  InitBlock b = initBlock(ZEL_INIT_NO_SETTINGS | ZEL_INIT_MANUAL_TRANSACTIONS);
  Driver* driver = Init(&b, 0, &onException, 0, &onTrace);
  if (driver == nullptr) {
    errors.push_back(BridgeError{"the bridge could not be initialised", "", 0});
    return false;
  }
  CCtx* boot = Connect(driver, nullptr, "//local/", "", "", "", "zelsh", 0, static_cast<int32_t>(traceMask));
  bool ok = boot != nullptr && !takeErrors(errors);
  if (ok) {
    std::string quoted;
    for (char c : path) {
      // A quote in the path is doubled to stay inside the SQL literal: it's.db becomes it''s.db.
      if (c == '\'') quoted += '\'';
      quoted += c;
    }
    const std::string text = "CREATE DATABASE FILENAME '" + quoted + "'";
    ExecuteImmed2(boot, kOther, static_cast<int32_t>(text.size()), text.c_str());
    ok = !takeErrors(errors);
  }
  if (boot != nullptr) Disconnect(boot, 0);
  // Collects what the disconnect reported, and also the reason when Connect gave no context. ok is
  // already settled, so an error on disconnect is listed without turning a created database into a
  // failure.
  takeErrors(errors);
  Finalize(driver);
  return ok;
}

// Replaces any connection already open. On every failure the session is left closed, with at least
// one error in the list.
bool Session::open(const ConnectOptions& o, std::vector<BridgeError>& errors) {
  close();
  hub.errors.clear();
  hub.traceMask = o.traceMask;
  autoCommit_ = o.autoCommit;
  InitBlock b = initBlock(o.autoCommit ? ZEL_INIT_AUTO_COMMIT : 0);
  driver_ = Init(&b, 0, &onException, 0, &onTrace);
  if (driver_ == nullptr) {
    errors.push_back(BridgeError{"the bridge could not be initialised", "", 0});
    return false;
  }
  ctx_ = Connect(driver_, nullptr, o.attachSpec.c_str(), o.user.c_str(), o.password.c_str(), "", "zelsh", 0,
                 static_cast<int32_t>(o.traceMask));
  // The bridge can also hand back the value -4 in place of a context. It is reset to null so that
  // close() does not pass it to Disconnect, while the driver is still finalised.
  if (ctx_ == nullptr || reinterpret_cast<intptr_t>(ctx_) == -4) {
    ctx_ = nullptr;
    if (!takeErrors(errors)) errors.push_back(BridgeError{"the connection could not be made", "", 0});
    close();
    return false;
  }
  // A failed attach leaves the context unconnected and its reason as the last exception.
  int32_t status = 0, code = 0;
  const char* why = GetLastException(ctx_, &status, &code);
  if (status != 0) {
    // Eight hex digits are the most a 32-bit status needs (-1 prints as FFFFFFFF), so the buffer
    // has room to spare.
    char hex[16];
    std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(status));
    errors.push_back(BridgeError{why != nullptr ? why : "the database could not be attached", hex, code});
  }
  // The list is drained before close(), which clears it; the other order would lose the reason for
  // the failure. takeErrors() stands first in the condition so that it runs even when status is
  // already set.
  if (takeErrors(errors) || status != 0) {
    close();
    return false;
  }
  return true;
}

// The context goes before the driver it was made from. Both pointers are nulled, so a repeated
// call, such as the destructor's after an explicit close, does nothing more. Errors still pending
// are dropped, so callers that want them must take them first.
void Session::close() {
  if (ctx_ != nullptr) {
    Disconnect(ctx_, 0);
    ctx_ = nullptr;
  }
  if (driver_ != nullptr) {
    Finalize(driver_);
    driver_ = nullptr;
  }
  hub.errors.clear();
}

bool Session::commit(std::vector<BridgeError>& errors) {
  CommitTrans(ctx_);
  return !takeErrors(errors);
}

bool Session::rollback(std::vector<BridgeError>& errors) {
  RollTrans(ctx_);
  return !takeErrors(errors);
}

bool Session::setAutoCommit(bool on, std::vector<BridgeError>& errors) {
  // Serializable read-write transactions with lock wait 2, for the statements that start
  // one and (auto flag 0x2) for the default transaction too: without it a query after a
  // commit would open a read-only default transaction that the next change could not
  // use. The current transaction is committed first.
  SetDefTrans(ctx_, on ? 1 : 0, 3, 2, 0, 3);
  if (takeErrors(errors)) return false;
  // Changed only once the bridge has accepted the setting, so after a failure the flag still tells
  // the mode in force before.
  autoCommit_ = on;
  return true;
}

// Sends the text without preparing it, so there are no parameters and no rows. The limit counts
// bytes, not characters: 65535 pass, 65536 are refused before the bridge is called.
Outcome Session::runImmediate(const std::string& sql, int32_t kind) {
  Outcome out;
  if (sql.size() > 0xFFFF) {
    out.ok = false;
    out.errors.push_back(BridgeError{"the statement is longer than 65535 bytes", "", 0});
    return out;
  }
  ExecuteImmed2(ctx_, kind, static_cast<int32_t>(sql.size()), sql.c_str());
  out.ok = !takeErrors(out.errors);
  return out;
}

// Transaction, SET, DECLARE and START texts without parameters go straight to runImmediate(); the
// rest is prepared. A result goes row by row to the sink, or into the outcome when the sink is
// null.
Outcome Session::run(const std::string& sql, const std::vector<Param>& params, RowSink* sink) {
  const std::string word = firstWord(sql);
  int32_t kind = statementKind(word);
  // ROLLBACK [WORK] TO SAVEPOINT s undoes part of the transaction: it is a statement
  if (kind == kRollback) {
    // For "ROLLBACK WORK TO SAVEPOINT s" the rest is " WORK TO SAVEPOINT s"; WORK is stepped over
    // by its 4 letters and the next word is TO, so the text is prepared as read-write. A plain
    // "ROLLBACK WORK" finds no TO and stays a rollback.
    std::string rest = sql.substr(std::min(sql.size(), sql.find_first_not_of(" \t\r\n") + word.size()));
    std::string next = firstWord(rest);
    if (next == "WORK") next = firstWord(rest.substr(std::min(rest.size(), rest.find_first_not_of(" \t\r\n") + 4)));
    if (next == "TO") kind = kReadWrite;
  }
  if ((kind == kCommit || kind == kRollback || kind == kOther) && params.empty()) return runImmediate(sql, kind);

  Outcome out;
  out.countsRows = word == "INSERT" || word == "UPDATE" || word == "DELETE";
  Stmt* stmt = PrepareStmt2(ctx_, kind, 0, static_cast<int32_t>(sql.size()), sql.c_str(), 0, nullptr, nullptr);
  if (takeErrors(out.errors) || stmt == nullptr) {
    out.ok = false;
    return out;
  }
  const std::vector<Column> columns = describe(stmt, 0, DescribeSel(ctx_, stmt));
  // Area 0 describes the select list and area 1 the parameter markers. One drain below covers both
  // calls, and bind() is not reached if either failed.
  const std::vector<Column> markers = describe(stmt, 1, DescribeParm(ctx_, stmt));
  const auto ncols = static_cast<int32_t>(columns.size());
  if (!takeErrors(out.errors) && bind(stmt, markers, params, out.errors)) {
    // A statement with at least one result column is treated as a query and fetched through a
    // cursor; one with none is executed, and its row count kept.
    if (ncols > 0) {
      out.isQuery = true;
      out.result.columns = columns;
      fetchAll(stmt, columns, out, sink);
    } else {
      out.rowCount = ExecuteStmt(ctx_, stmt);
      takeErrors(out.errors);
    }
  }
  ReleaseStmt(ctx_, stmt, nullptr);
  takeErrors(out.errors);
  // Decided at the very end, so an error in a single value or on releasing the statement also
  // counts. A sink that stops early sets cancelled but leaves ok true.
  out.ok = out.errors.empty();
  return out;
}

std::vector<Column> Session::describe(Stmt* stmt, int32_t area, int32_t count) {
  return describeColumns(ctx_, stmt, area, count);
}

// Sets the markers in order, choosing the setter by the type the bridge described rather than by
// how the value was typed. It stops at the first failure, so earlier markers may already be set;
// the messages count parameters from 1.
bool Session::bind(Stmt* stmt, const std::vector<Column>& markers, const std::vector<Param>& params,
                   std::vector<BridgeError>& errors) {
  if (markers.size() != params.size()) {
    errors.push_back(BridgeError{"the statement has " + std::to_string(markers.size()) + " parameter marker(s) but " +
                                         std::to_string(params.size()) + " value(s) were given (.param)",
                                     "", 0});
    return false;
  }
  for (size_t k = 0; k < params.size(); ++k) {
    const auto i = static_cast<int32_t>(k);
    const Param& p = params[k];
    const Column& m = markers[k];
    if (p.kind == Param::Null) {
      SetNullInd(ctx_, stmt, i, 1, 1);
    } else if (m.type == SQLDA_FLOAT) {
      // A floating marker takes a number, given bare or as a text (.import): the bridge's
      // text setter would put the characters themselves into the value's octets.
      char* end = nullptr;
      const double v = std::strtod(p.text.c_str(), &end);
      // The whole text must be consumed, so "1.5x" is refused. Empty text needs its own test,
      // because strtod then stops at the terminator and would look like a complete parse giving 0.
      if (p.text.empty() || end == nullptr || *end != '\0') {
        errors.push_back(BridgeError{"parameter " + std::to_string(k + 1) + ": '" + p.text + "' is not a number", "", 0});
        return false;
      }
      // A length of 4 octets means single precision and 8 means double; the setter has to match
      // the width of the marker.
      if (m.length < 5) SetFloatVal(ctx_, stmt, i, 1, static_cast<float>(v));
      else SetDoubleVal(ctx_, stmt, i, 1, v);
    } else if (m.type == SQLDA_DATE || m.type == SQLDA2_DATETIME) {
      const bool timeOfDay = m.type == SQLDA2_DATETIME && m.chronoScale == QUILLON_CHRONO_TIME;
      int64_t ms = 0;
      if (p.kind != Param::Text || !parseDateText(p.text, timeOfDay, ms)) {
        errors.push_back(BridgeError{"parameter " + std::to_string(k + 1) + ": " +
                                             (timeOfDay ? "a time is written 'hh:mm[:ss[.fff]]'"
                                                        : "a date is written 'YYYY-MM-DD[ hh:mm[:ss[.fff]]]'"),
                                         "", 0});
        return false;
      }
      SetDateValL(ctx_, stmt, i, 1, ms);
    } else if (m.type == SQLDA2_INTERVAL) {
      errors.push_back(BridgeError{"parameter " + std::to_string(k + 1) +
                                           ": interval values cannot be passed as parameters (write them in the statement)",
                                       "", 0});
      return false;
    } else {
      // Text, and numbers for the bridge's number texts: UTF-16 in, as the provider does.
      std::vector<uint16_t> wide;
      if (!utf8ToUtf16(p.text, wide)) {
        errors.push_back(BridgeError{"parameter " + std::to_string(k + 1) + ": the text is not valid UTF-8", "", 0});
        return false;
      }
      SetStrVal(ctx_, stmt, i, 1, wide.data());
    }
    if (takeErrors(errors)) return false;
  }
  return true;
}

// Rows delivered before an error stay in the outcome or with the sink; run() then reports the
// failure through the error list.
void Session::fetchAll(Stmt* stmt, const std::vector<Column>& columns, Outcome& out, RowSink* sink) {
  const uint16_t noName[] = {0};
  Curs* curs = DeclareCurs(ctx_, noName, stmt, 0);
  if (takeErrors(out.errors) || curs == nullptr) return;
  if (OpenCurs(ctx_, curs) != 1 || takeErrors(out.errors)) return;
  // Sent before the first fetch, so a sink learns the columns even when the result has no rows.
  if (sink != nullptr) sink->columns(columns);
  RowValues row;  // filled again for every row
  while (true) {
    const int32_t r = FetchRow(ctx_, curs, 0);
    if ((!hub.errors.empty() && takeErrors(out.errors)) || r == 0) {
      CloseCurs(ctx_, curs, 0);
      takeErrors(out.errors);
      return;
    }
    if (r < 0) return;  // end of data: the bridge closed the cursor
    row.clear();
    for (size_t k = 0; k < columns.size(); ++k) readValue(stmt, static_cast<int>(k), columns[k], out, row);
    ++out.rowsFetched;
    if (sink == nullptr) {
      // A copy is needed because the next fetch overwrites the row.
      out.result.rows.push_back(row.toVector());
    } else if (!sink->rowValues(row)) {
      // The row the sink turned down is already counted in rowsFetched. The cursor is still open
      // here, unlike at the end of data, so it has to be closed.
      out.cancelled = true;
      CloseCurs(ctx_, curs, 0);
      takeErrors(out.errors);
      return;
    }
  }
}

// Appends one value as text to the row's buffer, which already holds the columns before it. Each
// path ends in exactly one addNull() or endValue(), which keeps value k of the row matched to
// column k.
void Session::readValue(Stmt* stmt, int i, const Column& c, Outcome& out, RowValues& row) {
  if (GetNullInd(ctx_, stmt, i, 0) < 0) return row.addNull();
  std::string& v = row.bytes();
  // Where this value begins. Trimming and error recovery must not go below it: with "AB" already
  // stored, start is 2, and a CHAR value "X  " shrinks the buffer to 3 bytes, leaving "ABX".
  const size_t start = v.size();
  // The value's bytes in the statement's scratch block (valid until the next value call).
  auto bytes = [&]() -> std::string_view {
    const char* block = M_GetBinVal(ctx_, stmt, i, 0, 0);
    if (block == nullptr) return std::string_view();
    uint32_t n = 0;
    // The block is a 4-byte length followed by that many bytes. memcpy reads the length without
    // requiring the block to be aligned for an integer.
    std::memcpy(&n, block, 4);
    return std::string_view(block + 4, n);
  };
  switch (c.type) {
    case SQLDA_TINYINT: appendScaled(v, GetByteVal(ctx_, stmt, i, 0), c.scale); break;
    case SQLDA_SMALLINT: appendScaled(v, GetShortVal(ctx_, stmt, i, 0), c.scale); break;
    case SQLDA_INTEGER: appendScaled(v, GetIntVal(ctx_, stmt, i, 0), c.scale); break;
    case SQLDA_QUADWORD:
    case SQLDA_DECIMAL: appendScaled(v, GetLongVal(ctx_, stmt, i, 0), c.scale); break;
    case SQLDA_FLOAT:
      // Nine significant digits for single and seventeen for double precision are enough for the
      // decimal text to read back as the same binary value; the shorter display form is used
      // otherwise.
      if (exactValues_) {
        char b[40];
        if (c.length < 5) std::snprintf(b, sizeof b, "%.9g", static_cast<double>(GetFloatVal(ctx_, stmt, i, 0)));
        else std::snprintf(b, sizeof b, "%.17g", GetDoubleVal(ctx_, stmt, i, 0));
        v += b;
      } else if (c.length < 5) {
        appendFloating(v, GetFloatVal(ctx_, stmt, i, 0), true);
      } else {
        appendFloating(v, GetDoubleVal(ctx_, stmt, i, 0), false);
      }
      break;
    case SQLDA_DATE:
    case SQLDA2_DATETIME: v += formatBinaryTime(GetLongVal(ctx_, stmt, i, 0), c); break;
    case SQLDA2_INTERVAL: v += formatInterval(GetLongVal(ctx_, stmt, i, 0), c); break;
    // The upper 16 bits of the length are passed on separately: 0x00020016 gives 2.
    case QUILLON_GENERALIZED_NUMBER: v += formatNumberText(std::string(bytes()), (c.length >> 16) & 0xFFFF); break;
    case QUILLON_GENERALIZED_DATE: v += formatDateDigits(std::string(bytes())); break;
    default:
      if (isTextType(c.type) || isListColumn(c)) {
        appendColumnText(v, bytes(), c.charset);
        // Only the fixed-length types lose trailing blanks, since those may be padding; in
        // varying-length text they are part of the value. An all-blank CHAR becomes an empty text,
        // not a null.
        if (c.type == SQLDA_CHAR || c.type == QUILLON_ASCII_STRING)
          while (v.size() > start && v.back() == ' ') v.pop_back();
      } else {
        // A type with no text form here shows its type name in parentheses instead of failing the
        // row.
        v += "(" + typeText(c) + ")";
      }
  }
  // (the look at the callback's list comes first: no call for the usual row)
  if (!hub.errors.empty() && takeErrors(out.errors)) {
    // Whatever was partly written for this value is dropped, and the marker takes its place. The
    // fetch goes on with the next column, while the recorded error makes run() return a failed
    // outcome.
    v.resize(start);
    v += "#ERROR";
  }
  row.endValue();
}

// Prepares a statement to be executed many times with different values. It is given the read-write
// kind whatever its first word, and only its markers are described, not result columns. Each
// failing exit releases the statement if there is one and returns null.
std::unique_ptr<Session::Prepared> Session::prepare(const std::string& sql, std::vector<BridgeError>& errors) {
  Stmt* stmt = PrepareStmt2(ctx_, kReadWrite, 0, static_cast<int32_t>(sql.size()), sql.c_str(), 0, nullptr, nullptr);
  if (takeErrors(errors) || stmt == nullptr) {
    if (stmt != nullptr) ReleaseStmt(ctx_, stmt, nullptr);
    takeErrors(errors);
    return nullptr;
  }
  std::vector<Column> markers = describe(stmt, 1, DescribeParm(ctx_, stmt));
  if (takeErrors(errors)) {
    ReleaseStmt(ctx_, stmt, nullptr);
    takeErrors(errors);
    return nullptr;
  }
  // From here the returned object owns the statement and releases it through this session's
  // context, so it must be destroyed before the session is closed.
  return std::unique_ptr<Prepared>(new Prepared(*this, stmt, std::move(markers)));
}

// A destructor has no way to report errors, but they are still drained, so that they do not
// surface as the failure of the next bridge call.
Session::Prepared::~Prepared() {
  ReleaseStmt(s_.ctx_, stmt_, nullptr);
  std::vector<BridgeError> ignored;
  takeErrors(ignored);
}

// Binds a full set of values each time, so nothing carries over from the previous execution. The
// row count is not kept, and a failed bind returns before anything is executed.
bool Session::Prepared::execute(const std::vector<Param>& params, std::vector<BridgeError>& errors) {
  if (!s_.bind(stmt_, markers_, params, errors)) return false;
  ExecuteStmt(s_.ctx_, stmt_);
  return !takeErrors(errors);
}

}  // namespace zelsh
