// The table-driven CRC. The result is defined by the 4-bit rule over the caller's 16
// entries. For longer buffers the same rule runs a byte at a time: one 4-bit step pair
// from state r and octet b is r' = (r >> 8) ^ B[(r ^ b) & 0xFF] for the 256-entry table
// B derived from the caller's table, whatever its entries. When B is linear (as every
// table built from a polynomial is) sixteen octets go at a time through sixteen derived
// tables (slicing by sixteen). Derived tables are cached by the content of the caller's
// table, for a few distinct tables; they are never freed.
#include <sql_nelo/checksums.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace {

struct Derived {
  uint32_t key[16];
  bool linear;
  uint32_t slice[16][256];
};

// Below this many octets the derived tables do not pay for themselves.
constexpr int32_t derived_threshold = 256;
constexpr int cache_slots = 8;
std::atomic<Derived*> cache[cache_slots];
std::mutex cache_insert;

uint32_t nibble_crc(const uint32_t* table, uint32_t r, const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const uint32_t b = p[i];
    const uint32_t t = table[(b ^ r) & 15] ^ (r >> 4);
    r = (t >> 4) ^ table[(b >> 4) ^ (t & 15)];
  }
  return r;
}

void derive(const uint32_t* table, Derived& d) {
  std::memcpy(d.key, table, sizeof d.key);
  for (uint32_t x = 0; x < 256; ++x) {
    const uint8_t zero = 0;
    d.slice[0][x] = nibble_crc(table, x, &zero, 1);
  }
  d.linear = d.slice[0][0] == 0;
  for (uint32_t x = 1; x < 256 && d.linear; ++x)
    if ((x & (x - 1)) != 0) d.linear = d.slice[0][x] == (d.slice[0][x & (x - 1)] ^ d.slice[0][x & (0u - x)]);
  for (int k = 1; k < 16; ++k)
    for (uint32_t x = 0; x < 256; ++x) {
      const uint32_t prev = d.slice[k - 1][x];
      d.slice[k][x] = (prev >> 8) ^ d.slice[0][prev & 0xFF];
    }
}

const Derived* cached(const uint32_t* table) {
  for (auto& slot : cache) {
    const Derived* d = slot.load(std::memory_order_acquire);
    if (d == nullptr) break;
    if (std::memcmp(d->key, table, sizeof d->key) == 0) return d;
  }
  return nullptr;
}

// The derived tables of table: from the cache, newly cached, or built into scratch when
// the cache is full.
const Derived* derived_for(const uint32_t* table, Derived& scratch) {
  if (const Derived* d = cached(table)) return d;
  std::lock_guard<std::mutex> lock(cache_insert);
  if (const Derived* d = cached(table)) return d;
  for (auto& slot : cache) {
    if (slot.load(std::memory_order_relaxed) != nullptr) continue;
    auto* d = new (std::nothrow) Derived;
    if (d == nullptr) break;
    derive(table, *d);
    slot.store(d, std::memory_order_release);
    return d;
  }
  derive(table, scratch);
  return &scratch;
}

uint32_t load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

uint32_t sliced_crc(const Derived& d, uint32_t r, const uint8_t* p, size_t n) {
  const auto& s = d.slice;
  if (d.linear) {
    for (; n >= 16; p += 16, n -= 16) {
      const uint32_t a = load32(p) ^ r, b = load32(p + 4), c = load32(p + 8), e = load32(p + 12);
      r = s[15][a & 0xFF] ^ s[14][(a >> 8) & 0xFF] ^ s[13][(a >> 16) & 0xFF] ^ s[12][a >> 24] ^
          s[11][b & 0xFF] ^ s[10][(b >> 8) & 0xFF] ^ s[9][(b >> 16) & 0xFF] ^ s[8][b >> 24] ^
          s[7][c & 0xFF] ^ s[6][(c >> 8) & 0xFF] ^ s[5][(c >> 16) & 0xFF] ^ s[4][c >> 24] ^
          s[3][e & 0xFF] ^ s[2][(e >> 8) & 0xFF] ^ s[1][(e >> 16) & 0xFF] ^ s[0][e >> 24];
    }
  }
  for (; n > 0; ++p, --n) r = (r >> 8) ^ s[0][(r ^ *p) & 0xFF];
  return r;
}

}  // namespace

extern "C" cond_value nelo_crc_table(const uint32_t* polynomial, uint32_t table[16]) {
  if (polynomial == nullptr || table == nullptr) return NELO$_ACCESS_VIOLATION;
  const uint32_t poly = *polynomial;
  for (uint32_t i = 0; i < 16; ++i) {
    uint32_t c = (i >> 1) ^ ((i & 1) != 0 ? poly : 0);
    for (int k = 0; k < 3; ++k) c = (c & 1) != 0 ? (c >> 1) ^ poly : c >> 1;
    table[i] = c;
  }
  return 1;
}

extern "C" uint32_t nelo_crc(const uint32_t table[16], const uint32_t* start, int32_t length, const void* data) {
  const uint32_t r = start == nullptr ? 0 : *start;
  if (length < 1 || table == nullptr || data == nullptr) return r;
  const auto* p = static_cast<const uint8_t*>(data);
  const auto n = static_cast<size_t>(length);
  if (length < derived_threshold) return nibble_crc(table, r, p, n);
  Derived scratch;
  return sliced_crc(*derived_for(table, scratch), r, p, n);
}
