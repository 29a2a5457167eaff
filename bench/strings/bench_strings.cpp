// nelo_msg_cformat against snprintf, nelo_crc against zlib's crc32 and nelo_gen_md5
// against OpenSSL's MD5, in one run. Each goal is printed with the ratio of the medians.
#include <benchmark/benchmark.h>

#include "bench_goals.h"
#include <openssl/md5.h>
#include <sql_nelo/checksums.h>
#include <sql_nelo/format.h>
#include <zlib.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

const char* const name_text = "customer_orders";
const uint32_t count = 123456, flags = 0xDEADBEEF;
// Both formatters get these same four values, so they do the same conversions: a string, an
// unsigned number, a hexadecimal one and a negative one.
const int32_t delta = -4711;

void BM_msg_cformat(benchmark::State& state) {
  char out[128];
  for (auto _ : state) {
    nelo_msg_cformat("table !AZ: !UL rows, flags !XL, delta !SL", out, sizeof out, name_text, count, flags, delta);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_msg_cformat);

// The text is "table customer_orders: 123456 rows, flags DEADBEEF, delta -4711", far shorter than
// the 128 bytes, so no truncation is timed.
void BM_snprintf(benchmark::State& state) {
  char out[128];
  for (auto _ : state) {
    std::snprintf(out, sizeof out, "table %s: %u rows, flags %08X, delta %d", name_text, count, flags, delta);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_snprintf);

// Shared input of the CRC and MD5 benchmarks. The first call builds it, and each benchmark calls
// this before its timed loop, so the filling is not measured.
const std::vector<unsigned char>& mebibyte() {
  static const std::vector<unsigned char> data = [] {
    std::vector<unsigned char> d(1 << 20);
    // Keeps bits 13 to 20 of the product, which gives varied bytes that are the same in every run:
    // index 0 gives 0, index 1 gives 187, index 2 gives 119.
    for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<unsigned char>(i * 2654435761u >> 13);
    return d;
  }();
  return data;
}

void BM_nelo_crc(benchmark::State& state) {
  const auto& data = mebibyte();
  uint32_t table[16];
  // The bit-reversed CRC-32 polynomial, the one zlib uses. Both values are named variables because
  // the calls take their addresses.
  const uint32_t poly = 0xEDB88320u, ones = 0xFFFFFFFFu;
  // Made once outside the loop, so only the checksum itself is timed.
  nelo_crc_table(&poly, table);
  for (auto _ : state) benchmark::DoNotOptimize(nelo_crc(table, &ones, static_cast<int32_t>(data.size()), data.data()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_nelo_crc);

void BM_zlib_crc32(benchmark::State& state) {
  const auto& data = mebibyte();
  // zlib inverts the value on entry and on exit, so its start of 0 corresponds to the all ones
  // given to nelo_crc.
  for (auto _ : state) benchmark::DoNotOptimize(crc32(0, data.data(), static_cast<uInt>(data.size())));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_zlib_crc32);

void BM_nelo_md5(benchmark::State& state) {
  const auto& data = mebibyte();
  uint8_t digest[16];
  for (auto _ : state) {
    nelo_gen_md5(data.data(), static_cast<int32_t>(data.size()), digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_nelo_md5);

void BM_openssl_md5(benchmark::State& state) {
  const auto& data = mebibyte();
  unsigned char digest[16];
  for (auto _ : state) {
    MD5(data.data(), data.size(), digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_openssl_md5);


using bench::goal;
using bench::MedianReporter;

// A fast wrong CRC cannot pass: nelo_crc with all ones in and out is zlib's crc32, over
// random pieces of a large random buffer (every length up to a few hundred kilobytes).
bool crc_matches_zlib() {
  // The fixed seed makes a reported offset and length come up again in the next run.
  std::mt19937 rng(77);
  std::vector<unsigned char> data(1 << 22);
  for (auto& b : data) b = static_cast<unsigned char>(rng());
  uint32_t table[16];
  const uint32_t poly = 0xEDB88320u, ones = 0xFFFFFFFFu;
  nelo_crc_table(&poly, table);
  for (int i = 0; i < 400; ++i) {
    // The first 200 pieces are shorter than 2048 bytes, the others can reach almost 4 MiB. The
    // largest end is 4095 + 4190207 = 4194302, still inside the 4194304 bytes of the buffer. A
    // length of 0 can occur too.
    const size_t at = rng() % 4096, len = rng() % (i < 200 ? 2048 : (1u << 22) - 4096);
    // The last inversion, which zlib does itself, is done here by hand. For length 0 zlib returns
    // 0, so nelo_crc has to return the starting ones unchanged to match.
    const uint32_t ours = nelo_crc(table, &ones, static_cast<int32_t>(len), data.data() + at) ^ ones;
    const uint32_t peer = static_cast<uint32_t>(crc32(0, data.data() + at, static_cast<uInt>(len)));
    if (ours != peer) {
      std::printf("check: nelo_crc differs from zlib crc32 at offset %zu length %zu\n", at, len);
      return false;
    }
  }
  std::printf("check: nelo_crc equals zlib crc32 on 400 random pieces of 4 MiB\n");
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  MedianReporter reporter;
  // Has to come before the goals, which read the medians gathered in the reporter. The CRC
  // comparison below runs outside the timing and decides whether the CRC ratio is printed at all.
  bench::run_interleaved(argc, argv, reporter);
  goal(reporter, "nelo_msg_cformat vs snprintf (at most 1.5)", "BM_msg_cformat", "BM_snprintf", 1.5);
  if (crc_matches_zlib())
    goal(reporter, "nelo_crc 0xEDB88320 over 1 MiB at most 1.0x zlib crc32", "BM_nelo_crc", "BM_zlib_crc32", 1.0);
  else
    std::printf("goal: nelo_crc 0xEDB88320 over 1 MiB at most 1.0x zlib crc32 ratio ? (MISSED: wrong)\n");
  goal(reporter, "nelo_gen_md5 over 1 MiB vs OpenSSL MD5 (within 1.5)", "BM_nelo_md5", "BM_openssl_md5", 1.5);
  benchmark::Shutdown();
  // The exit code is 0 even when a goal is missed or the CRCs differ; only the printed lines tell.
  return 0;
}
