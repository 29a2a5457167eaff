#include "lexer.h"

namespace quillon {
namespace {

bool is_word_start(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
}
bool is_word_char(unsigned char c) {
  return is_word_start(c) || (c >= '0' && c <= '9') || c == '$';
}
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool lex(std::string_view s, std::vector<Token> &out, size_t *error_pos) {
  out.clear();
  out.reserve(s.size() / 4 + 4);  // about a token in four characters: few regrowths
  size_t i = 0, n = s.size();
  auto fail = [&](size_t at) {
    if (error_pos) *error_pos = at;
    out.clear();
    out.push_back(Token{Tok::end, {}, at});
    return false;
  };
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      ++i;
      continue;
    }
    if (c == '-' && i + 1 < n && s[i + 1] == '-') {
      while (i < n && s[i] != '\n') ++i;
      continue;
    }
    if (c == '/' && i + 1 < n && s[i + 1] == '*') {
      size_t close = s.find("*/", i + 2);
      if (close == std::string_view::npos) return fail(i);
      i = close + 2;
      continue;
    }
    Token t;
    t.pos = i;
    if (c == '\'' || c == '"') {
      t.kind = c == '\'' ? Tok::string : Tok::ident;
      ++i;
      bool closed = false;
      while (i < n) {
        if (static_cast<unsigned char>(s[i]) == c) {
          if (i + 1 < n && static_cast<unsigned char>(s[i + 1]) == c) {
            t.text.push_back(static_cast<char>(c));
            i += 2;
            continue;
          }
          ++i;
          closed = true;
          break;
        }
        t.text.push_back(s[i++]);
      }
      if (!closed) return fail(t.pos);
      out.push_back(std::move(t));
      continue;
    }
    if (is_word_start(c)) {
      while (i < n && is_word_char(static_cast<unsigned char>(s[i]))) {
        char ch = s[i++];
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
        t.text.push_back(ch);
      }
      t.kind = Tok::word;
      out.push_back(std::move(t));
      continue;
    }
    if (is_digit(c) || (c == '.' && i + 1 < n && is_digit(static_cast<unsigned char>(s[i + 1])))) {
      while (i < n && (is_digit(static_cast<unsigned char>(s[i])) || s[i] == '.')) t.text.push_back(s[i++]);
      if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        size_t j = i + 1;
        if (j < n && (s[j] == '+' || s[j] == '-')) ++j;
        if (j < n && is_digit(static_cast<unsigned char>(s[j]))) {
          t.text.append(s.substr(i, j - i));
          i = j;
          while (i < n && is_digit(static_cast<unsigned char>(s[i]))) t.text.push_back(s[i++]);
        }
      }
      t.kind = Tok::number;
      out.push_back(std::move(t));
      continue;
    }
    if (c == '?') {
      t.kind = Tok::param;
      t.text = "?";
      ++i;
      out.push_back(std::move(t));
      continue;
    }
    static const char *const two[] = {"<=", ">=", "<>", "!=", "||", "^="};
    t.kind = Tok::punct;
    bool matched = false;
    for (const char *p : two) {
      if (i + 1 < n && s[i] == p[0] && s[i + 1] == p[1]) {
        t.text = p;
        i += 2;
        matched = true;
        break;
      }
    }
    if (!matched) {
      if (c < 0x21 || c == 0x7f) return fail(i);
      t.text = std::string(1, static_cast<char>(c));
      ++i;
    }
    if (t.text == "^=") t.text = "<>";
    out.push_back(std::move(t));
  }
  out.push_back(Token{Tok::end, {}, n});
  return true;
}

}  // namespace quillon
