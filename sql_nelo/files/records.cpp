// Record I/O (length-word and stream records exactly as laid out on disk), raw transfers,
// positioning, end of file and the facts of an open file.
//
// On disk, formats 1 and 3: every record starts at an even offset (an odd position gets
// one zero byte first); a variable record is a little-endian u16 length and the data;
// without spanning, a record whose length word and data do not fit into the rest of
// its 512-byte block (and that does not start a block) is preceded by 0xFF bytes up to
// the block end, and a reader that meets the length 0xFFFF skips to the next block.
// Fixed records (type 1) are the data alone. Stream records (format 2) are the data and
// CR LF.
#include <sql_nelo/conditions.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "files/open_file.h"
#include "platform/error.h"
#include "platform/file_system.h"

namespace nelo::files {
namespace {

namespace pf = nelo::platform;

// One size serves two ends: it is how much a refill of the buffer asks for, and the request length
// from which buffered_read goes straight to the caller's memory.
constexpr uint32_t k_read_ahead = 64 * 1024;
constexpr uint16_t k_padding = 0xFFFF;

// An empty buffer covers no offset, so the next buffered_read has to go to the file whatever
// buffer_start still says.
void invalidate(open_file& file) { file.buffer.clear(); }

// The result is strictly greater than the argument: 500 gives 512, and 512 gives 1024. A reader
// that finds padding therefore moves forward even from a block start.
uint64_t next_block(uint64_t position) { return (position / k_block + 1) * k_block; }

// Block numbers start at 1, so byte 1300 becomes vbn 3, offset 276. position_of does the reverse,
// and the two must change together.
void fill_rfa(nelo_rfa* rfa, uint64_t position) {
  if (rfa == nullptr) return;
  rfa->vbn = static_cast<uint32_t>(position / k_block + 1);
  rfa->offset = static_cast<uint16_t>(position % k_block);
}

// A file without record attributes is never fixed, so its records are read and written with a
// length word.
bool fixed_records(const open_file& file) { return file.has_rattrs && file.rattrs.record_type == 1; }

// Reads exactly two bytes at offset: 1, NELO$_END_OF_FILE (nothing there) or
// NELO$_READ_ERROR (one byte, or a failure; *secondary set).
cond_value read_word(open_file& file, uint64_t offset, uint16_t* word, cond_value* secondary) {
  unsigned char bytes[2];
  uint32_t got = 0;
  if (buffered_read(file, offset, bytes, 2, &got) != 0) {
    *secondary = last_system_status();
    return NELO$_READ_ERROR;
  }
  if (got == 0) {
    *secondary = NELO$_END_OF_FILE;
    return NELO$_END_OF_FILE;
  }
  // One byte is half a length word, so the file ends inside a record. That is a read error and not
  // a normal end, with end of file only as the secondary status.
  if (got != 2) {
    *secondary = NELO$_END_OF_FILE;
    return NELO$_READ_ERROR;
  }
  *word = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
  return 1;
}

// The position of the next length word at or after position (odd byte and padding
// skipped), with the word. 1, or the read_word failure.
cond_value next_length_word(open_file& file, uint64_t* position, uint16_t* word, cond_value* secondary) {
  // Adding the low bit rounds an odd position up to the even one where the writer put the length
  // word: 7 becomes 8, and 8 stays.
  uint64_t p = *position + (*position & 1u);
  cond_value status = read_word(file, p, word, secondary);
  // The status is tested first because read_word leaves *word unset when it fails.
  if ((status & 1u) && *word == k_padding) {
    p = next_block(p);
    status = read_word(file, p, word, secondary);
  }
  *position = p;
  // The position is stored even on failure, so callers pass a local copy and move file.position
  // only once the call has succeeded.
  return status;
}

// With neither option, a line ends at its line feed and all carriage returns in it are dropped.
// KEEP alone also ends there but stores both characters. NO_CRLF does not stop at line feeds and
// fills the buffer across lines, leaving out CR and LF unless KEEP is set too. The file position
// changes only after the loop, so a platform error leaves it at the start of the line.
cond_value read_stream(open_file& file, char* buffer, uint32_t size, nelo_iosb* iosb, uint16_t* length,
                       nelo_rfa* rfa) {
  const uint32_t options = file.attrs.options;
  const bool no_crlf = (options & NELO_FOP_STREAM_NO_CRLF) != 0;
  const bool keep = (options & NELO_FOP_STREAM_KEEP_CRLF) != 0;
  const uint64_t start = file.position;
  uint64_t p = start;
  uint32_t n = 0;
  bool ended = false, any = false;
  while (!ended && n < size) {
    // The one-byte read is made for its side effect: a request that small never bypasses the
    // buffer, so when it gets its byte the buffer holds p and the code below can scan the buffer
    // directly. The probed byte itself is not used.
    if (p < file.buffer_start || p >= file.buffer_start + file.buffer.size()) {
      char probe;
      uint32_t got = 0;
      if (buffered_read(file, p, &probe, 1, &got) != 0) return report(iosb, NELO$_READ_ERROR, last_system_status());
      // At the end of the file the loop just stops. Text gathered so far is returned as a last
      // line without a line feed; if nothing was seen, the test of any below reports end of file.
      if (got == 0) break;
    }
    const char* data = file.buffer.data() + (p - file.buffer_start);
    const size_t available = file.buffer.size() - (p - file.buffer_start);
    if (!no_crlf && !keep) {
      // Plain lines: the line feed by memchr, the carriage returns taken out after the copy.
      any = true;
      const size_t room = size - n;
      // A line feed counts only while the buffer has room: a line as long as the buffer
      // is truncated, as the byte-by-byte reading has it.
      const void* lf = std::memchr(data, '\n', std::min(available, room));
      // take counts file bytes before the line feed, while kept counts what is left without
      // carriage returns. For "ab\r\ncd" and a large buffer, take is 3, kept is 2, and p moves on
      // by 4 with the line feed.
      const size_t take = lf != nullptr ? static_cast<size_t>(static_cast<const char*>(lf) - data)
                                        : std::min(available, room);
      size_t kept = 0;
      // Each pass copies the run up to the next carriage return and steps over it. The last run
      // ends at data + take, where q reaches the limit and the loop stops.
      for (const char* q = data; q < data + take;) {
        const void* cr = std::memchr(q, '\r', static_cast<size_t>(data + take - q));
        const char* stop = cr != nullptr ? static_cast<const char*>(cr) : data + take;
        std::memcpy(buffer + n + kept, q, static_cast<size_t>(stop - q));
        kept += static_cast<size_t>(stop - q);
        q = cr != nullptr ? stop + 1 : stop;
      }
      n += static_cast<uint32_t>(kept);
      p += take;
      if (lf != nullptr) {
        ++p;
        ended = true;
      }
      // Without a line feed the loop goes round again: either the read-ahead ran out in mid-line
      // and is refilled at p, or the caller's buffer is full and the loop ends.
      continue;
    }
    size_t i = 0;
    for (; i < available && n < size; ++i) {
      const char c = data[i];
      any = true;
      if (c == '\n') {
        if (keep) buffer[n++] = c;
        if (!no_crlf) {
          ended = true;
          // The break skips the loop's own increment, so the line feed is counted here. Otherwise
          // p would stay on it and the next read would return an empty line.
          ++i;
          break;
        }
        continue;
      }
      if (c == '\r' && !keep) continue;
      buffer[n++] = c;
    }
    p += i;
  }
  // any is set by a lone line feed too, so an empty line is a record of length 0 and not the end
  // of the file.
  if (!any) return report(iosb, NELO$_END_OF_FILE, NELO$_END_OF_FILE);
  // The position also moves when the line is truncated, so the next read goes on with the rest of
  // the same line.
  file.position = p;
  if (length != nullptr) *length = static_cast<uint16_t>(n);
  fill_rfa(rfa, start);
  // A full buffer without a line feed means truncation only where lines are looked for. With
  // NO_CRLF, filling the buffer is the normal way to finish.
  if (!ended && n == size && !no_crlf) return report(iosb, NELO$_READ_ERROR, NELO$_TXTTRU);
  return report(iosb, 1);
}

// All steps work on the local p, and file.position is set only after the data has arrived whole. A
// record too long for the buffer therefore stays next in line and can be read again with a larger
// one.
cond_value read_length_record(open_file& file, char* buffer, uint32_t size, nelo_iosb* iosb, uint16_t* length,
                              nelo_rfa* rfa) {
  uint64_t p = file.position;
  cond_value secondary = 1;
  uint32_t record_length;
  if (fixed_records(file)) {
    p += p & 1u;
    record_length = file.rattrs.record_size;
  } else {
    uint16_t word = 0;
    const cond_value status = next_length_word(file, &p, &word, &secondary);
    if ((status & 1u) == 0) return report(iosb, status, secondary);
    record_length = word;
  }
  if (record_length > size) return report(iosb, NELO$_READ_ERROR, NELO$_TXTTRU);
  // For a variable record p is the length word, and the data follows its two bytes. The address
  // returned through rfa stays p, so locating it lands on the length word again.
  const uint64_t data_at = fixed_records(file) ? p : p + 2;
  uint32_t got = 0;
  if (buffered_read(file, data_at, buffer, record_length, &got) != 0)
    return report(iosb, NELO$_READ_ERROR, last_system_status());
  if (got != record_length) {
    // With fixed records, finding no data is the normal end of the file. After a length word,
    // missing data means a broken record, as does a partly present record of either kind.
    if (got == 0 && fixed_records(file)) return report(iosb, NELO$_END_OF_FILE, NELO$_END_OF_FILE);
    return report(iosb, NELO$_READ_ERROR, NELO$_END_OF_FILE);
  }
  file.position = data_at + record_length;
  if (length != nullptr) *length = static_cast<uint16_t>(record_length);
  fill_rfa(rfa, p);
  return report(iosb, 1);
}

// The on-disk image of a record written at position: its bytes and where the record
// (its length word) starts.
void record_image(const open_file& file, const void* data, uint32_t length, std::vector<char>* image,
                  uint64_t* record_at) {
  // The file position is only read here; the caller adds the size of the whole image, alignment
  // and padding included, once the write has succeeded.
  uint64_t p = file.position;
  image->clear();
  if (p & 1u) {
    image->push_back('\0');
    ++p;
  }
  if (!fixed_records(file)) {
    const uint32_t in_block = static_cast<uint32_t>(p % k_block);
    const bool spans = file.has_rattrs && file.rattrs.spanning != 0;
    // At position 500 with 20 bytes of data, 22 bytes do not fit into the remaining 12, so 12
    // bytes of 0xFF go out and the length word lands at 512. As p is even, at least two bytes are
    // left in the block and the reader finds a whole 0xFFFF. The test for in_block keeps a record
    // longer than a block from padding away an entire block; it starts at the block start and runs
    // on.
    if (!spans && in_block != 0 && 2 + length > k_block - in_block) {
      image->insert(image->end(), k_block - in_block, static_cast<char>(0xFF));
      p = next_block(p);
    }
    image->push_back(static_cast<char>(length & 0xFF));
    image->push_back(static_cast<char>(length >> 8));
  }
  const char* bytes = static_cast<const char*>(data);
  image->insert(image->end(), bytes, bytes + length);
  *record_at = p;
}

// On failure the status block is already filled and *status holds the value to return, so callers
// only need to test for null.
open_file* checked(uint32_t token, nelo_iosb* iosb, cond_value* status) {
  open_file* file = find(token);
  *status = file == nullptr || !file->open ? report(iosb, NELO$_INVALID_ARGUMENT, NELO$_INVALID_ARGUMENT) : 1;
  return (*status & 1u) ? file : nullptr;
}

// Takes the error that write_all returned and does not ask for the thread's last error.
cond_value write_failure(nelo_iosb* iosb, uint32_t error) {
  return report(iosb, NELO$_WRITE_ERROR, syserr_to_status(error));
}

}  // namespace

// Serves what the buffer holds, then refills or bypasses it for the rest. With bytes 0 to 65535
// buffered, a read of 100 at 65500 copies 36, refills at 65536 and copies 64. End of file is not
// an error: the result is 0 and *got is short or zero, so callers must compare the count.
uint32_t buffered_read(open_file& file, uint64_t offset, void* data, uint32_t length, uint32_t* got) {
  *got = 0;
  char* out = static_cast<char*>(data);
  while (length > 0) {
    if (offset >= file.buffer_start && offset < file.buffer_start + file.buffer.size()) {
      const size_t from = offset - file.buffer_start;
      const uint32_t n = static_cast<uint32_t>(std::min<size_t>(length, file.buffer.size() - from));
      std::memcpy(out, file.buffer.data() + from, n);
      out += n;
      offset += n;
      length -= n;
      *got += n;
      continue;
    }
    // length is what remains after any buffered part was copied. The buffer is left as it is,
    // since it still describes its own range.
    if (length >= k_read_ahead) {  // large reads bypass the buffer
      uint32_t n = 0;
      const uint32_t error = pf::block_file_read(file.io.handle, out, length, offset, &n);
      if (error == pf::kErrorHandleEof) return 0;
      if (error != 0) return error;
      *got += n;
      if (n == 0) return 0;
      out += n;
      offset += n;
      length -= n;
      continue;
    }
    // The vector needs its full size before the platform writes into it, and is then cut to the
    // bytes read. After an error it is left empty, so no stale bytes can be served.
    file.buffer.resize(k_read_ahead);
    uint32_t n = 0;
    const uint32_t error = pf::block_file_read(file.io.handle, file.buffer.data(), k_read_ahead, offset, &n);
    file.buffer.resize(error == 0 ? n : 0);
    file.buffer_start = offset;
    if (error == pf::kErrorHandleEof || (error == 0 && n == 0)) return 0;
    if (error != 0) return error;
  }
  return 0;
}

// The read-ahead is dropped before anything is written, because it may cover the bytes about to
// change. The file position is not touched; callers advance it on success.
uint32_t write_all(open_file& file, uint64_t offset, const void* data, size_t length) {
  invalidate(file);
  // Here the offset is ignored and known_size is not kept, as the output is written in sequence.
  if (file.standard_output || file.device_class != 1)
    return pf::file_write_sequential(file.io.handle, data, static_cast<uint32_t>(length));
  const char* p = static_cast<const char*>(data);
  size_t done = 0;
  while (done < length) {
    uint32_t n = 0;
    uint32_t error = pf::block_file_write(file.io.handle, p + done, static_cast<uint32_t>(length - done),
                                          offset + done, &n);
    // A write that succeeds but moves no bytes would make this loop run forever, so it is turned
    // into an error.
    if (error == 0 && n == 0) error = pf::kErrorWriteFault;
    if (error != 0) {
      // Cut back what this write added past the old end, so no part of it stays.
      if (offset + done > file.known_size) pf::file_set_size(file.io.handle, std::max(file.known_size, offset));
      // Cutting the file back can change the thread's last error, so the error of the write is put
      // back for callers that ask for it.
      pf::set_last_error(error);
      return error;
    }
    done += n;
  }
  // Overwriting inside the file leaves the known size alone; it grows only when the write ends
  // beyond it.
  file.known_size = std::max<uint64_t>(file.known_size, offset + length);
  return 0;
}

}  // namespace nelo::files

using namespace nelo::files;
namespace pf = nelo::platform;

extern "C" cond_value nelo_io_read_record(uint32_t token, void* buffer, uint32_t buffer_size, nelo_iosb* iosb,
                                          uint16_t* length, nelo_rfa* rfa) {
  cond_value status;
  open_file* file = checked(token, iosb, &status);
  if (file == nullptr) return status;
  if (buffer == nullptr && buffer_size != 0) return report(iosb, NELO$_ACCESS_VIOLATION, NELO$_ACCESS_VIOLATION);
  if (file->block_mode || file->standard_output) return report(iosb, NELO$_READ_ERROR, NELO$_UNSUPPORTED);
  // The length is returned in 16 bits, so no more than 65535 bytes are ever offered to the
  // readers.
  if (buffer_size > 0xFFFF) buffer_size = 0xFFFF;
  if (file->attrs.record_format == NELO_RFM_STREAM)
    return read_stream(*file, static_cast<char*>(buffer), buffer_size, iosb, length, rfa);
  return read_length_record(*file, static_cast<char*>(buffer), buffer_size, iosb, length, rfa);
}

extern "C" cond_value nelo_io_write_record(uint32_t token, const void* data, uint32_t length, nelo_iosb* iosb,
                                           nelo_rfa* rfa) {
  cond_value status;
  open_file* file = checked(token, iosb, &status);
  if (file == nullptr) return status;
  if (data == nullptr && length != 0) return report(iosb, NELO$_ACCESS_VIOLATION, NELO$_ACCESS_VIOLATION);
  if (file->block_mode) return report(iosb, NELO$_WRITE_ERROR, NELO$_UNSUPPORTED);
  std::vector<char> image;
  uint64_t record_at = file->position;
  if (file->attrs.record_format == NELO_RFM_STREAM) {
    // The data is not searched for line ends: a line feed inside it will end the line for a reader
    // that stops at line feeds.
    const char* bytes = static_cast<const char*>(data);
    image.assign(bytes, bytes + length);
    if ((file->attrs.options & NELO_FOP_STREAM_NO_CRLF) == 0) {
      image.push_back('\r');
      image.push_back('\n');
    }
  } else {
    const uint32_t size = file->has_rattrs ? file->rattrs.record_size : 0;
    // Fixed records must match the record size exactly. Variable ones must fit the 16-bit length
    // word and, when a nonzero record size is set, must not exceed it.
    if (fixed_records(*file) ? length != size : (length > 0xFFFF || (size != 0 && length > size)))
      return report(iosb, NELO$_WRITE_ERROR, NELO$_BAD_RECORD_SIZE);
    record_image(*file, data, length, &image, &record_at);
  }
  // Padding, length word and data go out as one image, so a failure is handled for the record as a
  // whole and the position stays where it was.
  const uint32_t error = write_all(*file, file->position, image.data(), image.size());
  if (error != 0) return write_failure(iosb, error);
  file->position += image.size();
  fill_rfa(rfa, record_at);
  return report(iosb, 1);
}

extern "C" cond_value nelo_io_read(void* buffer, uint32_t length, uint32_t token, nelo_iosb* iosb) {
  cond_value status;
  open_file* file = checked(token, iosb, &status);
  if (file == nullptr) return status;
  if (buffer == nullptr && length != 0) return report(iosb, NELO$_ACCESS_VIOLATION, NELO$_ACCESS_VIOLATION);
  uint32_t got = 0;
  if (buffered_read(*file, file->position, buffer, length, &got) != 0)
    return report(iosb, NELO$_READ_ERROR, last_system_status());
  if (got == 0) return report(iosb, NELO$_END_OF_FILE, NELO$_END_OF_FILE);
  file->position += got;
  report(iosb, 1);
  // The byte count goes into the block after report has filled it. A short read near the end of
  // the file is a success, and this count is how the caller learns of it.
  if (iosb != nullptr) iosb->zero = got;
  return 1;
}

extern "C" cond_value nelo_io_write(const void* buffer, uint32_t length, uint32_t token, nelo_iosb* iosb) {
  cond_value status;
  open_file* file = checked(token, iosb, &status);
  if (file == nullptr) return status;
  if (buffer == nullptr && length != 0) return report(iosb, NELO$_ACCESS_VIOLATION, NELO$_ACCESS_VIOLATION);
  const uint32_t error = write_all(*file, file->position, buffer, length);
  if (error != 0) return write_failure(iosb, error);
  file->position += length;
  return report(iosb, 1);
}

extern "C" cond_value nelo_io_read_pos(uint32_t token, nelo_iosb* iosb, uint16_t* length) {
  cond_value status;
  open_file* file = checked(token, iosb, &status);
  if (file == nullptr) return status;
  uint64_t p = file->position;
  uint16_t word = 0;
  cond_value secondary = 1;
  status = next_length_word(*file, &p, &word, &secondary);
  if ((status & 1u) == 0) return report(iosb, status, secondary);
  // The position moves past the padding to the length word, which the next record read
  // takes again.
  file->position = p;
  if (length != nullptr) *length = word;
  return report(iosb, 1);
}

namespace {
// A null address means the start of the file, and vbn 0 makes the offset count from byte 0.
// Otherwise vbn 3, offset 276 gives 2 * 512 + 276 = 1300.
uint64_t position_of(const nelo_rfa* rfa) {
  return rfa == nullptr || rfa->vbn == 0 ? (rfa == nullptr ? 0 : rfa->offset)
                                         : static_cast<uint64_t>(rfa->vbn - 1) * k_block + rfa->offset;
}
}  // namespace

extern "C" cond_value nelo_io_locate_record(uint32_t token, nelo_iosb* iosb, const nelo_rfa* rfa) {
  open_file* file = find(token);
  if (file == nullptr || !file->open) return report(iosb, NELO$_LOCATE_FAILED, NELO$_INVALID_ARGUMENT);
  if (file->standard_output) return report(iosb, NELO$_LOCATE_FAILED, NELO$_UNSUPPORTED);
  // The target is not compared with the file size. The read-ahead can stay, since buffered_read
  // checks each offset against the range it holds.
  file->position = position_of(rfa);
  return report(iosb, 1);
}

extern "C" cond_value nelo_io_truncate_file(uint32_t token, nelo_iosb* iosb, const nelo_rfa* rfa) {
  open_file* file = find(token);
  if (file == nullptr || !file->open) return report(iosb, NELO$_TRUNCATE_ERROR, NELO$_INVALID_ARGUMENT);
  // There is no size to change here, so the call succeeds without doing anything.
  if (file->device_path || file->standard_output) return report(iosb, 1);
  const uint64_t at = position_of(rfa);
  // Buffered bytes beyond the new end would otherwise still be returned by later reads. The file
  // position is not moved.
  file->buffer.clear();
  if (!pf::file_set_size(file->io.handle, at)) return report(iosb, NELO$_TRUNCATE_ERROR, last_system_status());
  file->known_size = at;
  return report(iosb, 1);
}

// write_all hands data to the platform at once, so nothing waits in this record's buffer and only
// the platform's sync is needed.
extern "C" cond_value nelo_io_flush_record(uint32_t token, nelo_iosb* iosb) {
  cond_value status;
  open_file* file = checked(token, iosb, &status);
  if (file == nullptr) return status;
  if (!pf::file_sync(file->io.handle)) return report(iosb, NELO$_WRITE_ERROR, last_system_status());
  return report(iosb, 1);
}

extern "C" cond_value nelo_io_get_block_eof(uint32_t token, nelo_iosb* iosb, uint32_t* end_block,
                                            uint32_t* allocated) {
  cond_value status;
  open_file* file = checked(token, iosb, &status);
  if (file == nullptr) return status;
  pf::FileStatus st;
  if (!pf::file_status(file->io.handle, &st)) return report(iosb, NELO$_GET_EOF_FAILED, last_system_status());
  if (!st.is_regular) return report(iosb, NELO$_NOT_DISK, NELO$_NOT_DISK);
  // A part block counts as a whole one: 1000 bytes give 2 blocks, and an empty file gives 0. Both
  // results carry this same figure.
  const uint64_t blocks = (st.size + k_block - 1) / k_block;
  if (end_block != nullptr) *end_block = static_cast<uint32_t>(blocks);
  if (allocated != nullptr) *allocated = static_cast<uint32_t>(blocks);
  return report(iosb, 1);
}

extern "C" cond_value nelo_io_modify_block_eof(uint32_t token, nelo_iosb* iosb, uint32_t, uint32_t, uint32_t,
                                               uint32_t new_end) {
  cond_value status;
  open_file* file = checked(token, iosb, &status);
  if (file == nullptr) return status;
  if (!file->block_mode) return report(iosb, NELO$_MODIFY_EOF_FAILED, NELO$_MODIFY_EOF_FAILED);
  if (file->device_path || new_end == 0xFFFFFFFFu) return report(iosb, 1);
  pf::FileStatus st;
  const uint64_t size = static_cast<uint64_t>(new_end) * k_block;
  // The old size only decides which failure is reported. If it cannot be read, a failure counts as
  // a failed extension.
  const bool shrinking = pf::file_status(file->io.handle, &st) && size < st.size;
  if (!pf::file_set_size(file->io.handle, size))
    return report(iosb, shrinking ? NELO$_TRUNCATE_ERROR : NELO$_EXTEND_FAILED, last_system_status());
  file->known_size = size;
  return report(iosb, 1);
}

extern "C" cond_value nelo_io_get_info(uint32_t token, nelo_fattrs* attrs, uint32_t* record_format,
                                       uint32_t* blocks) {
  open_file* file = find(token);
  if (file == nullptr || !file->open) return NELO$_INVALID_ARGUMENT;
  if (attrs != nullptr) *attrs = file->attrs;
  if (record_format != nullptr) *record_format = file->attrs.record_format;
  if (blocks != nullptr) {
    pf::FileStatus st;
    *blocks = pf::file_status(file->io.handle, &st) ? static_cast<uint32_t>((st.size + k_block - 1) / k_block) : 0;
  }
  return 1;
}

// The handle still belongs to the open file, which goes on using it for its own transfers.
extern "C" intptr_t nelo_io_get_fdesc(uint32_t token) {
  open_file* file = find(token);
  return file == nullptr || !file->open ? pf::kNoBlockFile : file->io.handle;
}

extern "C" int nelo_io_is_open(uint32_t token) {
  open_file* file = find(token);
  return file != nullptr && file->open ? 1 : 0;
}

extern "C" cond_value nelo_io_get_dvi(uint32_t token, char* counted) {
  open_file* file = find(token);
  pf::FileStatus st;
  if (file == nullptr || !file->open || counted == nullptr || !pf::file_status(file->io.handle, &st))
    return NELO$_INVALID_ARGUMENT;
  // A 64-bit value takes at most 16 hex digits, so the text fits. The caller gets a count byte and
  // the digits without a terminating NUL, so its buffer needs room for 17 bytes.
  char text[32];
  const int n = std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(st.volume));
  counted[0] = static_cast<char>(n);
  std::memcpy(counted + 1, text, static_cast<size_t>(n));
  return 1;
}

// The 64-bit file index is split into two halves, and only both together identify the file on its
// volume.
extern "C" cond_value nelo_io_get_fid(uint32_t token, uint32_t* high, uint32_t* low) {
  open_file* file = find(token);
  pf::FileStatus st;
  if (file == nullptr || !file->open || high == nullptr || low == nullptr || !pf::file_status(file->io.handle, &st))
    return NELO$_INVALID_ARGUMENT;
  *high = static_cast<uint32_t>(st.index >> 32);
  *low = static_cast<uint32_t>(st.index);
  return 1;
}
