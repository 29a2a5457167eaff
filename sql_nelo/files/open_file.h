// The open-file record behind a file token (type 4), the open-file table of block-mode
// files, and the helpers the files area's routines share.
//
// Process-wide state: the open-file table and the two pattern pages, made at process
// attach. Lock order: the I/O critical section (the table) is taken alone, never while a
// transfer waits, and block I/O's own locks are never held when it is taken.
#ifndef NELO_FILES_OPEN_FILE_H
#define NELO_FILES_OPEN_FILE_H

#include <sql_nelo/files.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/aio.h"

namespace nelo::files {

inline constexpr uint32_t k_block = 512;
inline constexpr uint32_t k_max_name = 255;
inline constexpr uint32_t k_pattern_size = 64 * 1024;

struct open_file {
  ipc::block_file io;  // first: block I/O finds the handle at the token's object
  uint32_t token = 0;
  nelo_fattrs attrs{};
  std::string full_name;
  bool has_protection = false;
  uint32_t protection = 0;
  bool has_rattrs = false;
  nelo_rattrs rattrs{};
  uint64_t position = 0;
  uint64_t known_size = 0;  // the size as this open last saw or made it
  uint32_t sector_size = k_block;
  uint32_t device_class = 1;
  bool device_path = false;
  bool open = false;
  bool block_mode = false;
  bool standard_output = false;
  std::atomic<int32_t> outstanding{0};
  // Read-ahead of record files: the bytes [buffer_start, buffer_start + buffer.size()).
  std::vector<char> buffer;
  uint64_t buffer_start = 0;
};

// Fills the status block (when not null) and returns status.
cond_value report(nelo_iosb* iosb, cond_value status, cond_value secondary = 1);
// The status of the thread's last platform error, for a secondary status.
cond_value last_system_status();

// The open file of a token, or null (token 0, unknown, or not a file token).
open_file* find(uint32_t token);

// The attribute defaults: access 0 is read, sharing 0 is none for writers, readers for
// readers.
uint8_t stored_access(uint8_t access);
uint8_t stored_sharing(uint8_t sharing, uint8_t access);

// The open-file table (block-mode files only): a compatible entry of the same name
// gains a reference and gives its token (true); else false.
bool table_share(std::string_view full_name, uint8_t access, uint8_t sharing, uint32_t* token);
void table_enter(const open_file& file);
// Drops one reference; true when the entry is gone (or was never entered).
bool table_release(uint32_t token);
std::vector<uint32_t> table_tokens();

// The read-only pattern pages (64 KB of 0x00 and of 0xFF), made at process attach.
const void* pattern_page(uint8_t byte);

// Reads up to length bytes at offset through the read-ahead buffer; returns 0 or the
// platform error, the count in *got.
uint32_t buffered_read(open_file& file, uint64_t offset, void* data, uint32_t length, uint32_t* got);
// Writes all of data at offset (standard output: sequentially). On failure the file is
// cut back to its size before the write, so no part of it stays; returns 0 or the error.
uint32_t write_all(open_file& file, uint64_t offset, const void* data, size_t length);

// Names (names.cpp).
// The absolute, lexically normal form of a name ("." and ".." resolved, "//" made "/"),
// or false when the current directory cannot be read.
bool full_path(std::string_view name, std::string* full);
// Whether a name is a device path ("/dev/...").
bool is_device_path(std::string_view name);
// Copies full into the caller's optional buffer (NUL-terminated, at most 255) and
// length byte.
void return_full_name(std::string_view full, char* buffer, uint8_t* length);

// Versions (versions.cpp): the latest (or, with next, the next) version of a name as a
// name; 1, NELO$_NO_DIRECTORY, NELO$_OPFAIL or NELO$_TRUNCATE_ERROR.
cond_value version_name(std::string_view name, int mode, bool next, std::string* result);

}  // namespace nelo::files

#endif
