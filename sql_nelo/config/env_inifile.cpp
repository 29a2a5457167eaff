// Initialisation files: one "name value" definition per line.
#include <cstdio>

#include "config/env_internal.h"
#include "platform/process_env.h"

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

cond_value load_file(Which table, const std::string& path, cond_value* out_status) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    if (out_status != nullptr) *out_status = system_error_status(platform::last_runtime_error());
    return NELO$_OPEN_FAILED;
  }
  cond_value result = 1;
  std::string line;
  bool too_long = false;
  int c;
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
  while (go && (c = std::fgetc(f)) != EOF) {
    if (c == '\n') {
      go = finish_line();
      continue;
    }
    if (line.size() > kMaxIniLine) too_long = true;  // keep reading to the line's end
    else line.push_back(static_cast<char>(c));
  }
  if (go && !line.empty()) finish_line();
  std::fclose(f);
  return result;
}

}  // namespace nelo::config
