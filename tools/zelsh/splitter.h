// Cuts the shell's input into statements and commands.
#pragma once

#include <string>
#include <vector>

namespace zelsh {

struct Piece {
  enum Kind { Sql, Dot } kind = Sql;
  std::string text;  // SQL without its closing ';', or the whole command line
  int line = 0;      // line where the piece starts (1-based)
};

// Input arrives a line at a time. While no statement is open, a line that starts with
// '.' is a dot command, and a line holding only "\q", "exit" or "quit" is the command
// ".quit". Everything else is SQL: a statement ends at every ';' outside quotes and
// comments, wherever it stands on a line, so one line may hold several statements and
// one statement may run over several lines. Texts in single quotes and names in double
// quotes may run over lines; "--" comments run to the end of their line and "/* ... */"
// comments to their end, over lines too; both are dropped from the statement's text.
// Inside CREATE TRIGGER ... BEGIN ... END and a compound BEGIN ... END, a ';' separates
// the block's statements and the statement ends at the ';' after its END.
class Splitter {
 public:
  // Feeds one line (without its line break); complete pieces are appended to out.
  void feed(const std::string& line, std::vector<Piece>& out);
  // Ends the input: a statement still open (without ';') becomes a piece.
  void finish(std::vector<Piece>& out);
  // Forgets the statement being gathered (Ctrl-C, Ctrl-D at a half-typed statement).
  void discard();
  // True while a statement has been started and not ended (for the continuation prompt).
  bool open() const { return !blank(buffer_) || quote_ != 0 || comment_; }

 private:
  static bool blank(const std::string& s);
  void end(std::vector<Piece>& out);
  std::string buffer_;
  char quote_ = 0;
  bool comment_ = false;  // inside /* ... */
  int line_ = 0;
  int start_ = 0;  // line of the statement's first character that is not blank
};

}  // namespace zelsh
