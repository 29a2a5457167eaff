// Portable splitting of Windows-style command lines into arguments: operating-system
// independent code only.
#ifndef SQL_NELO_PLATFORM_COMMAND_LINE_H
#define SQL_NELO_PLATFORM_COMMAND_LINE_H

#include <string>
#include <string_view>
#include <vector>

namespace nelo::platform {

// Splits `command_line` into arguments by the rules Windows programs apply to their
// command lines (those of the C run-time of 2008 and later):
//   - arguments are separated by spaces and tabs;
//   - the first argument (the program name) ends at the first space or tab, or, when it
//     starts with a double quote, at the next double quote; backslashes are plain there;
//   - in the others a double quote starts or ends a quoted part, in which spaces and tabs
//     are kept; "" inside a quoted part is one literal double quote;
//   - 2n backslashes before a double quote give n backslashes and the quote acts as above;
//     2n+1 give n backslashes and a literal double quote; other backslashes are literal.
// An empty or blank line gives no arguments. Never fails (an unterminated quote runs to
// the end of the line).
std::vector<std::string> split_command_line(std::string_view command_line);

}  // namespace nelo::platform

#endif
