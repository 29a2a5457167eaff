// POSIX implementation of the registry service: only code that maps the key tree onto
// directories and values files lives here.
#include "platform/registry.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace nelo::platform {

// Maps registry keys onto directories. Opening a key walks a backslash-separated path down to a
// directory, and the RegKey handed out holds nothing but that directory's path. Queries and
// enumerations then go back to the disk: values are parsed from the key's values file, subkeys
// come from the directory listing. Nothing is cached, so a change on disk shows in the next call,
// and an index may then name another entry. The open functions allocate the RegKey; the caller
// owns it until reg_close_key.
class RegKey {
 public:
  explicit RegKey(std::string dir) : dir_(std::move(dir)) {}
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
};

namespace {

constexpr const char* kValuesFile = "values.txt";

// Folds ASCII only, whatever the locale; bytes of UTF-8 letters compare as they are.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The size test must come first: this form of std::equal reads as many characters of b as a has.
bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

bool is_directory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Subdirectory names of dir, sorted; empty when it cannot be read.
std::vector<std::string> subdirectories(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return names;
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    if (is_directory(dir + "/" + n)) names.push_back(std::move(n));
  }
  ::closedir(d);
  // readdir gives no fixed order. Sorting keeps the indexes of reg_enum_subkey steady and settles
  // which of two names differing only in case resolve picks: "ABC" before "abc".
  std::sort(names.begin(), names.end());
  return names;
}

// Walks path below dir, one backslash-separated component at a time. A component that
// could leave the tree ("." , "..", or one holding a slash) names no key.
uint32_t resolve(std::string dir, std::string_view path, std::string* out) {
  // Without this test an empty path below a missing root would succeed.
  if (!is_directory(dir)) return kRegNotFound;
  size_t pos = 0;
  // For "a\b" (size 3) pos runs 0, 2, 4 and the loop ends. Empty components are skipped, so
  // leading, doubled and trailing backslashes do not matter and an empty path names dir itself.
  while (pos <= path.size()) {
    size_t end = path.find('\\', pos);
    if (end == std::string_view::npos) end = path.size();
    std::string_view comp = path.substr(pos, end - pos);
    pos = end + 1;
    if (comp.empty()) continue;
    if (comp == "." || comp == ".." || comp.find('/') != std::string_view::npos || comp.find('\0') != std::string_view::npos)
      return kRegNotFound;
    // The exact spelling wins over a case variant and spares listing the directory.
    std::string exact = dir + "/" + std::string(comp);
    if (is_directory(exact)) {
      dir = std::move(exact);
      continue;
    }
    bool found = false;
    for (const std::string& n : subdirectories(dir)) {
      if (same_name(n, comp)) {
        // Appends the spelling found on disk, not the caller's, because the file system may be
        // case-sensitive.
        dir += "/" + n;
        found = true;
        break;
      }
    }
    if (!found) return kRegNotFound;
  }
  *out = std::move(dir);
  return kRegOk;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// One line of a values file: name = type:data. false for comments, blank and malformed lines.
bool parse_line(std::string_view line, RegValue* v) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // The trimmed copy only serves to recognise blank and comment lines. Parsing goes on with line,
  // so trailing spaces of string data survive.
  std::string_view t = trim(line);
  if (t.empty() || t.front() == '#') return false;
  size_t eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  std::string_view name = trim(line.substr(0, eq));
  // Quotes keep outer spaces in a name and allow a value really called "@"; a bare @ stands for
  // the unnamed value.
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
  else if (name == "@") name = {};
  std::string_view rest = line.substr(eq + 1);
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  size_t colon = rest.find(':');
  if (colon == std::string_view::npos) return false;
  std::string_view type = rest.substr(0, colon);
  std::string_view data = rest.substr(colon + 1);
  // The name is stored before the type is checked, so after a false return *v may be partly filled
  // and must be ignored.
  v->name.assign(name);
  if (type == "sz" || type == "expand_sz") {
    v->type = type == "sz" ? RegType::sz : RegType::expand_sz;
    v->data.assign(data);
    // The terminator is part of the data and of its size: sz:abc stores 4 bytes.
    v->data.push_back('\0');
    return true;
  }
  if (type == "dword") {
    std::string digits(trim(data));
    // strtoull would accept a minus sign and wrap the number round.
    if (digits.empty() || digits.front() == '-') return false;
    errno = 0;
    char* endp = nullptr;
    // Base 0 takes the base from the prefix: "16" and "0x10" both give 16, while "010" gives 8.
    unsigned long long n = std::strtoull(digits.c_str(), &endp, 0);
    if (errno != 0 || *endp != '\0' || n > 0xFFFFFFFFull) return false;
    v->type = RegType::dword;
    v->data.clear();
    // Stored low byte first on any host: 258 becomes 02 01 00 00.
    for (int i = 0; i < 4; ++i) v->data.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
    return true;
  }
  return false;
}

std::vector<RegValue> read_values(const RegKey* key) {
  std::vector<RegValue> values;
  // A missing or unreadable file ends the loop at once, so such a key simply has no values.
  std::ifstream in(key->dir() + "/" + kValuesFile, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    RegValue v;
    if (!parse_line(line, &v)) continue;
    // A later line of the same name replaces the earlier one.
    auto same = std::find_if(values.begin(), values.end(), [&](const RegValue& o) { return same_name(o.name, v.name); });
    // The replacement keeps the earlier line's position, and so its enumeration index, but takes
    // the later line's spelling of the name.
    if (same != values.end()) *same = std::move(v);
    else values.push_back(std::move(v));
  }
  return values;
}

}  // namespace

std::string reg_root_directory(RegRoot root) {
  // A non-empty environment variable overrides the default directory; an empty one counts as
  // unset.
  const char* var = root == RegRoot::local_machine ? "NELO_REGISTRY_MACHINE" : "NELO_REGISTRY_USER";
  const char* set = std::getenv(var);
  if (set != nullptr && *set != '\0') return set;
  if (root == RegRoot::local_machine) return "/etc/karvel/registry";
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr && *home != '\0' ? home : ".") + "/.karvel/registry";
}

uint32_t reg_open_key(RegRoot root, std::string_view path, RegKey** out) {
  if (out == nullptr) return kRegBadArgument;
  *out = nullptr;
  std::string dir;
  uint32_t rc = resolve(reg_root_directory(root), path, &dir);
  if (rc != kRegOk) return rc;
  // Read permission is needed to list subkeys, search permission to reach the values file.
  if (::access(dir.c_str(), R_OK | X_OK) != 0) return kRegAccessDenied;
  *out = new RegKey(std::move(dir));
  return kRegOk;
}

uint32_t reg_open_subkey(const RegKey* parent, std::string_view path, RegKey** out) {
  if (out == nullptr) return kRegBadArgument;
  *out = nullptr;
  if (parent == nullptr) return kRegBadArgument;
  std::string dir;
  uint32_t rc = resolve(parent->dir(), path, &dir);
  if (rc != kRegOk) return rc;
  *out = new RegKey(std::move(dir));
  return kRegOk;
}

void reg_close_key(RegKey* key) { delete key; }

uint32_t reg_query_value(const RegKey* key, std::string_view name, RegValue* out) {
  if (key == nullptr || out == nullptr) return kRegBadArgument;
  for (RegValue& v : read_values(key)) {
    if (same_name(v.name, name)) {
      *out = std::move(v);
      return kRegOk;
    }
  }
  return kRegNotFound;
}

uint32_t reg_query_info(const RegKey* key, RegKeyInfo* out) {
  if (key == nullptr || out == nullptr) return kRegBadArgument;
  *out = RegKeyInfo{};
  for (const RegValue& v : read_values(key)) {
    ++out->values;
    // Sizes are in bytes. Name lengths leave out a terminator, while string data includes its own.
    out->max_value_name = std::max<uint32_t>(out->max_value_name, static_cast<uint32_t>(v.name.size()));
    out->max_value_data = std::max<uint32_t>(out->max_value_data, static_cast<uint32_t>(v.data.size()));
  }
  out->subkeys = static_cast<uint32_t>(subdirectories(key->dir()).size());
  return kRegOk;
}

// Values come in the order their names first appear in the file. Callers count up from 0 until
// kRegNoMoreItems.
uint32_t reg_enum_value(const RegKey* key, uint32_t index, RegValue* out) {
  if (key == nullptr || out == nullptr) return kRegBadArgument;
  std::vector<RegValue> values = read_values(key);
  if (index >= values.size()) return kRegNoMoreItems;
  *out = std::move(values[index]);
  return kRegOk;
}

uint32_t reg_enum_subkey(const RegKey* key, uint32_t index, std::string* out) {
  if (key == nullptr || out == nullptr) return kRegBadArgument;
  std::vector<std::string> names = subdirectories(key->dir());
  if (index >= names.size()) return kRegNoMoreItems;
  *out = std::move(names[index]);
  return kRegOk;
}

}  // namespace nelo::platform
