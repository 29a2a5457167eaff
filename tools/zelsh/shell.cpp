/*
 * Runs the shell's input: runStream and runInteractive read lines, a Splitter cuts them into
 * pieces, and runPiece sends each piece to runDot or runSql. A false result from these travels up
 * through nested .read files and ends the run, after .quit or once stop_ is set. Errors go through
 * fail or report, which share the counter and the decision to stop in noteError. Members carry
 * state from one piece to a later one: params_ waits for the next statement, once_ marks a
 * temporary output file, and explicitTx_ remembers that auto-commit must be turned on again when
 * the user's transaction ends.
 */
#include "shell.h"

#include <quillon/sqlda.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>

#include <sql_nelo/runtime.h>

#include "lineread.h"
#include "schema.h"

namespace zelsh {

namespace {

// Printed as it stands by .help, so a command added to runDot needs its line here too. runDot also
// takes .exit and .indices, which the text does not list.
const char kHelp[] =
    "Statements end with ';' (several may stand on one line). Commands:\n"
    "  .tables [PATTERN]       list the tables (PATTERN as in LIKE: % and _)\n"
    "  .views [PATTERN]        the views and their definitions\n"
    "  .schema [NAME]          CREATE statements of the tables (or of the table or\n"
    "                          view NAME): constraints, indexes, views, triggers\n"
    "  .describe TABLE         columns of a table: type, length, scale, character set\n"
    "  .indexes [TABLE]        the keys and indexes of the tables, with their columns\n"
    "  .dump [TABLE]           the database (or one table) as SQL that rebuilds it\n"
    "  .import FILE TABLE      add the rows of a CSV file with a header line to TABLE\n"
    "  .read FILE              run the statements of FILE\n"
    "  .mode MODE              aligned, csv, tsv, json, line or unaligned\n"
    "  .headers on|off         column names above the rows\n"
    "  .nullvalue TEXT         how a null shows (aligned: NULL)\n"
    "  .output [FILE]          results to FILE, or back to standard output\n"
    "  .once FILE              the next result to FILE\n"
    "  .param V1, V2, ...      values for the '?' markers of the next statement:\n"
    "                          numbers, 'texts' (quotes doubled inside), NULL;\n"
    "                          dates as 'YYYY-MM-DD[ hh:mm[:ss[.fff]]]'\n"
    "  .commit                 commit the current transaction\n"
    "  .rollback               roll the current transaction back\n"
    "  .autocommit on|off      commit after every statement (on at start)\n"
    "  .bail on|off            stop at the first error\n"
    "  .timing on|off          show how long each statement took\n"
    "  .echo on|off            show each statement before its result\n"
    "  .help                   this text\n"
    "  .quit                   leave the shell (also \\q, exit, quit)\n";

// The cast matters: std::tolower is undefined for negative values other than EOF, and octets of
// UTF-8 text above 127 are negative where char is signed.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// "word rest" -> word, rest (both trimmed).
void splitCommand(const std::string& line, std::string& word, std::string& rest) {
  // Leading blanks are not skipped, so the line must begin with the command itself; " .mode csv"
  // would give an empty word. Blanks inside rest are kept: ".nullvalue a b " gives ".nullvalue"
  // and "a b".
  size_t i = 0;
  while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
  word = line.substr(0, i);
  while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
  rest = line.substr(i);
  while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.back()))) rest.pop_back();
}

// Reads a number back from its printed form; a NULL counts as 0, which describeTable relies on for
// fields that have no scale, precision or null flag.
int toInt(const std::optional<std::string>& v) { return v ? std::atoi(v->c_str()) : 0; }

}  // namespace

// Reads a comma-separated list in one pass, with i as the only position. Example: 1, 'it''s', null
// gives a Number "1", a Text "it's" and a Null. On failure it returns false with the reason in
// why, and out may still hold the values read before the bad one, so the caller has to drop them.
bool Shell::parseParams(const std::string& text, std::vector<Param>& out, std::string& why) {
  out.clear();
  size_t i = 0;
  auto skip = [&] {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  };
  skip();
  if (i == text.size()) return true;  // no values: clears them
  while (true) {
    skip();
    Param p;
    if (i < text.size() && text[i] == '\'') {
      p.kind = Param::Text;
      ++i;
      bool closed = false;
      while (i < text.size()) {
        if (text[i] == '\'') {
          // Two quotes in a row stand for one quote inside the text; a single one ends it. The
          // bounds check comes first because the quote may be the last character.
          if (i + 1 < text.size() && text[i + 1] == '\'') {
            p.text += '\'';
            i += 2;
            continue;
          }
          ++i;
          closed = true;
          break;
        }
        p.text += text[i++];
      }
      // The loop also ends when the input runs out, so the flag tells an unfinished text from one
      // whose closing quote was the last character.
      if (!closed) {
        why = "a text value has no closing quote";
        return false;
      }
    } else {
      const size_t b = i;
      while (i < text.size() && text[i] != ',' && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
      const std::string word = text.substr(b, i - b);
      // Reached for an empty place between commas and after a trailing comma: "1," reads the 1,
      // steps over the comma and finds nothing left.
      if (word.empty()) {
        why = "a value is missing";
        return false;
      }
      if (lower(word) == "null") {
        p.kind = Param::Null;
      } else {
        char* end = nullptr;
        // strtod only checks the form; its result is dropped and the word is kept as written, so
        // no digits are lost in a double. The whole word must be used up: an unquoted 2024-01-31
        // stops at the first '-' and is refused.
        std::strtod(word.c_str(), &end);
        if (end == nullptr || *end != '\0') {
          why = "\"" + word + "\" is not a number, a quoted text or NULL";
          return false;
        }
        p.kind = Param::Number;
        p.text = word;
      }
    }
    out.push_back(std::move(p));
    skip();
    if (i == text.size()) return true;
    // Two values with only a blank between them, as in "1 2", end here, since a blank closes an
    // unquoted word.
    if (text[i] != ',') {
      why = "values are separated by commas";
      return false;
    }
    ++i;
  }
}

// Counts failed actions rather than messages: report calls this once for a whole list of errors.
// Under .bail or in a single transaction the first failure also sets stop_, which runPiece and
// runDot turn into a false result.
void Shell::noteError() {
  ++errors_;
  if (bail_ || single_) stop_ = true;
}

void Shell::fail(const std::string& message, const std::string& where, int line) {
  noteError();
  // Results and errors go to different streams; flushing the results first keeps the error after
  // the output that preceded it.
  out().flush();
  // An empty where, as typed input passes, leaves out the place; a script gives a prefix such as
  // "load.sql:12: ".
  if (!where.empty()) err_ << where << ':' << line << ": ";
  err_ << "error: " << message << '\n';
  err_.flush();
}

void Shell::report(const std::vector<BridgeError>& errors, const std::string& where, int line) {
  // An empty list is no failure, so callers such as runSql can pass the outcome's errors without
  // testing them first.
  if (errors.empty()) return;
  noteError();
  out().flush();
  for (const BridgeError& e : errors) {
    if (!where.empty()) err_ << where << ':' << line << ": ";
    // No line break is added, because errorText ends with one.
    err_ << "error: " << errorText(e, verbose_);
  }
  err_.flush();
}

namespace {

// Rows of a query go to the printer as they arrive; Ctrl-C (the runtime's control-C
// service, on while a person types) stops the fetch at the next row.
class PrintSink : public RowSink {
 public:
  PrintSink(std::ostream& out, const OutputSettings& s) : out_(out), s_(s) {}
  // The printer can be made only once the columns are known, so this must run before the first
  // row; the row methods use printer_ without a test.
  void columns(const std::vector<Column>& c) override { printer_ = std::make_unique<RowPrinter>(out_, s_, c); }
  // Overridden so that each row is printed straight from the fetch's buffer, without the copy the
  // base class would make. The control-C check comes before printing, so the row in hand when the
  // fetch is stopped is not shown.
  bool rowValues(const RowValues& values) override {
    if (nelo_utl_cntrl_c_enabled() != 0 && nelo_utl_check_cntrl_c() != 0) return false;
    printer_->row(values);
    return true;
  }
  // Pure virtual in RowSink, so it must exist here; it behaves as rowValues does for a row held in
  // strings of its own.
  bool row(std::vector<std::optional<std::string>>&& values) override {
    if (nelo_utl_cntrl_c_enabled() != 0 && nelo_utl_check_cntrl_c() != 0) return false;
    printer_->row(values);
    return true;
  }
  // Gives 0 when no columns ever arrived, for instance when a statement fails before its fetch.
  size_t finish() { return printer_ ? printer_->finish() : 0; }

 private:
  std::ostream& out_;
  const OutputSettings& s_;
  std::unique_ptr<RowPrinter> printer_;
};

// Returns up to n leading words in upper case, made of letters and separated by spaces. Anything
// else ends the search, so the result can be shorter than n: "set x1 = 2" with n = 3 gives SET and
// X only. Callers must check the size before indexing.
std::vector<std::string> words(const std::string& sql, size_t n) {
  std::vector<std::string> w;
  w.reserve(n);
  size_t i = 0;
  while (w.size() < n) {
    while (i < sql.size() && std::isspace(static_cast<unsigned char>(sql[i]))) ++i;
    const size_t from = i;
    while (i < sql.size() && std::isalpha(static_cast<unsigned char>(sql[i]))) ++i;
    if (i == from) break;
    std::string& x = w.emplace_back(sql, from, i - from);
    for (char& c : x) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return w;
}

// Whether the statement's first character after spaces is one of the upper-case letters
// given, in either case: a statement that can be no word words() looks for is passed by
// without gathering its words.
bool mayStartWith(const std::string& sql, const char* letters) {
  size_t i = 0;
  while (i < sql.size() && std::isspace(static_cast<unsigned char>(sql[i]))) ++i;
  if (i == sql.size()) return false;
  const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(sql[i])));
  // strchr also finds the terminator of letters, so a NUL character in the statement would match
  // without the first test.
  return c != '\0' && std::strchr(letters, c) != nullptr;
}

}  // namespace

// SET TRANSACTION and START TRANSACTION begin a transaction of the user's own: with
// auto-commit on, the shell turns it off (committing the empty transaction the bridge
// keeps open between statements) until that transaction's COMMIT or ROLLBACK, as psql
// does with BEGIN. START TRANSACTION is the standard spelling of SET TRANSACTION.
// Returns true when the statement was handled here.
bool Shell::transactionStatement(const std::string& sql, const std::string& where, int line) {
  if (!mayStartWith(sql, "S")) return false;
  const auto w = words(sql, 2);
  if (w.size() < 2 || (w[0] != "SET" && w[0] != "START") || w[1] != "TRANSACTION") return false;
  std::string text = sql;
  // Only the first word is exchanged, five letters for three, and any options after it stay:
  // "START TRANSACTION READ ONLY" is sent as "SET TRANSACTION READ ONLY".
  if (w[0] == "START") {
    const size_t at = text.find_first_not_of(" \t\r\n");
    text.replace(at, 5, "SET");
  }
  std::vector<BridgeError> errors;
  // Remembered so that a failed statement puts the mode back, and so that explicitTx_ is set only
  // if the shell itself turned auto-commit off. A user who had turned it off keeps it off after
  // COMMIT.
  const bool wasAuto = session_.autoCommit();
  // Has to come before the statement is run, since the bridge's own open transaction must be ended
  // first. If it fails the statement is not sent, but true is still returned: the error has been
  // reported and runSql must not try again.
  if (wasAuto && !session_.setAutoCommit(false, errors)) {
    report(errors, where, line);
    return true;
  }
  Outcome o = session_.run(text);
  if (!o.ok) {
    report(o.errors, where, line);
    if (wasAuto && !session_.setAutoCommit(true, errors)) report(errors, where, line);
    return true;
  }
  if (wasAuto) explicitTx_ = true;
  return true;
}

// Runs one statement from echo to timing line. A statement taken by transactionStatement returns
// early, with no timing line and without endOnce, so a pending .once waits for the next statement.
void Shell::runSql(const std::string& sql, const std::string& where, int line) {
  if (echo_) out() << sql << ";\n";
  std::vector<Param> params;
  params.swap(params_);  // the values serve this statement only
  if (params.empty() && transactionStatement(sql, where, line)) return;
  // Worked out from the text, and used after the run to tell whether the statement ended the
  // user's transaction. The first-letter test spares other statements the building of a word list.
  const bool ends = mayStartWith(sql, "CR") && [&] {
    const auto first = words(sql, 1);
    return !first.empty() && (first[0] == "COMMIT" || first[0] == "ROLLBACK");
  }();
  const auto start = std::chrono::steady_clock::now();
  PrintSink sink(out(), settings_);
  Outcome o = session_.run(sql, params, &sink);
  // Taken before finish(), so the time covers preparing, executing and fetching, with the printing
  // done row by row, but not what the printer still does at the end.
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // Comes before any error is reported, so that the rows of a cancelled or broken fetch are
  // completed on the output first.
  if (o.isQuery) sink.finish();
  else if (o.ok && o.countsRows && !settings_.quiet) out() << o.rowCount << (o.rowCount == 1 ? " row\n" : " rows\n");
  if (o.cancelled) fail("cancelled", where, line);
  report(o.errors, where, line);
  // A COMMIT or ROLLBACK that failed leaves explicitTx_ set, so auto-commit stays off and the user
  // can try again.
  if (ends && explicitTx_ && o.ok) {
    explicitTx_ = false;
    std::vector<BridgeError> errors;
    if (!session_.setAutoCommit(true, errors)) report(errors, where, line);
  }
  if (timing_) {
    const double ms = std::chrono::duration<double, std::milli>(elapsed).count();
    char b[96];
    // The rate is shown from 1000 rows on, and the test of ms keeps the division from a zero: 5000
    // rows in 250 ms give 5000 * 1000 / 250 = 20000 rows/s.
    if (o.rowsFetched >= 1000 && ms > 0)
      std::snprintf(b, sizeof b, "Time: %.3f ms (%zu rows, %.0f rows/s)\n", ms, o.rowsFetched, o.rowsFetched * 1000.0 / ms);
    else
      std::snprintf(b, sizeof b, "Time: %.3f ms\n", ms);
    out() << b;
  }
  if (echo_) out() << '\n';
  out().flush();
  // Last on purpose: the rows, the count and the timing line all belong in the .once file, which
  // this closes.
  endOnce();
}

// The pattern is bound as a parameter, while sql and column are pasted into the text and must
// therefore come from the code, not from the user. The search for " WHERE " is literal, so sql has
// to spell it in upper case with a blank on each side. For .tables k% the query gains " AND
// UPPER(ZEL$RELATION_NAME) LIKE UPPER(?)" before its ORDER BY. An empty pattern adds no condition.
Outcome Shell::namesLike(const std::string& sql, const std::string& column, const std::string& pattern) {
  std::vector<Param> params;
  std::string text = sql;
  if (!pattern.empty()) {
    Param p;
    p.kind = Param::Text;
    p.text = pattern;
    params.push_back(p);
    // Without regard to case, as the sqlite3 shell matches: names are upper case unless
    // quoted, and .tables k% is meant to find KID.
    text += (sql.find(" WHERE ") == std::string::npos ? " WHERE " : " AND ") + ("UPPER(" + column + ") LIKE UPPER(?)");
  }
  return session_.run(text + " ORDER BY " + column, params);
}

// An empty list may mean no match or a failed query; ok tells them apart, and a failure has
// already been reported here.
std::vector<std::string> Shell::tableNames(const std::string& pattern, const std::string& where, int line, bool& ok) {
  Outcome o = namesLike("SELECT ZEL$RELATION_NAME FROM ZEL$RELATIONS WHERE ZEL$SYSTEM_FLAG = 0", "ZEL$RELATION_NAME", pattern);
  std::vector<std::string> names;
  ok = o.ok;
  if (!o.ok) {
    report(o.errors, where, line);
    return names;
  }
  for (const auto& r : o.result.rows) names.push_back(r.empty() ? std::string() : r[0].value_or(""));
  return names;
}

void Shell::listTables(const std::string& pattern, const std::string& where, int line) {
  bool ok = true;
  const auto names = tableNames(pattern, where, line, ok);
  if (!ok) return;
  // The result is built by hand so that the heading reads TABLE and not the catalog's column name;
  // listViews gets the same effect with AS in its query.
  ResultSet r;
  Column c;
  c.name = "TABLE";
  c.type = SQLDA_VARCHAR;
  r.columns.push_back(c);
  for (const auto& n : names) r.rows.push_back({n});
  printResult(out(), settings_, r);
}

void Shell::listViews(const std::string& pattern, const std::string& where, int line) {
  Outcome o = namesLike("SELECT ZEL$VIEW_NAME AS VIEW, ZEL$VIEW_SOURCE AS DEFINITION FROM ZEL$VIEWS", "ZEL$VIEW_NAME", pattern);
  if (!o.ok) return report(o.errors, where, line);
  printResult(out(), settings_, o.result);
}

void Shell::describeTable(const std::string& given, const std::string& where, int line) {
  if (given.empty()) return fail(".describe needs a table name", where, line);
  const std::string name = tableNameOf(given);
  Param p;
  p.kind = Param::Text;
  p.text = name;
  // The loop below reads these columns by position, r[0] to r[9], so a change to the select list
  // must be made there as well.
  Outcome o = session_.run(
      "SELECT RF.ZEL$FIELD_NAME, F.ZEL$FIELD_TYPE, F.ZEL$FIELD_LENGTH, F.ZEL$FIELD_SCALE, F.ZEL$FIELD_PRECISION, "
      "F.ZEL$OCTET_LENGTH, F.ZEL$CHRONO_SCALE, F.ZEL$CHRONO_PRECISION, F.ZEL$CHARACTER_SET_NAME, RF.ZEL$NULL_FLAG "
      "FROM ZEL$RELATION_FIELDS RF JOIN ZEL$FIELDS F ON F.ZEL$FIELD_NAME = RF.ZEL$FIELD_SOURCE "
      "WHERE RF.ZEL$RELATION_NAME = ? ORDER BY RF.ZEL$FIELD_POSITION",
      {p});
  if (!o.ok) return report(o.errors, where, line);
  // The catalog query succeeds for an unknown name too and just finds no fields, so the missing
  // table is noticed here.
  if (o.result.rows.empty()) return fail("no table named " + name, where, line);
  ResultSet shown;
  const char* heads[] = {"COLUMN", "TYPE", "LENGTH", "SCALE", "CHARACTER SET", "NULLS"};
  for (const char* h : heads) {
    Column c;
    c.name = h;
    // LENGTH and SCALE are marked as integers although their cells hold text like the others, so
    // the printer is told which columns are numbers.
    c.type = std::string(h) == "LENGTH" || std::string(h) == "SCALE" ? SQLDA_INTEGER : SQLDA_VARCHAR;
    shown.columns.push_back(c);
  }
  for (const auto& r : o.result.rows) {
    Column c;
    c.type = toInt(r[1]);
    c.length = toInt(r[2]);
    c.scale = toInt(r[3]);
    c.precision = toInt(r[4]);
    c.octets = toInt(r[5]);
    c.chronoScale = toInt(r[6]);
    c.chronoPrecision = toInt(r[7]);
    c.name = r[0].value_or("");
    const std::string set = r[8].value_or("");
    const bool text = c.type == SQLDA_CHAR || c.type == SQLDA_VARCHAR;
    // The length shown depends on the type: the declared length for character types, the precision
    // for DECIMAL and the octets stored for the rest. A DECIMAL of precision 18 kept in 8 octets
    // shows 18.
    const int length = text ? c.length : c.type == SQLDA_DECIMAL ? c.precision : c.octets;
    shown.rows.push_back({c.name, typeText(c), std::to_string(length), std::to_string(c.scale),
                          set,
                          toInt(r[9]) != 0 ? std::string("NOT NULL") : std::string("")});
  }
  printResult(out(), settings_, shown);
}

// Goes back to standard output before opening anything, so an empty path is all .output needs to
// end a redirection, and after a failed open the results go to standard output and not to the
// former file. An existing file is emptied.
bool Shell::setOutput(const std::string& path, bool once, const std::string& where, int line) {
  endOnce();
  file_.reset();
  redirect_ = nullptr;
  if (path.empty()) return true;
  auto f = std::make_unique<std::ofstream>(path, std::ios::out | std::ios::trunc);
  if (!f->is_open()) {
    fail("cannot write " + path + ": " + std::strerror(errno), where, line);
    return false;
  }
  file_ = std::move(f);
  // redirect_ only points into file_, which owns the stream, so the two must be set and cleared
  // together.
  redirect_ = file_.get();
  once_ = once;
  return true;
}

void Shell::endOnce() {
  // Leaves a lasting .output alone; only a file opened by .once is closed.
  if (!once_) return;
  once_ = false;
  file_.reset();
  redirect_ = nullptr;
}

// Returns false when reading must end: after .quit, when a nested file ended that way, or when an
// error set stop_. A refused command alone gives true.
bool Shell::runDot(const std::string& line, const std::string& where, int lineNo) {
  std::string word, rest;
  splitCommand(line, word, rest);
  // Any other word is reported and leaves the flag as it was.
  auto onOff = [&](bool& flag) {
    const std::string v = lower(rest);
    if (v == "on") flag = true;
    else if (v == "off") flag = false;
    else fail(word + " takes on or off", where, lineNo);
  };
  std::vector<BridgeError> errors;
  if (word == ".quit" || word == ".exit") return false;
  if (word == ".help") {
    out() << kHelp;
  } else if (word == ".tables") {
    listTables(rest, where, lineNo);
  } else if (word == ".views") {
    listViews(rest, where, lineNo);
  } else if (word == ".describe") {
    describeTable(rest, where, lineNo);
  } else if (word == ".schema") {
    showSchema(rest, where, lineNo);
  } else if (word == ".indexes" || word == ".indices") {
    showIndexes(rest, where, lineNo);
  } else if (word == ".dump") {
    dump(rest, where, lineNo);
  } else if (word == ".import") {
    import(rest, where, lineNo);
  } else if (word == ".read") {
    if (rest.empty()) fail(".read needs a file name", where, lineNo);
    else if (readDepth_ >= 16) fail(".read: files read each other more than 16 deep", where, lineNo);
    else {
      ++readDepth_;
      const bool go = runFile(rest);
      --readDepth_;
      // A .quit inside a script leaves the whole shell, not just that file.
      if (!go) return false;
    }
  } else if (word == ".mode") {
    Mode m;
    if (rest.empty()) out() << modeName(settings_.mode) << '\n';
    else if (parseMode(lower(rest), m)) settings_.mode = m;
    else fail(".mode takes aligned, csv, tsv, json, line or unaligned", where, lineNo);
  } else if (word == ".headers") {
    onOff(settings_.headers);
  } else if (word == ".nullvalue") {
    settings_.nullValue = rest;
  } else if (word == ".output") {
    setOutput(rest, false, where, lineNo);
  } else if (word == ".once") {
    if (rest.empty()) fail(".once needs a file name", where, lineNo);
    else setOutput(rest, true, where, lineNo);
  } else if (word == ".commit" || word == ".rollback") {
    const bool ok = word == ".commit" ? session_.commit(errors) : session_.rollback(errors);
    if (!ok) report(errors, where, lineNo);
    // Ends a transaction begun with SET or START TRANSACTION, as runSql does for a typed COMMIT.
    // If auto-commit was turned off by .autocommit, explicitTx_ is false and it stays off.
    if (ok && explicitTx_) {
      explicitTx_ = false;
      if (!session_.setAutoCommit(true, errors)) report(errors, where, lineNo);
    }
  } else if (word == ".autocommit") {
    // Works on a copy, so the session is asked only when the value really changes; a wrong word
    // leaves the copy equal and nothing is sent.
    bool on = session_.autoCommit();
    onOff(on);
    if (on != session_.autoCommit() && !session_.setAutoCommit(on, errors)) report(errors, where, lineNo);
    explicitTx_ = false;
  } else if (word == ".bail") {
    onOff(bail_);
  } else if (word == ".timing") {
    onOff(timing_);
  } else if (word == ".echo") {
    onOff(echo_);
  } else if (word == ".param") {
    std::string why;
    if (!parseParams(rest, params_, why)) {
      // Drops the values read before the bad one, which would otherwise be bound to the next
      // statement.
      params_.clear();
      fail(".param: " + why, where, lineNo);
    }
  } else {
    fail("unknown command " + word + " (.help lists the commands)", where, lineNo);
  }
  out().flush();
  return !stop_;
}

bool Shell::runPiece(const Piece& piece, const std::string& where) {
  if (stop_) return false;
  if (piece.kind == Piece::Dot) return runDot(piece.text, where, piece.line);
  runSql(piece.text, where, piece.line);
  return !stop_;
}

bool Shell::runStream(std::istream& in, const std::string& where) {
  // Each stream has its own splitter, so an unfinished statement in a file started by .read cannot
  // run together with the text of the file that called it.
  Splitter splitter;
  std::vector<Piece> pieces;
  std::string line;
  while (std::getline(in, line)) {
    splitter.feed(line, pieces);
    for (const Piece& p : pieces)
      if (!runPiece(p, where)) return false;
    pieces.clear();
  }
  // The input may end without completing its last statement; what the splitter still holds is
  // fetched and run here.
  splitter.finish(pieces);
  for (const Piece& p : pieces)
    if (!runPiece(p, where)) return false;
  return true;
}

bool Shell::runFile(const std::string& path) {
  std::error_code ec;
  // On POSIX systems a directory can be opened for reading and then yields no lines, which would
  // pass for an empty script. With ec a missing path does not throw but falls through to the open,
  // which gives the reason.
  if (std::filesystem::is_directory(path, ec)) {
    fail("cannot read the script " + path + ": it is a directory", "", 0);
    return !stop_;
  }
  std::ifstream f(path);
  if (!f.is_open()) {
    fail("cannot read the script " + path + ": " + std::strerror(errno), "", 0);
    return !stop_;
  }
  return runStream(f, path);
}

void Shell::runInteractive(LineReader& reader) {
  Splitter splitter;
  std::vector<Piece> pieces;
  std::string line;
  // Switches on the service that PrintSink asks about before each row; the loop is left by break
  // or its condition, so the matching disable at the end is reached.
  nelo_utl_enable_cntrl_c();
  while (!stop_) {
    nelo_utl_check_cntrl_c();  // a Ctrl-C typed between statements is spent here
    stdout_.flush();  // the line editor writes its prompt through the C library's stdout
    const auto r = reader.read(splitter.open() ? "   ...> " : "zelsh> ", line);
    if (r == LineReader::Interrupted) {
      splitter.discard();
      stdout_ << '\n';
      continue;
    }
    if (r == LineReader::End) {
      // End of input in the middle of a statement drops only that statement; a second one at the
      // main prompt leaves the shell.
      if (!splitter.open()) break;
      splitter.discard();
      stdout_ << "\n(the unfinished statement was discarded)\n";
      continue;
    }
    reader.remember(line);
    splitter.feed(line, pieces);
    bool go = true;
    for (const Piece& p : pieces)
      if (!(go = runPiece(p, ""))) break;
    pieces.clear();
    if (!go) break;
    // A person sees each error as it happens; it does not stop the session.
    stop_ = false;
  }
  stdout_ << '\n';
  nelo_utl_disable_cntrl_c();
}

bool Shell::beginSingleTransaction() {
  std::vector<BridgeError> errors;
  // single_ is set only after auto-commit is off; from then on noteError stops the run at the
  // first error. explicitTx_ is not set, so a COMMIT in the script does not turn auto-commit on
  // again.
  if (session_.autoCommit() && !session_.setAutoCommit(false, errors)) {
    report(errors, "", 0);
    return false;
  }
  single_ = true;
  return true;
}

bool Shell::endSingleTransaction() {
  std::vector<BridgeError> errors;
  // Cleared first, so that a failed commit reported below does not set stop_ on account of the
  // single transaction.
  single_ = false;
  // errors_ counts from the shell's start and is not reset by beginSingleTransaction, so an
  // earlier error also leads to the rollback. A commit that fails takes the same path.
  if (errors_ == 0) {
    if (session_.commit(errors)) return true;
    report(errors, "", 0);
  }
  session_.rollback(errors);
  err_ << "zelsh: the transaction was rolled back; nothing of the run was kept\n";
  return false;
}

}  // namespace zelsh
