// The line editor: copies a NUL-terminated line, dropping and changing characters as the
// flags ask. Every stored character consumes at least one source character, so dest may
// be the source itself.
#include <sql_nelo/strings.h>

#include <cctype>

namespace {

bool white(char c) { return c == ' ' || c == '\t'; }

// A result of 0 also tells the caller that c opens no quotation.
char closing_quote(char c) {
  switch (c) {
    case '"': return '"';
    case '\'': return '\'';
    case '<': return '>';
    default: return 0;
  }
}

char apply_case(char c, int flags) {
  const auto u = static_cast<unsigned char>(c);
  const bool up = (flags & STREDIT_UPCASE) != 0, down = (flags & STREDIT_LOWERCASE) != 0;
  // With both flags set the cases swap: a lower-case letter returns here, and an upper-case one
  // falls through to tolower.
  if (up && std::islower(u)) return static_cast<char>(std::toupper(u));
  if (down) return static_cast<char>(std::tolower(u));
  return c;
}

}  // namespace

extern "C" char* stredit(char* dest, const char* source, int flags) {
  if (dest == nullptr) return nullptr;
  if (source == nullptr) {
    *dest = '\0';
    return dest;
  }
  char* out = dest;
  bool stored_blank = false;
  for (;;) {
    // Worked out again for each character, because out and stored_blank change as the line is
    // copied.
    const bool skip = (flags & STREDIT_COLLAPSE) != 0 || ((flags & STREDIT_TRIM) != 0 && out == dest) ||
                      ((flags & STREDIT_COMPRESS) != 0 && stored_blank);
    if (skip)
      while (white(*source)) ++source;
    char c = *source++;
    // These leave stored_blank alone, so blanks on both sides of a dropped line end still compress
    // to one.
    if (c == '\r' || c == '\n' || c == '\f') continue;
    if (c == '\t' && (flags & STREDIT_COMPRESS) != 0) c = ' ';
    c = apply_case(c, flags);
    if ((flags & STREDIT_KEEP_QUOTED) != 0 && closing_quote(c) != 0) {
      const char close = closing_quote(c);
      *out++ = c;
      // Quoted text is copied unchanged; an unclosed quotation stops at the NUL, which the main
      // loop then stores.
      while (*source != '\0') {
        const char q = *source++;
        *out++ = q;
        if (q == close) break;
      }
      stored_blank = false;
      continue;
    }
    // Turning the comment character into the terminator ends the line here.
    if ((c == '!' && (flags & STREDIT_UNCOMMENT) != 0) || (c == '#' && (flags & STREDIT_UNCOMMENT_HASH) != 0)) c = '\0';
    *out++ = c;
    stored_blank = c == ' ';
    if (c == '\0') break;
  }
  if ((flags & STREDIT_TRIM) != 0) {
    char* end = out - 1;  // the terminator
    while (end > dest && white(end[-1])) --end;
    *end = '\0';
  }
  return dest;
}
