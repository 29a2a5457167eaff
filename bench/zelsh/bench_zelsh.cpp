// `select *` of 100,000 rows to /dev/null in CSV mode: zelsh against the sqlite3 shell on
// the same rows (both programs run whole, as a person runs them). The two outputs are
// compared first, so that a fast wrong answer cannot pass, and zelsh's peak memory for
// 100,000 rows is set against the first 10,000 rows of the same table: it must not grow
// with the result (measured through a fresh launcher: see peakOf).
// A script of 100,000 INSERT statements with literals, run in one transaction (zelsh -1
// -f, the sqlite3 shell between BEGIN and COMMIT) into an empty copy of each database:
// the tables it leaves are compared the same way.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_goals.h"

extern char** environ;

namespace {

std::string g_dir;

// Runs a program with stdout to a file; its exit status and peak memory (KiB). (The peak
// of a child started from this process counts this process's own memory too: the kernel
// carries the memory a process had before its exec into its peak. peakOf() measures a
// program without it.)
int runProgram(const std::vector<std::string>& args, const std::string& out, long* maxKiB = nullptr) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  if (maxKiB != nullptr) *maxKiB = ru.ru_maxrss;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string g_self;  // this program, started again as a small launcher by peakOf()

// The launcher (bench_zelsh --peak-of FILE PROGRAM ARGS...): started fresh, it holds only
// its own few megabytes, forks and runs the program, and writes the program's peak (KiB)
// to FILE; its exit status is the program's.
int peakLauncher(int argc, char** argv) {
  const pid_t pid = fork();
  if (pid == 0) {
    execvp(argv[3], argv + 3);
    _exit(127);
  }
  int status = 0;
  rusage ru{};
  if (pid < 0 || wait4(pid, &status, 0, &ru) != pid) return 1;
  std::ofstream(argv[2]) << ru.ru_maxrss << "\n";
  (void)argc;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

// The peak memory (KiB) of a program run with stdout to /dev/null, through the launcher;
// -1 when it failed.
long peakOf(const std::vector<std::string>& args, const std::string& file) {
  std::vector<std::string> launch = {g_self, "--peak-of", file};
  launch.insert(launch.end(), args.begin(), args.end());
  if (runProgram(launch, "/dev/null") != 0) return -1;
  long kib = -1;
  std::ifstream(file) >> kib;
  return kib;
}

std::string slurp(const std::string& path) {
  std::ifstream f(path);
  std::stringstream b;
  b << f.rdbuf();
  return b.str();
}

bool prepare(int rows, const std::string& name) {
  const std::string csv = g_dir + "/" + name + ".csv";
  {
    std::ofstream f(csv);
    f << "ID,NAME,QTY,PRICE\n";
    for (int k = 0; k < rows; ++k)
      f << k << ",name_" << k * 7 % 1000 << "_of_the_row," << k % 97 << "," << (k % 1000) + 0.5 << "\n";  // never integral: both print 12.5 alike
  }
  const std::string db = g_dir + "/" + name + ".db";
  if (runProgram({ZELSH_PROGRAM, "--create", db, "-q", "-c",
                  "create table t (id integer, name varchar(40), qty integer, price double precision)", "-c",
                  ".import " + csv + " t"},
                 "/dev/null") != 0)
    return false;
  const std::string peer = g_dir + "/" + name + ".sqlite";
  return runProgram({"sqlite3", peer, "create table t (id integer, name text, qty integer, price real)", ".mode csv",
                     ".import --skip 1 " + csv + " t"},
                    "/dev/null") == 0;
}

std::vector<std::string> zelshArgs(const std::string& name, const std::string& sql = "select * from t") {
  return {ZELSH_PROGRAM, g_dir + "/" + name + ".db", "-c", ".mode csv", "-c", ".headers off", "-c", sql};
}
std::vector<std::string> sqliteArgs(const std::string& name) {
  return {"sqlite3", "-csv", g_dir + "/" + name + ".sqlite", "select * from t"};
}

void BM_zelsh_csv(benchmark::State& state) {
  for (auto _ : state)
    if (runProgram(zelshArgs("big"), "/dev/null") != 0) state.SkipWithError("zelsh failed");
}
void BM_sqlite3_csv(benchmark::State& state) {
  for (auto _ : state)
    if (runProgram(sqliteArgs("big"), "/dev/null") != 0) state.SkipWithError("sqlite3 failed");
}
BENCHMARK(BM_zelsh_csv)->Iterations(1)->Repetitions(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_sqlite3_csv)->Iterations(1)->Repetitions(5)->UseRealTime()->Unit(benchmark::kMillisecond);

// The INSERT script: the rows of prepare(), as literals.
bool writeScript(int rows) {
  std::ofstream f(g_dir + "/inserts.sql");
  for (int k = 0; k < rows; ++k)
    f << "insert into t (id, name, qty, price) values (" << k << ", 'name_" << k * 7 % 1000 << "_of_the_row', " << k % 97
      << ", " << (k % 1000) + 0.5 << ");\n";
  return static_cast<bool>(f);
}

// Each run starts from an empty copy of its database (made outside the timed part).
bool freshCopy(const std::string& from, const std::string& to) {
  std::error_code ec;
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(to + suffix, ec);
  return std::filesystem::copy_file(from, to, ec);
}

std::vector<std::string> zelshScript() { return {ZELSH_PROGRAM, g_dir + "/script.db", "-q", "-1", "-f", g_dir + "/inserts.sql"}; }
std::vector<std::string> sqliteScript() {
  return {"sqlite3", "-bail", g_dir + "/script.sqlite", "BEGIN", ".read " + g_dir + "/inserts.sql", "COMMIT"};
}

void BM_zelsh_inserts(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    const bool fresh = freshCopy(g_dir + "/empty.db", g_dir + "/script.db");
    state.ResumeTiming();
    if (!fresh || runProgram(zelshScript(), "/dev/null") != 0) state.SkipWithError("zelsh failed");
  }
}
void BM_sqlite3_inserts(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    const bool fresh = freshCopy(g_dir + "/empty.sqlite", g_dir + "/script.sqlite");
    state.ResumeTiming();
    if (!fresh || runProgram(sqliteScript(), "/dev/null") != 0) state.SkipWithError("sqlite3 failed");
  }
}
BENCHMARK(BM_zelsh_inserts)->Iterations(1)->Repetitions(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_sqlite3_inserts)->Iterations(1)->Repetitions(5)->UseRealTime()->Unit(benchmark::kMillisecond);

// Empty databases with the table of prepare() for the script, and the script itself.
bool prepareScript() {
  if (runProgram({ZELSH_PROGRAM, "--create", g_dir + "/empty.db", "-q", "-c",
                  "create table t (id integer, name varchar(40), qty integer, price double precision)"},
                 "/dev/null") != 0)
    return false;
  if (runProgram({"sqlite3", g_dir + "/empty.sqlite", "create table t (id integer, name text, qty integer, price real)"},
                 "/dev/null") != 0)
    return false;
  return writeScript(100000);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 3 && std::string(argv[1]) == "--peak-of") return peakLauncher(argc, argv);
  g_self = std::filesystem::read_symlink("/proc/self/exe").string();
  g_dir = (std::filesystem::temp_directory_path() / ("bench_zelsh_" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(g_dir);
  if (!prepare(100000, "big") || !prepareScript()) {
    std::printf("goal: zelsh csv of 100,000 rows vs the sqlite3 shell ratio ? (MISSED: the data could not be made)\n");
    std::filesystem::remove_all(g_dir);
    return 0;
  }
  // The same rows, the same text: the comparison is of right answers only.
  runProgram(zelshArgs("big"), g_dir + "/ours.csv");
  runProgram(sqliteArgs("big"), g_dir + "/peer.csv");
  std::string ours = slurp(g_dir + "/ours.csv"), peer = slurp(g_dir + "/peer.csv");
  peer.erase(std::remove(peer.begin(), peer.end(), '\r'), peer.end());
  const bool same = ours == peer && !ours.empty();
  if (!same) std::printf("note: the outputs differ (%zu and %zu bytes)\n", ours.size(), peer.size());

  benchmark::Initialize(&argc, argv);
  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (same) bench::goal(reporter, "zelsh csv of 100,000 rows vs the sqlite3 shell (time)", "BM_zelsh_csv", "BM_sqlite3_csv", 1.5);
  else std::printf("goal: zelsh csv of 100,000 rows vs the sqlite3 shell ratio ? (MISSED: outputs differ)\n");

  // What the last script runs left behind, read by each shell.
  const std::string script = "script";
  runProgram(zelshArgs(script), g_dir + "/ours_script.csv");
  runProgram(sqliteArgs(script), g_dir + "/peer_script.csv");
  std::string oursScript = slurp(g_dir + "/ours_script.csv"), peerScript = slurp(g_dir + "/peer_script.csv");
  peerScript.erase(std::remove(peerScript.begin(), peerScript.end(), '\r'), peerScript.end());
  const char* const scriptGoal = "zelsh -1 -f of a 100,000-INSERT script vs the sqlite3 shell in one transaction (time)";
  if (oursScript == peerScript && oursScript == ours) bench::goal(reporter, scriptGoal, "BM_zelsh_inserts", "BM_sqlite3_inserts", 1.5);
  else std::printf("goal: %s ratio ? (MISSED: the tables differ, %zu and %zu bytes)\n", scriptGoal, oursScript.size(), peerScript.size());

  // Both read the same file (SQLite's page cache, at most 2 MB, fills the same way): only
  // the number of rows differs.
  const long big = peakOf(zelshArgs("big"), g_dir + "/peak");
  const long small = peakOf(zelshArgs("big", "select * from t where id < 10000"), g_dir + "/peak");
  const double ratio = small > 0 ? static_cast<double>(big) / static_cast<double>(small) : 0;
  std::printf("goal: zelsh peak memory, 100,000 rows vs 10,000 rows ratio %.2f (%s) (%ld KiB, %ld KiB)\n", ratio,
              ratio > 0 && ratio <= 1.25 ? "met" : "MISSED", big, small);
  std::filesystem::remove_all(g_dir);
  return 0;
}
