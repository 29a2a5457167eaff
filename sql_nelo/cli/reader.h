// The one character reader of the full parser. Outside double quotes a run of blanks and
// tabs reads as one blank, and a blank that stands before a terminator character (or at
// the end) is dropped; a double quote toggles quoting and is kept. Every character taken
// is appended to the processed text, whose positions the parse records hold.
#pragma once

#include "cli/parse_state.h"

namespace nelo::cli {

inline constexpr int k_end = -1;

inline bool is_blank(char c) { return c == ' ' || c == '\t'; }
// cli_term_table.
inline bool is_terminator(char c) {
  switch (c) {
    case '-': case ',': case ')': case ']': case '>': case '?': case '=': case '^':
      return true;
    default:
      return false;
  }
}
// Characters of cli_blank_table and cli_term_table end an element; "*" belongs to it.
inline bool ends_element(int c) {
  switch (c) {
    case ':': case '@': case '\'': case '(': case '[': case '<': case ';': case ' ': case '!': case '\t':
      return true;
    default:
      return is_terminator(static_cast<char>(c));
  }
}

class Reader {
 public:
  explicit Reader(Work& w) : w_(w) {}

  // The next character as read (a blank for a run of blanks), or k_end.
  int peek() const {
    uint32_t i = w_.input;
    const uint32_t n = w_.command_length;
    if (i >= n) return k_end;
    const char c = w_.command[i];
    if (w_.quoted || !is_blank(c)) return static_cast<unsigned char>(c);
    while (i < n && is_blank(w_.command[i])) ++i;
    if (i >= n) return k_end;
    return is_terminator(w_.command[i]) ? static_cast<unsigned char>(w_.command[i]) : ' ';
  }
  // Takes the character peek() gives. False when the processed text is full.
  bool take() {
    const uint32_t n = w_.command_length;
    if (w_.input >= n) return true;
    char c = w_.command[w_.input];
    if (!w_.quoted && is_blank(c)) {
      while (w_.input < n && is_blank(w_.command[w_.input])) ++w_.input;
      if (w_.input >= n) return true;
      if (!is_terminator(w_.command[w_.input])) return append(' ');
      c = w_.command[w_.input];
    }
    ++w_.input;
    if (c == '"') w_.quoted = !w_.quoted;
    return append(c);
  }
  bool quoted() const { return w_.quoted; }
  bool append(char c) {
    if (w_.processed_length >= k_max_processed) return false;
    w_.processed[w_.processed_length++] = c;
    return true;
  }
  uint32_t mark() const { return w_.processed_length; }
  std::string_view since(uint32_t start) const {
    return std::string_view(w_.processed + start, w_.processed_length - start);
  }
  // Cuts the processed text back to length (for rewriting the element just read).
  void truncate(uint32_t length) { w_.processed_length = length; }

 private:
  Work& w_;
};

}  // namespace nelo::cli
