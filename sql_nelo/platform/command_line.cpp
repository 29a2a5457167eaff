// Portable splitting of Windows-style command lines: operating-system independent code
// only.
#include "platform/command_line.h"

namespace nelo::platform {

namespace {

// Splits a line in one forward pass of a single index: first the program name, then each argument,
// where a run of backslashes is counted before the character after it decides its meaning.
bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::vector<std::string> split_command_line(std::string_view line) {
  std::vector<std::string> arguments;
  std::size_t i = 0;
  const std::size_t n = line.size();
  while (i < n && is_blank(line[i])) ++i;
  if (i == n) return arguments;

  // The program name.
  std::string program;
  if (line[i] == '"') {
    ++i;
    while (i < n && line[i] != '"') program += line[i++];
    if (i < n) ++i;
  }
  while (i < n && !is_blank(line[i])) program += line[i++];
  arguments.push_back(std::move(program));

  for (;;) {
    while (i < n && is_blank(line[i])) ++i;
    if (i == n) break;
    std::string argument;
    bool quoted = false;
    while (i < n) {
      std::size_t backslashes = 0;
      while (i < n && line[i] == '\\') {
        ++backslashes;
        ++i;
      }
      if (i < n && line[i] == '"') {
        // Three backslashes and a quote add one backslash here and a literal quote below; with
        // two, the quote is not escaped.
        argument.append(backslashes / 2, '\\');
        if (backslashes % 2 == 1) {
          argument += '"';
          ++i;
        } else if (quoted && i + 1 < n && line[i + 1] == '"') {
          argument += '"';
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
        continue;
      }
      // Stored before the end test, so backslashes that end an argument are kept.
      argument.append(backslashes, '\\');
      if (i == n || (!quoted && is_blank(line[i]))) break;
      argument += line[i++];
    }
    // Pushed even when empty, so a bare "" still counts as an argument.
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

}  // namespace nelo::platform
