// Block transfers of block-mode files by virtual block number through the block I/O
// thread, and pattern writes from the zero and 0xFF pages.
#include <sql_nelo/conditions.h>

#include <algorithm>
#include <cstring>

#include "files/open_file.h"
#include "platform/error.h"

namespace nelo::files {
namespace {

// Largest single pattern write. Each chunk starts again at the beginning of the pattern page, so
// the page must hold at least this many bytes.
constexpr uint32_t k_max_chunk = 64 * 1024;

// One transfer through the completion port, waited for; the outstanding count covers
// it so that close can tell.
cond_value transfer(open_file& file, void* buffer, uint32_t length, uint32_t vbn, bool read, nelo_iosb* iosb) {
  // Zeroed so that a sub_status nobody sets reads as 0, which is reported below as 1.
  nelo_ciorb ciorb;
  std::memset(&ciorb, 0, sizeof ciorb);
  ciorb.buffer = buffer;
  ciorb.filhndl = file.token;
  ciorb.vbn = vbn;
  ciorb.buf_len = length;
  file.outstanding.fetch_add(1);
  const cond_value status = ipc::transfer_blocks(&ciorb, read);
  file.outstanding.fetch_sub(1);
  // Emptied after reads and writes alike, whether or not the transfer succeeded.
  file.buffer.clear();
  // Odd statuses are successes. Writing one block at vbn 3 raises known_size to at least 3 *
  // k_block; it never shrinks here.
  if (!read && (status & 1u))
    file.known_size = std::max<uint64_t>(file.known_size, static_cast<uint64_t>(vbn - 1) * k_block + length);
  return report(iosb, status, ciorb.sub_status == 0 ? 1 : ciorb.sub_status);
}

// On null the failure is already in iosb and *status, so callers just return it. The block_mode
// flag is not tested, which lets nelo_io_write_pattern serve other files too.
open_file* block_file(uint32_t token, nelo_iosb* iosb, cond_value* status) {
  open_file* file = find(token);
  if (file == nullptr || !file->open) {
    *status = report(iosb, NELO$_INVALID_ARGUMENT, NELO$_INVALID_ARGUMENT);
    return nullptr;
  }
  return file;
}

}  // namespace
}  // namespace nelo::files

using namespace nelo::files;

extern "C" cond_value nelo_io_read_block(uint32_t token, void* buffer, uint32_t length, nelo_iosb* iosb, uint32_t vbn) {
  cond_value status;
  open_file* file = block_file(token, iosb, &status);
  if (file == nullptr) return status;
  if (buffer == nullptr && length != 0) return report(iosb, NELO$_ACCESS_VIOLATION, NELO$_ACCESS_VIOLATION);
  // Blocks are numbered from 1; a zero would wrap in the vbn - 1 of the offset arithmetic.
  if (vbn == 0) return report(iosb, NELO$_INVALID_ARGUMENT, NELO$_INVALID_ARGUMENT);
  return transfer(*file, buffer, length, vbn, true, iosb);
}

extern "C" cond_value nelo_io_write_block(uint32_t token, const void* buffer, uint32_t length, nelo_iosb* iosb,
                                          uint32_t vbn) {
  cond_value status;
  open_file* file = block_file(token, iosb, &status);
  if (file == nullptr) return status;
  if (buffer == nullptr && length != 0) return report(iosb, NELO$_ACCESS_VIOLATION, NELO$_ACCESS_VIOLATION);
  if (vbn == 0) return report(iosb, NELO$_INVALID_ARGUMENT, NELO$_INVALID_ARGUMENT);
  return transfer(*file, const_cast<void*>(buffer), length, vbn, false, iosb);
}

// Fills a range with zero or 0xFF bytes. A nonzero byte_count overrides block_count. Block-mode
// files go through transfer, others through write_all.
extern "C" cond_value nelo_io_write_pattern(uint32_t byte_count, uint32_t token, nelo_iosb* iosb, uint32_t pattern,
                                            uint32_t first_vbn, uint32_t block_count) {
  cond_value status;
  open_file* file = block_file(token, iosb, &status);
  if (file == nullptr) return status;
  if (pattern != 0 && pattern != 255) return report(iosb, NELO$_UNSUPPORTED, NELO$_UNSUPPORTED);
  if (first_vbn == 0) return report(iosb, NELO$_INVALID_ARGUMENT, NELO$_INVALID_ARGUMENT);
  const uint64_t total = byte_count != 0 ? byte_count : static_cast<uint64_t>(block_count) * k_block;
  // The pages are read-only: the I/O thread only reads them for the writes.
  void* page = const_cast<void*>(pattern_page(static_cast<uint8_t>(pattern)));
  if (file->block_mode) {
    // Block-mode totals must be whole sectors, checked before anything is written.
    if (total % file->sector_size != 0) return report(iosb, NELO$_INVALID_ARGUMENT, NELO$_INVALID_ARGUMENT);
    uint64_t done = 0;
    while (done < total) {
      const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(k_max_chunk, total - done));
      // After a full chunk the next one starts 65536 / k_block blocks further on.
      status = transfer(*file, page, n, static_cast<uint32_t>(first_vbn + done / k_block), false, iosb);
      // transfer has already filled iosb; chunks written earlier stay in the file.
      if ((status & 1u) == 0) return status;
      done += n;
    }
    return report(iosb, 1);
  }
  // Block 1 is offset 0.
  uint64_t offset = static_cast<uint64_t>(first_vbn - 1) * k_block;
  file->position = offset;
  for (uint64_t done = 0; done < total;) {
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(k_max_chunk, total - done));
    const uint32_t error = write_all(*file, offset + done, page, n);
    if (error != 0) return report(iosb, NELO$_WRITE_ERROR, syserr_to_status(error));
    done += n;
    // Advanced per chunk, so after a failure the position stands at the end of the last complete
    // chunk.
    file->position = offset + done;
  }
  return report(iosb, 1);
}
