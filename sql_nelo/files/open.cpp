// Attribute blocks, create, open and close of files, and the device-class query that
// open asks.
#include <sql_nelo/conditions.h>
#include <sql_nelo/runtime.h>

#include <cstring>
#include <string_view>

#include "files/create_file.h"
#include "files/open_file.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "security/file_security.h"

namespace nelo::files {
namespace {

namespace pf = nelo::platform;

constexpr uint32_t k_class_disk = 1;
constexpr uint32_t k_class_terminal = 66;
constexpr uint32_t k_class_other = 200;
constexpr int k_exclusive_attempts = 15;
// The mode of a new file without a security descriptor (see files.h), and the mode a
// descriptor's list takes bits away from.
constexpr uint32_t k_default_mode = 0600;
constexpr uint32_t k_requested_mode = 0666;

// The device class of a file by its kind: files, directories and block devices are
// disks, character devices terminals. What is left (pipes, sockets) is what a tape-status
// query would decide; this platform has no tapes, so it answers for none of them and they
// are other devices.
uint32_t device_class_of(const pf::FileStatus& st) {
  if (st.is_regular || st.is_directory || st.is_block_device) return k_class_disk;
  return st.is_character_device ? k_class_terminal : k_class_other;
}

// The standard stream (0, 1, 2) that a query name stands for, or -1.
int standard_stream_of(std::string_view name) {
  if (name == "SYS$INPUT") return 0;
  if (name == "SYS$OUTPUT") return 1;
  if (name == "SYS$ERROR") return 2;
  return -1;
}

struct request {
  uint32_t* token;
  nelo_iosb* iosb;
  const nelo_fattrs* attrs;
  const uint32_t* protection;
  const nelo_rattrs* rattrs;
  const nelo_security_attributes* security = nullptr;  // create: the caller's descriptor
};

// Steps common to create and open: the checks of the blocks. 1 to go on.
cond_value check_request(const request& r) {
  if (r.token == nullptr || r.attrs == nullptr) return NELO$_ACCESS_VIOLATION;
  if (r.attrs->name == nullptr && r.attrs->name_length != 0) return NELO$_ACCESS_VIOLATION;
  if (r.attrs->record_format > NELO_RFM_VARIABLE3) return NELO$_INVALID_ARGUMENT;
  if (r.attrs->record_format != NELO_RFM_BLOCK) {
    if (r.rattrs == nullptr) return NELO$_NO_RECORD_ATTRIBUTES;
    if (r.attrs->record_format == NELO_RFM_VARIABLE && r.rattrs->record_type == 1 && r.rattrs->record_size == 0)
      return NELO$_BAD_RECORD_SIZE;
  }
  return 1;
}

open_file* new_record(const request& r) {
  auto* file = new open_file;
  file->attrs = *r.attrs;
  file->attrs.access = stored_access(r.attrs->access);
  file->attrs.sharing = stored_sharing(r.attrs->sharing, file->attrs.access);
  file->block_mode = r.attrs->record_format == NELO_RFM_BLOCK;
  if (r.protection != nullptr) {
    file->has_protection = true;
    file->protection = *r.protection;
  }
  if (r.rattrs != nullptr) {
    file->has_rattrs = true;
    file->rattrs = *r.rattrs;
  }
  return file;
}

// Gives the file its token; for a block-mode file also its table entry and the
// completion port. Returns 1, or the failure (the file is then closed and freed).
cond_value finish_open(open_file* file, const request& r) {
  pf::FileStatus st;
  if (!file->standard_output && pf::file_status(file->io.handle, &st)) file->known_size = st.size;
  file->attrs.name = file->full_name.c_str();
  file->attrs.name_length = static_cast<uint8_t>(file->full_name.size() > 255 ? 255 : file->full_name.size());
  if ((nelo_token_alloc(&file->token, ipc::k_token_open_file, file) & 1u) == 0) {
    if (!file->standard_output) pf::block_file_close(file->io.handle);
    delete file;
    return report(r.iosb, NELO$_ALLOC_FAILED, NELO$_ALLOC_FAILED);
  }
  file->open = true;
  if (file->block_mode) {
    cond_value secondary = 1;
    if ((init_io_completion_port(file->io.handle, file->token, &secondary) & 1u) == 0) {
      nelo_token_free(file->token, ipc::k_token_open_file, file);
      pf::block_file_close(file->io.handle);
      delete file;
      return report(r.iosb, NELO$_FILE_OPEN_ERROR, secondary);
    }
    table_enter(*file);
  }
  return_full_name(file->full_name, r.attrs->full_name, r.attrs->full_length);
  *r.token = file->token;
  return report(r.iosb, 1);
}

cond_value open_standard_output(const request& r) {
  open_file* file = new_record(r);
  file->io.handle = pf::file_standard_output();
  file->standard_output = true;
  file->device_class = k_class_terminal;
  file->full_name.clear();
  return finish_open(file, r);
}

// The sharing locks of an open, from the stored access and sharing.
uint32_t take_share_locks(const open_file& file) {
  const bool writes = file.attrs.access != 1;
  const bool none = (file.attrs.sharing & 1u) != 0;
  const bool share_writers = (file.attrs.sharing & 0x1Cu) != 0 || (file.attrs.sharing & 3u) == 0;
  return pf::file_share_lock(file.io.handle, true, writes, none, none || !share_writers);
}

// Opens the existing file at full (read and write unless access is read alone) with
// its sharing locks, retrying a refused exclusive open. Returns 1 or the failure.
// A file the call makes gets `mode`.
cond_value open_existing(open_file* file, const request& r, pf::Disposition disposition,
                         uint32_t mode = k_default_mode) {
  const bool writable = file->attrs.access != 1 || disposition != pf::Disposition::kOpenExisting;
  const bool exclusive = (file->attrs.sharing & 1u) != 0;
  // An existing file is emptied only once the sharing locks admit this open.
  const bool empty_it = disposition == pf::Disposition::kCreateAlways;
  if (empty_it) disposition = pf::Disposition::kOpenAlways;
  for (int attempt = 1;; ++attempt) {
    file->io.handle = pf::file_open(file->full_name.c_str(), writable, disposition, mode);
    if (file->io.handle == pf::kNoBlockFile) return 0;
    if (file->device_path) return 1;
    uint32_t error = take_share_locks(*file);
    if (error == 0 && empty_it && !pf::file_set_size(file->io.handle, 0)) error = pf::last_error();
    if (error == 0) return 1;
    pf::block_file_close(file->io.handle);
    file->io.handle = pf::kNoBlockFile;
    pf::set_last_error(error);
    if (error != pf::kErrorSharingViolation || !exclusive || attempt >= k_exclusive_attempts) return 0;
    // A create that made the file must not refuse it as existing on the next attempt.
    if (disposition != pf::Disposition::kOpenExisting) disposition = pf::Disposition::kOpenAlways;
    pf::sleep_milliseconds(1000);
  }
  (void)r;
}

cond_value open_failure(open_file* file, const request& r, cond_value status) {
  const uint32_t error = pf::last_error();
  delete file;
  if (error == pf::kErrorSharingViolation) return report(r.iosb, NELO$_FILE_LOCKED, syserr_to_status(error));
  return report(r.iosb, status, syserr_to_status(error));
}

bool name_of(const request& r, std::string* full) {
  return full_path(std::string_view(r.attrs->name, r.attrs->name_length), full) && full->size() <= k_max_name;
}

cond_value open_file_core(const request& r) {
  const cond_value checked = check_request(r);
  if ((checked & 1u) == 0) return report(r.iosb, checked, checked);
  if (r.attrs->name_length == 0) return open_standard_output(r);
  std::string full;
  if (!name_of(r, &full)) return report(r.iosb, NELO$_FILE_OPEN_ERROR, NELO$_INVALID_NAME);
  if (r.attrs->record_format == NELO_RFM_BLOCK &&
      table_share(full, stored_access(r.attrs->access), stored_sharing(r.attrs->sharing, stored_access(r.attrs->access)),
                  r.token)) {
    return_full_name(full, r.attrs->full_name, r.attrs->full_length);
    return report(r.iosb, 1);
  }
  pf::FileStatus st;
  if (!pf::file_status(full.c_str(), &st) && (r.attrs->options & NELO_FOP_LATEST_VERSION) != 0) {
    std::string latest;
    if (version_name(full, 1, false, &latest) == 1) full = latest;
  }
  if (!pf::file_status(full.c_str(), &st)) return report(r.iosb, NELO$_OPEN_FAILED, last_system_status());
  if (st.is_directory) return report(r.iosb, NELO$_OPEN_FAILED, NELO$_IS_DIRECTORY);
  open_file* file = new_record(r);
  file->full_name = full;
  file->device_path = is_device_path(full);
  file->device_class = device_class_of(st);
  if ((open_existing(file, r, pf::Disposition::kOpenExisting) & 1u) == 0)
    return open_failure(file, r, NELO$_FILE_OPEN_ERROR);
  return finish_open(file, r);
}

// The security of a file that create makes: the caller's descriptor, else the default
// binary-file security when the protection word's 8-bit field asks for it, else none
// (owner-only, see files.h).
class new_file_security {
 public:
  new_file_security(const new_file_security&) = delete;
  new_file_security& operator=(const new_file_security&) = delete;
  new_file_security() = default;
  ~new_file_security() { free_lpsa(built_); }
  // 1, or NELO$_INSVIRMEM when the default descriptor cannot be built.
  cond_value choose(const request& r) {
    if (r.security != nullptr) {
      chosen_ = r.security;
    } else if (r.protection != nullptr && ((*r.protection >> 16) & 0xFFu) == 1) {
      chosen_ = built_ = default_binary_file_lpsa();
      if (built_ == nullptr) return NELO$_INSVIRMEM;
    }
    return 1;
  }
  // The mode of the open that makes the file.
  uint32_t mode() const { return chosen_ == nullptr ? k_default_mode : security::file_mode_for(chosen_, k_requested_mode); }
  // Puts the security on the new file (its ACL where the file system keeps them): 1 or
  // the failure.
  cond_value apply(pf::BlockFile file) const {
    return chosen_ == nullptr ? 1 : security::apply_file_security(file, chosen_, k_requested_mode);
  }

 private:
  const nelo_security_attributes* chosen_ = nullptr;
  nelo_security_attributes* built_ = nullptr;
};

cond_value create_file_core(const request& r) {
  const cond_value checked = check_request(r);
  if ((checked & 1u) == 0) return report(r.iosb, checked, checked);
  if (r.attrs->name_length == 0) return open_standard_output(r);
  std::string full;
  if (!name_of(r, &full)) return report(r.iosb, NELO$_CREATE_FAILED, NELO$_INVALID_NAME);
  pf::FileStatus st;
  const bool exists = pf::file_status(full.c_str(), &st);
  if (exists && is_device_path(full)) return open_file_core(r);
  if (exists && st.is_directory) return report(r.iosb, NELO$_CREATE_FAILED, NELO$_IS_DIRECTORY);
  const uint32_t options = r.attrs->options;
  pf::Disposition disposition = (options & NELO_FOP_CREATE_ALWAYS) ? pf::Disposition::kCreateAlways
                                : (options & NELO_FOP_APPEND)      ? pf::Disposition::kOpenAlways
                                                                   : pf::Disposition::kCreateNew;
  new_file_security security;
  const cond_value chosen = security.choose(r);
  if ((chosen & 1u) == 0) return report(r.iosb, NELO$_CREATE_FAILED, chosen);
  open_file* file = new_record(r);
  file->full_name = full;
  file->attrs.access = 0x1F & (file->attrs.access | 0x03);  // always read and write
  if ((open_existing(file, r, disposition, security.mode()) & 1u) == 0) {
    if (pf::last_error() == pf::kErrorFileExists) {
      delete file;
      return report(r.iosb, NELO$_CREATE_FAILED, NELO$_FILE_EXISTS);
    }
    return open_failure(file, r, NELO$_CREATE_FAILED);
  }
  // A create that cannot be finished leaves no new file behind.
  auto abandon = [&](cond_value status, cond_value secondary) {
    pf::block_file_close(file->io.handle);
    if (!exists) pf::file_delete(full.c_str());
    delete file;
    return report(r.iosb, status, secondary);
  };
  if (!exists) {
    const cond_value applied = security.apply(file->io.handle);
    if ((applied & 1u) == 0) return abandon(NELO$_CREATE_FAILED, applied);
  }
  if (r.attrs->allocation != 0) {
    uint64_t free_bytes = 0;
    const uint64_t wanted = static_cast<uint64_t>(r.attrs->allocation) * k_block;
    if (!pf::free_space(full.c_str(), &free_bytes) || free_bytes / k_block < r.attrs->allocation)
      return abandon(NELO$_DISK_FULL, NELO$_DISK_FULL);
    if (!pf::file_set_size(file->io.handle, wanted)) return abandon(NELO$_EXTEND_FAILED, last_system_status());
  }
  if ((options & NELO_FOP_APPEND) && !(options & NELO_FOP_CREATE_ALWAYS) && pf::file_status(file->io.handle, &st))
    file->position = st.size;
  return finish_open(file, r);
}

}  // namespace

void return_full_name(std::string_view full, char* buffer, uint8_t* length) {
  const size_t n = full.size() > k_max_name ? k_max_name : full.size();
  if (buffer != nullptr) {
    std::memcpy(buffer, full.data(), n);
    buffer[n] = '\0';
  }
  if (length != nullptr) *length = static_cast<uint8_t>(n);
}

cond_value close_core(uint32_t token, nelo_iosb* iosb) {
  open_file* file = find(token);
  if (file == nullptr || !file->open) return report(iosb, 1);
  if (file->device_path) pf::file_sync(file->io.handle);
  if (file->block_mode && !table_release(token)) return report(iosb, 1);
  cond_value status = 1, secondary = 1;
  if ((file->attrs.options & NELO_FOP_EOF_AT_CLOSE) && !file->standard_output && !file->device_path &&
      !pf::file_set_size(file->io.handle, file->position)) {
    status = NELO$_TRUNCATE_ERROR;
    secondary = last_system_status();
  }
  if (file->outstanding.load() != 0) nelo_chf_signal_1(NELO$_BUGCHECK);
  if (!file->standard_output && !pf::block_file_close(file->io.handle) && (status & 1u)) {
    status = NELO$_FILE_CLOSE_ERROR;
    secondary = last_system_status();
  }
  if (file->attrs.options & NELO_FOP_TEMPORARY) pf::file_delete(file->full_name.c_str());
  file->open = false;
  nelo_token_free(token, ipc::k_token_open_file, file);
  delete file;
  return report(iosb, status, secondary);
}

}  // namespace nelo::files

using namespace nelo::files;

extern "C" nelo_fattrs* nelo_io_fattrs_init(nelo_fattrs* block, const char* name, uint32_t name_length, char* full_name,
                                            uint8_t* full_length, uint32_t allocation, uint32_t block_count,
                                            uint32_t record_format, uint32_t access, uint32_t sharing, uint32_t options,
                                            uint32_t value) {
  if (block == nullptr) return nullptr;
  block->name = name;
  block->full_name = full_name;
  block->full_length = full_length;
  block->allocation = allocation;
  block->block_count = block_count;
  block->options = options;
  block->value = value;
  block->name_length = static_cast<uint8_t>(name_length > 255 ? 255 : name_length);
  block->record_format = static_cast<uint8_t>(record_format);
  block->access = stored_access(static_cast<uint8_t>(access));
  block->sharing = stored_sharing(static_cast<uint8_t>(sharing), block->access);
  return block;
}

extern "C" nelo_rattrs* nelo_io_rattrs_init(nelo_rattrs* block, uint32_t record_type, uint32_t record_size,
                                            uint32_t kept0, uint32_t kept1, uint32_t spanning, uint32_t kept2) {
  if (block == nullptr) return nullptr;
  block->record_size = record_size;
  block->kept[0] = static_cast<uint16_t>(kept0);
  block->kept[1] = static_cast<uint16_t>(kept1);
  block->kept[2] = static_cast<uint16_t>(kept2);
  block->record_type = static_cast<uint8_t>(record_type);
  block->reserved = 0;
  block->spanning = spanning;
  return block;
}

extern "C" uint32_t nelo_io_pattrs_init(uint32_t* word, uint32_t f0, uint32_t f1, uint32_t f2, uint32_t f3,
                                        uint32_t f8) {
  if (word == nullptr) return 0;
  *word = (*word & 0xFF000000u) | (f0 & 0xFu) | ((f1 & 0xFu) << 4) | ((f2 & 0xFu) << 8) | ((f3 & 0xFu) << 12) |
          ((f8 & 0xFFu) << 16);
  return *word;
}

extern "C" cond_value nelo_io_create_file(uint32_t* token, nelo_iosb* iosb, const nelo_fattrs* attrs,
                                          const uint32_t* protection, const nelo_rattrs* rattrs) {
  return create_file_core({token, iosb, attrs, protection, rattrs});
}

cond_value nelo::files::create_file(uint32_t* token, nelo_iosb* iosb, const nelo_fattrs* attrs,
                                    const uint32_t* protection, const nelo_rattrs* rattrs,
                                    const nelo_security_attributes* security) {
  return create_file_core({token, iosb, attrs, protection, rattrs, security});
}

extern "C" cond_value nelo_io_open_file(uint32_t* token, nelo_iosb* iosb, const nelo_fattrs* attrs,
                                        const uint32_t* protection, const nelo_rattrs* rattrs, uint32_t) {
  return open_file_core({token, iosb, attrs, protection, rattrs});
}

extern "C" cond_value nelo_io_close_file(uint32_t token, nelo_iosb* iosb) { return close_core(token, iosb); }

extern "C" cond_value nelo_io_close_all_files(void) {
  for (uint32_t token : table_tokens()) close_core(token, nullptr);
  return 1;
}

extern "C" cond_value nelo_io_close_all_files_mcb(void) { return 1; }

extern "C" cond_value nelo_info_getdvi_type(const dsc_descriptor* name, uint32_t* device_class, uint32_t* device_path,
                                            cond_value* status) {
  if (status != nullptr) *status = 1;
  if (name == nullptr || (name->dsc_a_pointer == nullptr && name->dsc_w_length != 0)) {
    if (status != nullptr) *status = NELO$_ACCESS_VIOLATION;
    return NELO$_OPEN_FAILED;
  }
  const std::string text(name->dsc_a_pointer, name->dsc_w_length);
  // A NUL cannot be part of a file name: such a name names no file, rather than the file
  // named by the part before the NUL.
  if (text.find('\0') != std::string::npos) {
    if (status != nullptr) *status = syserr_to_status(pf::kErrorInvalidName);
    return NELO$_OPEN_FAILED;
  }
  const int stream = standard_stream_of(text);
  pf::FileStatus st;
  const bool known = stream >= 0 ? pf::file_status(pf::file_standard_stream(stream), &st)
                                 : pf::file_status(text.c_str(), &st);
  if (!known) {
    if (status != nullptr) *status = last_system_status();
    return NELO$_OPEN_FAILED;
  }
  if (device_class != nullptr) *device_class = device_class_of(st);
  if (device_path != nullptr) *device_path = is_device_path(text) ? 1 : 0;
  return 1;
}
