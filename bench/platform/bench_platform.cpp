// Critical sections against std::recursive_mutex, and an event ping-pong between two
// threads against the same exchange over a mutex and condition variable. Prints one goal
// line per comparison, from the medians of repeated runs.
#include <benchmark/benchmark.h>

#include "bench_goals.h"

#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/sync.h"

namespace nelo::platform {
namespace {

// No other thread touches the section, so this times the uncontended enter and leave.
void BM_CriticalSection(benchmark::State& state) {
  nelo_critical_section section;
  critical_section_init(&section);
  for (auto _ : state) {
    critical_section_enter(&section);
    critical_section_leave(&section);
  }
  critical_section_delete(&section);
}

void BM_RecursiveMutex(benchmark::State& state) {
  std::recursive_mutex mutex;
  for (auto _ : state) {
    mutex.lock();
    mutex.unlock();
  }
}

// One iteration is a full round trip: ping wakes the partner, and its pong wakes this thread.
void BM_EventPingPong(benchmark::State& state) {
  nelo_handle ping = event_create(false, false);
  nelo_handle pong = event_create(false, false);
  // A plain bool is enough because it is written before event_set(ping) and read only after the
  // partner's wait on ping returns.
  bool stop = false;
  std::thread partner([&] {
    for (;;) {
      wait_for_object(ping, kInfinite);
      if (stop) return;
      event_set(pong);
    }
  });
  for (auto _ : state) {
    event_set(ping);
    wait_for_object(pong, kInfinite);
  }
  stop = true;
  event_set(ping);
  partner.join();
  // The handles are closed only after the join, since the partner waits on them until it sees
  // stop.
  close_handle(ping);
  close_handle(pong);
}

// The same exchange with flags, which are needed because a notification sent while nobody waits is
// lost. Each side clears the flag it consumes, so one signal stands for one turn.
void BM_CondvarPingPong(benchmark::State& state) {
  std::mutex mutex;
  std::condition_variable ping_cv, pong_cv;
  bool ping = false, pong = false, stop = false;
  std::thread partner([&] {
    std::unique_lock lock(mutex);
    for (;;) {
      ping_cv.wait(lock, [&] { return ping || stop; });
      if (stop) return;
      ping = false;
      pong = true;
      pong_cv.notify_one();
    }
  });
  for (auto _ : state) {
    std::unique_lock lock(mutex);
    ping = true;
    ping_cv.notify_one();
    // Waiting releases the mutex, which is what lets the partner see ping and answer.
    pong_cv.wait(lock, [&] { return pong; });
    pong = false;
  }
  {
    std::lock_guard lock(mutex);
    // Set under the mutex so that it cannot fall between the partner's predicate test and its
    // sleep, which would lose the wakeup and hang the join.
    stop = true;
  }
  ping_cv.notify_one();
  partner.join();
}

BENCHMARK(BM_CriticalSection);
BENCHMARK(BM_RecursiveMutex);
BENCHMARK(BM_EventPingPong)->UseRealTime();
BENCHMARK(BM_CondvarPingPong)->UseRealTime();


using bench::goal;
using bench::MedianReporter;

// A fast lock that does not exclude cannot pass: threads add under the critical section
// (recursively entered) and under the peer mutex, and the totals must both be exact.
bool locks_exclude() {
  constexpr int k_threads = 4, k_adds = 200000;
  nelo_critical_section section;
  critical_section_init(&section);
  std::recursive_mutex mutex;
  long ours = 0, peers = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < k_threads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < k_adds; ++i) {
        critical_section_enter(&section);
        // The second enter by the same thread would deadlock on a lock that is not recursive, and
        // the section is free again only after both leaves.
        critical_section_enter(&section);
        // Deliberately a plain long: if two threads were ever inside together, increments could be
        // lost and the total would fall short of 800000.
        ++ours;
        critical_section_leave(&section);
        critical_section_leave(&section);
        std::lock_guard hold(mutex);
        ++peers;
      }
    });
  for (auto& t : threads) t.join();
  critical_section_delete(&section);
  const long want = long{k_threads} * k_adds;
  std::printf("check: critical section %ld, std::recursive_mutex %ld of %ld increments\n", ours, peers, want);
  return ours == want && peers == want;
}

}  // namespace
}  // namespace nelo::platform

int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  std::string repetitions = "--benchmark_repetitions=9";
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  // The extra flags go after the caller's own, so they win when the same flag is given twice. args
  // holds pointers into these strings, which must therefore outlive Initialize.
  args.push_back(interleave.data());
  std::string aggregates = "--benchmark_report_aggregates_only=true";
  args.push_back(repetitions.data());
  args.push_back(aggregates.data());
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  nelo::platform::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The speed verdict for the critical section is given only if the exclusion check passes;
  // otherwise the goal is printed as missed. The exit code is 0 either way, so results must be
  // read from the printed lines.
  if (nelo::platform::locks_exclude())
    nelo::platform::goal(reporter, "critical section enter/leave at most 1.0x std::recursive_mutex",
                         "BM_CriticalSection", "BM_RecursiveMutex", 1.0);
  else
    std::printf("goal: critical section enter/leave at most 1.0x std::recursive_mutex ratio ? (MISSED: wrong)\n");
  nelo::platform::goal(reporter, "event set/wait round trip at most 1.5x mutex and condition variable",
                       "BM_EventPingPong", "BM_CondvarPingPong", 1.5);
  benchmark::Shutdown();
  return 0;
}
