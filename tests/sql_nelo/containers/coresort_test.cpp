// The sorts against std::sort: keys with many duplicates, sorted, reversed and random, at
// the counts where the stages change; keys come out in order and the records are the
// input's as a multiset, tags travelling with their keys.
#include <sql_nelo/coresort.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

// The numeric value of the shape appears in the failure trace, so duplicates prints as 0 and
// random as 3.
enum class Shape { duplicates, sorted, reversed, random };

// Builds n keys and then orders them for the two ordered shapes. The generator is the caller's and
// moves on with each call.
template <typename Key>
std::vector<Key> keys_of(Shape shape, size_t n, std::mt19937& rng) {
  std::vector<Key> k(n);
  for (size_t i = 0; i < n; ++i) {
    // The second draw, shifted by 20, takes most values past 32 bits, so 64-bit keys differ in
    // both halves. A 32-bit integer key keeps the low bits and comes out with either sign.
    const int64_t r = static_cast<int64_t>(rng()) - 0x7FFFFFFF + (static_cast<int64_t>(rng()) << 20);
    // Duplicates take only the values -2 to 2. In an unsigned key type the negative ones wrap, so
    // -2 becomes 4294967294 for a 32-bit key.
    k[i] = static_cast<Key>(shape == Shape::duplicates ? static_cast<int64_t>(rng() % 5) - 2 : r);
  }
  if (shape == Shape::sorted) std::sort(k.begin(), k.end());
  // Sorting ascending through reverse iterators leaves the vector descending.
  if (shape == Shape::reversed) std::sort(k.rbegin(), k.rend());
  return k;
}

// Records of sizeof(Key) + tag octets; the tag holds the record's index and a pattern.
template <typename Key>
std::vector<uint8_t> records_of(const std::vector<Key>& keys, uint32_t tag) {
  const size_t len = sizeof(Key) + tag;
  std::vector<uint8_t> r(keys.size() * len);
  for (size_t i = 0; i < keys.size(); ++i) {
    // Copied by octets because a tag of 61 puts most keys at unaligned addresses.
    std::memcpy(&r[i * len], &keys[i], sizeof(Key));
    // Each group of four tag octets carries the low 32 bits of the index, mixed with the position.
    // For record 300 (hex 12C), octet 0 is 2C, octet 1 is 01 ^ 1 = 0 and octet 4 is 2C ^ 4 = 28.
    // Records with equal keys therefore still differ once there is a tag.
    for (uint32_t t = 0; t < tag; ++t) r[i * len + sizeof(Key) + t] = static_cast<uint8_t>((i >> (8 * (t % 4))) ^ t);
  }
  return r;
}

// First the output keys must not descend, then both sets of records must match whole. Records with
// equal keys may come out in any order, so a sort need not be stable to pass.
template <typename Key>
void check(const std::vector<uint8_t>& in, const std::vector<uint8_t>& out, uint32_t tag) {
  const size_t len = sizeof(Key) + tag, n = in.size() / len;
  std::vector<std::vector<uint8_t>> a, b;
  for (size_t i = 0; i < n; ++i) {
    a.emplace_back(in.begin() + i * len, in.begin() + (i + 1) * len);
    b.emplace_back(out.begin() + i * len, out.begin() + (i + 1) * len);
  }
  for (size_t i = 1; i < n; ++i) {
    Key x, y;
    std::memcpy(&x, b[i - 1].data(), sizeof x);
    std::memcpy(&y, b[i].data(), sizeof y);
    ASSERT_FALSE(y < x) << "records " << i - 1 << " and " << i;
  }
  // This orders the records as octet strings, not by key. Any order would do, as long as both
  // sides use the same one.
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  ASSERT_EQ(a, b);
}

// Runs 144 cases for a key type: 12 counts, 4 shapes and 3 tag lengths.
template <typename Key>
void run(void (*sort)(void*, uint32_t, uint32_t)) {
  std::mt19937 rng(42);
  for (size_t n : {0, 1, 2, 3, 4, 10, 11, 12, 13, 50, 1000, 20000})
    for (Shape shape : {Shape::duplicates, Shape::sorted, Shape::reversed, Shape::random})
      for (uint32_t tag : {0u, 8u, 61u}) {
        // All cases draw from one generator, so changing a list above changes the data of the
        // cases after it.
        const auto keys = keys_of<Key>(shape, n, rng);
        const auto in = records_of(keys, tag);
        auto out = in;
        // With n = 0 the vector is empty and its data pointer may be null.
        sort(out.data(), static_cast<uint32_t>(n), tag);
        SCOPED_TRACE(testing::Message() << "n " << n << " shape " << static_cast<int>(shape) << " tag " << tag);
        check<Key>(in, out, tag);
      }
}

TEST(Coresort, UnsignedLong) { run<uint32_t>(nelo_coresort_ulong_tag); }
TEST(Coresort, SignedLong) { run<int32_t>(nelo_coresort_long_tag); }
TEST(Coresort, UnsignedQuad) { run<uint64_t>(nelo_coresort_uquad_tag); }
TEST(Coresort, SignedQuad) { run<int64_t>(nelo_coresort_quad_tag); }
TEST(Coresort, Float) { run<float>(nelo_coresort_float_tag); }
TEST(Coresort, Double) { run<double>(nelo_coresort_double_tag); }

// The key length given to the sort must reach the compare routine unchanged. Keys are copied out
// because a record of 2 + 61 octets leaves them unaligned.
int compare_u16(const void* a, const void* b, uint32_t length) {
  EXPECT_EQ(length, 2u);
  uint16_t x, y;
  std::memcpy(&x, a, 2);
  std::memcpy(&y, b, 2);
  return x < y ? -1 : x > y ? 1 : 0;
}

TEST(Coresort, CallerCompare) {
  // The lambda captures nothing, so it converts to the plain function pointer that run takes. It
  // supplies the key length and the compare routine.
  run<uint16_t>([](void* r, uint32_t n, uint32_t tag) { nelo_coresort_tag(r, n, tag, 2, compare_u16); });
}

TEST(Coresort, SignedAndUnsignedOrders) {
  int32_t keys[] = {5, -3, 7, -1, 0};
  std::vector<int32_t> s(std::begin(keys), std::end(keys));
  nelo_coresort_long_tag(s.data(), 5, 0);
  EXPECT_EQ(s, (std::vector<int32_t>{-3, -1, 0, 5, 7}));
  s.assign(std::begin(keys), std::end(keys));
  nelo_coresort_ulong_tag(s.data(), 5, 0);
  // As unsigned numbers, -3 is FFFFFFFD and -1 is FFFFFFFF, so both follow 7, with -3 first.
  EXPECT_EQ(s, (std::vector<int32_t>{0, 5, 7, -3, -1}));
  // quad: the high half decides, signed; then the low half, unsigned
  std::vector<int64_t> q{int64_t{-1} << 32, 1, 0xFFFFFFFFLL, -1};
  nelo_coresort_quad_tag(q.data(), 4, 0);
  // The first two have a high half of -1 and the last two a high half of 0. Comparing the low
  // halves as signed would swap each pair.
  EXPECT_EQ(q, (std::vector<int64_t>{int64_t{-1} << 32, -1, 1, 0xFFFFFFFFLL}));
}

// A caller routine that is no order at all, and NaN keys: the sort stays inside the
// records (the address sanitizer or a crash would show otherwise) and keeps them all.
int chaotic(const void*, const void*, uint32_t) {
  // The state persists between calls, so the same two records can compare differently each time.
  // The answer is -1, 0 or 1 whatever the keys are.
  static uint32_t x = 1;
  x = x * 1103515245u + 12345u;
  return static_cast<int>(x >> 16) % 3 - 1;
}

TEST(Coresort, NoOrderStaysInsideTheRecords) {
  std::vector<uint32_t> keys(5000);
  // 7919 and 5000 share no factor, so each number from 0 to 4999 occurs exactly once and a lost or
  // doubled record shows up.
  for (size_t i = 0; i < keys.size(); ++i) keys[i] = static_cast<uint32_t>(i * 7919 % 5000);
  // One extra word on each side of the keys. The sort is given the address of the second word, so
  // a write just outside the records changes a guard.
  std::vector<uint32_t> guarded(keys.size() + 2, 0xABABABAB);
  std::copy(keys.begin(), keys.end(), guarded.begin() + 1);
  nelo_coresort_tag(guarded.data() + 1, static_cast<uint32_t>(keys.size()), 0, 4, chaotic);
  EXPECT_EQ(guarded.front(), 0xABABABABu);
  EXPECT_EQ(guarded.back(), 0xABABABABu);
  std::vector<uint32_t> got(guarded.begin() + 1, guarded.end() - 1);
  std::sort(got.begin(), got.end());
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(got, keys);
  std::vector<float> f(3000);
  for (size_t i = 0; i < f.size(); ++i) f[i] = i % 7 == 0 ? NAN : static_cast<float>((i * 31) % 1000);
  nelo_coresort_float_tag(f.data(), static_cast<uint32_t>(f.size()), 0);
  // Only NaN differs from itself. The multiples of 7 below 3000 run from 0 to 2996, which makes
  // 429.
  EXPECT_EQ(std::count_if(f.begin(), f.end(), [](float x) { return x != x; }), 429);
}

}  // namespace
