// Compressed bitmaps as wholes: the array builders and conversions, AND, OR and exclusive
// OR against the set operations on random and clustered keys, the step-wise combinations,
// appending, splitting, copies, the plain bitmap, the nearest key, and the dumps.
#include <sql_nelo/bbc.h>
#include <sql_nelo/terminal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bbc_reference.h"
#include "captured_output.h"

namespace {

using bbc_test::bytes;
using bbc_test::decode;
using Keys = std::vector<uint32_t>;

// Owns one library handle for the length of a scope. The size is the capacity in bytes, which
// tests shrink to provoke a full bitmap. Copying is disabled because two owners would delete the
// same handle.
struct Bitmap {
  BBC* h = nullptr;
  explicit Bitmap(uint32_t size = 1 << 18) { EXPECT_EQ(nelo_bbc_create(&h, size, nullptr, nullptr, nullptr, nullptr), 1); }
  Bitmap(const Keys& keys, uint32_t ref = 0, uint32_t size = 1 << 18) : Bitmap(size) {
    EXPECT_EQ(nelo_bbc_from32BitArray(h, static_cast<uint32_t>(keys.size()), keys.data(), ref), 1);
  }
  ~Bitmap() { nelo_bbc_delete(h); }
  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;
  BBC* operator->() const { return h; }
  // Reads the keys through the reference decoder instead of the library's own scan, so a fault in
  // the scan cannot hide one in the encoding. The handle's key count is checked against the
  // decoded set on the way.
  Keys keys() const {
    auto d = decode(*h);
    EXPECT_TRUE(d.has_value());
    EXPECT_EQ(d->keys.size(), h->numKeys);
    return d ? Keys(d->keys.begin(), d->keys.end()) : Keys{};
  }
};

// Returns n distinct keys in ascending order, none below base. Clustered keys come in runs of 1 to
// 40 neighbours with 1 to 300 absent keys between runs; the others are scattered over a range 20
// times n, about one key in twenty.
Keys random_keys(std::mt19937& rng, bool clustered, uint32_t n, uint32_t base) {
  std::set<uint32_t> s;
  uint32_t k = base + rng() % 50;
  while (s.size() < n) {
    if (clustered) {
      const uint32_t run = 1 + rng() % 40;
      for (uint32_t i = 0; i < run && s.size() < n; ++i) s.insert(k++);
      k += 1 + rng() % 300;
    } else {
      s.insert(base + rng() % (n * 20));
    }
  }
  return Keys(s.begin(), s.end());
}

// The expected answer for an operation, computed without the library. Both inputs must be
// ascending, as the standard set algorithms require; an operation code not listed here gives an
// empty result.
Keys set_op(const Keys& a, const Keys& b, int op) {
  Keys out;
  if (op == NELO_BBC_OR) std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  if (op == NELO_BBC_XOR) std::set_symmetric_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  if (op == NELO_BBC_AND) std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  return out;
}

std::vector<uint8_t> v(std::initializer_list<int> l) {
  std::vector<uint8_t> out;
  for (int b : l) out.push_back(static_cast<uint8_t>(b));
  return out;
}

TEST(BbcArrays, BuildAndReadBack) {
  Bitmap a(Keys{0, 1, 2, 3, 4, 5, 6, 7});
  // Eight keys filling one byte take a single atom, a gap of one byte of ones.
  EXPECT_EQ(bytes(*a.h), v({0x30}));
  EXPECT_EQ(a->numKeys, 8u);
  Bitmap b(Keys{0});
  EXPECT_EQ(bytes(*b.h), v({0x01, 0x01}));
  Bitmap c(Keys{100});
  // Key 100 is 12 * 8 + 4: a gap of 12 zero bytes followed by the single bit 4.
  EXPECT_EQ(bytes(*c.h), v({0xA4, 0x60}));
  std::mt19937 rng(7);
  for (bool clustered : {true, false}) {
    const Keys keys = random_keys(rng, clustered, 5000, 8 * 1234 + 5);
    // The reference key is a multiple of 8 at or below the first key: here it is 9872, and no key
    // lies below 9877.
    Bitmap m(keys, 8 * 1234);
    EXPECT_EQ(m.keys(), keys);
    EXPECT_TRUE(decode(*m.h)->canonical);
    Keys back(keys.size());
    uint32_t n = static_cast<uint32_t>(back.size());
    // The last argument is the number that the first position of the bitmap stands for. Passing
    // the bitmap's own reference key returns the original keys; another value would shift them
    // all.
    ASSERT_EQ(nelo_bbc_to32BitArray(m.h, &n, back.data(), m->refKey), 1);
    EXPECT_EQ(n, keys.size());
    EXPECT_EQ(back, keys);
    // the same keys set one by one give the same set
    Bitmap s;
    for (uint32_t k : keys) ASSERT_EQ(nelo_bbc_setBit(s.h, k, 1), 1);
    EXPECT_EQ(nelo_bbc_EQL(s.h, m.h), 1);
  }
}

// The builder replaces the old content and stops at the first key that does not ascend. In the
// first array 39 follows 40, so 16, 17 and 40 stay and 50 is not reached. A repeated key counts as
// out of order too, and so does one below the reference key, which here leaves the bitmap empty.
TEST(BbcArrays, OutOfOrderKeysKeepWhatCameBefore) {
  Bitmap m(64);
  const uint32_t keys[] = {16, 17, 40, 39, 50};
  EXPECT_EQ(nelo_bbc_from32BitArray(m.h, 5, keys, 16), NELO_BBC_ORDER);
  EXPECT_EQ(m.keys(), (Keys{16, 17, 40}));
  const uint32_t dup[] = {16, 16};
  EXPECT_EQ(nelo_bbc_from32BitArray(m.h, 2, dup, 16), NELO_BBC_ORDER);
  EXPECT_EQ(m.keys(), (Keys{16}));
  const uint32_t low[] = {8};
  EXPECT_EQ(nelo_bbc_from32BitArray(m.h, 1, low, 16), NELO_BBC_ORDER);
  EXPECT_EQ(m->numKeys, 0u);
}

// Running out of room differs from a key out of order: the old bytes survive instead of being
// replaced by the part that was built.
TEST(BbcArrays, NoRoomLeavesTheBitmapAsItWas) {
  Bitmap m(4);
  const uint32_t one[] = {3};
  ASSERT_EQ(nelo_bbc_from32BitArray(m.h, 1, one, 0), 1);
  const auto before = bytes(*m.h);
  const uint32_t many[] = {3, 30, 300, 3000, 30000};
  EXPECT_EQ(nelo_bbc_from32BitArray(m.h, 5, many, 0), NELO_BBC_FULL);
  EXPECT_EQ(bytes(*m.h), before);
  EXPECT_EQ(m.keys(), Keys{3});
}

TEST(BbcArrays, CapacityAndDatabaseKeys) {
  Bitmap m(Keys{1, 2, 3, 4});
  uint32_t out[3];
  uint32_t n = 3;
  // Three of the four keys fit, so the result is -1 and n tells how many were written. The origin
  // 1000 is added to the bitmap's key 1, which gives 1001.
  EXPECT_EQ(nelo_bbc_to32BitArray(m.h, &n, out, 1000), -1);
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(out[0], 1001u);
  const nelo_dbkey first{80, 7};
  // The last entry belongs to group 9 while first names group 7. The builder stops there and keeps
  // the three keys before it, counted from the reference key 80 taken from first.
  const nelo_dbkey dbk[] = {{80, 7}, {85, 7}, {200, 7}, {201, 9}};
  Bitmap d(64);
  EXPECT_EQ(nelo_bbc_fromDbkArray(d.h, 4, dbk, &first), NELO_BBC_GROUP);
  EXPECT_EQ(d.keys(), (Keys{80, 85, 200}));
  EXPECT_EQ(d->refKey, 80u);
  nelo_dbkey back[3];
  n = 3;
  EXPECT_EQ(nelo_bbc_toDbkArray(d.h, &n, back, &first), 1);
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(back[2].key, 200u);
  EXPECT_EQ(back[2].group, 7u);
}

// Every operation, with and without the finish flag, against the set operations; the
// operands start at different reference keys.
TEST(BbcBoolean, AgreesWithTheSetOperations) {
  std::mt19937 rng(11);
  for (int round = 0; round < 24; ++round) {
    // The two flags run through all four pairings of clustered and scattered operands, six rounds
    // for each.
    const bool ca = round % 2, cb = (round / 2) % 2;
    const Keys a = random_keys(rng, ca, 200 + rng() % 3000, 8 * (rng() % 100));
    const Keys b = random_keys(rng, cb, 200 + rng() % 3000, 8 * (rng() % 100));
    Bitmap x(a, a[0]), y(b, b[0]);
    for (int op : {NELO_BBC_OR, NELO_BBC_XOR, NELO_BBC_AND}) {
      for (int finish : {0, 1}) {
        Bitmap r;
        const int32_t s = nelo_bbc_boolean(x.h, y.h, r.h, op, finish);
        Keys expect = set_op(a, b, op);
        int32_t expect_status = 1;
        // Without the finish flag the operation ends where the shorter operand ends. With last
        // keys 40 and 60 the result keeps keys up to and including 40 and the status is 8, as the
        // first operand ran out; had the second run out it would be 10. Equal last keys give 1.
        if (finish == 0 && a.back() != b.back()) {
          const uint32_t cut = std::min(a.back(), b.back());
          expect.erase(std::upper_bound(expect.begin(), expect.end(), cut), expect.end());
          expect_status = a.back() < b.back() ? 8 : 10;
        }
        EXPECT_EQ(s, expect_status) << "round " << round << " op " << op << " finish " << finish;
        EXPECT_EQ(r.keys(), expect) << "round " << round << " op " << op << " finish " << finish;
        EXPECT_TRUE(decode(*r.h)->canonical);
        // into a result that already holds a key beyond them: key by key
        Bitmap q(Keys{1u << 30});
        EXPECT_EQ(nelo_bbc_boolean(x.h, y.h, q.h, op, 1), 1);
        // The earlier content of the result is kept, even for AND, so the expectation is the
        // combination plus the old key. That key is far above the operands, so appending it keeps
        // the list ascending.
        Keys with = set_op(a, b, op);
        with.push_back(1u << 30);
        EXPECT_EQ(q.keys(), with);
      }
    }
  }
}

// Operands in any encoding the format allows, random and clustered: every operation with
// and without the finish flag against the set operations on what the reference decoder
// reads; the result is encoded in its own buffer, in a buffer shared with an operand's
// data, behind caller tail bytes, or refused when it does not fit (and left as it was).
TEST(BbcBoolean, OperandsInAnyEncoding) {
  std::mt19937 rng(23);
  for (int round = 0; round < 300; ++round) {
    const bool ca = rng() % 2, cb = rng() % 2;
    std::vector<uint8_t> ea = bbc_test::random_encoding(rng, ca, 1 + rng() % 60);
    // The size drawn for the second operand can be 0, which brings in operands without any key.
    std::vector<uint8_t> eb = bbc_test::random_encoding(rng, cb, rng() % 60);
    const uint32_t ra = 8 * (rng() % 300), rb = 8 * (rng() % 300);
    BBC a = bbc_test::raw_handle(ea, ra), b = bbc_test::raw_handle(eb, rb);
    const auto da = decode(a), db = decode(b);
    ASSERT_TRUE(da && db);
    const Keys ka(da->keys.begin(), da->keys.end()), kb(db->keys.begin(), db->keys.end());
    for (int op : {NELO_BBC_OR, NELO_BBC_XOR, NELO_BBC_AND}) {
      for (int finish : {0, 1}) {
        const std::string where = "round " + std::to_string(round) + " op " + std::to_string(op) + " finish " +
                                  std::to_string(finish);
        Keys expect = set_op(ka, kb, op);
        int32_t expect_status = 1;
        // An operand without keys counts as run out at once: status 8 if it is the first, 10 if it
        // is the second, and nothing is written. If both are empty they end together and the
        // status is 1.
        if (finish == 0 && (ka.empty() != kb.empty() || (!ka.empty() && ka.back() != kb.back()))) {
          expect_status = ka.empty() || (!kb.empty() && ka.back() < kb.back()) ? 8 : 10;
          if (ka.empty() || kb.empty()) {
            expect.clear();
          } else {
            const uint32_t cut = std::min(ka.back(), kb.back());
            expect.erase(std::upper_bound(expect.begin(), expect.end(), cut), expect.end());
          }
        }
        Bitmap own;
        ASSERT_EQ(nelo_bbc_boolean(&a, &b, own.h, op, finish), expect_status) << where;
        EXPECT_EQ(own.keys(), expect) << where;
        EXPECT_TRUE(decode(*own.h)->canonical) << where;
        // A run that stopped early with nothing in the result is not repeated in the other
        // buffers.
        if (expect_status != 1 && expect.empty()) continue;
        // behind three caller bytes, which move along
        std::vector<uint8_t> buf(1 << 16);
        buf[0] = 0xA5, buf[1] = 0x5A, buf[2] = 0x3C;
        BBC tail;
        // The last argument declares three tail bytes, which lie directly behind the encoded data.
        // The data is still empty, so they start at offset 0 and must be found at tail.size
        // afterwards.
        nelo_bbc_local_init(&tail, buf.data(), 0, static_cast<uint32_t>(buf.size()), 0, 0, 0, 3);
        ASSERT_EQ(nelo_bbc_boolean(&a, &b, &tail, op, finish), expect_status) << where;
        EXPECT_EQ(bbc_test::bytes(tail), bbc_test::bytes(*own.h)) << where;
        EXPECT_EQ(std::vector<uint8_t>(buf.begin() + tail.size, buf.begin() + tail.size + 3), v({0xA5, 0x5A, 0x3C}))
            << where;
        // in the buffer that holds the first operand's data
        std::vector<uint8_t> shared = ea;
        // The vector is grown before its address is taken, since growing may move the data. The
        // operand and the result then share one address, so the result overwrites the bytes it is
        // computed from and must still equal the separately built one.
        shared.resize(1 << 16);
        BBC first = bbc_test::raw_handle(ea, ra), result;
        first.buf = shared.data();
        nelo_bbc_local_init(&result, shared.data(), 0, static_cast<uint32_t>(shared.size()), 0, 0, 0, 0);
        ASSERT_EQ(nelo_bbc_boolean(&first, &b, &result, op, finish), expect_status) << where;
        EXPECT_EQ(bbc_test::bytes(result), bbc_test::bytes(*own.h)) << where;
        // too small: refused, unchanged
        if (own->size > 1) {
          std::vector<uint8_t> small(own->size - 1, 0xEE);
          BBC tight;
          nelo_bbc_local_init(&tight, small.data(), 0, static_cast<uint32_t>(small.size()), 0, 0, 0, 0);
          EXPECT_EQ(nelo_bbc_boolean(&a, &b, &tight, op, finish), NELO_BBC_FULL) << where;
          EXPECT_EQ(tight.size, 0u);
          EXPECT_EQ(tight.numKeys, 0u);
        }
      }
    }
  }
}

TEST(BbcBoolean, EdgesOfTheOperands) {
  Bitmap empty(Keys{}), a(Keys{5, 9}), r1, r2, r3;
  // The empty operand ends first, so without the finish flag nothing is taken from the other one.
  // The next call sets the flag, and the remaining keys 5 and 9 are carried over.
  EXPECT_EQ(nelo_bbc_boolean(empty.h, a.h, r1.h, NELO_BBC_OR, 0), 8);
  EXPECT_EQ(r1->numKeys, 0u);
  EXPECT_EQ(nelo_bbc_boolean(a.h, empty.h, r2.h, NELO_BBC_OR, 1), 1);
  EXPECT_EQ(r2.keys(), (Keys{5, 9}));
  // a result whose reference key lies above a key of the combination
  uint8_t buf[32];
  BBC high;
  // The reference key is 8, and key 5 of the combination cannot be expressed from there. The call
  // reports the order error and leaves the result empty.
  nelo_bbc_local_init(&high, buf, 0, sizeof buf, 8, 0, 0, 0);
  EXPECT_EQ(nelo_bbc_boolean(a.h, a.h, &high, NELO_BBC_AND, 1), NELO_BBC_ORDER);
  EXPECT_EQ(high.size, 0u);
  EXPECT_EQ(nelo_bbc_boolean(a.h, a.h, r3.h, 9, 1), static_cast<int32_t>(NELO$_INVALID_ARGUMENT));
  // no room: the result is left as it was
  Bitmap big(Keys{1, 3, 5, 7, 9, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47, 53, 59, 61, 67}), tiny(Keys{}, 0, 4);
  EXPECT_EQ(nelo_bbc_boolean(big.h, empty.h, tiny.h, NELO_BBC_OR, 1), NELO_BBC_FULL);
  EXPECT_EQ(tiny->size, 0u);
}

TEST(BbcBoolean, DamagedInputsAreRefused) {
  uint8_t bad[] = {0x05, 0x11};  // a map of five literals in two bytes
  BBC d{};
  d.buf = bad;
  d.size = d.maxLength = sizeof bad;
  Bitmap a(Keys{1, 2}), r;
  EXPECT_EQ(nelo_bbc_boolean(a.h, &d, r.h, NELO_BBC_OR, 1), static_cast<int32_t>(NELO$_BADBBC));
  EXPECT_EQ(nelo_bbc_boolean(&d, a.h, r.h, NELO_BBC_AND, 1), static_cast<int32_t>(NELO$_BADBBC));
  EXPECT_EQ(r->size, 0u);
  // a byte of keys past 2^32 - 1 is damage even where the other input cancels it
  uint8_t past[] = {0x02, 0x01, 0x01};  // a map whose second literal covers 2^32 .. 2^32 + 7
  BBC top{};
  top.buf = past;
  top.size = top.maxLength = sizeof past;
  // The first literal covers the last eight keys there are, 0xFFFFFFF8 to 0xFFFFFFFF, so whatever
  // follows it lies outside the key space.
  top.refKey = 0xFFFFFFF8u;
  for (int op : {NELO_BBC_AND, NELO_BBC_XOR, NELO_BBC_OR})
    EXPECT_EQ(nelo_bbc_boolean(&top, a.h, r.h, op, 1), static_cast<int32_t>(NELO$_BADBBC)) << op;
  // the zero byte that closes a gap of ones ending at the last key is not
  uint8_t last[] = {0x30};
  top.buf = last;
  top.size = top.maxLength = sizeof last;
  Bitmap u;
  ASSERT_EQ(nelo_bbc_boolean(&top, a.h, u.h, NELO_BBC_OR, 1), 1);
  Keys expect{1, 2};
  // The loop ends when the key wraps round to 0, after the eight keys up to 0xFFFFFFFF have been
  // added.
  for (uint32_t k = 0xFFFFFFF8u; k != 0; ++k) expect.push_back(k);
  EXPECT_EQ(u.keys(), expect);
  EXPECT_EQ(nelo_bbc_copy(&d, r.h), static_cast<int32_t>(NELO$_BADBBC));
  EXPECT_EQ(nelo_bbc_append(r.h, &d), static_cast<int32_t>(NELO$_BADBBC));
  EXPECT_EQ(r->size, 0u);
}

TEST(BbcBuilders, AndOrOfSeveralBitmaps) {
  std::mt19937 rng(5);
  const Keys a = random_keys(rng, true, 3000, 0), b = random_keys(rng, true, 3000, 0), c = random_keys(rng, false, 3000, 0);
  Bitmap x(a), y(b), z(c);
  BBC* all[] = {x.h, y.h, z.h};
  Bitmap r_and, r_or;
  // The starting 99 is no valid position among three bitmaps, so an index below 3 shows that the
  // call stored one. Note that these two builders return 0 on success, where the other operations
  // return 1.
  uint32_t index = 99;
  EXPECT_EQ(nelo_bbc_AND(3, all, r_and.h, &index), 0);
  EXPECT_LT(index, 3u);
  EXPECT_EQ(r_and.keys(), set_op(set_op(a, b, NELO_BBC_AND), c, NELO_BBC_AND));
  EXPECT_EQ(nelo_bbc_OR(3, all, r_or.h, &index), 0);
  EXPECT_EQ(r_or.keys(), set_op(set_op(a, b, NELO_BBC_OR), c, NELO_BBC_OR));
}

TEST(BbcSteps, NextConjunct) {
  Bitmap a(Keys{1, 5, 9}), b(Keys{5, 9, 12});
  uint32_t k;
  // The step functions work from the keys on which the two cursors stand, so both bitmaps must be
  // placed on their first key beforehand.
  ASSERT_EQ(nelo_bbc_nextBit(a.h, &k, NELO_BBC_RESTART), 1);
  ASSERT_EQ(nelo_bbc_nextBit(b.h, &k, NELO_BBC_RESTART), 1);
  EXPECT_EQ(nelo_bbc_nextConjunct(a.h, b.h, NELO_BBC_AND, &k), 1);
  EXPECT_EQ(k, 5u);
  // Key 9 is a match and also the last key of the first bitmap, so it is delivered together with
  // status 8. A caller must use the key before acting on the status.
  EXPECT_EQ(nelo_bbc_nextConjunct(a.h, b.h, NELO_BBC_AND, &k), 8);
  EXPECT_EQ(k, 9u);
  // OR step by step gives the union
  Bitmap c(Keys{2, 4, 6, 100}), d(Keys{4, 5, 7});
  nelo_bbc_nextBit(c.h, &k, NELO_BBC_RESTART);
  nelo_bbc_nextBit(d.h, &k, NELO_BBC_RESTART);
  Keys got;
  int32_t s;
  do {
    s = nelo_bbc_nextConjunct(c.h, d.h, NELO_BBC_OR, &k);
    // The key is stored before the status is tested because the step that ends the loop still
    // delivers one, here 7. Key 100 is not delivered: the first cursor stands on it, and the
    // caller has to take up the rest.
    got.push_back(k);
  } while (s == 1);
  EXPECT_EQ(s, 10);  // the second ran out; the first still stands on 100
  EXPECT_EQ(got, (Keys{2, 4, 5, 6, 7}));
  EXPECT_EQ(c->lastKey, 100u);
  EXPECT_EQ(nelo_bbc_nextConjunct(c.h, d.h, 5, &k), 1);
}

TEST(BbcSteps, NextConjunctVal) {
  Bitmap a(Keys{10, 20, 30});
  uint32_t k;
  nelo_bbc_nextBit(a.h, &k, NELO_BBC_RESTART);
  // The single value plays the part of the first operand. Here 5 lies below the cursor's key 10,
  // so OR delivers 5 itself.
  EXPECT_EQ(nelo_bbc_nextConjunctVal(5, a.h, NELO_BBC_OR, &k), 1);
  EXPECT_EQ(k, 5u);
  EXPECT_EQ(nelo_bbc_nextConjunctVal(20, a.h, NELO_BBC_AND, &k), 1);
  EXPECT_EQ(k, 20u);
  // The cursor moves on to 30 without meeting 25. Status 8 says that the value is used up while
  // the bitmap still stands on a key, and that key is returned. With 31 the bitmap itself runs
  // out, hence 10.
  EXPECT_EQ(nelo_bbc_nextConjunctVal(25, a.h, NELO_BBC_AND, &k), 8);
  EXPECT_EQ(k, 30u);
  EXPECT_EQ(nelo_bbc_nextConjunctVal(31, a.h, NELO_BBC_AND, &k), 10);
  Bitmap b(Keys{10, 20});
  nelo_bbc_nextBit(b.h, &k, NELO_BBC_RESTART);
  EXPECT_EQ(nelo_bbc_nextConjunctVal(10, b.h, NELO_BBC_XOR, &k), 10);  // 10 cancels; 20 was the last
  EXPECT_EQ(k, 20u);
}

TEST(BbcWhole, AppendWhereTheyMeetCopiesTheBytes) {
  Bitmap a(Keys{1, 2, 3});
  const uint32_t end = 8 * a->size * 0 + 8;  // one GAP/MAP byte covered: keys 0-7
  // The first bitmap covers keys 0 to 7 and this one starts at reference key 8, so no gap is
  // needed between them and the joined encoding is the two byte strings end to end.
  Bitmap b(Keys{end + 1, end + 9}, end);
  const auto first = bytes(*a.h), second = bytes(*b.h);
  ASSERT_EQ(nelo_bbc_append(a.h, b.h), 1);
  auto joined = first;
  joined.insert(joined.end(), second.begin(), second.end());
  EXPECT_EQ(bytes(*a.h), joined);
  EXPECT_EQ(a.keys(), (Keys{1, 2, 3, end + 1, end + 9}));
  // Its reference key 0 lies inside the range the first bitmap already covers, so the append is
  // refused as an overlap.
  Bitmap early(Keys{4}, 0);
  EXPECT_EQ(nelo_bbc_append(a.h, early.h), NELO_BBC_OVERLAP);
}

TEST(BbcWhole, AppendAcrossADistance) {
  std::mt19937 rng(3);
  for (int round = 0; round < 20; ++round) {
    Keys a = random_keys(rng, round % 2, 100, 0);
    // Picks a multiple of 8 above the last key of the first bitmap, up to 4999 bytes further on. A
    // last key of 101 with a draw of 0 gives (12 + 1) * 8 = 104.
    const uint32_t ref = (a.back() / 8 + 1 + rng() % 5000) * 8;
    Keys b = random_keys(rng, round % 3 == 0, 100, ref);
    if (round % 4 == 0) b[0] = ref;  // a second starting with ones
    std::sort(b.begin(), b.end());
    b.erase(std::unique(b.begin(), b.end()), b.end());
    Bitmap x(a), y(b, ref);
    ASSERT_EQ(nelo_bbc_append(x.h, y.h), 1);
    Keys all = a;
    all.insert(all.end(), b.begin(), b.end());
    EXPECT_EQ(x.keys(), all) << round;
  }
}

TEST(BbcWhole, SplitKeepsEveryKey) {
  std::mt19937 rng(9);
  const Keys keys = random_keys(rng, true, 4000, 0);
  Bitmap x(keys);
  BBC* second = nullptr;
  uint32_t ref = 0;
  // The bitmap passed in keeps the lower keys. The upper ones go into a new handle, which the
  // caller must delete, and ref repeats that handle's reference key.
  ASSERT_EQ(nelo_bbc_split(x.h, &second, &ref), 1);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->refKey, ref);
  Keys lo = x.keys();
  auto d = decode(*second);
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->keys.size(), second->numKeys);
  EXPECT_FALSE(lo.empty());
  EXPECT_FALSE(d->keys.empty());
  EXPECT_LT(lo.back(), *d->keys.begin());
  lo.insert(lo.end(), d->keys.begin(), d->keys.end());
  EXPECT_EQ(lo, keys);
  // and the halves join again
  EXPECT_EQ(nelo_bbc_append(x.h, second), 1);
  EXPECT_EQ(x.keys(), keys);
  nelo_bbc_delete(second);
}

TEST(BbcWhole, CloneCopyAndCompare) {
  Bitmap a(Keys{3, 4, 5, 900, 901}), b(Keys{3, 4, 5, 900, 901}), c(Keys{3, 4, 5, 900});
  EXPECT_EQ(nelo_bbc_identical(a.h, b.h), 1);
  EXPECT_EQ(nelo_bbc_identical(a.h, c.h), 0);
  EXPECT_EQ(nelo_bbc_EQL(a.h, c.h), 0);
  uint32_t k;
  nelo_bbc_nextBit(a.h, &k, NELO_BBC_RESTART);
  BBC* own = nullptr;
  BBC* shared = nullptr;
  // The last argument chooses between a buffer of its own and one shared with the source. In both
  // cases the clone is a separate handle to be deleted; the scan position is checked as an offset,
  // since the two buffers have different addresses.
  ASSERT_EQ(nelo_bbc_clone(a.h, &own, 1), 1);
  ASSERT_EQ(nelo_bbc_clone(a.h, &shared, 0), 1);
  EXPECT_NE(own->buf, a->buf);
  EXPECT_EQ(shared->buf, a->buf);
  EXPECT_EQ(own->curr - own->buf, a->curr - a->buf);
  EXPECT_EQ(nelo_bbc_identical(own, a.h), 1);
  // A change to the clone with its own buffer must not show in the source, so key 6 is still
  // absent there.
  ASSERT_EQ(nelo_bbc_setBit(own, 6, 1), 1);
  EXPECT_EQ(nelo_bbc_testBit(a.h, 6), 0);
  // same keys, other encoding: EQL but not identical; scan state untouched
  Bitmap split(Keys{});
  // Setting the keys from the highest down builds the same set along another path than the array
  // builder takes, and EQL must look at the keys alone.
  for (uint32_t key : {901u, 900u, 5u, 4u, 3u}) nelo_bbc_setBit(split.h, key, 1);
  const uint32_t last_before = split->lastKey;
  EXPECT_EQ(nelo_bbc_EQL(split.h, b.h), 1);
  EXPECT_EQ(split->lastKey, last_before);
  Bitmap dst(Keys{77});
  // The copy replaces what the target held, so key 77 is gone and the two bitmaps are identical.
  EXPECT_EQ(nelo_bbc_copy(a.h, dst.h), 1);
  EXPECT_EQ(nelo_bbc_identical(a.h, dst.h), 1);
  Bitmap small(Keys{}, 0, 2);
  EXPECT_EQ(nelo_bbc_copy(a.h, small.h), NELO_BBC_FULL);
  nelo_bbc_delete(own);
  nelo_bbc_delete(shared);
}

// The first bitmap's keys are set one by one in the second, and the result is that of the last
// one. Key 51 is new in the first call, giving 1, and already present in the second, giving 2. Key
// 50 was present from the start but is not the last, so it does not show.
TEST(BbcWhole, SimpleAppendSetsEveryKey) {
  Bitmap a(Keys{1, 50, 51}), b(Keys{2, 50});
  EXPECT_EQ(nelo_bbc_simpleAppend(a.h, b.h), 1);  // the result of the last key, 51
  EXPECT_EQ(b.keys(), (Keys{1, 2, 50, 51}));
  Bitmap c(Keys{1, 51});
  EXPECT_EQ(nelo_bbc_simpleAppend(c.h, b.h), 2);
  Bitmap full(Keys{}, 0, 1);
  EXPECT_EQ(nelo_bbc_simpleAppend(a.h, full.h), -1);
}

TEST(BbcPlain, ToBitmap) {
  Bitmap a(Keys{0, 1, 2, 3, 4, 5, 6, 7});
  uint8_t buf[4] = {0, 0, 0, 0};
  uint32_t size = 4;
  // On entry size is the room in bytes, on return the bytes covered. The one atom stands for a
  // byte of ones and the zero byte that closes it, so size becomes 2 although all keys lie in the
  // first byte.
  EXPECT_EQ(nelo_bbc_toBitmap(a.h, &size, buf), 1);
  EXPECT_EQ(buf[0], 0xFF);
  EXPECT_EQ(buf[1], 0);
  EXPECT_EQ(size, 2u);
  std::mt19937 rng(2);
  const Keys keys = random_keys(rng, true, 2000, 64);
  Bitmap m(keys, 64);
  std::vector<uint8_t> plain(8192, 0);
  size = static_cast<uint32_t>(plain.size());
  ASSERT_EQ(nelo_bbc_toBitmap(m.h, &size, plain.data()), 1);
  Keys back;
  // Bit 0 of the plain bitmap is the reference key, so position i stands for key 64 + i.
  for (uint32_t i = 0; i < size * 8; ++i)
    if (plain[i / 8] & (1u << (i % 8))) back.push_back(64 + i);
  EXPECT_EQ(back, keys);
  size = 3;
  std::vector<uint8_t> small(3, 0);
  EXPECT_EQ(nelo_bbc_toBitmap(m.h, &size, small.data()), -1);
  size = 0;
  EXPECT_EQ(nelo_bbc_toBitmap(m.h, &size, plain.data()), -1);
}

TEST(BbcScan, NearestKeys) {
  std::mt19937 rng(4);
  const Keys keys = random_keys(rng, true, 500, 40);
  Bitmap m(keys, 40);
  const std::set<uint32_t> s(keys.begin(), keys.end());
  for (int i = 0; i < 400; ++i) {
    const uint32_t probe = rng() % (keys.back() + 50);
    // Resetting in one round out of three makes the searches start both from a fresh cursor and
    // from where the last probe left it, which may be beyond the key now wanted.
    if (i % 3 == 0) nelo_bbc_reset(m.h);
    uint32_t k = 0;
    // The ordered set gives the answers: lower_bound is the first key at or above the probe,
    // upper_bound the first above it, and the one before that the last at or below it. Probes
    // below the first key or past the last must return 0 on the side that has no key.
    auto ge = s.lower_bound(probe);
    ASSERT_EQ(nelo_bbc_locateGEQ(m.h, probe, &k), ge != s.end() ? 1 : 0) << probe;
    if (ge != s.end()) {
      EXPECT_EQ(k, *ge);
    }
    auto gt = s.upper_bound(probe);
    ASSERT_EQ(nelo_bbc_locateGTR(m.h, probe, &k), gt != s.end() ? 1 : 0);
    if (gt != s.end()) {
      EXPECT_EQ(k, *gt);
    }
    ASSERT_EQ(nelo_bbc_locateLEQ(m.h, probe, &k), gt != s.begin() ? 1 : 0) << probe;
    if (gt != s.begin()) {
      EXPECT_EQ(k, *std::prev(gt));
    }
  }
}

namespace {

// A reference key that puts the encoded bytes right under the top of the key space (0, 8
// or 16 below it), in top; false when they cover too much for that to be of interest.
bool top_reference(std::vector<uint8_t>& e, std::mt19937& rng, uint32_t& top) {
  // where the data ends from reference key 0: the last atom's base and span
  BBC probe = bbc_test::raw_handle(e, 0);
  uint32_t last_base = 0, span = 0;
  EXPECT_EQ(nelo_bbc_findTrans(&probe, probe.size, &last_base, &span, nullptr), 1);
  const uint64_t covered = uint64_t{last_base} + span;
  if (covered > (uint64_t{1} << 31)) return false;
  // Places the end of the data 0, 8 or 16 keys below 2^32. With 24 keys covered and a draw of 1
  // the reference key is 2^32 - 24 - 8 = 0xFFFFFFE0. The sum is formed in 64 bits because 2^32
  // does not fit in 32.
  top = static_cast<uint32_t>((uint64_t{1} << 32) - covered - 8 * (rng() % 3));
  return true;
}

}  // namespace

// The key walk over bitmaps in every encoding the format allows, from a low reference key
// and from one that puts the data right under the top of the key space (where atoms that
// would pass 2^32 leave the short loop), against the reference decoder; the walk goes on
// from its last key after a test of a key further on moved the cursor.
TEST(BbcScan, WalkAgreesWithTheReferenceDecoder) {
  std::mt19937 rng(31);
  for (int round = 0; round < 600; ++round) {
    std::vector<uint8_t> e = bbc_test::random_encoding(rng, rng() % 2, 1 + rng() % 40);
    // Decoded once from reference key 0; the expected keys for a given reference key are these
    // plus that key.
    const auto rel = decode(e.data(), static_cast<uint32_t>(e.size()), 0);
    ASSERT_TRUE(rel);
    uint32_t top;
    if (!top_reference(e, rng, top)) continue;
    for (uint32_t ref : {8u * (rng() % 100), top}) {
      BBC h = bbc_test::raw_handle(e, ref);
      Keys expect;
      for (uint32_t k : rel->keys) expect.push_back(k + ref);
      Keys got;
      uint32_t k = 0;
      // The bound on got lets the walk go one key too far and then stops it, so a walk that fails
      // to end shows up as a difference instead of a hang.
      for (int32_t s = nelo_bbc_nextBit(&h, &k, NELO_BBC_RESTART); s == 1 && got.size() <= expect.size();
           s = nelo_bbc_nextBit(&h, &k, NELO_BBC_NEXT))
        got.push_back(k);
      EXPECT_EQ(got, expect) << "round " << round << " ref " << ref;
      if (expect.size() < 2) continue;
      // The test of key j moves the cursor past the second key, yet the next step must return
      // expect[1], because the walk goes by the last key delivered and not by the cursor.
      const size_t j = 1 + rng() % (expect.size() - 1);
      ASSERT_EQ(nelo_bbc_nextBit(&h, &k, NELO_BBC_RESTART), 1);
      EXPECT_EQ(nelo_bbc_testBit(&h, expect[j]), 1);
      ASSERT_EQ(nelo_bbc_nextBit(&h, &k, NELO_BBC_NEXT), 1);
      EXPECT_EQ(k, expect[1]) << "round " << round << " ref " << ref;
    }
  }
}

// The array conversions over bitmaps in every encoding the format allows, from a low
// reference key and from one right under the top of the key space, against the reference
// decoder, with capacities below, at and above the number of keys: the keys written are the
// first ones in order, -1 exactly when keys are left, and no entry past those written is
// touched.
TEST(BbcArrays, ConversionsAgreeWithTheReferenceDecoder) {
  std::mt19937 rng(47);
  constexpr uint32_t kUntouched = 0xDEADBEEF;
  for (int round = 0; round < 400; ++round) {
    std::vector<uint8_t> e = bbc_test::random_encoding(rng, rng() % 2, 1 + rng() % 40);
    const auto rel = decode(e.data(), static_cast<uint32_t>(e.size()), 0);
    ASSERT_TRUE(rel);
    uint32_t top;
    if (!top_reference(e, rng, top) || rel->keys.size() > 100000) continue;
    for (uint32_t ref : {8u * (rng() % 100), top}) {
      BBC h = bbc_test::raw_handle(e, ref);
      // The origin need not be the reference key: half the rounds use an unrelated number, and the
      // expected keys wrap modulo 2^32 just as the unsigned addition does.
      const uint32_t origin = rng() % 2 ? ref : rng();
      Keys expect;
      for (uint32_t k : rel->keys) expect.push_back(k + origin);
      const uint32_t n = static_cast<uint32_t>(expect.size());
      for (uint32_t cap : {0u, 1u, n / 2, n > 0 ? n - 1 : 0u, n, n + 9, rng() % (n + 1)}) {
        // Sixteen extra entries hold a marker value, so a write past the capacity is noticed. With
        // capacity 0 the call gets a null array, which must be accepted.
        Keys got(cap + 16, kUntouched);
        uint32_t count = cap;
        nelo_bbc_reset(&h);
        const int32_t s = nelo_bbc_to32BitArray(&h, &count, cap == 0 ? nullptr : got.data(), origin);
        EXPECT_EQ(s, cap < n ? -1 : 1) << "round " << round << " ref " << ref << " cap " << cap;
        ASSERT_EQ(count, std::min(cap, n));
        EXPECT_TRUE(std::equal(expect.begin(), expect.begin() + count, got.begin())) << "round " << round << " cap " << cap;
        EXPECT_TRUE(std::all_of(got.begin() + count, got.end(), [](uint32_t k) { return k == kUntouched; }))
            << "round " << round << " cap " << cap;
        std::vector<nelo_dbkey> dbk(cap + 16, nelo_dbkey{kUntouched, kUntouched});
        // The key of first is the origin of the numbering, and its group 7 is stamped on each
        // entry written.
        const nelo_dbkey first{origin, 7};
        count = cap;
        nelo_bbc_reset(&h);
        EXPECT_EQ(nelo_bbc_toDbkArray(&h, &count, cap == 0 ? nullptr : dbk.data(), &first), cap < n ? -1 : 1);
        ASSERT_EQ(count, std::min(cap, n));
        for (uint32_t i = 0; i < cap + 16; ++i) {
          const nelo_dbkey want = i < count ? nelo_dbkey{expect[i], 7} : nelo_dbkey{kUntouched, kUntouched};
          ASSERT_TRUE(dbk[i].key == want.key && dbk[i].group == want.group) << "round " << round << " at " << i;
        }
      }
    }
  }
}

TEST(BbcScan, AtomsByOffset) {
  Bitmap m(Keys{1, 100, 10000, 10001, 500000});
  uint32_t base = 0, span = 0;
  uint8_t* atom = nullptr;
  // Offset 0 finds the first atom, which covers keys 0 to 7. The data size used as an offset finds
  // the last atom, whose range must contain the highest key, 500000.
  ASSERT_EQ(nelo_bbc_findTrans(m.h, 0, &base, &span, &atom), 1);
  EXPECT_EQ(atom, m->buf);
  EXPECT_EQ(base, 0u);
  EXPECT_EQ(span, 8u);
  ASSERT_EQ(nelo_bbc_findTrans(m.h, m->size, &base, &span, &atom), 1);
  EXPECT_LE(base, 500000u);
  EXPECT_GT(base + span, 500000u);
  ASSERT_EQ(nelo_bbc_findMiddle(m.h, &base, &atom), 1);
  EXPECT_LT(atom - m->buf, static_cast<long>(m->size / 2 + 1));
}

TEST(BbcDump, AtomLines) {
  CapturedOutput out;
  std::vector<std::string>& lines = out.lines;
  const uint8_t data[] = {0x30, 0x22, 0x21, 0x43, 0xA4, 0x60};
  lines.clear();
  nelo_bbc_dumpMap(data, sizeof data);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_NE(lines[0].find(" BBC @ "), std::string::npos);
  EXPECT_NE(lines[0].find(": size = 6 bytes : curr @ "), std::string::npos);
  EXPECT_EQ(lines[1], "\trefKey = 0 (0x00000000) : numKeys = 0 ");
  EXPECT_EQ(lines[2], "\tmaxLength = 6 : tailLength = 0 ");
  // The atom 0x30 covers two bytes, ones and the closing zero, so the next atom starts at key 16.
  // That one skips a zero byte to base 24 (0x18) and maps two bytes, which puts the third at 40.
  // Twelve zero bytes lead to 136 (0x88), and bit 4 is key 140 (0x8c). The second column is
  // decimal, the bases are hexadecimal.
  EXPECT_EQ(lines[3], "0000 00000000 GAP/GAP gap[1] = 1,  base = 0x00000008");
  EXPECT_EQ(lines[4], "0001 00000016 GAP/MAP gap[1] = 0, base = 0x00000018, map[2] = 0x2143");
  EXPECT_EQ(lines[5], "0004 00000040 GAP/BIT gap[12] = 0,  base = 0x00000088, bit: 4 (0x0000008c))");
  // The first two bytes are a length word, low byte first, so 2 bytes of data follow. Three
  // heading lines and one atom make the four lines expected.
  const uint8_t counted[] = {2, 0, 0xA4, 0x60};
  lines.clear();
  nelo_bbc_dumpMapAsciw(counted);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[3], "0000 00000000 GAP/BIT gap[12] = 0,  base = 0x00000060, bit: 4 (0x00000064))");
  lines.clear();
  Bitmap m(Keys{5});
  // The status comes before the key in the call, but the printed line names the key first.
  nelo_bbc_dump_failure(m.h, 4, 77);
  ASSERT_GE(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Failure key = 77 , status: 4");
}

}  // namespace
