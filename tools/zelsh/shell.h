// The shell proper: runs pieces of input against a session and prints what they give.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "session.h"
#include "splitter.h"

namespace zelsh {

class Shell {
 public:
  Shell(Session& session, std::ostream& out, std::ostream& err) : session_(session), out_(out), err_(err) {}

  // Runs every piece of a text source (a script, the -c text, the terminal). where names
  // the source in error lines ("" for none). Returns false once .quit was given.
  bool runStream(std::istream& in, const std::string& where, bool prompt);
  // Runs one piece; returns false for .quit.
  bool runPiece(const Piece& piece, const std::string& where);

  int errorCount() const { return errors_; }

  // Parses the values of a .param line ("1, 'text', 2.5, NULL"); false with a reason.
  static bool parseParams(const std::string& text, std::vector<Param>& out, std::string& why);

 private:
  void runSql(const std::string& sql, const std::string& where, int line);
  bool runDot(const std::string& line, const std::string& where, int lineNo);
  void report(const std::vector<BridgeError>& errors, const std::string& where, int line);
  void fail(const std::string& message, const std::string& where, int line);
  void listTables(const std::string& where, int line);
  void describeTable(const std::string& name, const std::string& where, int line);

  Session& session_;
  std::ostream& out_;
  std::ostream& err_;
  std::vector<Param> params_;
  bool timing_ = false;
  bool echo_ = false;
  int errors_ = 0;
};

}  // namespace zelsh
