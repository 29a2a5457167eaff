/*
 * Turns statement text into tokens in one left-to-right scan. At each offset it tries blanks,
 * comments, quoted text, words, numbers and parameters, and takes what remains as punctuation. The
 * token list doubles as a pool: entries are overwritten in place, counted by used, and cut to
 * length at the end, so a caller gains by passing the same list again.
 */
#include "lexer.h"

namespace quillon {
namespace {

bool is_word_start(unsigned char c) {
  // Bytes from 0x80 up count as letters, so a UTF-8 name stays one word; the upper-casing below
  // touches a to z only and leaves them intact.
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
}
bool is_word_char(unsigned char c) {
  return is_word_start(c) || (c >= '0' && c <= '9') || c == '$';
}
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool lex(std::string_view s, std::vector<Token> &out, size_t *error_pos) { return lex_on(s, out, error_pos, 0, 0); }

bool lex_on(std::string_view s, std::vector<Token> &out, size_t *error_pos, size_t keep, size_t from) {
  // A caller that lexes statement after statement into one list allocates nothing once
  // it has seen a statement of each length.
  size_t used = keep <= out.size() && from <= s.size() ? keep : 0;
  out.reserve(s.size() / 4 + 4);  // about a token in four characters: few regrowths
  // The reference returned holds only until the next call, since emplace_back may move the list.
  auto next = [&](Tok kind, size_t pos) -> Token & {
    if (used == out.size()) out.emplace_back();
    Token &t = out[used++];
    t.kind = kind;
    t.pos = pos;
    t.text.clear();
    return t;
  };
  // When the kept prefix is refused, or keep is 0, from is ignored and the scan starts at offset
  // 0.
  size_t i = used == 0 ? 0 : from, n = s.size();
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
    const size_t pos = i;
    if (c == '\'' || c == '"') {
      Token &t = next(c == '\'' ? Tok::string : Tok::ident, pos);
      ++i;
      bool closed = false;
      while (i < n) {
        // the run up to the next quote in one piece
        const size_t q = s.find(static_cast<char>(c), i);
        if (q == std::string_view::npos) {
          i = n;
          break;
        }
        t.text.append(s.data() + i, q - i);
        // A doubled quote stands for one: 'it''s' appends it, then a quote, then s.
        if (q + 1 < n && static_cast<unsigned char>(s[q + 1]) == c) {
          t.text.push_back(static_cast<char>(c));
          i = q + 2;
          continue;
        }
        i = q + 1;
        closed = true;
        break;
      }
      if (!closed) return fail(pos);
      continue;
    }
    if (is_word_start(c)) {
      while (i < n && is_word_char(static_cast<unsigned char>(s[i]))) ++i;
      Token &t = next(Tok::word, pos);
      t.text.assign(s.data() + pos, i - pos);
      for (char &ch : t.text)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
      continue;
    }
    if (is_digit(c) || (c == '.' && i + 1 < n && is_digit(static_cast<unsigned char>(s[i + 1])))) {
      while (i < n && (is_digit(static_cast<unsigned char>(s[i])) || s[i] == '.')) ++i;
      if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        // The exponent is taken only if a digit follows: 1E3 is one number, while 1E+ gives the
        // number 1, the word E and a plus.
        size_t j = i + 1;
        if (j < n && (s[j] == '+' || s[j] == '-')) ++j;
        if (j < n && is_digit(static_cast<unsigned char>(s[j]))) {
          i = j;
          while (i < n && is_digit(static_cast<unsigned char>(s[i]))) ++i;
        }
      }
      next(Tok::number, pos).text.assign(s.data() + pos, i - pos);
      continue;
    }
    if (c == '?') {
      next(Tok::param, pos).text.assign(1, '?');
      ++i;
      continue;
    }
    static const char *const two[] = {"<=", ">=", "<>", "!=", "||", "^="};
    const char *matched = nullptr;
    const bool may_pair = c == '<' || c == '>' || c == '!' || c == '|' || c == '^';
    for (const char *p : two) {
      if (!may_pair) break;
      if (i + 1 < n && s[i] == p[0] && s[i + 1] == p[1]) {
        matched = p;
        break;
      }
    }
    // Control bytes, NUL and DEL included, fail at their own offset.
    if (matched == nullptr && (c < 0x21 || c == 0x7f)) return fail(i);
    Token &t = next(Tok::punct, pos);
    if (matched != nullptr) {
      // ^= is rewritten as <>, but != keeps its spelling.
      t.text.assign(matched[0] == '^' ? "<>" : matched, 2);
      i += 2;
    } else {
      t.text.assign(1, static_cast<char>(c));
      ++i;
    }
  }
  next(Tok::end, n);
  // Drops tokens left over from a longer earlier statement.
  out.resize(used);
  return true;
}

}  // namespace quillon
