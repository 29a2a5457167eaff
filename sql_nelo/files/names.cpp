// File names: parsing (with %LOGICAL% directories), the full form of a name, and the
// device-path test. "/" is the separator here (see files.h for the mapping of names).
#include <sql_nelo/config.h>

#include <cstring>

#include "files/names.h"
#include "files/open_file.h"
#include "platform/file.h"

namespace nelo::files {

name_parts parse_name(std::string_view text) {
  std::string name;
  name.reserve(text.size());
  // Double quotes go in pairs: each pair is removed.
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"') {
      const size_t close = text.find('"', i + 1);
      // A quote without a partner falls through and is kept as an ordinary character.
      if (close != std::string_view::npos) {
        name.append(text.substr(i + 1, close - i - 1));
        i = close;
        continue;
      }
    }
    name.push_back(text[i]);
  }
  name_parts parts;
  const size_t slash = name.rfind('/');
  const size_t dot = name.rfind('.');
  size_t name_end = name.size();
  // A dot inside the directory does not start a type: "/a.b/c" has none, while "/a/.rc" has an
  // empty name and type ".rc".
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    parts.type = name.substr(dot);
    name_end = dot;
  }
  if (slash != std::string::npos) {
    parts.directory = name.substr(0, slash + 1);
    parts.name = name.substr(slash + 1, name_end - slash - 1);
  } else {
    parts.name = name.substr(0, name_end);
  }
  if (parts.directory.size() > 1 && parts.directory[0] == '%') {
    const size_t second = parts.directory.find('%', 1);
    if (second != std::string::npos) {
      char value[256];
      uint16_t length = 0;
      const std::string logical = parts.directory.substr(1, second - 1);
      // With DATA translating to "/srv/", "%DATA%in/" becomes "/srv/in/". Nothing is inserted
      // between the two pieces. Without a slash in the name the directory is empty, so "%DATA%f"
      // is not translated.
      if (nelo_env_getc(nullptr, logical.data(), static_cast<uint32_t>(logical.size()), value, &length) != 0)
        parts.directory = std::string(value, length) + parts.directory.substr(second + 1);
    }
  }
  return parts;
}

// Quotes and logical names are resolved before the absolute test, since a translation may supply
// the leading "/". *full is written only on success.
bool full_path(std::string_view text, std::string* full) {
  const name_parts parts = parse_name(text);
  std::string path = parts.directory + parts.name + parts.type;
  if (path.empty() || path[0] != '/') {
    if (!platform::absolute_path(&path)) return false;
  }
  // Lexical normal form: "//" and "/./" collapse, "/x/.." goes; a final "/" stays.
  std::string out;
  size_t i = 0;
  // Noted now because the loop drops empty parts: "/a/./b/../c/" is rebuilt as "/a/c" and then
  // gets its slash back.
  const bool trailing = path.size() > 1 && path.back() == '/';
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    const std::string_view part(path.data() + i, j - i);
    if (part.empty() || part == ".") {
    } else if (part == "..") {
      // At the root out is empty and stays so, hence "/.." gives "/".
      const size_t last = out.rfind('/');
      out.erase(last == std::string::npos ? 0 : last);
    } else {
      out.push_back('/');
      out.append(part);
    }
    i = j + 1;
  }
  if (out.empty()) out = "/";
  if (trailing && out != "/") out.push_back('/');
  *full = out;
  return true;
}

// A plain prefix test: "/dev" itself does not match, nor does "/tmp/../dev/null" until full_path
// has normalized it.
bool is_device_path(std::string_view name) { return name.starts_with("/dev/"); }

}  // namespace nelo::files
