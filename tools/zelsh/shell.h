// The shell proper: runs pieces of input against a session and prints what they give.
#pragma once

#include <fstream>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "output.h"
#include "session.h"
#include "splitter.h"

namespace zelsh {

class LineReader;

class Shell {
 public:
  Shell(Session& session, std::ostream& out, std::ostream& err) : session_(session), stdout_(out), err_(err) {}

  // --verbose: errors with the bridge's whole message and status.
  void setVerbose(bool on) { verbose_ = on; }
  // -bail, .bail on: the first error stops everything that is still to run.
  void setBail(bool on) { bail_ = on; }
  // -q: no banner, no row counts, no "(N rows)" footers.
  void setQuiet(bool on) { settings_.quiet = on; }
  OutputSettings& settings() { return settings_; }

  // Runs every piece of a text source (a script, the -c text, piped input). where names
  // the source in error lines ("" for none: -c). Returns false once the shell is to stop
  // (.quit, or an error under bail).
  bool runStream(std::istream& in, const std::string& where);
  // Runs the statements of a file (-f, .read); a file that cannot be read is an error.
  bool runFile(const std::string& path);
  // Reads from a person at a terminal: prompts, line editing, Ctrl-C cancels the
  // statement being typed or run, Ctrl-D on an empty line leaves.
  void runInteractive(LineReader& reader);
  // Runs one piece; returns false when the shell is to stop.
  bool runPiece(const Piece& piece, const std::string& where);

  // -1: everything that runs is one transaction, committed at the end when nothing
  // failed and rolled back at the first error (which stops the run).
  bool beginSingleTransaction();
  // Commits or rolls back the single transaction; false when it was rolled back.
  bool endSingleTransaction();

  int errorCount() const { return errors_; }
  bool stopped() const { return stop_; }

  // Parses the values of a .param line ("1, 'text', 2.5, NULL"); false with a reason.
  static bool parseParams(const std::string& text, std::vector<Param>& out, std::string& why);

 private:
  std::ostream& out() { return redirect_ ? *redirect_ : stdout_; }
  void runSql(const std::string& sql, const std::string& where, int line);
  bool runDot(const std::string& line, const std::string& where, int lineNo);
  void report(const std::vector<BridgeError>& errors, const std::string& where, int line);
  void fail(const std::string& message, const std::string& where, int line);
  void noteError();
  void listTables(const std::string& pattern, const std::string& where, int line);
  // .views [PATTERN]: the views (those whose names are LIKE PATTERN) and their
  // definitions as written, from the catalogue.
  void listViews(const std::string& pattern, const std::string& where, int line);
  // Runs sql (a query of the catalogue), narrowed to rows whose column is LIKE pattern
  // (upper and lower case alike) when one is given, ordered by that column.
  Outcome namesLike(const std::string& sql, const std::string& column, const std::string& pattern);
  void describeTable(const std::string& name, const std::string& where, int line);
  // .schema [NAME]: the CREATE statements of the tables (or of the table or view NAME),
  // their indexes, the views and the triggers, as the catalogue records them.
  void showSchema(const std::string& name, const std::string& where, int line);
  // .indexes [TABLE]: the keys and the indexes made by CREATE INDEX, with their columns.
  void showIndexes(const std::string& name, const std::string& where, int line);
  // .dump [TABLE]: what .schema writes, with the rows, in an order that loads.
  void dump(const std::string& table, const std::string& where, int line);
  // What .schema (rows false) and .dump (rows true) write: tables, parents before the
  // tables whose foreign keys refer to them (each followed by its rows), then the indexes,
  // the views (a view after those it reads) and the triggers (after the rows, so that
  // loading the rows fires none).
  void writeDefinitions(const std::string& given, bool rows, const std::string& where, int line);
  void import(const std::string& args, const std::string& where, int line);
  bool setOutput(const std::string& path, bool once, const std::string& where, int line);
  void endOnce();
  bool transactionStatement(const std::string& sql, const std::string& where, int line);
  // Tables of the database (not the system relations), in name order.
  std::vector<std::string> tableNames(const std::string& pattern, const std::string& where, int line, bool& ok);
  // The table a command names, or every table when it names none.
  std::vector<std::string> tablesOf(const std::string& given, const std::string& where, int line, bool& ok);

  Session& session_;
  std::ostream& stdout_;
  std::ostream& err_;
  std::unique_ptr<std::ofstream> file_;
  std::ostream* redirect_ = nullptr;
  bool once_ = false;
  OutputSettings settings_;
  std::vector<Param> params_;
  bool timing_ = false;
  bool echo_ = false;
  bool verbose_ = false;
  bool bail_ = false;
  bool stop_ = false;
  bool single_ = false;        // -1 is on
  bool explicitTx_ = false;    // SET/START TRANSACTION turned auto-commit off until COMMIT or ROLLBACK
  int readDepth_ = 0;
  int errors_ = 0;
};

}  // namespace zelsh
