// The SQL lexer of the dialect layer: splits statement text into tokens. Quoted strings
// keep their doubled quotes undone, quoted identifiers their exact bytes, unquoted words
// are folded to upper case (the catalogue matches names byte for byte), comments vanish.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

enum class Tok {
  word,        // unquoted identifier or keyword; text is upper-cased
  ident,       // "quoted identifier"; text as written, quotes removed
  string,      // 'literal'; text with '' undone
  number,      // 12, 1.5, 1E3
  param,       // ?
  punct,       // ( ) , . ; = < > <= >= <> != + - * / || and the like
  end,
};

struct Token {
  Tok kind = Tok::end;
  std::string text;
  size_t pos = 0;  // offset in the statement text

  bool is(std::string_view upper_word) const { return kind == Tok::word && text == upper_word; }
  bool is_punct(std::string_view p) const { return kind == Tok::punct && text == p; }
  bool is_name() const { return kind == Tok::word || kind == Tok::ident; }
};

// Splits text. On an unterminated string, quoted identifier or comment, returns false
// with the offending offset in *error_pos. The token list always ends with Tok::end.
bool lex(std::string_view text, std::vector<Token> &tokens, size_t *error_pos);

}  // namespace quillon
