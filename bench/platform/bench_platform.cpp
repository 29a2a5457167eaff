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

#include "platform/sync.h"

namespace nelo::platform {
namespace {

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

void BM_EventPingPong(benchmark::State& state) {
  nelo_handle ping = event_create(false, false);
  nelo_handle pong = event_create(false, false);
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
  close_handle(ping);
  close_handle(pong);
}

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
    pong_cv.wait(lock, [&] { return pong; });
    pong = false;
  }
  {
    std::lock_guard lock(mutex);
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

}  // namespace
}  // namespace nelo::platform

int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  std::string repetitions = "--benchmark_repetitions=5";
  std::string aggregates = "--benchmark_report_aggregates_only=true";
  args.push_back(repetitions.data());
  args.push_back(aggregates.data());
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  nelo::platform::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  nelo::platform::goal(reporter, "critical section enter/leave at most 1.25x std::recursive_mutex",
                       "BM_CriticalSection", "BM_RecursiveMutex", 1.25);
  nelo::platform::goal(reporter, "event set/wait round trip at most 1.5x mutex and condition variable",
                       "BM_EventPingPong", "BM_CondvarPingPong", 1.5);
  benchmark::Shutdown();
  return 0;
}
