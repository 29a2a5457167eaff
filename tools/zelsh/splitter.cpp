#include "splitter.h"

#include <cctype>
#include <string>
#include <vector>

namespace zelsh {

namespace {

std::string trimmed(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

bool isQuitWord(const std::string& t) { return t == "\\q" || t == "exit" || t == "quit" || t == "EXIT" || t == "QUIT"; }

// The words of a statement outside quotes, upper-cased.
std::vector<std::string> words(const std::string& s) {
  std::vector<std::string> out;
  char quote = 0;
  std::string w;
  for (char c : s + " ") {
    if (quote != 0) {
      if (c == quote) quote = 0;
      continue;
    }
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$') {
      w += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      continue;
    }
    if (!w.empty()) out.push_back(w);
    w.clear();
    if (c == '\'' || c == '"') quote = c;
  }
  return out;
}

// Whether the statement gathered so far is inside a block whose ';' separate its own
// statements: CREATE TRIGGER ... BEGIN ... END and the compound BEGIN ... END.
bool insideBlock(const std::string& s) {
  const std::vector<std::string> w = words(s);
  const bool trigger = w.size() >= 2 && w[0] == "CREATE" && w[1] == "TRIGGER";
  if (!trigger && (w.empty() || w[0] != "BEGIN")) return false;
  int depth = 0;
  for (const std::string& x : w) {
    if (x == "BEGIN" || x == "CASE") ++depth;
    else if (x == "END") --depth;
  }
  return depth > 0;
}

}  // namespace

bool Splitter::blank(const std::string& s) {
  for (char c : s)
    if (!std::isspace(static_cast<unsigned char>(c))) return false;
  return true;
}

void Splitter::end(std::vector<Piece>& out) {
  if (!blank(buffer_)) out.push_back(Piece{Piece::Sql, buffer_, start_});
  buffer_.clear();
  start_ = 0;
}

void Splitter::feed(const std::string& raw, std::vector<Piece>& out) {
  ++line_;
  std::string line = raw;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (!open()) {
    const std::string t = trimmed(line);
    if (!t.empty() && t[0] == '.') {
      out.push_back(Piece{Piece::Dot, t, line_});
      return;
    }
    if (isQuitWord(t)) {
      out.push_back(Piece{Piece::Dot, ".quit", line_});
      return;
    }
    buffer_.clear();
  }
  if (!buffer_.empty() || start_ != 0) buffer_ += '\n';
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (comment_) {
      if (c == '*' && i + 1 < line.size() && line[i + 1] == '/') {
        comment_ = false;
        buffer_ += ' ';
        ++i;
      }
      continue;
    }
    if (quote_ != 0) {
      buffer_ += c;
      if (c == quote_) quote_ = 0;  // a doubled quote closes and reopens: same result
      continue;
    }
    if (c == '-' && i + 1 < line.size() && line[i + 1] == '-') break;
    if (c == '/' && i + 1 < line.size() && line[i + 1] == '*') {
      comment_ = true;
      ++i;
      continue;
    }
    if (c == ';' && insideBlock(buffer_)) {
      buffer_ += c;
      continue;
    }
    if (c == ';') {
      end(out);
      continue;
    }
    if (start_ == 0 && !std::isspace(static_cast<unsigned char>(c))) start_ = line_;
    if (c == '\'' || c == '"') quote_ = c;
    buffer_ += c;
  }
  if (blank(buffer_) && quote_ == 0) {
    buffer_.clear();
    start_ = 0;
  }
}

void Splitter::finish(std::vector<Piece>& out) {
  end(out);
  quote_ = 0;
  comment_ = false;
}

void Splitter::discard() {
  buffer_.clear();
  start_ = 0;
  quote_ = 0;
  comment_ = false;
}

}  // namespace zelsh
