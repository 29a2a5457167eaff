// nelo_dt_asctim (fixed form, "dd-MMM-yyyy hh:mm:ss.cc") against the C library writing the
// same text: gmtime_r to break the time down, strftime for the date and clock, and the
// hundredths appended. Both start from a time count and end with the 23 characters.
#include <benchmark/benchmark.h>
#include <sql_nelo/datetime.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int64_t kUnixEpoch = 35067168000000000LL;
constexpr int kTimes = 1024;

std::vector<int64_t> sample_times() {
  std::vector<int64_t> t(kTimes);
  uint64_t x = 88172645463325252ull;
  for (int i = 0; i < kTimes; ++i) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    // 1970 to 2037, so that the C library's 32-bit time_t holds every value.
    t[i] = kUnixEpoch + static_cast<int64_t>(x % (2100000000ull * 10000000ull));
  }
  return t;
}

void BM_asctim(benchmark::State& state) {
  std::vector<int64_t> times = sample_times();
  char buf[32];
  dsc_descriptor d{sizeof buf, DSC_K_DTYPE_T, DSC_K_CLASS_S, buf};
  uint16_t len;
  std::size_t i = 0;
  for (auto _ : state) {
    nelo_dt_asctim(&len, &d, &times[i++ & (kTimes - 1)], 0, 1);
    benchmark::DoNotOptimize(buf);
  }
}

void BM_strftime(benchmark::State& state) {
  std::vector<int64_t> times = sample_times();
  char buf[32];
  std::size_t i = 0;
  for (auto _ : state) {
    int64_t units = times[i++ & (kTimes - 1)] - kUnixEpoch;
    time_t secs = static_cast<time_t>(units / 10000000);
    int cc = static_cast<int>(units / 100000 % 100);
    struct tm tm;
    gmtime_r(&secs, &tm);
    std::size_t n = strftime(buf, sizeof buf, "%e-%b-%Y %H:%M:%S", &tm);
    buf[n] = '.';
    buf[n + 1] = static_cast<char>('0' + cc / 10);
    buf[n + 2] = static_cast<char>('0' + cc % 10);
    benchmark::DoNotOptimize(buf);
  }
}

BENCHMARK(BM_asctim)->Repetitions(9);
BENCHMARK(BM_strftime)->Repetitions(9);

// Keeps the console output and collects each benchmark's per-repetition times.
class Collector : public benchmark::ConsoleReporter {
 public:
  Collector() : ConsoleReporter(OO_Tabular) {}  // no colours: the goal line is read by scripts
  std::map<std::string, std::vector<double>> times;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration) times[r.run_name.function_name].push_back(r.GetAdjustedRealTime());
    ConsoleReporter::ReportRuns(runs);
  }
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Collector c;
  benchmark::RunSpecifiedBenchmarks(&c);
  double ours = median(c.times["BM_asctim"]), peer = median(c.times["BM_strftime"]);
  double ratio = ours > 0 ? peer / ours : 0;
  std::printf("goal: nelo_dt_asctim at least as fast as gmtime_r+strftime for the same text: ratio %.2f (%s)\n", ratio,
              ratio >= 1.0 ? "met" : "MISSED");
  benchmark::Shutdown();
  return 0;
}
