// Reading 1,000,000 rows of (INTEGER, DOUBLE PRECISION, VARCHAR(40)) from one database
// file: a plain sqlite3_step loop reading the three columns, the same rows through
// quillon_fetch into a caller's SQLDA2, and through quillon_fetch_many batches of 1000
// followed by quillon_fetch. Each goal line gives the ratio of our median time to the
// plain loop's; the goal is at most 1.5.
#include <benchmark/benchmark.h>
#include <quillon/quillonapi32.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kRows = 1000000;
std::string db_path;

void make_database() {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("bench_quillon_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  db_path = (dir / "rows.qdb").string();
  int a = 0;
  quillon_associate("", "", "", 0, 0, 5000, 5000, nullptr, nullptr, &a);
  quillon_execute_immediate(a, 0, ("create database filename '" + db_path + "'").c_str());
  quillon_execute_immediate(a, 0, "create table r (i integer, d double precision, v varchar(40))");
  quillon_execute_immediate(a, 0, "commit");
  quillon_release(a, 0);
  // the rows themselves go in through SQLite directly, to keep the set-up short
  sqlite3 *db = nullptr;
  sqlite3_open(db_path.c_str(), &db);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt *st = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO \"R\" VALUES (?1, ?2, ?3)", -1, &st, nullptr);
  char text[48];
  for (int k = 0; k < kRows; ++k) {
    int n = std::snprintf(text, sizeof text, "row %d of the benchmark table", k);
    sqlite3_bind_int(st, 1, k);
    sqlite3_bind_double(st, 2, k * 0.5);
    sqlite3_bind_text(st, 3, text, n, SQLITE_STATIC);
    sqlite3_step(st);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

void BM_sqlite_step(benchmark::State &state) {
  sqlite3 *db = nullptr;
  sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt *st = nullptr;
  sqlite3_prepare_v2(db, "SELECT \"I\", \"D\", \"V\" FROM \"R\"", -1, &st, nullptr);
  for (auto _ : state) {
    int64_t sum = 0;
    char buf[44];
    while (sqlite3_step(st) == SQLITE_ROW) {
      sum += sqlite3_column_int(st, 0);
      double d = sqlite3_column_double(st, 1);
      int n = sqlite3_column_bytes(st, 2);
      std::memcpy(buf, sqlite3_column_text(st, 2), static_cast<size_t>(n));
      sum += static_cast<int64_t>(d) + buf[0];
    }
    sqlite3_reset(st);
    benchmark::DoNotOptimize(sum);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
}

void read_quillon(benchmark::State &state, int batch) {
  int a = 0;
  quillon_sqlca ca{};
  quillon_associate("", "", "", 0, 0, 5000, 5000, &ca, nullptr, &a);
  quillon_execute_immediate(a, 0, ("attach 'filename " + db_path + "'").c_str());
  quillon_execute_immediate(a, 0, "declare transaction read only");
  std::vector<char> mem(QUILLON_SQLDA2_SIZE(3), 0);
  auto *out = reinterpret_cast<quillon_sqlda2 *>(mem.data());
  std::memcpy(out->SQLDAID, "SQLDA2 ", 8);
  out->SQLDABC = QUILLON_SQLDA2_SIZE(3);
  out->SQLN = 3;
  quillon_sqlda2 *in = nullptr;
  int id = 0;
  if (quillon_prepare(a, 0, "select i, d, v from r", &id, &in, &out)) {
    state.SkipWithError("prepare failed");
    return;
  }
  std::vector<char> data(64 * 3);
  int32_t ind[3];
  for (int k = 0; k < 3; ++k) {
    out->SQLVAR[k].SQLDATA = data.data() + 64 * k;
    out->SQLVAR[k].SQLIND = &ind[k];
  }
  quillon_declare_cursor(a, "B", id, 0, 0);
  for (auto _ : state) {
    int64_t sum = 0, rows = 0;
    int s = quillon_open_cursor(a, "B", id, nullptr);
    while (s == 0) {
      if (batch && rows % batch == 0) quillon_fetch_many(a, "B", 0, batch);
      s = quillon_fetch(a, "B", 0, 0, out);
      if (s) break;
      ++rows;
      int32_t i;
      double d;
      std::memcpy(&i, out->SQLVAR[0].SQLDATA, 4);
      std::memcpy(&d, out->SQLVAR[1].SQLDATA, 8);
      sum += i + static_cast<int64_t>(d) + out->SQLVAR[2].SQLDATA[4];
    }
    quillon_close_cursor(a, "B");
    if (rows != kRows) state.SkipWithError("wrong row count");
    benchmark::DoNotOptimize(sum);
  }
  quillon_release_statement(a, 1, &id);
  quillon_release(a, 0);
}

void BM_quillon_fetch(benchmark::State &state) { read_quillon(state, 0); }
void BM_quillon_fetch_many(benchmark::State &state) { read_quillon(state, 1000); }

BENCHMARK(BM_sqlite_step)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_quillon_fetch)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_quillon_fetch_many)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Keeps the median of each benchmark for the goal lines.
class Medians : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> median;
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &r : runs)
      if (r.aggregate_name == "median") median[r.run_name.function_name] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char **argv) {
  make_database();
  benchmark::Initialize(&argc, argv);
  Medians reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double base = reporter.median["BM_sqlite_step"];
  for (const char *name : {"BM_quillon_fetch", "BM_quillon_fetch_many"}) {
    double ratio = base > 0 ? reporter.median[name] / base : 0;
    std::printf("goal: %s reading 1,000,000 rows vs a plain sqlite3_step loop, at most 1.5x, ratio %.2f (%s)\n",
                name + 3, ratio, ratio > 0 && ratio <= 1.5 ? "met" : "MISSED");
  }
  std::filesystem::remove_all(std::filesystem::path(db_path).parent_path());
  benchmark::Shutdown();
  return 0;
}
