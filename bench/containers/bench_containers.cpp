// nelo_bbc_* against CRoaring on clustered record numbers (runs of 1 to 1000 keys with
// gaps of 1 to 10,000, as a table's rows give them) and on 1 million keys uniform in
// [0, 2^24): bytes used, AND and OR of two bitmaps, full iteration. nelo_coresort_ulong_tag
// against std::sort on 1 million 12-byte records. Results are compared before timing.
#include <benchmark/benchmark.h>

#include "bench_goals.h"
#include <roaring/roaring.h>
#include <sql_nelo/bbc.h>
#include <sql_nelo/coresort.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Keys = std::vector<uint32_t>;

// The keys come out strictly ascending, and a fixed seed gives the same set on each run. The last
// run is finished even when it passes a million, so the set may hold up to 999 keys more.
Keys clustered(uint32_t seed) {
  std::mt19937 rng(seed);
  Keys k;
  uint32_t at = rng() % 10000;
  while (k.size() < 1000000) {
    const uint32_t run = 1 + rng() % 1000;
    for (uint32_t i = 0; i < run; ++i) k.push_back(at++);
    // at already stands one past the run, so adding at least 1 leaves a real gap and neighbouring
    // runs cannot merge.
    at += 1 + rng() % 10000;
  }
  return k;
}

Keys uniform(uint32_t seed) {
  std::mt19937 rng(seed);
  // One bit per possible key, 2 MiB in all, to reject repeated draws, so that the set has exactly
  // a million distinct keys.
  std::vector<bool> seen(1u << 24);
  Keys k;
  while (k.size() < 1000000) {
    const uint32_t x = rng() & ((1u << 24) - 1);
    if (!seen[x]) {
      seen[x] = true;
      k.push_back(x);
    }
  }
  // Puts the draws in ascending order; shortest_encoding takes the last key as the largest.
  std::sort(k.begin(), k.end());
  return k;
}

// Two operands in both libraries' forms, with the keys they were made from. The BBC handles work
// in buf_a and buf_b, so those buffers must not be resized or moved away while the handles are in
// use.
struct Pair {
  std::vector<uint8_t> buf_a, buf_b;
  BBC a{}, b{};
  roaring_bitmap_t *ra = nullptr, *rb = nullptr;
  Keys ka, kb;
};

BBC make_bbc(const Keys& k, std::vector<uint8_t>& buf) {
  // Five bytes per key and 64 spare: a million keys get 5,000,064 bytes. The returned handle still
  // refers to this buffer, which is why the caller owns it.
  buf.assign(k.size() * 5 + 64, 0);
  BBC h{};
  nelo_bbc_local_init(&h, buf.data(), 0, static_cast<uint32_t>(buf.size()), 0, 0, 0, 0);
  // A set that could not be built would make the later figures meaningless, so the program stops
  // here.
  if (nelo_bbc_from32BitArray(&h, static_cast<uint32_t>(k.size()), k.data(), 0) != 1) std::abort();
  return h;
}

roaring_bitmap_t* make_roaring(const Keys& k) {
  roaring_bitmap_t* r = roaring_bitmap_of_ptr(k.size(), k.data());
  // Lets CRoaring store runs as runs where that is smaller, which matters for the clustered keys
  // and for the serialized size in size_goals.
  roaring_bitmap_run_optimize(r);
  return r;
}

// Builds a pair on first use and keeps it to the end of the program; index 0 is uniform, 1
// clustered. A null ra marks a pair not yet built. results_agree asks for both, so no benchmark
// pays for the building.
Pair& data(bool is_clustered) {
  static Pair pairs[2];
  Pair& p = pairs[is_clustered];
  if (p.ra == nullptr) {
    // Different seeds give the two operands different keys; equal ones would make AND and OR
    // trivial.
    p.ka = is_clustered ? clustered(1) : uniform(1);
    p.kb = is_clustered ? clustered(2) : uniform(2);
    p.a = make_bbc(p.ka, p.buf_a);
    p.b = make_bbc(p.kb, p.buf_b);
    p.ra = make_roaring(p.ka);
    p.rb = make_roaring(p.kb);
  }
  return p;
}

// One 16 MiB buffer shared by the calls of bbc_op: a result is valid until the next operation
// overwrites it.
std::vector<uint8_t>& result_buffer() {
  static std::vector<uint8_t> buf(16u << 20);
  return buf;
}

int32_t bbc_op(const Pair& p, int op, BBC& r) {
  auto& buf = result_buffer();
  // Set up again before each operation, so that the result starts empty and not with the keys of
  // the previous one.
  nelo_bbc_local_init(&r, buf.data(), 0, static_cast<uint32_t>(buf.size()), 0, 0, 0, 0);
  return nelo_bbc_boolean(&p.a, &p.b, &r, op, 1);
}

void bbc_boolean(benchmark::State& state, bool c, int op) {
  // Fetched outside the timed loop, as in the other bitmap benchmarks.
  const Pair& p = data(c);
  BBC r;
  for (auto _ : state) {
    bbc_op(p, op, r);
    benchmark::DoNotOptimize(r.size);
  }
}

// CRoaring allocates its result, so allocating and freeing are part of its time, while the BBC
// side writes into a buffer that stays. An op other than AND is taken as OR.
void roaring_boolean(benchmark::State& state, bool c, int op) {
  const Pair& p = data(c);
  for (auto _ : state) {
    roaring_bitmap_t* r = op == NELO_BBC_AND ? roaring_bitmap_and(p.ra, p.rb) : roaring_bitmap_or(p.ra, p.rb);
    benchmark::DoNotOptimize(r);
    roaring_bitmap_free(r);
  }
}

void bbc_iterate(benchmark::State& state, bool c) {
  // Not const, because nelo_bbc_nextBit takes the handle by a writable pointer and continues from
  // its last position.
  Pair& p = data(c);
  for (auto _ : state) {
    uint32_t k = 0, sum = 0;
    // RESTART fetches the first key and NEXT the following ones; a status other than 1 ends the
    // walk.
    for (int32_t s = nelo_bbc_nextBit(&p.a, &k, NELO_BBC_RESTART); s == 1; s = nelo_bbc_nextBit(&p.a, &k, NELO_BBC_NEXT))
      sum += k;
    benchmark::DoNotOptimize(sum);
  }
}

void roaring_iterate_keys(benchmark::State& state, bool c) {
  const Pair& p = data(c);
  for (auto _ : state) {
    // The sum wraps modulo 2^32, which does not matter: it just makes the loop use each key, as on
    // the BBC side.
    uint32_t sum = 0;
    roaring_uint32_iterator_t it;
    roaring_init_iterator(p.ra, &it);
    while (it.has_value) {
      sum += it.current_value;
      roaring_advance_uint32_iterator(&it);
    }
    benchmark::DoNotOptimize(sum);
  }
}

void bbc_to_array(benchmark::State& state, bool c) {
  Pair& p = data(c);
  Keys out(p.ka.size());
  for (auto _ : state) {
    // Says how many keys the array can take and comes back as the number stored, so it is set
    // again for each pass.
    uint32_t n = static_cast<uint32_t>(out.size());
    // Puts the handle back to its start, so that each pass converts the whole set.
    nelo_bbc_reset(&p.a);
    nelo_bbc_to32BitArray(&p.a, &n, out.data(), 0);
    benchmark::DoNotOptimize(out.data());
  }
}

void roaring_to_array(benchmark::State& state, bool c) {
  const Pair& p = data(c);
  Keys out(p.ka.size());
  for (auto _ : state) {
    roaring_bitmap_to_uint32_array(p.ra, out.data());
    benchmark::DoNotOptimize(out.data());
  }
}

// BENCHMARK registers a function under its own name, and main looks the medians up by these names.
// Renaming one means changing the goal in main too.
void BM_bbc_and_clustered(benchmark::State& s) { bbc_boolean(s, true, NELO_BBC_AND); }
void BM_roaring_and_clustered(benchmark::State& s) { roaring_boolean(s, true, NELO_BBC_AND); }
void BM_bbc_or_clustered(benchmark::State& s) { bbc_boolean(s, true, NELO_BBC_OR); }
void BM_roaring_or_clustered(benchmark::State& s) { roaring_boolean(s, true, NELO_BBC_OR); }
void BM_bbc_and_uniform(benchmark::State& s) { bbc_boolean(s, false, NELO_BBC_AND); }
void BM_roaring_and_uniform(benchmark::State& s) { roaring_boolean(s, false, NELO_BBC_AND); }
void BM_bbc_or_uniform(benchmark::State& s) { bbc_boolean(s, false, NELO_BBC_OR); }
void BM_roaring_or_uniform(benchmark::State& s) { roaring_boolean(s, false, NELO_BBC_OR); }
void BM_bbc_iterate_clustered(benchmark::State& s) { bbc_iterate(s, true); }
void BM_roaring_iterate_clustered(benchmark::State& s) { roaring_iterate_keys(s, true); }
void BM_bbc_iterate_uniform(benchmark::State& s) { bbc_iterate(s, false); }
void BM_roaring_iterate_uniform(benchmark::State& s) { roaring_iterate_keys(s, false); }
void BM_bbc_to_array_clustered(benchmark::State& s) { bbc_to_array(s, true); }
void BM_roaring_to_array_clustered(benchmark::State& s) { roaring_to_array(s, true); }
void BM_bbc_to_array_uniform(benchmark::State& s) { bbc_to_array(s, false); }
void BM_roaring_to_array_uniform(benchmark::State& s) { roaring_to_array(s, false); }
BENCHMARK(BM_bbc_and_clustered);
BENCHMARK(BM_roaring_and_clustered);
BENCHMARK(BM_bbc_or_clustered);
BENCHMARK(BM_roaring_or_clustered);
BENCHMARK(BM_bbc_and_uniform);
BENCHMARK(BM_roaring_and_uniform);
BENCHMARK(BM_bbc_or_uniform);
BENCHMARK(BM_roaring_or_uniform);
BENCHMARK(BM_bbc_iterate_clustered);
BENCHMARK(BM_roaring_iterate_clustered);
BENCHMARK(BM_bbc_iterate_uniform);
BENCHMARK(BM_roaring_iterate_uniform);
BENCHMARK(BM_bbc_to_array_clustered);
BENCHMARK(BM_roaring_to_array_clustered);
BENCHMARK(BM_bbc_to_array_uniform);
BENCHMARK(BM_roaring_to_array_uniform);

// 12-byte records: a 4-byte key and 8 bytes of tag.
struct Record {
  uint32_t key;
  uint32_t tag[2];
};
// The sort is told of 8 tag bytes after a 4-byte key, so records must be 12 bytes apart. Padding
// would also spoil the byte comparison in results_agree.
static_assert(sizeof(Record) == 12);

const std::vector<Record>& unsorted() {
  static const std::vector<Record> r = [] {
    std::mt19937 rng(3);
    std::vector<Record> v(1000000);
    // The tag records the original position, so a record that lost its tag or got another's is
    // detected even where keys repeat.
    for (uint32_t i = 0; i < v.size(); ++i) v[i] = Record{static_cast<uint32_t>(rng()), {i, ~i}};
    return v;
  }();
  return r;
}

void BM_coresort(benchmark::State& state) {
  std::vector<Record> v;
  for (auto _ : state) {
    // Sorting destroys the order, so each pass starts from a new copy. The copy is timed in both
    // sort benchmarks and weighs the same in each.
    v = unsorted();
    nelo_coresort_ulong_tag(v.data(), static_cast<uint32_t>(v.size()), 8);
    benchmark::DoNotOptimize(v.data());
  }
}
BENCHMARK(BM_coresort);

void BM_std_sort(benchmark::State& state) {
  std::vector<Record> v;
  for (auto _ : state) {
    v = unsorted();
    // Compares keys alone, as the tag has no part in the order.
    std::sort(v.begin(), v.end(), [](const Record& a, const Record& b) { return a.key < b.key; });
    benchmark::DoNotOptimize(v.data());
  }
}
BENCHMARK(BM_std_sort);

Keys roaring_keys(const roaring_bitmap_t* r) {
  Keys k(roaring_bitmap_get_cardinality(r));
  roaring_bitmap_to_uint32_array(r, k.data());
  return k;
}

Keys bbc_keys(BBC& h) {
  // One slot more than numKeys, so that the array is not empty when the set is.
  Keys k(h.numKeys + 1);
  uint32_t n = static_cast<uint32_t>(k.size());
  nelo_bbc_reset(&h);
  nelo_bbc_to32BitArray(&h, &n, k.data(), h.refKey);
  // n now holds the number of keys delivered; cutting to it makes a missing key show as a
  // difference in length.
  k.resize(n);
  return k;
}

// Both libraries give the same keys for every operation, and the sorts the same order of
// keys with the same records; a difference ends the program before anything is timed.
bool results_agree() {
  // Failures accumulate through &=, so the remaining checks still run and both data sets get
  // built.
  bool ok = true;
  for (bool c : {true, false}) {
    Pair& p = data(c);
    ok &= bbc_keys(p.a) == roaring_keys(p.ra) && bbc_keys(p.b) == roaring_keys(p.rb);
    for (int op : {NELO_BBC_AND, NELO_BBC_OR}) {
      BBC r;
      ok &= bbc_op(p, op, r) == 1;
      roaring_bitmap_t* rr = op == NELO_BBC_AND ? roaring_bitmap_and(p.ra, p.rb) : roaring_bitmap_or(p.ra, p.rb);
      // r lies in the shared result buffer, so it is read before the next operation.
      ok &= bbc_keys(r) == roaring_keys(rr);
      roaring_bitmap_free(rr);
    }
  }
  std::vector<Record> a = unsorted(), b = unsorted();
  nelo_coresort_ulong_tag(a.data(), static_cast<uint32_t>(a.size()), 8);
  std::sort(b.begin(), b.end(), [](const Record& x, const Record& y) { return x.key < y.key; });
  for (size_t i = 0; i < a.size(); ++i) ok &= a[i].key == b[i].key;
  auto by_all = [](const Record& x, const Record& y) {
    return std::memcmp(&x, &y, sizeof x) < 0;
  };
  // Records with equal keys may come out in a different order from the two sorts. Ordering both by
  // all 12 bytes removes that freedom, and the comparison then shows whether they hold the same
  // records.
  std::sort(a.begin(), a.end(), by_all);
  std::sort(b.begin(), b.end(), by_all);
  ok &= std::memcmp(a.data(), b.data(), a.size() * sizeof(Record)) == 0;
  return ok;
}

// The fewest bytes this atom format can hold keys in (from reference key 0), by dynamic
// programming over the plain bitmap: at every atom boundary each choice the format offers
// is tried (gap 0 with either fill, or a gap of the run of 0x00 or 0xFF bytes there ending
// within a map's length of the run's end; then a GAP/GAP, GAP/BIT or 1-15 literal tail;
// short or long headers with the narrowest field the gap fits). A gap that stops 16 or more
// bytes short of its run can only be followed by literals of the fill and another atom
// that goes on with the run, which is never shorter than the longer gap.
size_t shortest_encoding(const Keys& keys) {
  // Bytes up to the last set bit: a last key of 17 is bit 1 of byte 2, so n is 3.
  const size_t n = keys.empty() ? 0 : keys.back() / 8 + 1;
  // Two zero bytes follow the data, so that a tail may look at or cover a byte just past the end.
  std::vector<uint8_t> plain(n + 2, 0);
  for (uint32_t k : keys) plain[k / 8] |= static_cast<uint8_t>(1u << (k % 8));
  std::vector<uint32_t> run(n + 2, 0);  // bytes equal to this 0x00 or 0xFF byte from here
  // Filled from the back, since a run's length is one more than that of the byte after it: 00 00
  // FF 05 gives 2 1 1 0.
  for (size_t i = n + 1; i-- > 0;) {
    if (plain[i] == 0x00 || plain[i] == 0xFF) run[i] = 1 + (i + 1 < n + 2 && plain[i + 1] == plain[i] ? run[i + 1] : 0);
  }
  const uint32_t none = UINT32_MAX;
  // cost[i] is the fewest bytes found so far for atoms that cover exactly the first i plain bytes.
  std::vector<uint32_t> cost(n + 18, none);
  cost[0] = 0;
  // Extra header bytes for a gap: none up to 3, one up to 31, two up to 8191, three below 2^21,
  // otherwise four. A gap of 40 takes two.
  auto field = [](uint32_t g) -> uint32_t { return g <= 3 ? 0 : g < 32 ? 1 : g < 8192 ? 2 : g < (1u << 21) ? 3 : 4; };
  auto relax = [&](size_t at, uint32_t c) {
    if (at < cost.size() && c < cost[at]) cost[at] = c;
  };
  size_t best = none;
  // Going upwards is enough: an atom covers at least one byte, so cost[i] is final when it is
  // reached.
  for (size_t i = 0; i <= n + 1; ++i) {
    const uint32_t c = cost[i];
    if (c == none) continue;
    if (i >= n) best = std::min<size_t>(best, c);  // the rest is zeros: not encoded
    auto tails = [&](uint32_t g, uint8_t fill_byte) {
      const size_t j = i + g;
      if (j > n) return;
      const uint32_t head = c + 1 + field(g);
      // Bits that differ from the fill: 0xFF means the byte is the opposite fill, a power of two
      // means a single odd bit. After zeros 0x08 qualifies, after ones 0xF7 does, while 0x05 after
      // zeros needs a literal.
      const uint8_t x = static_cast<uint8_t>(plain[j] ^ fill_byte);
      if (x != 0 && (x == 0xFF || (x & (x - 1)) == 0)) relax(j + 1, head);  // GAP/GAP or GAP/BIT
      for (uint32_t m = 1; m <= 15 && j + m <= n + 1; ++m) relax(j + m, head + m);
    };
    // Both fills are tried because they admit different bytes: 0xFE is one bit away from 0xFF but
    // seven from 0x00.
    tails(0, 0x00);
    tails(0, 0xFF);
    // A run of 40 tries the gaps 25 to 40, a run of 10 the gaps 1 to 10, so at most 16 choices are
    // tried however long the run is.
    if (run[i] != 0)
      for (uint32_t g = run[i] > 16 ? run[i] - 15 : 1; g <= run[i]; ++g) tails(g, plain[i]);
  }
  return best;
}

void size_goals() {
  for (bool c : {true, false}) {
    const Pair& p = data(c);
    const double ours = p.a.size, portable = static_cast<double>(roaring_bitmap_portable_size_in_bytes(p.ra)),
                 memory = static_cast<double>(roaring_bitmap_size_in_bytes(p.ra));
    std::printf("report: %s bytes: BBC %.0f, CRoaring %.0f serialized (run-optimized), %.0f in its own format\n",
                c ? "clustered" : "uniform", ours, portable, memory);
    // Shows how close the library's encoder comes to the optimum: 1.000 would be equal to it.
    const double least = static_cast<double>(shortest_encoding(p.ka));
    std::printf("report: %s bytes: the fewest this atom format allows for the same keys %.0f (BBC %.3f of that)\n",
                c ? "clustered" : "uniform", least, ours / least);
    // Just the clustered set is held to a goal; for uniform keys the ratio is reported.
    if (c)
      std::printf("goal: BBC bytes vs CRoaring serialized, clustered keys (at most 1) ratio %.2f (%s)\n", ours / portable,
                  ours < portable ? "met" : "MISSED");
    else
      std::printf("report: BBC bytes vs CRoaring serialized, uniform keys ratio %.2f\n", ours / portable);
  }
}

using bench::goal;
using bench::MedianReporter;

}  // namespace

int main(int argc, char** argv) {
  // Runs first, both to refuse timing wrong results and to build the data sets.
  if (!results_agree()) {
    std::printf("goal: bitmaps and sorts agree with CRoaring and std::sort ratio ? (MISSED)\n");
    return 1;
  }
  MedianReporter reporter;
  // Eleven interleaved repetitions of at least 0.05 s.
  bench::run_interleaved(argc, argv, reporter, 11);
  size_goals();
  goal(reporter, "nelo_bbc_boolean AND vs roaring_bitmap_and, clustered (within 2)", "BM_bbc_and_clustered",
       "BM_roaring_and_clustered", 2);
  goal(reporter, "nelo_bbc_boolean OR vs roaring_bitmap_or, clustered (within 2)", "BM_bbc_or_clustered",
       "BM_roaring_or_clustered", 2);
  goal(reporter, "nelo_bbc_boolean AND vs roaring_bitmap_and, uniform (within 2)", "BM_bbc_and_uniform",
       "BM_roaring_and_uniform", 2);
  goal(reporter, "nelo_bbc_boolean OR vs roaring_bitmap_or, uniform (within 2)", "BM_bbc_or_uniform",
       "BM_roaring_or_uniform", 2);
  goal(reporter, "nelo_bbc_nextBit walk vs CRoaring iterator, clustered (within 2)", "BM_bbc_iterate_clustered",
       "BM_roaring_iterate_clustered", 2);
  goal(reporter, "nelo_bbc_nextBit walk vs CRoaring iterator, uniform (within 2)", "BM_bbc_iterate_uniform",
       "BM_roaring_iterate_uniform", 2);
  // A limit of 0 turns this and the next line into reports without a verdict.
  goal(reporter, "nelo_bbc_to32BitArray vs roaring_bitmap_to_uint32_array, clustered", "BM_bbc_to_array_clustered",
       "BM_roaring_to_array_clustered", 0);
  goal(reporter, "nelo_bbc_to32BitArray vs roaring_bitmap_to_uint32_array, uniform", "BM_bbc_to_array_uniform",
       "BM_roaring_to_array_uniform", 0);
  // Ours over the peer's: 60 ms against 55 ms gives 1.09 and is met.
  goal(reporter, "nelo_coresort_ulong_tag vs std::sort, 1M 12-byte records (at most 1.2)", "BM_coresort", "BM_std_sort",
       1.2);
  benchmark::Shutdown();
  return 0;
}
