#include "splitter.h"

#include <cctype>
#include <string>
#include <string_view>
#include <vector>

namespace zelsh {

namespace {

std::string_view trimmed(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

// Whether c may end a statement or start a quote or a comment ("-/;'\""): the splitter
// copies the characters between such ones in one piece.
bool mayEnd(char c) { return c == '-' || c == '/' || c == ';' || c == '\'' || c == '"'; }

bool isQuitWord(std::string_view t) { return t == "\\q" || t == "exit" || t == "quit" || t == "EXIT" || t == "QUIT"; }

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
  // Most statements show at their first word that they are no block: that word is read
  // alone, without gathering every word of the statement at each ';'.
  size_t b = 0;
  while (b < s.size() && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  std::string first;
  for (size_t i = b; i < s.size() && first.size() < 8 && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_');
       ++i)
    first += static_cast<char>(std::toupper(static_cast<unsigned char>(s[i])));
  if (b < s.size() && s[b] != '\'' && s[b] != '"' && first != "CREATE" && first != "BEGIN") return false;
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
  std::string_view line(raw);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (!open()) {
    const std::string_view t = trimmed(line);
    if (!t.empty() && t[0] == '.') {
      out.push_back(Piece{Piece::Dot, std::string(t), line_});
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
      // the quoted text up to its closing quote, in one piece
      const size_t close = line.find(quote_, i);
      const size_t stop = close == std::string_view::npos ? line.size() : close + 1;
      buffer_.append(line, i, stop - i);
      if (close != std::string_view::npos) quote_ = 0;  // a doubled quote closes and reopens: same result
      i = stop - 1;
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
    if (c == '\'' || c == '"') quote_ = c;
    // the characters up to the next one that may end, quote or comment, in one piece
    size_t run = i + 1;
    if (quote_ == 0)
      while (run < line.size() && !mayEnd(line[run])) ++run;
    for (size_t k = i; start_ == 0 && k < run; ++k)
      if (!std::isspace(static_cast<unsigned char>(line[k]))) start_ = line_;
    buffer_.append(line, i, run - i);
    i = run - 1;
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
