// Benchmarks of the conversion routines against their peers, on the same inputs in the
// same run. Each goal line gives the ratio of medians (peer time / our time, so that a
// ratio of 1 or more means at least as fast).
#include <benchmark/benchmark.h>

#include "bench_goals.h"

using bench::MedianReporter;
#include <fast_float/fast_float.h>
#include <sql_nelo/convert.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "convert/reader.h"

namespace {

std::vector<std::string> make_strings() {
  std::mt19937_64 rng(42);
  std::vector<std::string> out;
  for (int i = 0; i < 10000; ++i) {
    double v;
    const uint64_t b = rng() & 0x7FFFFFFFFFFFFFFFull;
    std::memcpy(&v, &b, 8);
    if (!(v == v) || v > 1.7e308) continue;
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", (i & 1) ? v : -v * 1e-3);
    out.emplace_back(buf);
  }
  return out;
}

const std::vector<std::string>& strings() {
  static const std::vector<std::string> s = make_strings();
  return s;
}

std::vector<double> make_doubles() {
  std::mt19937_64 rng(7);
  std::vector<double> out;
  std::uniform_real_distribution<double> exponent(-300, 300);
  for (int i = 0; i < 10000; ++i) out.push_back(std::pow(10.0, exponent(rng)) * ((i & 1) ? 1 : -1));
  return out;
}

const std::vector<double>& doubles() {
  static const std::vector<double> d = make_doubles();
  return d;
}

void BM_reader_cvtas_a_to_t(benchmark::State& state) {
  for (auto _ : state) {
    for (const std::string& s : strings()) {
      int32_t result;
      benchmark::DoNotOptimize(nelo::convert::cvtas_a_to_t(s.data(), static_cast<int32_t>(s.size()), 0, 0, 0,
                                                           nullptr, &result));
    }
  }
}
void BM_reader_strtod(benchmark::State& state) {
  for (auto _ : state)
    for (const std::string& s : strings()) benchmark::DoNotOptimize(std::strtod(s.c_str(), nullptr));
}
void BM_reader_fast_float(benchmark::State& state) {
  for (auto _ : state) {
    for (const std::string& s : strings()) {
      double v;
      fast_float::from_chars(s.data(), s.data() + s.size(), v);
      benchmark::DoNotOptimize(v);
    }
  }
}

void BM_eform_ieeet_to_text(benchmark::State& state) {
  char buf[32];
  dsc_descriptor out{24, DSC_K_DTYPE_T, DSC_K_CLASS_S, buf};
  for (auto _ : state) {
    for (const double& v : doubles()) {
      benchmark::DoNotOptimize(nelo_cvt_ieeet_to_text(&v, &out, 15, 1, 0, 0));
      benchmark::ClobberMemory();
    }
  }
}
void BM_eform_snprintf(benchmark::State& state) {
  char buf[32];
  for (auto _ : state) {
    for (const double& v : doubles()) {
      benchmark::DoNotOptimize(std::snprintf(buf, sizeof buf, "%.15E", v));
      benchmark::ClobberMemory();
    }
  }
}

std::vector<uint64_t> make_vax_g() {
  std::mt19937_64 rng(3);
  std::vector<uint64_t> out(1000000);
  for (uint64_t& g : out) {
    double v = std::ldexp(static_cast<double>(rng() >> 11), static_cast<int>(rng() % 1600) - 800);
    nelo_cvt_ftof(&v, NELO_FLT_IEEE_T, &g, NELO_FLT_VAX_G, 0);
  }
  return out;
}

const std::vector<uint64_t>& vax_g() {
  static const std::vector<uint64_t> g = make_vax_g();
  return g;
}

// The reference: swap the 16-bit words, then move the exponent by two (values in range).
inline uint64_t reference_g_to_t(uint64_t g) {
  const uint64_t bits = ((g & 0xFFFF) << 48) | (((g >> 16) & 0xFFFF) << 32) | (((g >> 32) & 0xFFFF) << 16) | (g >> 48);
  const uint64_t exp = (bits >> 52) & 0x7FF;
  return exp < 3 ? 0 : bits - (uint64_t{2} << 52);
}

void BM_ftof_g_to_t(benchmark::State& state) {
  std::vector<double> out(vax_g().size());
  for (auto _ : state) {
    for (size_t i = 0; i < vax_g().size(); ++i) nelo_cvt_ftof(&vax_g()[i], NELO_FLT_VAX_G, &out[i], NELO_FLT_IEEE_T, 0);
    benchmark::ClobberMemory();
  }
  state.counters["conversions/s"] = benchmark::Counter(static_cast<double>(vax_g().size()), benchmark::Counter::kIsIterationInvariantRate);
}
void BM_ftof_reference(benchmark::State& state) {
  std::vector<uint64_t> out(vax_g().size());
  for (auto _ : state) {
    for (size_t i = 0; i < vax_g().size(); ++i) out[i] = reference_g_to_t(vax_g()[i]);
    benchmark::ClobberMemory();
  }
  state.counters["conversions/s"] = benchmark::Counter(static_cast<double>(vax_g().size()), benchmark::Counter::kIsIterationInvariantRate);
}


void goal(const char* what, double ratio, double target) {
  std::printf("goal: %s ratio %.2f (%s)\n", what, ratio, ratio >= target ? "met" : "MISSED");
}

}  // namespace

BENCHMARK(BM_reader_cvtas_a_to_t)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_reader_strtod)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_reader_fast_float)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_eform_ieeet_to_text)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_eform_snprintf)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_ftof_g_to_t)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_ftof_reference)->Repetitions(7)->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto& m = reporter.medians;
  goal("cvtas_a_to_t at least as fast as strtod (strtod time / ours)", m["BM_reader_strtod"] / m["BM_reader_cvtas_a_to_t"], 1.0);
  std::printf("peer: cvtas_a_to_t against fast_float (fast_float time / ours) ratio %.2f\n",
              m["BM_reader_fast_float"] / m["BM_reader_cvtas_a_to_t"]);
  goal("nelo_cvt_ieeet_to_text E form d=15 at least as fast as snprintf(\"%.15E\")",
       m["BM_eform_snprintf"] / m["BM_eform_ieeet_to_text"], 1.0);
  const double ours = 1e6 / (m["BM_ftof_g_to_t"] * 1e-9), ref = 1e6 / (m["BM_ftof_reference"] * 1e-9);
  std::printf("peer: nelo_cvt_ftof VAX G to IEEE double %.0f conversions/s, bit-manipulation reference %.0f/s\n", ours, ref);
  goal("nelo_cvt_ftof VAX G to IEEE double within half the reference's speed (reference time / ours)",
       m["BM_ftof_reference"] / m["BM_ftof_g_to_t"], 0.5);
  benchmark::Shutdown();
  return 0;
}
