// The exported name operations: scan, parse, expand, combine, extract, check, exist,
// delete and rename.
#include <sql_nelo/conditions.h>

#include <cstdarg>
#include <cstring>

#include "files/names.h"
#include "files/open_file.h"
#include "platform/error.h"
#include "platform/file_system.h"

namespace nelo::files {
namespace {

namespace pf = nelo::platform;

// The buffer needs k_max_name + 1 bytes, because the terminator is added after the cut. A null
// buffer means the caller does not want that part.
void copy_out(const std::string& text, char* buffer) {
  if (buffer == nullptr) return;
  const size_t n = text.size() > k_max_name ? k_max_name : text.size();
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

// The full name of text into the caller's outputs: 1, NELO$_LIBSTRTRU (more than 255
// characters: cut), NELO$_OPFAIL.
cond_value expand_into(std::string_view text, nelo_iosb* iosb, char* full, uint8_t* length, std::string* result) {
  std::string path;
  if (!full_path(text, &path)) return report(iosb, NELO$_OPFAIL, last_system_status());
  // result receives the uncut path, even when the caller's buffer gets a shortened one.
  if (result != nullptr) *result = path;
  return_full_name(path, full, length);
  if (path.size() > k_max_name) return report(iosb, NELO$_LIBSTRTRU, NELO$_LIBSTRTRU);
  return report(iosb, 1);
}

// The mount point above path: the last directory on the way up whose parent lies on
// another file system.
bool mount_point(const std::string& full, std::string* device) {
  std::string at = full;
  pf::FileStatus st;
  // The path need not exist: missing trailing components are dropped until something is found.
  // Only a failure on "/" itself gives up.
  while (!pf::file_status(at.c_str(), &st)) {
    if (at == "/") return false;
    // The search starts before a final "/", so "/a/b/" steps up to "/a" instead of finding its own
    // last slash.
    const size_t slash = at.rfind('/', at.size() > 1 && at.back() == '/' ? at.size() - 2 : std::string::npos);
    at = slash == 0 || slash == std::string::npos ? "/" : at.substr(0, slash);
  }
  while (at != "/") {
    const size_t slash = at.rfind('/');
    const std::string parent = slash == 0 ? "/" : at.substr(0, slash);
    pf::FileStatus up;
    if (!pf::file_status(parent.c_str(), &up)) return false;
    // st describes at and up describes its parent; differing volumes mean that at is where the
    // file system is mounted. If "/mnt/disk" is mounted, "/mnt/disk/a" ends as "/mnt/disk/".
    if (up.volume != st.volume) break;
    at = parent;
    st = up;
  }
  *device = at == "/" ? at : at + "/";
  return true;
}

// Takes directory, name and type separately, each from the first text that has it, so earlier
// texts win. "a.txt" followed by "/tmp/b.dat" gives "/tmp/a.txt". The joined name is then
// expanded, which also fills iosb.
cond_value combine(nelo_iosb* iosb, char* full, uint8_t* length, const std::vector<std::string_view>& names) {
  std::string directory, name, type;
  bool has_directory = false, has_name = false, has_type = false;
  for (std::string_view text : names) {
    const name_parts parts = parse_name(text);
    if (!has_directory && !parts.directory.empty()) {
      directory = parts.directory;
      has_directory = true;
    }
    if (!has_name && !parts.name.empty()) {
      name = parts.name;
      has_name = true;
    }
    if (!has_type && !parts.type.empty()) {
      type = parts.type;
      has_type = true;
    }
  }
  return expand_into(directory + name + type, iosb, full, length, nullptr);
}

}  // namespace
}  // namespace nelo::files

using namespace nelo::files;
namespace pf = nelo::platform;

// Counts the leading characters that can belong to a file name, up to maximum. Double quotes get
// no special treatment, so a blank inside them still ends the name.
extern "C" cond_value nelo_io_filnam_scan(const char* text, uint32_t maximum, uint32_t* length) {
  if (text == nullptr) return NELO$_ACCESS_VIOLATION;
  uint32_t n = 0;
  while (n < maximum) {
    const unsigned char c = static_cast<unsigned char>(text[n]);
    // The range test also stops at a NUL, so terminated text may come with a larger maximum.
    if (c == ' ' || c == ',' || c == '(' || c == ')' || c <= 0x20 || c >= 0x7F) break;
    ++n;
  }
  if (length != nullptr) *length = n;
  return 1;
}

// Each non-null output needs k_max_name + 1 bytes. The parts come from the text as given; a
// relative name is not made absolute.
extern "C" cond_value nelo_io_parse_filnam(const char* name, uint32_t length, char* directory, char* name_out,
                                           char* type) {
  if (name == nullptr && length != 0) return NELO$_ACCESS_VIOLATION;
  if (length > k_max_name) return NELO$_INVALID_NAME;
  const name_parts parts = parse_name(std::string_view(name == nullptr ? "" : name, length));
  copy_out(parts.directory, directory);
  copy_out(parts.name, name_out);
  copy_out(parts.type, type);
  // The input is at most k_max_name long, so only a logical name's translation can make the
  // directory outgrow its buffer.
  return parts.directory.size() > k_max_name ? NELO$_LIBSTRTRU : 1;
}

// A cut name is still stored in full, with NELO$_LIBSTRTRU returned.
extern "C" cond_value nelo_io_expand_filnam(const char* name, uint32_t length, nelo_iosb* iosb, char* full,
                                            uint8_t* full_length) {
  if (name == nullptr) return report(iosb, NELO$_ACCESS_VIOLATION, NELO$_ACCESS_VIOLATION);
  return expand_into(std::string_view(name, length), iosb, full, full_length, nullptr);
}

// Concealed names get no separate handling: the result is the same as from nelo_io_expand_filnam.
extern "C" cond_value nelo_io_exp_concealed_filnam(const char* name, uint32_t length, nelo_iosb* iosb, char* full,
                                                   uint8_t* full_length) {
  return nelo_io_expand_filnam(name, length, iosb, full, full_length);
}

// The variable arguments are count pairs of text pointer and 32-bit length, in order of
// precedence. Pairs after the 64th are ignored.
extern "C" cond_value nelo_io_combine_filnams(uint32_t, nelo_iosb* iosb, char* full, uint8_t* full_length,
                                              uint32_t count, ...) {
  std::vector<std::string_view> names;
  va_list args;
  va_start(args, count);
  for (uint32_t i = 0; i < count && i < 64; ++i) {
    const char* text = va_arg(args, const char*);
    // Read even when the text is null, to keep the next pair in step.
    const uint32_t length = va_arg(args, uint32_t);
    if (text != nullptr) names.emplace_back(text, length);
  }
  va_end(args);
  return combine(iosb, full, full_length, names);
}

extern "C" cond_value nelo_io_exp_search_att_filnam(const char* name_a, uint32_t length_a, uint32_t,
                                                    const char* name_b, uint32_t length_b, nelo_iosb* iosb,
                                                    char* full, uint8_t* full_length) {
  std::vector<std::string_view> names;
  // name_b goes first, so its parts win and name_a only fills the gaps.
  if (name_b != nullptr) names.emplace_back(name_b, length_b);
  if (name_a != nullptr) names.emplace_back(name_a, length_a);
  return combine(iosb, full, full_length, names);
}

// Parts 0, 1, 2 and 5 are cut from the name as given. Part 4 needs the full path, because the
// mount point is found by walking up the directory tree.
extern "C" cond_value nelo_io_extract_filnam(const char* name, uint32_t length, nelo_iosb* iosb, uint32_t part,
                                             char* text, uint8_t* text_length) {
  if (name == nullptr) return report(iosb, NELO$_ACCESS_VIOLATION, NELO$_ACCESS_VIOLATION);
  const name_parts parts = parse_name(std::string_view(name, length));
  std::string result;
  switch (part) {
    case 0:
    case 5: result = parts.directory; break;
    case 1: result = parts.name; break;
    case 2: result = parts.type; break;
    case 4: {
      std::string full;
      if (!full_path(std::string_view(name, length), &full) || !mount_point(full, &result))
        return report(iosb, NELO$_OPFAIL, NELO$_IVCHAR);
      break;
    }
    default: return report(iosb, NELO$_INVALID_ARGUMENT, NELO$_IVCHAR);
  }
  return_full_name(result, text, text_length);
  return report(iosb, 1);
}

// name and *length are both input and output: the full name replaces the text, so the buffer must
// hold k_max_name + 1 bytes whatever the input length. The option bits choose which checks run.
extern "C" cond_value nelo_io_check_filnam(char* name, uint8_t* length, uint32_t options, nelo_iosb* iosb) {
  if (name == nullptr || length == nullptr) return report(iosb, NELO$_ACCESS_VIOLATION, NELO$_ACCESS_VIOLATION);
  std::string full;
  // Null outputs leave the caller's name untouched while checks can still fail. A name too long to
  // return in full stops here.
  const cond_value expanded = expand_into(std::string_view(name, *length), iosb, nullptr, nullptr, &full);
  if (expanded != 1) return expanded;
  const name_parts parts = parse_name(full);
  pf::FileStatus st;
  const bool directory_exists = pf::file_status(parts.directory.c_str(), &st) && st.is_directory;
  // Either of bits 0x4 and 0x8 makes a missing directory an error; otherwise it is tolerated.
  if ((options & 0xCu) && !directory_exists) return report(iosb, NELO$_NO_DIRECTORY, NELO$_NO_DIRECTORY);
  if ((options & 0x2u) && directory_exists && !st.is_regular && !st.is_directory)
    return report(iosb, NELO$_NOT_DISK, NELO$_NOT_DISK);
  if (options & 0x21u) {
    bool remote = false;
    // A missing directory cannot be queried, so the root's file system stands in for it.
    if (!pf::is_remote_file_system(directory_exists ? parts.directory.c_str() : "/", &remote))
      return report(iosb, NELO$_INVALID_NAME, last_system_status());
    if (remote) {
      // Bit 0x20 picks the "noted" status even if bit 0x1 is set as well. Both outcomes still
      // return the full name.
      const cond_value s = (options & 0x20u) ? NELO$_REMOTE_DEVICE_NOTED : NELO$_REMOTE_DEVICE;
      return_full_name(full, name, length);
      return report(iosb, s, s);
    }
  }
  return_full_name(full, name, length);
  return report(iosb, 1);
}

// Succeeds for anything that exists and is not a directory, devices included. full and
// *full_length are written only on success.
extern "C" cond_value nelo_io_file_exist(const char* name, uint32_t length, nelo_iosb* iosb, char* full,
                                         uint8_t* full_length) {
  if (name == nullptr) return report(iosb, NELO$_ACCESS_VIOLATION, NELO$_ACCESS_VIOLATION);
  std::string path;
  if (!full_path(std::string_view(name, length), &path)) return report(iosb, NELO$_OPFAIL, last_system_status());
  pf::FileStatus st;
  if (!pf::file_status(path.c_str(), &st)) return report(iosb, NELO$_OPEN_FAILED, last_system_status());
  if (st.is_directory) return report(iosb, NELO$_OPEN_FAILED, NELO$_IS_DIRECTORY);
  return_full_name(path, full, full_length);
  return report(iosb, 1);
}

extern "C" cond_value nelo_io_delete_file(const nelo_fattrs* attrs, nelo_iosb* iosb) {
  if (attrs == nullptr || attrs->name == nullptr)
    return report(iosb, NELO$_ACCESS_VIOLATION, NELO$_ACCESS_VIOLATION);
  std::string path;
  if (!full_path(std::string_view(attrs->name, attrs->name_length), &path))
    return report(iosb, NELO$_DELETE_FAILED, last_system_status());
  // Deleting a device path reports success and leaves the device node in place.
  if (is_device_path(path)) return report(iosb, 1);
  if (!pf::file_delete(path.c_str())) return report(iosb, NELO$_DELETE_FAILED, last_system_status());
  return report(iosb, 1);
}

// The return value gives the broad outcome, while *status takes the translated system error when
// the rename itself fails. Both names are expanded first, so relative ones work.
extern "C" cond_value nelo_io_rename_file(const char* old_name, uint32_t old_length, const char* new_name,
                                          uint32_t new_length, uint32_t replace, cond_value* status) {
  if (status != nullptr) *status = 1;
  if (old_name == nullptr || new_name == nullptr) return NELO$_ACCESS_VIOLATION;
  std::string from, to;
  if (!full_path(std::string_view(old_name, old_length), &from) ||
      !full_path(std::string_view(new_name, new_length), &to))
    return NELO$_OPFAIL;
  if (pf::file_rename(from.c_str(), to.c_str(), replace != 0)) return 1;
  // Read at once, before another platform call can replace it.
  const uint32_t error = pf::last_error();
  if (status != nullptr) *status = syserr_to_status(error);
  if (error == pf::kErrorFileNotFound || error == pf::kErrorPathNotFound) return NELO$_OPEN_FAILED;
  if (error == pf::kErrorAlreadyExists || error == pf::kErrorFileExists) return NELO$_FILE_EXISTS;
  return NELO$_OPFAIL;
}
