// What every benchmark program shares: a console reporter that keeps the median real time
// of each benchmark (by function name), and the goal line that compares two medians.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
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

// Runs every benchmark of the program, 21 repetitions each reported by their aggregates,
// into reporter. Repetitions of all benchmarks interleave, so that a change in the
// machine's load falls on ours and the peers alike. The command line's own options come
// first and may add to these.
inline void run_interleaved(int argc, char** argv, MedianReporter& reporter) {
  std::vector<char*> args(argv, argv + argc);
  std::string reps = "--benchmark_repetitions=21", only = "--benchmark_report_aggregates_only=true",
              interleave = "--benchmark_enable_random_interleaving=true", brief = "--benchmark_min_time=0.05";
  args.push_back(reps.data());
  args.push_back(only.data());
  args.push_back(interleave.data());
  args.push_back(brief.data());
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

}  // namespace bench
