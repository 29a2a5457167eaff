// Benchmarks of the conversion routines against their peers, on the same inputs in the
// same run. Each goal line gives the ratio of medians (peer time / our time, so that a
// ratio of 1 or more means at least as fast).
#include <benchmark/benchmark.h>

#include "bench_goals.h"

using bench::MedianReporter;
#include <fast_float/fast_float.h>
#include <sql_nelo/convert.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "convert/reader.h"

namespace {

// A mixed real-world set of number texts: integers, amounts with two decimals, short
// decimals, scientific forms of a few digits over the whole range, and 17-digit round
// trips of random doubles.
std::vector<std::string> make_strings() {
  // A fixed seed gives the same texts on each run, and i % 5 deals out 2000 of each form.
  std::mt19937_64 rng(42);
  std::vector<std::string> out;
  char buf[48];
  for (int i = 0; i < 10000; ++i) {
    const bool minus = rng() & 1;
    switch (i % 5) {
      case 0:
        // The bound is a random power of two from 2^1 to 2^30, so that short integers are as well
        // represented as long ones; one fixed bound would give mostly long ones.
        std::snprintf(buf, sizeof buf, "%s%llu", minus ? "-" : "",
                      static_cast<unsigned long long>(rng() % (uint64_t{1} << (1 + rng() % 30))));
        break;
      case 1:
        // Whole cents below 10,000,000, so 0.00 to 99999.99, without a sign.
        std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(rng() % 10000000) / 100.0);
        break;
      case 2:
        // 53 random bits scaled into [0, 1), times a power of ten from -5 to 8, written with 3 to
        // 8 significant digits.
        std::snprintf(buf, sizeof buf, "%.*g", 3 + static_cast<int>(rng() % 6),
                      (minus ? -1.0 : 1.0) * std::ldexp(static_cast<double>(rng() >> 11), -53) *
                          std::pow(10.0, static_cast<int>(rng() % 14) - 5));
        break;
      case 3:
        // A leading part from 1 to below 9.99 with an exponent from -300 to 299 and 1 to 9 digits
        // after the point.
        std::snprintf(buf, sizeof buf, "%.*e", 1 + static_cast<int>(rng() % 9),
                      (minus ? -1.0 : 1.0) * (1.0 + std::ldexp(static_cast<double>(rng() >> 11), -53) * 8.99) *
                          std::pow(10.0, static_cast<int>(rng() % 600) - 300));
        break;
      default: {
        double v;
        // Random bits with the sign cleared spread the values over the whole exponent range.
        // Patterns that are not numbers, infinite or close to the limit become 1/3, and 17 digits
        // identify a double uniquely.
        const uint64_t b = rng() & 0x7FFFFFFFFFFFFFFFull;
        std::memcpy(&v, &b, 8);
        if (!(v == v) || v > 1.7e308) v = 1.0 / 3.0;
        std::snprintf(buf, sizeof buf, "%.17g", minus ? -v : v);
      }
    }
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
  // The exponent is uniform and not the value, which would put nearly all numbers near the upper
  // end. Odd positions are positive, even ones negative.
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
      benchmark::DoNotOptimize(nelo::convert::cvtas_a_to_t_bits(s.data(), static_cast<int32_t>(s.size()), 0, 0, 0,
                                                                nullptr, &result));
    }
  }
}
void BM_reader_nelo_cvt_t_g(benchmark::State& state) {
  for (auto _ : state) {
    for (const std::string& s : strings()) {
      uint64_t g;
      // Building the descriptor is part of the measured call. Its length has 16 bits, ample for
      // texts made in a 48-byte buffer.
      const dsc_descriptor text{static_cast<uint16_t>(s.size()), DSC_K_DTYPE_T, DSC_K_CLASS_S,
                                const_cast<char*>(s.data())};
      benchmark::DoNotOptimize(nelo_cvt_t_g(&text, &g, 0, 0, 0));
      benchmark::DoNotOptimize(g);
    }
  }
}
void BM_reader_strtod(benchmark::State& state) {
  // strtod finds the end by the terminating zero, whereas the other readers are given a length.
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

// A fast wrong reader cannot pass: on the set and on a million random texts of every
// form the reader's doubles are strtod's (correctly rounded; none of these texts is an
// exact midpoint on the reader's half-up path), and nelo_cvt_t_g gives those doubles as VAX
// G values. fast_float is compared too: on this 32-bit build its own fast path multiplies
// in the x87 unit, which rounds twice, and the texts where it is wrong are counted.
bool reader_matches_fast_float() {
  // Starts from the benchmark's own texts, so what is timed is also checked.
  std::vector<std::string> texts = strings();
  std::mt19937_64 rng(99);
  char buf[48];
  for (int i = 0; i < 1000000; ++i) {
    double v;
    const uint64_t b = rng() & 0x7FFFFFFFFFFFFFFFull;
    std::memcpy(&v, &b, 8);
    if (!(v == v) || v > 1.7e308) continue;
    // Rounding to few digits can leave the range of a double: 1.6e308 with one digit prints as
    // 2e+308, which strtod reads as infinity. The overflow case below covers such texts.
    std::snprintf(buf, sizeof buf, "%.*g", 1 + static_cast<int>(rng() % 17), v);
    texts.emplace_back(buf);
  }
  long checked = 0, peer_wrong = 0;
  for (const std::string& s : texts) {
    int32_t result;
    const uint64_t ours = nelo::convert::cvtas_a_to_t_bits(s.data(), static_cast<int32_t>(s.size()), 0, 0, 0,
                                                           nullptr, &result);
    const double peer = std::strtod(s.c_str(), nullptr);
    uint64_t peer_bits;
    std::memcpy(&peer_bits, &peer, 8);
    double fast;
    fast_float::from_chars(s.data(), s.data() + s.size(), fast);
    // Compares bit patterns, so that even the sign of a zero counts. This is a tally and does not
    // fail the check.
    peer_wrong += std::memcmp(&fast, &peer, 8) != 0;
    uint64_t g = 0, want_g = 0;
    const dsc_descriptor text{static_cast<uint16_t>(s.size()), DSC_K_DTYPE_T, DSC_K_CLASS_S,
                              const_cast<char*>(s.data())};
    const cond_value st = nelo_cvt_t_g(&text, &g, 0, 0, 0);
    // The expected G value comes from strtod's double through nelo_cvt_ftof, so value and status
    // of a text out of G's range must agree as well.
    cond_value want_st = nelo_cvt_ftof(&peer, NELO_FLT_IEEE_T, &want_g, NELO_FLT_VAX_G, 0);
    // nelo_cvt_t_g reports an overflow of the text itself.
    const bool reported = std::isinf(peer);
    // For an overflowing text the error status is required, and want_g = g takes the value out of
    // the comparison.
    if (reported) want_st = NELO$_CVTERR, want_g = g;
    // The first difference is printed with both bit patterns and ends the check.
    if (ours != peer_bits || result != 0 || st != want_st || g != want_g) {
      std::printf("check: %s reads as %016llx (result %d, status %08x), strtod %016llx (status %08x)\n", s.c_str(),
                  static_cast<unsigned long long>(ours), static_cast<int>(result), st,
                  static_cast<unsigned long long>(peer_bits), want_st);
      return false;
    }
    ++checked;
  }
  std::printf("check: the reader and nelo_cvt_t_g equal strtod on %ld texts (fast_float differs on %ld)\n", checked,
              peer_wrong);
  return true;
}

void BM_eform_ieeet_to_text(benchmark::State& state) {
  char buf[32];
  // 24 characters hold the longest form: sign, digit, point, 15 digits, E, sign and three exponent
  // digits make 23.
  dsc_descriptor out{24, DSC_K_DTYPE_T, DSC_K_CLASS_S, buf};
  for (auto _ : state) {
    for (const double& v : doubles()) {
      benchmark::DoNotOptimize(nelo_cvt_ieeet_to_text(&v, &out, 15, 1, 0, 0));
      // Makes the compiler treat the text in buf as read, so that writing it cannot be dropped.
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
    // A 53-bit integer times 2^-800 to 2^799 lies well inside the range of both formats, and G has
    // the 53 bits to hold it exactly.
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
  // VAX puts the word with sign and exponent first in memory, which a little-endian load leaves in
  // the low 16 bits. Reversing the four words moves it to the top: 1111222233334444 becomes
  // 4444333322221111.
  const uint64_t bits = ((g & 0xFFFF) << 48) | (((g >> 16) & 0xFFFF) << 32) | (((g >> 32) & 0xFFFF) << 16) | (g >> 48);
  const uint64_t exp = (bits >> 52) & 0x7FF;
  // The same value has an exponent field two higher in G: 1.0 is 1025 there and 1023 in IEEE.
  // Below 3 the subtraction would leave no normal exponent, so the result is 0.
  return exp < 3 ? 0 : bits - (uint64_t{2} << 52);
}

void BM_ftof_g_to_t(benchmark::State& state) {
  std::vector<double> out(vax_g().size());
  for (auto _ : state) {
    // One call per value, a million per iteration; the conversion rate in main relies on that
    // count.
    for (size_t i = 0; i < vax_g().size(); ++i) nelo_cvt_ftof(&vax_g()[i], NELO_FLT_VAX_G, &out[i], NELO_FLT_IEEE_T, 0);
    benchmark::ClobberMemory();
  }
  // The counter gives conversions in one iteration; the flag multiplies by the iterations and
  // divides by the time.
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


// Takes a finished ratio of peer over ours and is met at or above the target, the opposite
// direction to bench::goal, which is therefore called with its namespace.
void goal(const char* what, double ratio, double target) {
  std::printf("goal: %s ratio %.2f (%s)\n", what, ratio, ratio >= target ? "met" : "MISSED");
}

}  // namespace

BENCHMARK(BM_reader_cvtas_a_to_t)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_reader_nelo_cvt_t_g)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_reader_strtod)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_reader_fast_float)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_eform_ieeet_to_text)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_eform_snprintf)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_ftof_g_to_t)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_ftof_reference)->Repetitions(7)->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
  MedianReporter reporter;
  bench::run_interleaved(argc, argv, reporter, 0, false);  // repetitions as registered
  // operator[] on this map inserts 0 for a benchmark that did not run.
  auto& m = reporter.medians;
  goal("cvtas_a_to_t at least as fast as strtod (strtod time / ours)", m["BM_reader_strtod"] / m["BM_reader_cvtas_a_to_t"], 1.0);
  // Checked after the timing; on a difference one MISSED line replaces the three comparisons.
  if (reader_matches_fast_float()) {
    bench::goal(reporter, "cvtas_a_to_t on a mixed set at most 1.5x fast_float (our time / fast_float's)",
                "BM_reader_cvtas_a_to_t", "BM_reader_fast_float", 1.5);
    bench::goal(reporter, "nelo_cvt_t_g on a mixed set at most 1.5x fast_float (our time / fast_float's)",
                "BM_reader_nelo_cvt_t_g", "BM_reader_fast_float", 1.5);
    bench::goal(reporter, "cvtas_a_to_t on a mixed set vs strtod (our time / strtod's)", "BM_reader_cvtas_a_to_t",
                "BM_reader_strtod", 0);
  } else {
    std::printf("goal: cvtas_a_to_t on a mixed set at most 1.5x fast_float ratio ? (MISSED: wrong)\n");
  }
  goal("nelo_cvt_ieeet_to_text E form d=15 at least as fast as snprintf(\"%.15E\")",
       m["BM_eform_snprintf"] / m["BM_eform_ieeet_to_text"], 1.0);
  // Medians are in nanoseconds for a million conversions: 5,000,000 ns is 0.005 s, so 200,000,000
  // conversions a second.
  const double ours = 1e6 / (m["BM_ftof_g_to_t"] * 1e-9), ref = 1e6 / (m["BM_ftof_reference"] * 1e-9);
  std::printf("peer: nelo_cvt_ftof VAX G to IEEE double %.0f conversions/s, bit-manipulation reference %.0f/s\n", ours, ref);
  // A target of 0.5 allows twice the reference's time: 2 ms against our 4 ms gives 0.50 and is
  // met.
  goal("nelo_cvt_ftof VAX G to IEEE double within half the reference's speed (reference time / ours)",
       m["BM_ftof_reference"] / m["BM_ftof_g_to_t"], 0.5);
  benchmark::Shutdown();
  return 0;
}
