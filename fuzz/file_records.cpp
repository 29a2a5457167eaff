// File records: any bytes read as a record file (length-word records, variable or fixed,
// with or without spanning; or stream records in their three forms) into a buffer of any
// size, until the reading stops; every record read is written to a second file of the
// same attributes and read back, and must come back the same.
//
// Input: a mode octet (bits 0-1: record format 1, 2 or 3 (0 reads as 1); bit 2 fixed
// records; bit 3 spanning; bit 4 stream without CR LF; bit 5 stream keeping CR LF), a u16
// buffer size, a u16 fixed record size, then the file's bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sql_nelo/files.h>

#include "fuzz_input.h"
#include "scratch.h"

namespace {

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
}

uint32_t open_or_create(const std::string& path, uint8_t format, uint32_t options, const nelo_rattrs* r, bool create) {
  nelo_fattrs a;
  nelo_io_fattrs_init(&a, path.c_str(), static_cast<uint32_t>(path.size()), nullptr, nullptr, 0, 0, format, 3, 0,
                      options | (create ? NELO_FOP_CREATE_ALWAYS : 0), 0);
  uint32_t token = 0;
  nelo_iosb iosb;
  const cond_value s = create ? nelo_io_create_file(&token, &iosb, &a, nullptr, r)
                              : nelo_io_open_file(&token, &iosb, &a, nullptr, r, 0);
  if (s != iosb.status) std::abort();
  return s == 1 ? token : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const uint8_t mode = in.u8();
  const uint32_t buffer_size = in.u16() % 2048;
  const uint32_t fixed_size = 1 + in.u16() % 600;
  uint8_t format = mode & 3u;
  if (format == 0) format = 1;
  const uint32_t options = ((mode & 0x10u) ? NELO_FOP_STREAM_NO_CRLF : 0) | ((mode & 0x20u) ? NELO_FOP_STREAM_KEEP_CRLF : 0);
  nelo_rattrs r;
  nelo_io_rattrs_init(&r, (mode & 4u) ? 1 : 0, (mode & 4u) ? fixed_size : 0, 0, 0, (mode & 8u) ? 1 : 0, 0);
  const std::string source = fuzz::scratch_dir() + "/records.in", copy = fuzz::scratch_dir() + "/records.out";
  write_file(source, in.rest());
  const uint32_t t = open_or_create(source, format, options, &r, false);
  const uint32_t out = open_or_create(copy, format, options, &r, true);
  if (t == 0 || out == 0) std::abort();
  std::vector<std::string> records;
  std::vector<char> buffer(buffer_size + 1);
  for (int i = 0; i < 100000; ++i) {
    uint16_t length = 0xFFFF;
    nelo_iosb iosb;
    const cond_value s = nelo_io_read_record(t, buffer.data(), buffer_size, &iosb, &length, nullptr);
    if (s != iosb.status) std::abort();
    if (s != 1) break;
    if (length > buffer_size) std::abort();
    records.emplace_back(buffer.data(), length);
  }
  nelo_io_close_file(t, nullptr);
  // Stream records that hold a line end cannot come back as one record.
  const bool comparable = format != 2 || options == 0;
  for (const std::string& rec : records) {
    if (comparable && rec.find_first_of(format == 2 ? "\r\n" : "") != std::string::npos) return 0;
    nelo_iosb iosb;
    if (nelo_io_write_record(out, rec.data(), static_cast<uint32_t>(rec.size()), &iosb, nullptr) != 1) std::abort();
  }
  nelo_io_close_file(out, nullptr);
  if (!comparable) return 0;
  const uint32_t back = open_or_create(copy, format, options, &r, false);
  for (const std::string& rec : records) {
    uint16_t length = 0;
    nelo_iosb iosb;
    if (nelo_io_read_record(back, buffer.data(), static_cast<uint32_t>(rec.size()) + 1, &iosb, &length, nullptr) != 1 ||
        std::string(buffer.data(), length) != rec)
      std::abort();
  }
  nelo_io_close_file(back, nullptr);
  return 0;
}
