#include "splitter.h"

#include <cctype>

namespace zelsh {

bool Splitter::blank(const std::string& s) {
  for (char c : s)
    if (!std::isspace(static_cast<unsigned char>(c))) return false;
  return true;
}

void Splitter::feed(const std::string& raw, std::vector<Piece>& out) {
  ++line_;
  std::string line = raw;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (!open()) {
    size_t b = 0;
    while (b < line.size() && std::isspace(static_cast<unsigned char>(line[b]))) ++b;
    if (b < line.size() && line[b] == '.') {
      size_t e = line.size();
      while (e > b && std::isspace(static_cast<unsigned char>(line[e - 1]))) --e;
      out.push_back(Piece{Piece::Dot, line.substr(b, e - b), line_});
      return;
    }
    buffer_.clear();
    start_ = line_;
  }
  // The text of the line without its comment, and where its last ';' outside quotes is.
  std::string kept;
  size_t lastSemicolon = std::string::npos;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quote_ != 0) {
      kept += c;
      if (c == quote_) quote_ = 0;  // a doubled quote closes and reopens: same result
      continue;
    }
    if (c == '-' && i + 1 < line.size() && line[i + 1] == '-') break;
    if (c == '\'' || c == '"') quote_ = c;
    if (c == ';') lastSemicolon = kept.size();
    kept += c;
  }
  bool ends = false;
  if (quote_ == 0 && lastSemicolon != std::string::npos) {
    ends = blank(kept.substr(lastSemicolon + 1));
    if (ends) kept.erase(lastSemicolon);
  }
  if (!buffer_.empty()) buffer_ += '\n';
  buffer_ += kept;
  if (ends) {
    if (!blank(buffer_)) out.push_back(Piece{Piece::Sql, buffer_, start_});
    buffer_.clear();
  }
}

void Splitter::finish(std::vector<Piece>& out) {
  if (!blank(buffer_)) out.push_back(Piece{Piece::Sql, buffer_, start_});
  buffer_.clear();
  quote_ = 0;
}

}  // namespace zelsh
