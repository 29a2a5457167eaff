// The lines a person types at a terminal: line editing and history through the
// distribution's libedit, Ctrl-C through the runtime's control-C service.
#pragma once

#include <string>
#include <vector>

struct editline;
struct history;

namespace zelsh {

class LineReader {
 public:
  enum Result { Line, Interrupted, End };

  // history: the history file (read at start, written at the end with mode 0600; empty:
  // no history). secrets: texts that never go into the history (the password of
  // --password-file): a line holding one is not remembered.
  LineReader(const char* program, std::string historyPath, std::vector<std::string> secrets);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Shows the prompt and reads a line (without its line break). Interrupted: Ctrl-C was
  // typed (what was typed is dropped); End: Ctrl-D on an empty line, or the end of input.
  Result read(const std::string& prompt, std::string& line);
  // Adds a line to the history (blank lines and lines holding a secret are not).
  void remember(const std::string& line);

  // Used by the character reader: whether Ctrl-C cut the last read short.
  bool interrupted_ = false;
  std::string prompt_;

 private:
  void save();
  editline* el_ = nullptr;
  history* hist_ = nullptr;
  std::string path_;
  std::vector<std::string> secrets_;
};

}  // namespace zelsh
