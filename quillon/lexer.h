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
// The tokens already in the list are written over, their texts keeping their room.
bool lex(std::string_view text, std::vector<Token> &tokens, size_t *error_pos);

// lex, keeping the first keep tokens of the list and reading on from offset from.
// Precondition: those tokens are what lex gives for text up to from (a caller that saw
// the same first from octets in the last text it lexed into this list, and that they
// end after the keep-th token and any space after it). A failure leaves the list as
// lex leaves it (the end token alone).
bool lex_on(std::string_view text, std::vector<Token> &tokens, size_t *error_pos, size_t keep, size_t from);

}  // namespace quillon
