// The MD5 digest of RFC 1321 and the signature digest, one code path with a variant
// flag: the signature completes the last block with 0x01 and the length in octets, and
// its third round uses x ^ y ^ ~z.
#include <sql_nelo/checksums.h>

#include <cstring>

namespace {

// s must stay within 1 to 31, since shifting 32 bits by 32 is undefined; the steps below use 4 to
// 23.
inline uint32_t rotl(uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

// Changes only a, and expands to two statements, so it cannot be the body of an unbraced if. The
// sums wrap modulo 2^32, as the algorithm requires.
#define MD5_STEP(f, a, b, c, d, x, t, s) \
  a += f(b, c, d) + (x) + (t);           \
  a = rotl(a, s) + (b)

// Picks the bits of y where x has a 1 and those of z elsewhere, without needing a complement.
inline uint32_t F(uint32_t x, uint32_t y, uint32_t z) { return z ^ (x & (y ^ z)); }
inline uint32_t G(uint32_t x, uint32_t y, uint32_t z) { return y ^ (z & (x ^ y)); }
inline uint32_t H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
// Equals ~H(x, y, z), because complementing one operand of an exclusive or complements the result.
inline uint32_t H_signature(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ ~z; }
inline uint32_t I(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }

// Folds one 64-octet block into state. The working variables shift roles by one place per step, so
// each step after the first reads the result just made.
template <bool Signature>
void transform(uint32_t state[4], const uint8_t* block) {
  uint32_t x[16];
  std::memcpy(x, block, sizeof x);  // little-endian words
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  MD5_STEP(F, a, b, c, d, x[0], 0xd76aa478, 7);
  MD5_STEP(F, d, a, b, c, x[1], 0xe8c7b756, 12);
  MD5_STEP(F, c, d, a, b, x[2], 0x242070db, 17);
  MD5_STEP(F, b, c, d, a, x[3], 0xc1bdceee, 22);
  MD5_STEP(F, a, b, c, d, x[4], 0xf57c0faf, 7);
  MD5_STEP(F, d, a, b, c, x[5], 0x4787c62a, 12);
  MD5_STEP(F, c, d, a, b, x[6], 0xa8304613, 17);
  MD5_STEP(F, b, c, d, a, x[7], 0xfd469501, 22);
  MD5_STEP(F, a, b, c, d, x[8], 0x698098d8, 7);
  MD5_STEP(F, d, a, b, c, x[9], 0x8b44f7af, 12);
  MD5_STEP(F, c, d, a, b, x[10], 0xffff5bb1, 17);
  MD5_STEP(F, b, c, d, a, x[11], 0x895cd7be, 22);
  MD5_STEP(F, a, b, c, d, x[12], 0x6b901122, 7);
  MD5_STEP(F, d, a, b, c, x[13], 0xfd987193, 12);
  MD5_STEP(F, c, d, a, b, x[14], 0xa679438e, 17);
  MD5_STEP(F, b, c, d, a, x[15], 0x49b40821, 22);
  // The second round takes the words in steps of five from 1, modulo 16: 1, 6, 11, 0, 5.
  MD5_STEP(G, a, b, c, d, x[1], 0xf61e2562, 5);
  MD5_STEP(G, d, a, b, c, x[6], 0xc040b340, 9);
  MD5_STEP(G, c, d, a, b, x[11], 0x265e5a51, 14);
  MD5_STEP(G, b, c, d, a, x[0], 0xe9b6c7aa, 20);
  MD5_STEP(G, a, b, c, d, x[5], 0xd62f105d, 5);
  MD5_STEP(G, d, a, b, c, x[10], 0x02441453, 9);
  MD5_STEP(G, c, d, a, b, x[15], 0xd8a1e681, 14);
  MD5_STEP(G, b, c, d, a, x[4], 0xe7d3fbc8, 20);
  MD5_STEP(G, a, b, c, d, x[9], 0x21e1cde6, 5);
  MD5_STEP(G, d, a, b, c, x[14], 0xc33707d6, 9);
  MD5_STEP(G, c, d, a, b, x[3], 0xf4d50d87, 14);
  MD5_STEP(G, b, c, d, a, x[8], 0x455a14ed, 20);
  MD5_STEP(G, a, b, c, d, x[13], 0xa9e3e905, 5);
  MD5_STEP(G, d, a, b, c, x[2], 0xfcefa3f8, 9);
  MD5_STEP(G, c, d, a, b, x[7], 0x676f02d9, 14);
  MD5_STEP(G, b, c, d, a, x[12], 0x8d2a4c8a, 20);
// The third round takes the words in steps of three from 5, modulo 16; its function depends on the
// variant, chosen at compile time.
#define HH(x, y, z) (Signature ? H_signature(x, y, z) : H(x, y, z))
  MD5_STEP(HH, a, b, c, d, x[5], 0xfffa3942, 4);
  MD5_STEP(HH, d, a, b, c, x[8], 0x8771f681, 11);
  MD5_STEP(HH, c, d, a, b, x[11], 0x6d9d6122, 16);
  MD5_STEP(HH, b, c, d, a, x[14], 0xfde5380c, 23);
  MD5_STEP(HH, a, b, c, d, x[1], 0xa4beea44, 4);
  MD5_STEP(HH, d, a, b, c, x[4], 0x4bdecfa9, 11);
  MD5_STEP(HH, c, d, a, b, x[7], 0xf6bb4b60, 16);
  MD5_STEP(HH, b, c, d, a, x[10], 0xbebfbc70, 23);
  MD5_STEP(HH, a, b, c, d, x[13], 0x289b7ec6, 4);
  MD5_STEP(HH, d, a, b, c, x[0], 0xeaa127fa, 11);
  MD5_STEP(HH, c, d, a, b, x[3], 0xd4ef3085, 16);
  MD5_STEP(HH, b, c, d, a, x[6], 0x04881d05, 23);
  MD5_STEP(HH, a, b, c, d, x[9], 0xd9d4d039, 4);
  MD5_STEP(HH, d, a, b, c, x[12], 0xe6db99e5, 11);
  MD5_STEP(HH, c, d, a, b, x[15], 0x1fa27cf8, 16);
  MD5_STEP(HH, b, c, d, a, x[2], 0xc4ac5665, 23);
#undef HH
  MD5_STEP(I, a, b, c, d, x[0], 0xf4292244, 6);
  MD5_STEP(I, d, a, b, c, x[7], 0x432aff97, 10);
  MD5_STEP(I, c, d, a, b, x[14], 0xab9423a7, 15);
  MD5_STEP(I, b, c, d, a, x[5], 0xfc93a039, 21);
  MD5_STEP(I, a, b, c, d, x[12], 0x655b59c3, 6);
  MD5_STEP(I, d, a, b, c, x[3], 0x8f0ccc92, 10);
  MD5_STEP(I, c, d, a, b, x[10], 0xffeff47d, 15);
  MD5_STEP(I, b, c, d, a, x[1], 0x85845dd1, 21);
  MD5_STEP(I, a, b, c, d, x[8], 0x6fa87e4f, 6);
  MD5_STEP(I, d, a, b, c, x[15], 0xfe2ce6e0, 10);
  MD5_STEP(I, c, d, a, b, x[6], 0xa3014314, 15);
  MD5_STEP(I, b, c, d, a, x[13], 0x4e0811a1, 21);
  MD5_STEP(I, a, b, c, d, x[4], 0xf7537e82, 6);
  MD5_STEP(I, d, a, b, c, x[11], 0xbd3af235, 10);
  MD5_STEP(I, c, d, a, b, x[2], 0x2ad7d2bb, 15);
  MD5_STEP(I, b, c, d, a, x[9], 0xeb86d391, 21);
  // Adding to the state the block began with chains the blocks, so they must be passed in message
  // order.
  state[0] += a, state[1] += b, state[2] += c, state[3] += d;
}
#undef MD5_STEP

template <bool Signature>
cond_value digest(const void* data, int32_t length, uint8_t out[16]) {
  // Tested first, because the length is cast to unsigned below, where a negative one would pass as
  // over two billion octets.
  if (length < 0) return NELO$_INVALID_ARGUMENT;
  // A null data pointer is accepted for an empty message, whose digest then comes from the padding
  // alone.
  if (out == nullptr || (data == nullptr && length > 0)) return NELO$_ACCESS_VIOLATION;
  uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  const auto* p = static_cast<const uint8_t*>(data);
  const auto n = static_cast<uint32_t>(length);
  uint32_t done = 0;
  for (; n - done >= 64; done += 64) transform<Signature>(state, p + done);
  // The last block or two: the rest, the marker octet, zeros, the 64-bit length.
  uint8_t tail[128] = {};
  const uint32_t rest = n - done;
  // Skipped when nothing is left, since p may then be null.
  if (rest != 0) std::memcpy(tail, p + done, rest);
  tail[rest] = Signature ? 0x01 : 0x80;
  // The marker takes one octet and the length eight, so 55 remaining octets just fill a block (55
  // + 1 + 8 = 64), while 56 need a second.
  const uint32_t blocks = rest < 56 ? 1 : 2;
  // Widened before multiplying, because the bit count can exceed 32 bits.
  const uint64_t count = Signature ? static_cast<uint64_t>(n) : static_cast<uint64_t>(n) * 8;
  // Lowest octet first: for a 3-octet message tail[56] becomes 24, or 3 for the signature, and the
  // other seven stay 0.
  for (int i = 0; i < 8; ++i) tail[blocks * 64 - 8 + i] = static_cast<uint8_t>(count >> (8 * i));
  for (uint32_t b = 0; b < blocks; ++b) transform<Signature>(state, tail + 64 * b);
  std::memcpy(out, state, sizeof state);  // little-endian words: the RFC's octet order
  return 1;
}

}  // namespace

extern "C" cond_value nelo_gen_md5(const void* data, int32_t length, uint8_t out[16]) {
  return digest<false>(data, length, out);
}

extern "C" cond_value nelo_gen_signature(const void* data, int32_t length, uint8_t out[16]) {
  return digest<true>(data, length, out);
}
