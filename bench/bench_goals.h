// What every benchmark program shares: a console reporter that keeps the median real time
// of each benchmark (by function name), and the goal line that compares two medians.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace bench {

class MedianReporter : public benchmark::ConsoleReporter {
 public:
  MedianReporter() : benchmark::ConsoleReporter(OO_Tabular) {}  // no colour codes before the goal lines
  std::map<std::string, double> medians;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
        medians[r.run_name.function_name] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  // The median of a benchmark, 0 when it did not run.
  double median(const std::string& name) const {
    const auto it = medians.find(name);
    return it == medians.end() ? 0 : it->second;
  }
};

// Runs every benchmark of the program into reporter, each with `repetitions` repetitions
// reported by their aggregates (0: as each benchmark registered itself), and, when brief,
// a minimum time of 0.05 s a repetition. Repetitions of all benchmarks interleave, so that
// a change in the machine's load falls on ours and the peers alike. The command line's own
// options come first and may add to these.
inline void run_interleaved(int argc, char** argv, benchmark::BenchmarkReporter& reporter, int repetitions = 21,
                            bool brief = true) {
  std::vector<char*> args(argv, argv + argc);
  std::vector<std::string> options = {"--benchmark_enable_random_interleaving=true"};
  if (repetitions > 0) {
    options.push_back("--benchmark_repetitions=" + std::to_string(repetitions));
    options.push_back("--benchmark_report_aggregates_only=true");
  }
  if (brief) options.push_back("--benchmark_min_time=0.05");
  for (std::string& o : options) args.push_back(o.data());
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  benchmark::RunSpecifiedBenchmarks(&reporter);
}

// "goal: <what> ratio R (met|MISSED)" for the time of ours over the time of peer against
// limit (at most); a limit of 0 or less prints the ratio as "report: <what> ratio R".
inline void goal(const MedianReporter& r, const char* what, const std::string& ours, const std::string& peer,
                 double limit) {
  const double a = r.median(ours), b = r.median(peer);
  if (a <= 0 || b <= 0) {
    std::printf("goal: %s ratio ? (MISSED)\n", what);
    return;
  }
  const double ratio = a / b;
  if (limit > 0)
    std::printf("goal: %s ratio %.2f (%s)\n", what, ratio, ratio <= limit ? "met" : "MISSED");
  else
    std::printf("report: %s ratio %.2f\n", what, ratio);
}

// The row count of a run: ZEL_BENCH_ROWS when it is a positive number (fewer rows for a
// profile under callgrind), otherwise rows.
inline int rows_from_environment(int rows) {
  const char* text = std::getenv("ZEL_BENCH_ROWS");
  return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : rows;
}

}  // namespace bench
