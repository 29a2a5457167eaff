// Files: 64 KB block reads of a 256 MB file by nelo_io_read_block against a pread loop,
// and stream records of a 100 MB text file by nelo_io_read_record against getline. The
// files live in a temporary directory removed at the end; every run checks what it read
// against the peer's answer, so a fast wrong result cannot pass.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sql_nelo/files.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_goals.h"

namespace {

// Must stay a multiple of 512, because sum_chunk walks whole 512-byte steps and BM_block_nelo
// turns offsets into 512-byte block numbers. It must also divide k_block_file_size evenly: 256 MB
// in 64 KB chunks is 4096 reads with no remainder.
constexpr uint32_t k_chunk = 64 * 1024;
constexpr uint64_t k_block_file_size = 256ull * 1024 * 1024;
constexpr uint64_t k_text_size = 100ull * 1024 * 1024;

std::string g_dir, g_blocks, g_text;
// Expected totals, filled by make_files and only read by the benchmarks. g_text_bytes leaves out
// the line terminators.
uint64_t g_block_sum = 0, g_text_bytes = 0, g_text_lines = 0;

// Adds the first and last byte of each 512-byte step, so a 64 KB chunk contributes 256 bytes and
// the check stays cheap beside the read being timed. n must be a multiple of 512, since p[i + 511]
// is read without a bounds test.
uint64_t sum_chunk(const char* p, size_t n) {
  uint64_t s = 0;
  for (size_t i = 0; i < n; i += 512) s += static_cast<unsigned char>(p[i]) + static_cast<unsigned char>(p[i + 511]);
  return s;
}

void make_files() {
  // mkdtemp replaces the X characters in place, so this has to be a writable array.
  char tmpl[] = "/tmp/nelo_bench_files_XXXXXX";
  g_dir = mkdtemp(tmpl);
  g_blocks = g_dir + "/blocks.dat";
  g_text = g_dir + "/text.txt";
  std::vector<char> chunk(k_chunk);
  uint32_t x = 1;
  int fd = open(g_blocks.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
  for (uint64_t at = 0; at < k_block_file_size; at += k_chunk) {
    // The fixed seed gives the same contents on every run. The top byte is used because the low
    // bits of this kind of generator repeat with short periods.
    for (auto& c : chunk) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
    g_block_sum += sum_chunk(chunk.data(), k_chunk);
    if (write(fd, chunk.data(), k_chunk) != k_chunk) std::abort();
  }
  close(fd);
  FILE* f = std::fopen(g_text.c_str(), "w");
  std::string line;
  while (g_text_bytes < k_text_size) {
    x = x * 1103515245u + 12345u;
    // Lengths run from 20 to 119: a remainder of 37 gives 57 copies of one letter. No line is
    // empty, and the longest fits the 1024-byte buffer in BM_stream_nelo.
    line.assign(20 + (x >> 16) % 100, static_cast<char>('a' + (x >> 8) % 26));
    std::fputs(line.c_str(), f);
    std::fputc('\n', f);
    g_text_bytes += line.size();
    ++g_text_lines;
  }
  std::fclose(f);
}

void BM_block_pread(benchmark::State& state) {
  std::vector<char> buffer(k_chunk);
  for (auto _ : state) {
    // Open and close are timed here as they are in BM_block_nelo, so both sides carry the same
    // kind of overhead.
    int fd = open(g_blocks.c_str(), O_RDONLY);
    uint64_t sum = 0;
    for (uint64_t at = 0; at < k_block_file_size; at += k_chunk) {
      if (pread(fd, buffer.data(), k_chunk, static_cast<off_t>(at)) != k_chunk) state.SkipWithError("short read");
      sum += sum_chunk(buffer.data(), k_chunk);
    }
    close(fd);
    if (sum != g_block_sum) state.SkipWithError("wrong data");
  }
}

void BM_block_nelo(benchmark::State& state) {
  std::vector<char> buffer(k_chunk);
  for (auto _ : state) {
    nelo_fattrs a;
    nelo_io_fattrs_init(&a, g_blocks.c_str(), static_cast<uint32_t>(g_blocks.size()), nullptr, nullptr, 0, 0, 0, 1, 0,
                        0, 0);
    uint32_t t = 0;
    nelo_iosb iosb;
    if (nelo_io_open_file(&t, &iosb, &a, nullptr, nullptr, 0) != 1) state.SkipWithError("open failed");
    uint64_t sum = 0;
    for (uint64_t at = 0; at < k_block_file_size; at += k_chunk) {
      // Block numbers start at 1: offset 0 is block 1, offset 65536 is block 129, and the last
      // chunk starts at block 524161.
      if (nelo_io_read_block(t, buffer.data(), k_chunk, &iosb, static_cast<uint32_t>(at / 512 + 1)) != 1)
        state.SkipWithError("read failed");
      sum += sum_chunk(buffer.data(), k_chunk);
    }
    nelo_io_close_file(t, nullptr);
    if (sum != g_block_sum) state.SkipWithError("wrong data");
  }
}

void BM_stream_getline(benchmark::State& state) {
  for (auto _ : state) {
    FILE* f = std::fopen(g_text.c_str(), "r");
    char* line = nullptr;
    size_t cap = 0;
    ssize_t n;
    uint64_t bytes = 0, lines = 0;
    while ((n = getline(&line, &cap, f)) > 0) {
      // getline keeps the newline in its count, so it is taken off to match g_text_bytes.
      bytes += static_cast<uint64_t>(n - (line[n - 1] == '\n' ? 1 : 0));
      ++lines;
    }
    // getline allocated this buffer and grew it as needed across the loop, so it is freed once
    // after the last line.
    std::free(line);
    std::fclose(f);
    if (bytes != g_text_bytes || lines != g_text_lines) state.SkipWithError("wrong data");
  }
}

void BM_stream_nelo(benchmark::State& state) {
  for (auto _ : state) {
    nelo_fattrs a;
    nelo_rattrs r;
    nelo_io_rattrs_init(&r, 0, 0, 0, 0, 0, 0);
    nelo_io_fattrs_init(&a, g_text.c_str(), static_cast<uint32_t>(g_text.size()), nullptr, nullptr, 0, 0, 2, 1, 0, 0,
                        0);
    uint32_t t = 0;
    nelo_iosb iosb;
    if (nelo_io_open_file(&t, &iosb, &a, nullptr, &r, 0) != 1) state.SkipWithError("open failed");
    char line[1024];
    uint16_t n = 0;
    uint64_t bytes = 0, lines = 0;
    while (nelo_io_read_record(t, line, sizeof line, &iosb, &n, nullptr) == 1) {
      // The totals agree only if n is the record length without its terminator.
      bytes += n;
      ++lines;
    }
    nelo_io_close_file(t, nullptr);
    if (bytes != g_text_bytes || lines != g_text_lines) state.SkipWithError("wrong data");
  }
}

// One iteration already reads a whole file, so the count is fixed at 1.
BENCHMARK(BM_block_pread)->UseRealTime()->Iterations(1);
BENCHMARK(BM_block_nelo)->UseRealTime()->Iterations(1);
BENCHMARK(BM_stream_getline)->UseRealTime()->Iterations(1);
BENCHMARK(BM_stream_nelo)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  // Has to come before the benchmarks run, because they open these files and compare against the
  // totals computed here.
  make_files();
  bench::MedianReporter reporter;
  bench::run_interleaved(argc, argv, reporter, 7, false);
  bench::goal(reporter, "256 MB of 64 KB block reads by nelo_io_read_block vs a pread loop (time)",
              "BM_block_nelo", "BM_block_pread", 1.2);
  bench::goal(reporter, "100 MB of stream records by nelo_io_read_record vs getline (time)",
              "BM_stream_nelo", "BM_stream_getline", 1.5);
  std::system(("rm -rf " + g_dir).c_str());
  return 0;
}
