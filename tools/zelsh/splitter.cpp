#include "splitter.h"

#include <cctype>

namespace zelsh {

namespace {

std::string trimmed(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

bool isQuitWord(const std::string& t) { return t == "\\q" || t == "exit" || t == "quit" || t == "EXIT" || t == "QUIT"; }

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
