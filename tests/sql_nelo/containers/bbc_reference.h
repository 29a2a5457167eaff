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

// A random encoding that uses every form the format allows, not only those the encoder
// writes: long headers for short gaps, wider gap-length fields than needed, the ignored
// bit of a long GAP/BIT header set, 0x00 and 0xFF literals, gaps of one fill spread over
// several atoms, fill-1 atoms without a gap. Clustered: long gaps and literals that are
// mostly whole bytes; else short gaps and scattered bits. Gaps of ones stay short so that
// the key sets stay small.
inline std::vector<uint8_t> random_encoding(std::mt19937& rng, bool clustered, uint32_t atoms) {
  std::vector<uint8_t> out;
  for (uint32_t i = 0; i < atoms; ++i) {
    const uint32_t kind = rng() % 3, fill = rng() % 2;  // kind: 0 map, 1 GAP/GAP, 2 GAP/BIT
    uint32_t g = 0;
    switch (rng() % 4) {
      case 0: g = 0; break;
      case 1: g = rng() % 4; break;
      case 2: g = rng() % 40; break;
      default: g = clustered ? rng() % 12000 : rng() % 12; break;
    }
    if (fill) g %= 300;
    const uint32_t m = kind == 0 ? 1 + rng() % 15 : 0;
    const bool long_form = g > 3 || rng() % 4 == 0;
    if (kind == 2) {
      const uint32_t odd = rng() % 8;
      out.push_back(static_cast<uint8_t>(long_form ? 0xA0u | (fill << 4) | (rng() % 2 << 3) | odd
                                                   : 0xC0u | (fill << 5) | (g << 3) | odd));
    } else {
      out.push_back(static_cast<uint8_t>(long_form ? 0x80u | (fill << 4) | m : (g << 5) | (fill << 4) | m));
    }
    if (long_form) {
      const uint32_t least = g < 32 ? 0 : g < 8192 ? 1 : g < (1u << 21) ? 2 : 3;
      const uint32_t n = rng() % 3 == 0 ? least + rng() % (4 - least) : least;
      const uint32_t v = (g << 3) | n;
      for (uint32_t k = 0; k <= n; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
    }
    for (uint32_t k = 0; k < m; ++k) {
      const uint32_t r = rng() % 8;
      uint8_t b = static_cast<uint8_t>(rng());
      if (clustered && r < 5) b = r < 2 ? 0xFF : r < 3 ? 0x00 : static_cast<uint8_t>(r == 3 ? 0xFFu << (rng() % 8) : 0xFFu >> (rng() % 8));
      if (!clustered && r < 6) b = r == 0 ? 0x00 : r == 1 ? 0xFF : static_cast<uint8_t>(1u << (rng() % 8));
      out.push_back(b);
    }
  }
  return out;
}

// A handle over bytes as a caller may fill one in (no check, no room beyond the bytes).
inline BBC raw_handle(std::vector<uint8_t>& bytes, uint32_t ref) {
  BBC h{};
  h.buf = bytes.empty() ? nullptr : bytes.data();
  h.size = h.maxLength = static_cast<uint32_t>(bytes.size());
  h.refKey = ref;
  return h;
}

inline std::vector<uint8_t> bytes(const BBC& h) { return std::vector<uint8_t>(h.buf, h.buf + h.size); }

}  // namespace bbc_test
