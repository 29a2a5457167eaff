// Caller-supplied encoded bitmaps through the routines that take them: nelo_bbc_init on the
// bytes, nelo_bbc_copy, AND, OR and exclusive OR (with and without the finish flag),
// appending, the key walk, counts, tests, edits and conversions. The bytes sit in a
// buffer of exactly their size, so a read past what the handle declares is caught.
//
// Input layout: octet 0 the operation and finish flag (bits 0-1, bit 2), octet 1 the
// split of the rest into the first and second bitmap's bytes (as a share of 255), octet 2
// and 3 the reference keys (times 8) of the two, then the bytes.
#include <sql_nelo/bbc.h>
#include <sql_nelo/terminal.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void quiet(void*, const char*, uint32_t) {}

// A handle over bytes as a caller might fill it in: no check, only the declared size.
BBC raw(std::vector<uint8_t>& bytes, uint32_t ref) {
  BBC h{};
  h.buf = bytes.empty() ? nullptr : bytes.data();
  h.size = h.maxLength = static_cast<uint32_t>(bytes.size());
  h.refKey = ref;
  return h;
}

// The keys a walk gives agree with the count and the array conversion (a walk of at most
// 2^16 keys: a gap of ones can hold 2^32).
void walk(BBC* h) {
  uint32_t n = 0, k = 0, walked = 0;
  nelo_bbc_reset(h);
  nelo_bbc_count(h, nullptr, &n);
  int32_t s = nelo_bbc_nextBit(h, &k, NELO_BBC_RESTART);
  for (; s == 1 && walked < 65536; s = nelo_bbc_nextBit(h, &k, 0)) ++walked;
  if (s != 1 && walked != n) __builtin_trap();
  std::vector<uint32_t> keys(n < 4096 ? n : 4096);
  uint32_t cap = static_cast<uint32_t>(keys.size());
  nelo_bbc_reset(h);
  nelo_bbc_to32BitArray(h, &cap, keys.empty() ? nullptr : keys.data(), h->refKey);
  for (uint32_t i = 0; i < cap; ++i)
    if (nelo_bbc_testBit(h, keys[i]) != 1) __builtin_trap();
  std::vector<uint8_t> plain(256);
  uint32_t size = static_cast<uint32_t>(plain.size());
  nelo_bbc_reset(h);
  nelo_bbc_toBitmap(h, &size, plain.data());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  nelo_io_set_output_callback(quiet, nullptr);
  const int op = data[0] & 3, finish = (data[0] >> 2) & 1;
  const size_t rest = size - 4, split = rest * data[1] / 255;
  std::vector<uint8_t> a(data + 4, data + 4 + split), b(data + 4 + split, data + size);
  BBC ra = raw(a, uint32_t{data[2]} * 8), rb = raw(b, uint32_t{data[3]} * 8);

  // init: the count a bounded reader finds, then the same bytes with that count
  uint32_t count = 0;
  nelo_bbc_count(&ra, nullptr, &count);
  std::vector<uint8_t> own(a.size() + 64);
  if (!a.empty()) std::memcpy(own.data(), a.data(), a.size());
  BBC init{};
  if (nelo_bbc_local_init(&init, own.data(), static_cast<uint32_t>(a.size()), static_cast<uint32_t>(own.size()), ra.refKey,
                          0, count, 0) != nullptr) {
    walk(&init);
    for (uint32_t i = 0; i < 8 && i + 4 < size; ++i) {
      const uint32_t key = init.refKey + (uint32_t{data[i]} << (i % 3 * 4));
      nelo_bbc_setBit(&init, key, data[i] & 1);
    }
    walk(&init);
  }

  BBC* copy = nullptr;
  nelo_bbc_create(&copy, 4096, nullptr, nullptr, nullptr, nullptr);
  if (copy == nullptr) return 0;
  if (nelo_bbc_copy(&ra, copy) == 1) walk(copy);
  for (int o : {op, NELO_BBC_OR, NELO_BBC_XOR, NELO_BBC_AND}) {
    BBC* r = nullptr;
    nelo_bbc_create(&r, 1 << 16, nullptr, nullptr, nullptr, nullptr);
    if (r == nullptr) break;
    const int32_t s = nelo_bbc_boolean(&ra, &rb, r, o, finish);
    if (s == 1 || s == 8 || s == 10) walk(r);
    BBC* again = nullptr;
    if (nelo_bbc_clone(r, &again, 1) == 1) {
      nelo_bbc_boolean(&rb, &ra, again, o, !finish);  // into a result with data
      nelo_bbc_delete(again);
    }
    nelo_bbc_delete(r);
  }
  nelo_bbc_append(copy, &rb);
  walk(copy);
  nelo_bbc_dump(&ra);
  nelo_bbc_delete(copy);
  nelo_io_set_output_callback(nullptr, nullptr);
  return 0;
}
