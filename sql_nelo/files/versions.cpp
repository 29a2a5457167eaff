// Version names ("dir/base#N.type") and time-stamped names ("dir/base-YYYYMMDD-HHMMSSmmm.type").
#include <sql_nelo/datetime.h>

#include <cstdio>
#include <cstring>

#include "datetime/binary_time.h"
#include "files/open_file.h"
#include "platform/error.h"
#include "platform/file_system.h"

namespace nelo::files {
namespace {

bool all_digits(std::string_view s) {
  // An empty string is refused, so a bare "#" does not count as a version.
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The version a directory entry carries for base and type: the digits after its last
// "#" up to the next "."; -1 when it has none or is not base#...type.
long version_of(std::string_view entry, std::string_view base, std::string_view type) {
  // The length test keeps base and type from matching the same characters: with base "a.b" and
  // type ".b", the entry "a.b" passes both other tests but is too short.
  if (!entry.starts_with(base) || !entry.ends_with(type) || entry.size() < base.size() + type.size()) return -1;
  const size_t hash = entry.rfind('#');
  // A "#" inside the base itself is part of the name and introduces no version.
  if (hash == std::string_view::npos || hash < base.size()) return -1;
  std::string_view digits = entry.substr(hash + 1);
  const size_t dot = digits.find('.');
  if (dot != std::string_view::npos) digits = digits.substr(0, dot);
  // Nine digits at most keep the number within a 32-bit long.
  if (!all_digits(digits) || digits.size() > 9) return -1;
  return std::strtol(std::string(digits).c_str(), nullptr, 10);
}

}  // namespace

// Mode 0 appends the time and does not look at the directory; other modes work from the highest
// version found there. The result is set only when 1 is returned.
cond_value version_name(std::string_view name, int mode, bool next, std::string* result) {
  const size_t slash = name.rfind('/');
  if (slash == std::string_view::npos) return NELO$_NO_DIRECTORY;
  // The slash stays on, so directory and base can simply be joined later.
  const std::string directory(name.substr(0, slash + 1));
  const std::string_view last = name.substr(slash + 1);
  const size_t dot = last.rfind('.');
  std::string base(last.substr(0, dot));
  const std::string type(dot == std::string_view::npos ? std::string_view() : last.substr(dot));
  char text[1024];
  if (mode == 0) {
    nelo_time_array t;
    datetime::decode_time(nullptr, &t);
    const int n = std::snprintf(text, sizeof text, "%s-%.4d%.2d%.2d-%.2d%.2d%.2d%.3d%s", (directory + base).c_str(),
                                t.year, t.month, t.day, t.hour, t.minute, t.second, t.millisecond, type.c_str());
    // snprintf returns the length the full name needs, so this also catches a cut text. The limit
    // of 255 is what the one-octet length of the C entry points can hold.
    if (n < 0 || n > 255) return NELO$_TRUNCATE_ERROR;
    *result = text;
    return 1;
  }
  // 0 stands for no explicit version, a positive value for that very version, and a negative one
  // for an offset back from the highest.
  long explicit_version = 0;
  const size_t hash = base.rfind('#');
  if (hash != std::string::npos) {
    std::string_view rest = std::string_view(base).substr(hash + 1);
    const bool negative = rest.starts_with('-');
    if (negative) rest.remove_prefix(1);
    if (all_digits(rest) && rest.size() <= 9) {
      explicit_version = std::strtol(std::string(rest).c_str(), nullptr, 10);
      if (negative && !next) explicit_version = -explicit_version;
      // rest points into base, so its digits must be converted before this erase.
      base.erase(hash);
      // A positive version names its file already, so the name goes back unchanged without a
      // directory search. With next set, the given number is dropped and the highest version
      // decides.
      if (!next && explicit_version > 0) {
        *result = std::string(name);
        return 1;
      }
    }
  }
  std::vector<std::string> entries;
  long highest = 0;
  if (!platform::list_directory(directory.c_str(), &entries)) {
    // A missing directory counts as one without versions; other errors are reported.
    const uint32_t error = platform::last_error();
    if (error != platform::kErrorFileNotFound && error != platform::kErrorPathNotFound) return NELO$_OPFAIL;
  }
  // The -1 of entries that do not match never beats the starting 0.
  for (const std::string& entry : entries) highest = std::max(highest, version_of(entry, base, type));
  // With 7 as the highest, "a#-2.txt" gives "a#5.txt", "a#0.txt" gives "a#7.txt", and next gives
  // "a#8.txt". With no versions at all, the latest is 0 and the next is 1.
  long version = highest;
  if (next) version += 1;
  if (explicit_version < 0) version += explicit_version;
  const int n = std::snprintf(text, sizeof text, "%s#%ld%s", (directory + base).c_str(), version, type.c_str());
  if (n < 0 || n > 255) return NELO$_TRUNCATE_ERROR;
  *result = text;
  return 1;
}

}  // namespace nelo::files

using namespace nelo::files;

// The name is replaced in place and may grow, so its buffer needs 256 octets: up to 255 for the
// name and one for the terminator. On failure both name and length stay as they were.
extern "C" cond_value nelo_io_latest_fileversion(char* name, uint8_t* length, uint32_t mode, uint32_t next) {
  if (name == nullptr || length == nullptr) return NELO$_ACCESS_VIOLATION;
  std::string result;
  const cond_value status = version_name(std::string_view(name, *length), static_cast<int>(mode), next != 0, &result);
  if (status != 1) return status;  // NELO$_NO_DIRECTORY is informational, yet no name
  std::memcpy(name, result.data(), result.size());
  name[result.size()] = '\0';
  *length = static_cast<uint8_t>(result.size());
  return 1;
}

extern "C" cond_value nelo_io_new_fileversion(char* name, uint8_t* length, uint32_t mode) {
  return nelo_io_latest_fileversion(name, length, mode, 1);
}
