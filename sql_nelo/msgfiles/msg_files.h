// The process's open message files and the lookup of a condition's record in them.
#ifndef NELO_MSGFILES_MSG_FILES_H
#define NELO_MSGFILES_MSG_FILES_H

#include <sql_nelo/cond_value.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace nelo::messages {

struct MessageParts {
  std::string facility;  // the file's facility name
  std::string ident;
  std::string text;
  uint8_t info1 = 0;
  uint8_t info2 = 0;
};

// Finds the record of a condition in the first open file of its facility that has one.
// true with *parts filled; false when no open file has it. A record that cannot be read
// stops with NELO$_BUGCHECK. Opens the library's own message file first when the
// condition is of facility 1390 and no file of that facility is open. Thread-safe.
bool find_message(cond_value condition, MessageParts* parts);

// The message text of a system-error status (slot k of the client's system-error ring).
std::string system_error_text(cond_value condition);

// "%FAC-S-IDENT, text" from the parts the flags ask for (0: all).
std::string assemble(cond_value condition, const MessageParts& parts, uint32_t flags);

// The locale name for path expansion (mode 1: the user's default when the C library's is
// still "C"; mode 2: always the user's default; other modes: the C library's current
// name). The C library's locale is never changed: the user's default is read from
// LC_ALL, LC_MESSAGES and LANG. "C" when there is none.
std::string lc_getlocale(int mode);

// Expands "%l" (language) and "%t" (territory) in a path template. Without check the
// result of the most specific expansion is stored and 1 returned. With check the
// expansions are tried from the most specific one until a file of that name can be opened
// for reading; when none can, *out is empty and the result is NELO$_OPEN_FAILED.
cond_value lc_parse_path(std::string_view path_template, std::string* out, bool check);
// One expansion at level 3 (language and territory), 2 (language) or 1 (neither).
std::string lc_expand(std::string_view path_template, std::string_view locale, int level);

}  // namespace nelo::messages

#endif
