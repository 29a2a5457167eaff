// A plain, loop-form MD5 written from RFC 1321's description, with the two changes of
// the signature digest as switches: the independent reference the tests compare with.
#include "reference_md5.h"

#include <cmath>
#include <cstring>
#include <vector>

// Pads the message to whole 64-octet blocks, mixes each block into four 32-bit words and returns
// those words low octet first. The signature switch acts in three places: the first padding octet
// is 0x01 instead of 0x80, the length is counted in octets instead of bits, and the third group of
// sixteen steps uses ~d in place of d.
std::array<uint8_t, 16> reference_digest(const std::string& message, bool signature) {
  static const int shifts[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
  uint32_t k[64];
  // For i = 0 this is floor(sin(1) * 2^32), which gives 0xd76aa478.
  for (int i = 0; i < 64; ++i) k[i] = static_cast<uint32_t>(std::floor(std::fabs(std::sin(i + 1.0)) * 4294967296.0));
  std::vector<uint8_t> m(message.begin(), message.end());
  m.push_back(signature ? 0x01 : 0x80);
  while (m.size() % 64 != 56) m.push_back(0);
  // For "abc" the marker and zeros bring the size to 56, and these eight octets complete 64. The
  // count is 24, or 3 for a signature.
  const uint64_t count = signature ? message.size() : message.size() * 8ull;
  for (int i = 0; i < 8; ++i) m.push_back(static_cast<uint8_t>(count >> (8 * i)));
  uint32_t h[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  for (size_t off = 0; off < m.size(); off += 64) {
    uint32_t w[16];
    for (int i = 0; i < 16; ++i)
      w[i] = m[off + 4 * i] | (m[off + 4 * i + 1] << 8) | (m[off + 4 * i + 2] << 16) | (uint32_t(m[off + 4 * i + 3]) << 24);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
    for (int i = 0; i < 64; ++i) {
      uint32_t f;
      int g;
      if (i < 16) f = (b & c) | (~b & d), g = i;
      else if (i < 32) f = (d & b) | (~d & c), g = (5 * i + 1) % 16;
      else if (i < 48) f = b ^ c ^ (signature ? ~d : d), g = (3 * i + 5) % 16;
      else f = c ^ (b | ~d), g = (7 * i) % 16;
      const uint32_t t = a + f + k[i] + w[g];
      // The order matters: each word takes its neighbour's old value, and t has already used the
      // old a.
      a = d, d = c, c = b;
      b = b + ((t << shifts[i]) | (t >> (32 - shifts[i])));
    }
    h[0] += a, h[1] += b, h[2] += c, h[3] += d;
  }
  std::array<uint8_t, 16> out;
  for (int i = 0; i < 16; ++i) out[i] = static_cast<uint8_t>(h[i / 4] >> (8 * (i % 4)));
  return out;
}
