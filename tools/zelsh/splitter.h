// Cuts the shell's input into statements and dot commands.
#pragma once

#include <string>
#include <vector>

namespace zelsh {

struct Piece {
  enum Kind { Sql, Dot } kind = Sql;
  std::string text;  // SQL without its closing ';', or the whole dot-command line
  int line = 0;      // line where the piece starts (1-based)
};

// Input arrives a line at a time. A line that starts with '.' while no statement is
// open is a dot command. Otherwise lines are gathered into a statement, which ends with
// a line whose last character outside quotes and comments is ';'. Texts in single
// quotes and names in double quotes may run over lines; "--" comments run to the end of
// their line and are dropped.
class Splitter {
 public:
  // Feeds one line (without its line break); complete pieces are appended to out.
  void feed(const std::string& line, std::vector<Piece>& out);
  // Ends the input: a statement still open (without ';') becomes a piece.
  void finish(std::vector<Piece>& out);
  // True while a statement has been started and not ended (for the continuation prompt).
  bool open() const { return !blank(buffer_) || quote_ != 0; }

 private:
  static bool blank(const std::string& s);
  std::string buffer_;
  char quote_ = 0;
  int line_ = 0;
  int start_ = 0;
};

}  // namespace zelsh
