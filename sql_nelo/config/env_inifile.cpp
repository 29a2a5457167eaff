// Initialisation files: one "name value" definition per line.
#include "config/env_internal.h"
#include "platform/file.h"

#include <sql_nelo/nelo_status.h>

namespace nelo::config {

bool parse_ini_line(std::string_view line, std::string* name, std::string* value) {
  // Edit: drop CR LF FF, collapse blanks and tabs outside quotes, cut comments.
  std::string edited;
  char closing = 0;
  bool pending_blank = false;
  for (char c : line) {
    if (c == '\r' || c == '\n' || c == '\f') continue;
    if (closing != 0) {
      edited.push_back(c);
      if (c == closing) closing = 0;
      continue;
    }
    if (c == ' ' || c == '\t') {
      pending_blank = true;
      continue;
    }
    if (c == '!' || c == '#') break;
    if (pending_blank && !edited.empty()) edited.push_back(' ');
    pending_blank = false;
    edited.push_back(c);
    if (c == '"') closing = '"';
    else if (c == '\'') closing = '\'';
    else if (c == '<') closing = '>';
  }
  // A quoted text that runs to the end of the line makes the line unusable.
  if (closing == '"' || closing == '\'') return false;
  size_t blank = edited.find(' ');
  if (edited.empty() || blank == std::string::npos) return false;
  std::string_view rest = std::string_view(edited).substr(blank + 1);
  std::string_view v;
  if (!rest.empty() && (rest.front() == '"' || rest.front() == '\'')) {
    size_t end = rest.find(rest.front(), 1);
    if (end == std::string_view::npos) return false;
    v = rest.substr(1, end - 1);
  } else {
    v = rest.substr(0, rest.find(' '));
  }
  *name = upper(std::string_view(edited).substr(0, blank));
  value->assign(v);
  return true;
}

// An initialisation file larger than this is refused as a file that cannot be read (a
// device such as /dev/zero would otherwise be read without end).
constexpr size_t kMaxIniFileSize = 64u << 20;

cond_value load_file(Which table, const std::string& path, cond_value* out_status) {
  std::string contents;
  if (const uint32_t error = platform::read_whole_file(path.c_str(), kMaxIniFileSize, &contents); error != 0) {
    if (out_status != nullptr) *out_status = system_error_status(error);
    return NELO$_OPEN_FAILED;
  }
  cond_value result = 1;
  std::string line;
  bool too_long = false;
  auto finish_line = [&]() -> bool {
    std::string_view l = line;
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    std::string name, value;
    bool use = !too_long && l.size() <= kMaxIniLine && parse_ini_line(l, &name, &value) && name.size() < 256 && !value.empty() && value.size() <= 256;
    line.clear();
    too_long = false;
    if (!use) return true;
    cond_value st = define(table, name, value);
    if (st == 1 || st == NELO$_SUPERSEDED) return true;
    result = st;
    return false;
  };
  bool go = true;
  for (size_t i = 0; go && i < contents.size(); ++i) {
    const char c = contents[i];
    if (c == '\n') {
      go = finish_line();
      continue;
    }
    if (line.size() > kMaxIniLine) too_long = true;  // keep reading to the line's end
    else line.push_back(c);
  }
  if (go && !line.empty()) finish_line();
  return result;
}

}  // namespace nelo::config
