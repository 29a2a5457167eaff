// CRC, MD5, the signature digest and the next prime.
#include <gtest/gtest.h>
#include <sql_nelo/checksums.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "reference_md5.h"
#include "sql_nelo/strings/signals.h"

namespace {

// The 4-bit rule, as the result is defined.
uint32_t nibble_rule(const uint32_t* t, uint32_t r, const uint8_t* p, size_t n) {
  // Takes the low half of the byte first, then the high half. With r = 0 and the byte 0x31, x is
  // t[1], and the new r is (x >> 4) ^ t[3 ^ (x & 15)]. Nothing here assumes that the table comes
  // from a polynomial, so it also serves as the reference for random tables.
  for (size_t i = 0; i < n; ++i) {
    const uint32_t b = p[i], x = t[(b ^ r) & 15] ^ (r >> 4);
    r = (x >> 4) ^ t[(b >> 4) ^ (x & 15)];
  }
  return r;
}

std::string hex(const uint8_t* d) {
  std::string s;
  // The high half of each byte comes first, so 0xd4 gives "d4".
  for (int i = 0; i < 16; ++i) s += "0123456789abcdef"[d[i] >> 4], s += "0123456789abcdef"[d[i] & 15];
  return s;
}

}  // namespace

TEST(Crc, CommonCrc32AndCrc32c) {
  // The polynomials are in reflected form, each paired with the well-known check value for the
  // text "123456789".
  struct { uint32_t poly, check; } cases[] = {{0xEDB88320u, 0xCBF43926u}, {0x82F63B78u, 0xE3069283u}};
  for (auto c : cases) {
    uint32_t table[16];
    ASSERT_EQ(nelo_crc_table(&c.poly, table), 1u);
    EXPECT_EQ(table[0], 0u);
    const uint32_t ones = 0xFFFFFFFFu;
    // The routine inverts neither the start nor the result. The usual CRC needs both, so the
    // caller passes all ones and complements what comes back.
    EXPECT_EQ(~nelo_crc(table, &ones, 9, "123456789"), c.check);
    std::string big(100000, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + 3);
    EXPECT_EQ(nelo_crc(table, &ones, static_cast<int32_t>(big.size()), big.data()),
              nibble_rule(table, ones, reinterpret_cast<const uint8_t*>(big.data()), big.size()));
  }
}

TEST(Crc, StartingValueKeptForNoData) {
  uint32_t table[16];
  const uint32_t poly = 0xEDB88320u, start = 0x12345678u;
  nelo_crc_table(&poly, table);
  // Zero or negative lengths, null data and a null table all leave the starting value as the
  // result; a null starting value counts as 0.
  EXPECT_EQ(nelo_crc(table, &start, 0, "x"), start);
  EXPECT_EQ(nelo_crc(table, &start, -5, "x"), start);
  EXPECT_EQ(nelo_crc(table, &start, 4, nullptr), start);
  EXPECT_EQ(nelo_crc(nullptr, &start, 4, "abcd"), start);
  EXPECT_EQ(nelo_crc(table, nullptr, 0, "x"), 0u);
  EXPECT_EQ(nelo_crc_table(nullptr, table), NELO$_ACCESS_VIOLATION);
  EXPECT_EQ(nelo_crc_table(&poly, nullptr), NELO$_ACCESS_VIOLATION);
}

TEST(Crc, AnyTableGivesTheNibbleRule) {
  // The fixed seed gives the same tables, offsets and starting values on each run, so a reported
  // table and length can be reproduced.
  std::mt19937 rng(1234);
  constexpr size_t k_longest = 70001, k_largest_offset = 15;
  // 70001 + 15 bytes: the longest piece at the largest offset ends exactly at the last byte.
  std::vector<uint8_t> data(k_longest + k_largest_offset);  // every (offset, length) lies inside
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  // Random tables (not linear), polynomial tables (the common CRC-32 and CRC-32C ones
  // among them), and more tables than the cache holds.
  for (int k = 0; k < 18; ++k) {
    uint32_t table[16];
    if (k % 2 == 0) {
      for (auto& e : table) e = rng();
    } else {
      // Odd rounds use polynomials: rounds 1 and 3 the two common ones, the others random with the
      // top bit forced on. Even rounds fill the table at random, which catches a shortcut that
      // holds only for linear tables.
      const uint32_t poly = k == 1 ? 0xEDB88320u : k == 3 ? 0x82F63B78u : rng() | 0x80000000u;
      nelo_crc_table(&poly, table);
    }
    // Below, at and above the sliced and the folded (carry-less multiply) thresholds.
    for (size_t len : {size_t{1}, size_t{255}, size_t{256}, size_t{257}, size_t{263}, size_t{511}, size_t{512},
                       size_t{513}, size_t{575}, size_t{1000}, size_t{4111}, k_longest}) {
      // Offsets from 0 to 15 vary the alignment of the data within a 16-byte block.
      const size_t offset = rng() % (k_largest_offset + 1);
      const uint32_t start = rng();
      EXPECT_EQ(nelo_crc(table, &start, static_cast<int32_t>(len), data.data() + offset),
                nibble_rule(table, start, data.data() + offset, len))
          << "table " << k << " length " << len;
    }
  }
}

TEST(Md5, Rfc1321TestSuite) {
  struct { const char *message, *digest; } cases[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (auto& c : cases) {
    // The cases run from 0 to 80 characters, and the last one needs more than one 64-byte block.
    uint8_t d[16];
    ASSERT_EQ(nelo_gen_md5(c.message, static_cast<int32_t>(std::strlen(c.message)), d), 1u);
    EXPECT_EQ(hex(d), c.digest) << c.message;
  }
}

TEST(Md5, AgreesWithTheReferenceAcrossBlockBoundaries) {
  std::string message;
  // The message has exactly n bytes at the checks, because the next byte is added at the end of
  // the round. The range covers the padding edges: 55 bytes still fit one block with the marker
  // and the 8-byte length, while 56 need a second.
  for (int n = 0; n <= 300; ++n) {
    uint8_t md5[16], sig[16];
    ASSERT_EQ(nelo_gen_md5(message.data(), n, md5), 1u);
    ASSERT_EQ(nelo_gen_signature(message.data(), n, sig), 1u);
    EXPECT_EQ(hex(md5), hex(reference_digest(message, false).data())) << n;
    EXPECT_EQ(hex(sig), hex(reference_digest(message, true).data())) << n;
    // The signature must not be plain MD5; this would catch both routines, or both modes of the
    // reference, falling together.
    EXPECT_NE(hex(md5), hex(sig)) << n;
    message += static_cast<char>(n * 31 + 7);
  }
}

TEST(Md5, BadArguments) {
  uint8_t d[16] = {};
  EXPECT_EQ(nelo_gen_md5("x", -1, d), NELO$_INVALID_ARGUMENT);
  EXPECT_EQ(nelo_gen_md5(nullptr, 1, d), NELO$_ACCESS_VIOLATION);
  EXPECT_EQ(nelo_gen_signature("x", 1, nullptr), NELO$_ACCESS_VIOLATION);
  // Null data is accepted when the length is 0 and gives the digest of the empty message; with
  // length 1 it is an access violation.
  EXPECT_EQ(nelo_gen_md5(nullptr, 0, d), 1u);
  EXPECT_EQ(hex(d), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(NextPrime, Cases) {
  // The result is the smallest prime not below n, except that 1 stays 1. The squares 121 and 169
  // catch a divisor search that stops just before the root. The largest 32-bit value is itself
  // prime, so the search ends there without overflow.
  struct { int32_t n, want; } cases[] = {
    {1, 1}, {2, 2}, {3, 3}, {4, 5}, {5, 5}, {6, 7}, {7, 7}, {8, 11}, {9, 11}, {24, 29}, {121, 127},
    {169, 173}, {1000, 1009}, {7919, 7919}, {1000000, 1000003}, {2147483640, 2147483647}, {2147483647, 2147483647},
  };
  for (auto c : cases) EXPECT_EQ(nelo_next_prime(c.n), c.want) << c.n;
}

TEST(NextPrime, BelowOneIsAnInternalError) {
  // There is no result for values below 1; the error is signalled, and the helper hands the
  // condition back as a value to compare.
  EXPECT_EQ(returning([] { return static_cast<uint32_t>(nelo_next_prime(0)); }), NELO$_BUGCHECK);
  EXPECT_EQ(returning([] { return static_cast<uint32_t>(nelo_next_prime(-7)); }), NELO$_BUGCHECK);
}
