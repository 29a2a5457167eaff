// Pool allocation against glibc malloc, and the interlocked queue against a locked deque.
// Prints one goal line per comparison with the ratio of the medians of items per second.
#include <benchmark/benchmark.h>
#include <sql_nelo/memory.h>
#include <sql_nelo/queues.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr int k_window = 256;  // blocks alive at a time
// A multiple of k_window (4096 = 16 * 256), so each slot goes through 16 places of the size table
// before its sizes repeat.
constexpr int k_sizes = 4096;

// Built once from a fixed seed, so both allocators are asked for the same sizes in the same order.
const std::vector<uint32_t>& sizes() {
  static const std::vector<uint32_t> s = [] {
    std::vector<uint32_t> v(k_sizes);
    uint32_t x = 12345;
    for (auto& size : v) {
      x = x * 1103515245u + 12345u;
      // The low bits of this generator repeat after short periods, so they are shifted out first.
      // The remainder is 0 to 4088, which gives sizes from 8 to 4096, both ends included.
      size = 8 + (x >> 8) % (4096 - 8 + 1);
    }
    return v;
  }();
  return s;
}

// Replaces the oldest of k_window live blocks in each iteration, so a block allocated in the loop
// is freed 256 iterations later, not at once. Both allocators share this loop and differ only in
// the two callables.
template <class Alloc, class Free>
void mixed(benchmark::State& state, Alloc alloc, Free release) {
  const auto& s = sizes();
  void* live[k_window] = {};
  // Filled before timing starts, so that the first release in each slot already has a block to
  // free.
  for (int i = 0; i < k_window; ++i) live[i] = alloc(s[i]);
  size_t n = 0;
  for (auto _ : state) {
    const size_t slot = n % k_window;
    release(live[slot]);
    live[slot] = alloc(s[n % k_sizes]);
    benchmark::DoNotOptimize(live[slot]);
    ++n;
  }
  for (void* p : live) release(p);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_pool(benchmark::State& state) {
  mixed(state, [](uint32_t size) { return nelo_mem_get_nt(nullptr, size, nullptr, 0); },
        [](void* p) { nelo_mem_free(p, nullptr); });
}
void BM_malloc(benchmark::State& state) {
  mixed(state, [](uint32_t size) { return std::malloc(size); }, [](void* p) { std::free(p); });
}

struct alignas(8) entry {
  int32_t links[2];
};
struct alignas(8) queue_header {
  int32_t first, last;
};
queue_header g_queue{0, 0};
std::mutex g_deque_lock;
std::deque<void*> g_deque;

void BM_queue(benchmark::State& state) {
  entry mine{};
  for (auto _ : state) {
    nelo_atomic_insqti(&g_queue, &mine);
    benchmark::DoNotOptimize(nelo_atomic_remqhi(&g_queue));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_deque(benchmark::State& state) {
  entry mine{};
  // The inner block unlocks the mutex before it is locked again, since one thread must not lock a
  // std::mutex twice. Push and pop are two critical sections, just as the queue makes two calls.
  for (auto _ : state) {
    {
      std::lock_guard<std::mutex> hold(g_deque_lock);
      g_deque.push_back(&mine);
    }
    std::lock_guard<std::mutex> hold(g_deque_lock);
    // The deque cannot be empty here: each thread pushes before it pops. With four threads the
    // front may be another thread's entry, but the pointer is not followed.
    benchmark::DoNotOptimize(g_deque.front());
    g_deque.pop_front();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

BENCHMARK(BM_pool);
BENCHMARK(BM_malloc);
// Rates use wall-clock time. These options also become part of the benchmark names that main looks
// up, such as BM_queue/real_time/threads:1.
BENCHMARK(BM_queue)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_deque)->Threads(1)->Threads(4)->UseRealTime();

// Keeps the median items per second of every benchmark.
class median_reporter : public benchmark::ConsoleReporter {
 public:
  median_reporter() : benchmark::ConsoleReporter(benchmark::ConsoleReporter::OO_Tabular) {}
  std::map<std::string, double> medians;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
        // This counter exists only for benchmarks that call SetItemsProcessed.
        auto it = r.counters.find("items_per_second");
        if (it != r.counters.end()) medians[r.run_name.str()] = it->second.value;
      }
    ConsoleReporter::ReportRuns(runs);
  }
};

// Higher is better here: 30 million items per second against 20 million gives 1.50, which is met.
// A benchmark without a median, for example one filtered out, counts as missed.
void goal(const median_reporter& m, const char* what, const std::string& ours, const std::string& peer) {
  auto a = m.medians.find(ours), b = m.medians.find(peer);
  if (a == m.medians.end() || b == m.medians.end() || b->second <= 0) {
    std::printf("goal: %s ratio ? (MISSED)\n", what);
    return;
  }
  const double ratio = a->second / b->second;
  std::printf("goal: %s ratio %.2f (%s)\n", what, ratio, ratio >= 1.0 ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  std::string reps = "--benchmark_repetitions=5", aggregates = "--benchmark_report_aggregates_only=true";
  // The medians need repetitions; with a single run the library computes none and the goals would
  // print "?".
  args.push_back(reps.data());
  args.push_back(aggregates.data());
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  median_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  goal(reporter, "nelo_mem_get_nt+nelo_mem_free vs malloc+free, sizes 8-4096", "BM_pool", "BM_malloc");
  goal(reporter, "nelo_atomic_insqti+nelo_atomic_remqhi vs locked std::deque, 1 thread",
       "BM_queue/real_time/threads:1", "BM_deque/real_time/threads:1");
  goal(reporter, "nelo_atomic_insqti+nelo_atomic_remqhi vs locked std::deque, 4 threads",
       "BM_queue/real_time/threads:4", "BM_deque/real_time/threads:4");
  return 0;
}
