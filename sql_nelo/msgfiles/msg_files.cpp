// Opening and closing message files, and reading a condition's record from them. A file
// is read whole when it is opened and its records are taken from memory; the list of open
// files is guarded by the message-file lock.
#include <sql_nelo/conditions.h>
#include <sql_nelo/config.h>
#include <sql_nelo/messages.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <list>
#include <mutex>
#include <vector>

#include "msgfiles/msg_files.h"
#include "strings/dsc_text.h"
#include "config/env_internal.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/module.h"
#include "platform/process.h"

namespace nelo::messages {
namespace {

struct OpenFile {
  uint32_t facility;
  uint32_t highest;
  std::string path;
  std::string facility_name;
  std::vector<uint32_t> index;
  std::string contents;  // the whole file
};

struct MessageFiles {
  std::mutex lock;
  std::list<OpenFile> files;  // in opening order
};

MessageFiles& files() {
  static MessageFiles* f = new MessageFiles;
  return *f;
}

uint32_t le32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

std::string directory_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

bool absolute(std::string_view name) {
  return (!name.empty() && (name[0] == '/' || name[0] == '\\')) || (name.size() > 1 && name[1] == ':');
}

// The file a message-file name stands for: as given when absolute; else the first that
// exists of the running program's directory, this library's directory (where the build
// and an installation put the library's own file) and the installation directory.
cond_value resolve(std::string_view name, std::string* path) {
  if (absolute(name)) return lc_parse_path(name, path, true);
  std::vector<std::string> candidates;
  char program[4096];
  size_t n = platform::program_file_name(program);
  if (n > 0 && n < sizeof program) candidates.push_back(directory_of(program) + "/" + std::string(name));
  platform::SymbolInfo library;
  if (platform::symbol_for_address(reinterpret_cast<const void*>(&nelo_msg_open), &library) && !library.module.empty())
    candidates.push_back(directory_of(library.module) + "/" + std::string(name));
  // Without an installation directory the current directory is not searched.
  if (const char* root = nelo_env_get_root()) candidates.push_back(std::string(root) + std::string(name));
  cond_value st = NELO$_OPEN_FAILED;
  for (const std::string& c : candidates) {
    st = lc_parse_path(c, path, true);
    if (st & 1) return st;
  }
  return st;
}

enum class ReadResult { ok, not_message_file, corrupt };

// Far above any message file: 4,096 records of at most 12 + 31 + 254 octets, and the index.
constexpr size_t kMaxFileSize = 16u << 20;

// The octets of contents from offset on, at most room of them.
size_t take(const std::string& contents, size_t offset, void* out, size_t room) {
  if (offset >= contents.size()) return 0;
  const size_t n = std::min(room, contents.size() - offset);
  std::memcpy(out, contents.data() + offset, n);
  return n;
}

ReadResult read_header(OpenFile* of) {
  unsigned char head[sizeof(nelo_msg_file_header)];
  size_t got = take(of->contents, 0, head, sizeof head);
  if (got < 4 || le32(head) != NELO_MSG_FILE_MAGIC) return ReadResult::not_message_file;
  if (got < sizeof head) return ReadResult::corrupt;
  of->facility = le32(head + 4);
  of->highest = le32(head + 8);
  const char* name = reinterpret_cast<const char*>(head + 12);
  of->facility_name.assign(name, strnlen(name, NELO_MSG_FACNAM_SIZE));
  if (of->highest > 0xFFF) return ReadResult::corrupt;  // an index has 12 bits
  of->index.resize(of->highest + 1);
  std::vector<unsigned char> raw(4 * of->index.size());
  if (take(of->contents, sizeof head, raw.data(), raw.size()) != raw.size()) return ReadResult::corrupt;
  for (size_t i = 0; i < of->index.size(); ++i) of->index[i] = le32(raw.data() + 4 * i);
  return ReadResult::ok;
}

// Reads the record at offset; false when it is short or its lengths are out of range.
bool read_record(const std::string& contents, uint32_t offset, MessageParts* parts) {
  unsigned char head[sizeof(nelo_msg_record)];
  if (take(contents, offset, head, sizeof head) != sizeof head) return false;
  uint16_t text_length = static_cast<uint16_t>(head[4] | head[5] << 8);
  uint8_t ident_length = head[6];
  if (text_length > NELO_MSG_MAX_TEXT || ident_length > NELO_MSG_MAX_IDENT) return false;
  char body[NELO_MSG_MAX_IDENT + NELO_MSG_MAX_TEXT];
  size_t need = static_cast<size_t>(ident_length) + text_length;
  if (take(contents, size_t{offset} + sizeof head, body, need) != need) return false;
  parts->ident.assign(body, ident_length);
  parts->text.assign(body + ident_length, text_length);
  parts->info1 = head[7];
  parts->info2 = head[8];
  return true;
}

void open_library_file_once() {
  static std::atomic<bool> tried{false};
  if (tried.exchange(true)) return;
  dsc_descriptor name = strings::text_descriptor(NELO_MSG_LIBRARY_FILE);
  cond_value ignored;
  nelo_msg_open(&name, NELO_FACILITY, &ignored);
}

}  // namespace

bool find_message(cond_value condition, MessageParts* parts) {
  uint32_t facility = NELO_COND_FACILITY(condition);
  uint32_t index = NELO_MSG_INDEX(condition);
  MessageFiles& mf = files();
  if (facility == NELO_FACILITY) {
    bool have;
    {
      std::lock_guard<std::mutex> hold(mf.lock);
      have = std::any_of(mf.files.begin(), mf.files.end(), [](const OpenFile& f) { return f.facility == NELO_FACILITY; });
    }
    if (!have) open_library_file_once();
  }
  bool corrupt = false;
  {
    std::lock_guard<std::mutex> hold(mf.lock);
    for (const OpenFile& f : mf.files) {
      if (f.facility != facility || index > f.highest || f.index[index] == NELO_MSG_NO_RECORD) continue;
      if (!read_record(f.contents, f.index[index], parts)) {
        corrupt = true;
        break;
      }
      parts->facility = f.facility_name;
      return true;
    }
  }
  if (corrupt) nelo_chf_signal_1(NELO$_BUGCHECK);
  return false;
}

}  // namespace nelo::messages

using namespace nelo::messages;

extern "C" cond_value nelo_msg_open(const dsc_descriptor* file_name, uint32_t facility, cond_value* out_secondary) {
  std::string_view name;
  if (!nelo::strings::descriptor_text(file_name, &name) || name.empty()) return NELO$_INVALID_ARGUMENT;
  std::string path;
  cond_value st = resolve(name, &path);
  if (!(st & 1)) return st;
  MessageFiles& mf = files();
  ReadResult rr;
  {
    std::lock_guard<std::mutex> hold(mf.lock);
    for (const OpenFile& f : mf.files)
      if (f.path == path) return 1;
    OpenFile of{0, 0, path, {}, {}, {}};
    const uint32_t error = nelo::platform::read_whole_file(path.c_str(), kMaxFileSize, &of.contents);
    rr = error == 0 || error == nelo::platform::kErrorFileTooLarge ? read_header(&of) : ReadResult::corrupt;
    if (error != 0 && rr != ReadResult::not_message_file) {
      if (out_secondary != nullptr) *out_secondary = nelo::config::system_error_status(error);
      return NELO$_OPFAIL;
    }
    if (rr == ReadResult::ok && facility != 0 && of.facility != facility) return NELO$_INVALID_ARGUMENT;
    if (rr == ReadResult::ok) {
      mf.files.push_back(std::move(of));
      return 1;
    }
  }
  if (rr == ReadResult::not_message_file) return NELO$_BAD_MSG_FILE;
  nelo_chf_signal_1(NELO$_BUGCHECK);
  return NELO$_BAD_MSG_FILE;  // when a handler continues
}

extern "C" cond_value nelo_msg_close(uint32_t facility, cond_value* /*out_secondary*/) {
  MessageFiles& mf = files();
  std::lock_guard<std::mutex> hold(mf.lock);
  for (auto it = mf.files.begin(); it != mf.files.end(); ++it) {
    if (it->facility != facility) continue;
    mf.files.erase(it);  // read whole at opening: closing cannot fail
    return 1;
  }
  return NELO$_MSG_NOT_FOUND;
}
