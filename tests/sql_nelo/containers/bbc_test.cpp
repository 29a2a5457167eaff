// Compressed bitmaps through the exported routines: the format's own examples byte for
// byte, a model of random set and clear steps checked against std::set by decoding the
// bytes after every step, full buffers, tail bytes, and damaged caller data.
#include <sql_nelo/bbc.h>
#include <sql_nelo/config.h>
#include <sql_nelo/terminal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bbc_reference.h"
#include "captured_output.h"
#include "sql_nelo/config/temp_registry.h"
#include "sql_nelo/config/text_dsc.h"

namespace {

using bbc_test::bytes;
using bbc_test::decode;

struct Bitmap {
  BBC* h = nullptr;
  explicit Bitmap(uint32_t size = 4096) { EXPECT_EQ(nelo_bbc_create(&h, size, nullptr, nullptr, nullptr, nullptr), 1); }
  ~Bitmap() { nelo_bbc_delete(h); }
  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;
  BBC* operator->() const { return h; }
};

std::vector<uint8_t> v(std::initializer_list<int> l) {
  std::vector<uint8_t> out;
  for (int b : l) out.push_back(static_cast<uint8_t>(b));
  return out;
}

// The keys nelo_bbc_nextBit gives from a restart.
std::vector<uint32_t> walk(BBC* h) {
  std::vector<uint32_t> out;
  uint32_t k;
  for (int32_t s = nelo_bbc_nextBit(h, &k, NELO_BBC_RESTART); s == 1; s = nelo_bbc_nextBit(h, &k, NELO_BBC_NEXT))
    out.push_back(k);
  return out;
}

TEST(BbcFormat, TheDocumentedEncodings) {
  struct Case {
    std::vector<uint32_t> keys;
    std::vector<uint8_t> encoded;
  };
  const Case cases[] = {
      {{0, 1, 2, 3, 4, 5, 6, 7}, v({0x30})},
      {{0}, v({0x01, 0x01})},
      {{100}, v({0xA4, 0x60})},
      {{1}, v({0xC1})},                     // one bit, no gap: short GAP/BIT
      {{0, 1, 2, 3, 4, 5, 6}, v({0xE7})},   // fill 1 with odd bit 7
      {{8 * 3 + 2}, v({0xDA})},             // gap 3 in the short form
      {{8 * 32 + 1}, v({0xA1, 0x01, 0x01})},  // gap 32: a two-byte gap-length field
  };
  for (const Case& c : cases) {
    Bitmap b;
    for (uint32_t k : c.keys) ASSERT_EQ(nelo_bbc_setBit(b.h, k, 1), 1);
    EXPECT_EQ(bytes(*b.h), c.encoded) << "first key " << c.keys[0];
    EXPECT_EQ(b->numKeys, c.keys.size());
    EXPECT_EQ(walk(b.h), c.keys);
  }
}

TEST(BbcFormat, SettingASetKeyOrClearingBeyondTheData) {
  Bitmap b;
  ASSERT_EQ(nelo_bbc_setBit(b.h, 40, 1), 1);
  EXPECT_EQ(nelo_bbc_setBit(b.h, 40, 1), 2);
  EXPECT_EQ(b->numKeys, 1u);
  EXPECT_EQ(nelo_bbc_setBit(b.h, 4000, 0), 4);
  EXPECT_EQ(nelo_bbc_setBit(b.h, 41, 0), 4);
  EXPECT_EQ(b->numKeys, 1u);
  EXPECT_EQ(nelo_bbc_testBit(b.h, 40), 1);
  EXPECT_EQ(nelo_bbc_testBit(b.h, 41), 0);
}

TEST(BbcFormat, KeysBelowTheReferenceKey) {
  uint8_t buf[64];
  BBC h;
  ASSERT_EQ(nelo_bbc_local_init(&h, buf, 0, sizeof buf, 800, 0, 0, 0), &h);
  EXPECT_EQ(nelo_bbc_setBit(&h, 799, 1), NELO_BBC_ORDER);
  ASSERT_EQ(nelo_bbc_setBit(&h, 800, 1), 1);
  EXPECT_EQ(nelo_bbc_testBit(&h, 5), 0);
  EXPECT_EQ(walk(&h), std::vector<uint32_t>{800});
}

TEST(BbcFormat, CountWithALimit) {
  Bitmap b;
  for (uint32_t k = 10; k <= 100; k += 10) ASSERT_EQ(nelo_bbc_setBit(b.h, k, 1), 1);
  nelo_bbc_reset(b.h);
  uint32_t n = 3;
  EXPECT_EQ(nelo_bbc_count_lim(b.h, nullptr, &n), 1);
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(nelo_bbc_count(b.h, nullptr, &n), 1);
  EXPECT_EQ(n, 10u);
}

// Random set and clear steps on clustered and sparse keys, each followed by a full
// decode of the bytes, the count, and tests of every key of a window.
TEST(BbcModel, RandomStepsAgreeWithASet) {
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    std::mt19937 rng(seed);
    const uint32_t span = seed % 2 ? 600 : 200000;
    const uint32_t ref = (seed % 3) * 8 * 1000;
    std::vector<uint8_t> buf(1 << 16);
    BBC h;
    ASSERT_EQ(nelo_bbc_local_init(&h, buf.data(), 0, static_cast<uint32_t>(buf.size()), ref, 0, 0, 0), &h);
    std::set<uint32_t> model;
    for (int step = 0; step < 3000; ++step) {
      uint32_t key;
      if (!model.empty() && rng() % 4 == 0) {  // near an existing key: runs and merges
        auto it = model.lower_bound(ref + rng() % span);
        if (it == model.end()) it = model.begin();
        key = *it + (rng() % 17) - 8;
        if (key < ref) key = ref;
      } else {
        key = ref + rng() % span;
      }
      const bool set = rng() % 3 != 0;
      if (rng() % 5 == 0) nelo_bbc_reset(&h);
      const int32_t expect = set ? (model.count(key) ? 2 : 1) : (model.count(key) ? 1 : 4);
      ASSERT_EQ(nelo_bbc_setBit(&h, key, set), expect) << "seed " << seed << " step " << step << " key " << key;
      if (set)
        model.insert(key);
      else
        model.erase(key);
      auto d = decode(h);
      ASSERT_TRUE(d.has_value()) << "step " << step;
      ASSERT_EQ(d->keys, model) << "seed " << seed << " step " << step << " key " << key;
      ASSERT_TRUE(d->canonical) << "step " << step;
      ASSERT_EQ(h.numKeys, model.size());
      if (step % 50 == 0) {
        nelo_bbc_reset(&h);
        uint32_t n = 0;
        nelo_bbc_count(&h, nullptr, &n);
        ASSERT_EQ(n, model.size());
        ASSERT_EQ(walk(&h), std::vector<uint32_t>(model.begin(), model.end()));
        nelo_bbc_reset(&h);
        for (uint32_t k = key > 64 ? key - 64 : 0; k < key + 64; ++k)
          ASSERT_EQ(nelo_bbc_testBit(&h, k), static_cast<int32_t>(model.count(k))) << k;
      }
    }
  }
}

TEST(BbcModel, TestBitAfterTheCursorHasMovedOn) {
  Bitmap b;
  for (uint32_t k : {3u, 500u, 9000u}) nelo_bbc_setBit(b.h, k, 1);
  EXPECT_EQ(nelo_bbc_testBit(b.h, 9000), 1);
  EXPECT_EQ(nelo_bbc_testBit(b.h, 3), 1);  // below the cursor: scanned from the start
  EXPECT_EQ(nelo_bbc_testBit(b.h, 500), 1);
  EXPECT_EQ(nelo_bbc_testBit(b.h, 501), 0);
}

TEST(BbcModel, NextBitModes) {
  Bitmap b;
  for (uint32_t k : {5u, 6u, 70000u, 70001u, 200000u}) nelo_bbc_setBit(b.h, k, 1);
  uint32_t k = 0;
  ASSERT_EQ(nelo_bbc_nextBit(b.h, &k, NELO_BBC_NEXT), 1);  // no cursor: from the start
  EXPECT_EQ(k, 5u);
  ASSERT_EQ(nelo_bbc_nextBit(b.h, &k, NELO_BBC_NEXT_BLOCK), 1);
  EXPECT_EQ(k, 70000u);
  ASSERT_EQ(nelo_bbc_nextBit(b.h, &k, NELO_BBC_NEXT_BLOCK), 1);
  EXPECT_EQ(k, 200000u);
  EXPECT_EQ(nelo_bbc_nextBit(b.h, &k, NELO_BBC_NEXT), 0);
  EXPECT_EQ(nelo_bbc_nextBit(b.h, &k, NELO_BBC_NEXT), 0);
  ASSERT_EQ(nelo_bbc_nextBit(b.h, &k, 7), 1);
  EXPECT_EQ(k, 5u);
  uint32_t last = 0;
  nelo_bbc_getInfo(b.h, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &last);
  EXPECT_EQ(last, 5u);
}

TEST(BbcFull, AFullBufferChangesNothing) {
  uint8_t buf[8];
  BBC h;
  ASSERT_EQ(nelo_bbc_local_init(&h, buf, 0, sizeof buf, 0, 0, 0, 0), &h);
  std::set<uint32_t> model;
  int32_t s = 1;
  for (uint32_t k = 3; s == 1; k += 37) {
    const auto before = bytes(h);
    s = nelo_bbc_setBit(&h, k, 1);
    if (s == 1) {
      model.insert(k);
    } else {
      EXPECT_EQ(s, -1);
      EXPECT_EQ(bytes(h), before);
    }
    EXPECT_EQ(decode(h)->keys, model);
    EXPECT_EQ(h.numKeys, model.size());
  }
  EXPECT_LE(h.size, sizeof buf);
  // clearing inside a gap can need more room than there is as well
  EXPECT_EQ(nelo_bbc_testBit(&h, *model.begin()), 1);
}

TEST(BbcTail, CallerBytesMoveWithTheData) {
  std::vector<uint8_t> buf(256, 0xEE);
  buf[0] = 0xC1;  // key 1
  buf[1] = 'T';
  buf[2] = 'L';
  BBC h;
  ASSERT_EQ(nelo_bbc_local_init(&h, buf.data(), 1, 256, 0, 0, 1, 2), &h);
  for (uint32_t k = 1000; k < 1100; k += 3) ASSERT_EQ(nelo_bbc_setBit(&h, k, 1), 1);
  ASSERT_EQ(nelo_bbc_setBit(&h, 1, 0), 1);
  EXPECT_EQ(buf[h.size], 'T');
  EXPECT_EQ(buf[h.size + 1], 'L');
  EXPECT_EQ(decode(h)->keys.size(), h.numKeys);
}

// Encodings the library never writes but a caller's data may hold (empty gaps of ones,
// all-fill literals, long forms for short gaps): every reader agrees with the reference.
TEST(BbcFormat, UnusualEncodingsReadAsTheyDecode) {
  const std::vector<uint8_t> cases[] = {
      v({0xA1, 0x2A, 0x00, 0x00, 0x10, 0x00, 0x00, 0x50, 0xF5}),
      v({0x10, 0x10, 0xC3}),
      v({0x02, 0x00, 0xFF, 0x12, 0x00, 0x81, 0x90, 0x08}),
      v({0xB3, 0x08, 0x00, 0x00, 0x00, 0x30, 0x10}),
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> buf = c;
    auto d = decode(buf.data(), static_cast<uint32_t>(buf.size()), 512);
    ASSERT_TRUE(d.has_value());
    buf.resize(buf.size() + 64);
    BBC h;
    ASSERT_EQ(nelo_bbc_local_init(&h, buf.data(), static_cast<uint32_t>(c.size()), static_cast<uint32_t>(buf.size()), 512, 0,
                                  static_cast<uint32_t>(d->keys.size()), 0),
              &h);
    const std::vector<uint32_t> expect(d->keys.begin(), d->keys.end());
    EXPECT_EQ(walk(&h), expect);
    std::vector<uint32_t> arr(expect.size() + 1);
    uint32_t n = static_cast<uint32_t>(arr.size());
    nelo_bbc_reset(&h);
    ASSERT_EQ(nelo_bbc_to32BitArray(&h, &n, arr.data(), 512), 1);
    arr.resize(n);
    EXPECT_EQ(arr, expect);
    nelo_bbc_reset(&h);
    for (uint32_t k = 500; k < 700; ++k) EXPECT_EQ(nelo_bbc_testBit(&h, k), static_cast<int32_t>(d->keys.count(k))) << k;
    // and an edit leaves it decoding to the edited set
    ASSERT_EQ(nelo_bbc_setBit(&h, 600, !d->keys.count(600)), 1);
    std::set<uint32_t> edited = d->keys;
    if (edited.count(600))
      edited.erase(600);
    else
      edited.insert(600);
    EXPECT_EQ(decode(h)->keys, edited);
  }
}

// The key walk over any encoding the format allows, random and clustered, gives what the
// reference decoder reads; so does a walk resumed after the cursor was moved by a search,
// a test or a count, and one over data cut short (the walk never passes the size).
TEST(BbcScan, NextBitOverAnyEncoding) {
  std::mt19937 rng(29);
  for (int round = 0; round < 400; ++round) {
    std::vector<uint8_t> e = bbc_test::random_encoding(rng, round % 2 == 0, 1 + rng() % 80);
    const uint32_t ref = 8 * (rng() % 1000);
    BBC h = bbc_test::raw_handle(e, ref);
    const auto d = decode(h);
    ASSERT_TRUE(d.has_value());
    const std::vector<uint32_t> keys(d->keys.begin(), d->keys.end());
    EXPECT_EQ(walk(&h), keys) << "round " << round;
    if (keys.empty()) continue;
    // from a key found by a search, then on with mode 0
    const uint32_t at = keys[rng() % keys.size()];
    uint32_t k = 0;
    ASSERT_EQ(nelo_bbc_locateGEQ(&h, at, &k), 1);
    EXPECT_EQ(k, at);
    std::vector<uint32_t> rest{k};
    while (nelo_bbc_nextBit(&h, &k, NELO_BBC_NEXT) == 1) rest.push_back(k);
    EXPECT_EQ(rest, std::vector<uint32_t>(std::lower_bound(keys.begin(), keys.end(), at), keys.end()))
        << "round " << round;
    // data cut short: the walk gives a prefix of the keys and stops within the bytes
    std::vector<uint8_t> cut(e.begin(), e.begin() + rng() % e.size());
    BBC c = bbc_test::raw_handle(cut, ref);
    const std::vector<uint32_t> part = walk(&c);
    EXPECT_TRUE(std::equal(part.begin(), part.end(), keys.begin(), keys.begin() + std::min(part.size(), keys.size())))
        << "round " << round;
  }
}

TEST(BbcDamage, InitChecksCallerData) {
  struct Case {
    const char* what;
    std::vector<uint8_t> data;
    uint32_t numKeys;
  };
  const Case cases[] = {
      {"map literals past the size", v({0x03, 0x01}), 1},
      {"gap-length field past the size", v({0xA1}), 1},
      {"two-byte field cut", v({0xA1, 0x01}), 1},
      {"field with n above 3", v({0xA1, 0x04, 0, 0, 0, 0}), 1},
      {"numKeys disagrees", v({0x30}), 7},
      {"keys past 2^32", v({0xB0, 0xFB, 0xFF, 0xFF, 0xFF, 0x01}), 1},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> buf = c.data;
    buf.resize(buf.size() + 16, 0);
    BBC h;
    EXPECT_EQ(nelo_bbc_local_init(&h, buf.data(), static_cast<uint32_t>(c.data.size()), static_cast<uint32_t>(buf.size()), 0, 0,
                                  c.numKeys, 0),
              nullptr)
        << c.what;
    EXPECT_EQ(h.size, 0u) << c.what;
    EXPECT_EQ(h.numKeys, 0u);
    EXPECT_TRUE(std::equal(c.data.begin(), c.data.end(), buf.begin())) << c.what;
    uint32_t k;
    EXPECT_EQ(nelo_bbc_nextBit(&h, &k, NELO_BBC_RESTART), 0);
  }
  uint8_t ok[] = {0xA4, 0x60, 0, 0};
  BBC h;
  EXPECT_EQ(nelo_bbc_local_init(&h, ok, 2, 2, 0, 0, 1, 0), &h);
  EXPECT_EQ(nelo_bbc_local_init(&h, ok, 2, 3, 0, 0, 1, 2), nullptr);  // tail past maxLength
  EXPECT_EQ(nelo_bbc_local_init(&h, ok, 2, 4, 4, 0, 1, 0), nullptr);  // refKey not a multiple of 8
  EXPECT_EQ(nelo_bbc_local_init(&h, nullptr, 0, 4, 0, 0, 0, 0), nullptr);
}

TEST(BbcDamage, ReadersStayWithinTheSize) {
  // a handle filled in by hand with a cut atom: readers stop at it
  uint8_t data[] = {0xC1, 0x03, 0x05};
  BBC h{};
  h.buf = data;
  h.size = sizeof data;
  h.maxLength = sizeof data;
  uint32_t k;
  ASSERT_EQ(nelo_bbc_nextBit(&h, &k, NELO_BBC_RESTART), 1);
  EXPECT_EQ(k, 1u);
  EXPECT_EQ(nelo_bbc_nextBit(&h, &k, NELO_BBC_NEXT), 0);
  uint32_t n = 0;
  nelo_bbc_reset(&h);
  EXPECT_EQ(nelo_bbc_count(&h, nullptr, &n), 1);
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(nelo_bbc_setBit(&h, 100, 1), static_cast<int32_t>(NELO$_BADBBC));
}

}  // namespace

namespace {

// With debug flag B (bit 1) every setBit result other than 1 writes the failure dump first.
TEST(BbcDebug, FailedEditsAreDumpedWithFlagB) {
  TempRegistry reg;
  reg.product("V8.0", "/opt/z", "NELO_DEBUG_FLAGS = sz:B\n");
  dsc_descriptor prog = text_dsc("p"), ver = text_dsc("V8.0");
  ASSERT_EQ(nelo_env_init(&prog, &ver, nullptr), 1u);
  ASSERT_NE(nelo_get_debug_flags() & 2u, 0u);
  CapturedOutput out;
  std::vector<std::string>& lines = out.lines;
  Bitmap b;
  ASSERT_EQ(nelo_bbc_setBit(b.h, 40, 1), 1);
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(nelo_bbc_setBit(b.h, 40, 1), 2);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "Failure key = 40 , status: 2");
  EXPECT_EQ(lines[2], "\trefKey = 0 (0x00000000) : numKeys = 1 ");
  EXPECT_EQ(lines[4], "0000 00000000 GAP/BIT gap[5] = 0,  base = 0x00000028, bit: 0 (0x00000028))");
}

}  // namespace
