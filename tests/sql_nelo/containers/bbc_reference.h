// An independent reading of the bitmap format for the tests: decodes encoded bytes into
// the set of keys, and says whether the encoding is one the editor may leave behind.
#pragma once

#include <sql_nelo/bbc.h>

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace bbc_test {

struct Decoded {
  std::set<uint32_t> keys;
  bool canonical = true;  // no 0x00 or 0xFF literal in a map
};

// Null when the bytes do not decode exactly.
inline std::optional<Decoded> decode(const uint8_t* data, uint32_t size, uint32_t ref) {
  Decoded out;
  uint64_t base = ref;
  uint32_t i = 0;
  auto field = [&](uint64_t& g) {
    if (i >= size) return false;
    uint32_t n = data[i] & 7u;
    if (n > 3 || i + n + 1 > size) return false;
    uint32_t v = 0;
    for (uint32_t k = 0; k <= n; ++k) v |= uint32_t{data[i + k]} << (8 * k);
    i += n + 1;
    g = v >> 3;
    return true;
  };
  auto put_byte = [&](uint8_t b) {
    for (int j = 0; j < 8; ++j)
      if (b & (1u << j)) out.keys.insert(static_cast<uint32_t>(base + j));
    base += 8;
  };
  while (i < size) {
    const uint8_t h = data[i++];
    uint64_t g = 0;
    int fill, m = -1, odd = -1;
    if (h < 0x80) {
      g = (h >> 5) & 3;
      fill = (h >> 4) & 1;
      m = h & 15;
    } else if (h < 0xA0) {
      fill = (h >> 4) & 1;
      m = h & 15;
      if (!field(g)) return std::nullopt;
    } else if (h < 0xC0) {
      fill = (h >> 4) & 1;
      odd = h & 7;
      if (!field(g)) return std::nullopt;
    } else {
      fill = (h >> 5) & 1;
      g = (h >> 3) & 3;
      odd = h & 7;
    }
    if (fill)
      for (uint64_t k = 0; k < g; ++k) put_byte(0xFF);
    else
      base += 8 * g;
    const uint8_t f = fill ? 0xFF : 0x00;
    if (odd >= 0) {
      put_byte(static_cast<uint8_t>(f ^ (1u << odd)));
    } else if (m == 0) {
      put_byte(static_cast<uint8_t>(~f));
    } else {
      if (i + m > size) return std::nullopt;
      for (int k = 0; k < m; ++k) {
        if (data[i] == 0 || data[i] == 0xFF) out.canonical = false;
        put_byte(data[i++]);
      }
    }
  }
  return out;
}

inline std::optional<Decoded> decode(const BBC& h) { return decode(h.buf, h.size, h.refKey); }

inline std::vector<uint8_t> bytes(const BBC& h) { return std::vector<uint8_t>(h.buf, h.buf + h.size); }

}  // namespace bbc_test
