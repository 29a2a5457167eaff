// Reading 1,000,000 rows of (INTEGER, DOUBLE PRECISION, VARCHAR(40)) from one database
// file: a plain sqlite3_step loop reading the three columns, the same rows through
// quillon_fetch into a caller's SQLDA2, and through quillon_fetch_many batches of 1000
// followed by quillon_fetch. Each goal line gives the ratio of our median time to the
// plain loop's; the goal is at most 1.5. The batches must also beat quillon_fetch alone
// (reading ahead has to pay for itself), and every reader's sum over the rows must agree.
//
// Preparing: a query of 50 and of 500 parts (UNION ALL of selects from the table, each
// with its own alias and a condition on a column): ours must grow linearly with the
// parts (the 500-part prepare at most 15 times the 50-part one; quadratic name
// resolution would give 100), and take at most 3 times SQLite's own prepare of the
// same query. Exact arithmetic: sum(i + i * 2) over the rows through quillon (checked
// arithmetic functions) against plain SQLite's operators, reported.
#include <benchmark/benchmark.h>

#include "bench_goals.h"
#include <quillon/quillonapi32.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

int kRows = 1000000;  // ZEL_BENCH_ROWS changes it, for a profile under callgrind
std::string db_path;
// The sum each reader computed over the rows (last repetition): all must agree.
std::map<std::string, int64_t> sums;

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
  // the rows themselves go in through SQLite directly, to keep the set-up short (without
  // the engine's value checks, whose functions only the engine registers)
  sqlite3 *db = nullptr;
  sqlite3_open(db_path.c_str(), &db);
  sqlite3_exec(db, "PRAGMA ignore_check_constraints = ON", nullptr, nullptr, nullptr);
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
    sums["sqlite3_step"] = sum;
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
    sums[batch ? "quillon_fetch_many" : "quillon_fetch"] = sum;
  }
  quillon_release_statement(a, 1, &id);
  quillon_release(a, 0);
}

std::string wide_query(int parts) {
  std::string q;
  for (int k = 0; k < parts; ++k)
    q += (k ? " union all " : "") + std::string("select a") + std::to_string(k) + ".i from r a" + std::to_string(k) +
         " where a" + std::to_string(k) + ".i = " + std::to_string(k);
  return q;
}

void BM_quillon_prepare_wide(benchmark::State &state) {
  int a = 0;
  quillon_associate("", "", "", 0, 0, 5000, 5000, nullptr, nullptr, &a);
  quillon_execute_immediate(a, 0, ("attach 'filename " + db_path + "'").c_str());
  const std::string q = wide_query(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    quillon_sqlda2 *in = nullptr, *out = nullptr;
    int id = 0;
    if (quillon_prepare(a, 0, q.c_str(), &id, &in, &out)) {
      state.SkipWithError("prepare failed");
      break;
    }
    quillon_release_statement(a, 1, &id);
  }
  quillon_release(a, 0);
}

void BM_sqlite_prepare_wide(benchmark::State &state) {
  sqlite3 *db = nullptr;
  sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  std::string q;
  for (int k = 0; k < state.range(0); ++k)
    q += (k ? " UNION ALL " : "") + std::string("SELECT \"A") + std::to_string(k) + "\".\"I\" FROM \"main\".\"R\" \"A" +
         std::to_string(k) + "\" WHERE \"A" + std::to_string(k) + "\".\"I\" = " + std::to_string(k);
  for (auto _ : state) {
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, q.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      state.SkipWithError("prepare failed");
      break;
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
}

// sum(i + i * 2) over every row; the two must agree
int64_t arithmetic_sqlite() {
  sqlite3 *db = nullptr;
  sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt *st = nullptr;
  sqlite3_prepare_v2(db, "SELECT sum(\"I\" + \"I\" * 2) FROM \"R\"", -1, &st, nullptr);
  int64_t v = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
  sqlite3_finalize(st);
  sqlite3_close(db);
  return v;
}
void BM_sqlite_arithmetic(benchmark::State &state) {
  for (auto _ : state) benchmark::DoNotOptimize(arithmetic_sqlite());
}
void BM_quillon_arithmetic(benchmark::State &state) {
  int a = 0;
  quillon_associate("", "", "", 0, 0, 5000, 5000, nullptr, nullptr, &a);
  quillon_execute_immediate(a, 0, ("attach 'filename " + db_path + "'").c_str());
  quillon_sqlda2 *in = nullptr, *out = nullptr;
  int id = 0;
  if (quillon_prepare(a, 0, "select sum(i + i * 2) from r", &id, &in, &out) || quillon_allocate_data(a, out)) {
    state.SkipWithError("prepare failed");
    return;
  }
  const int64_t expected = arithmetic_sqlite();
  for (auto _ : state) {
    if (quillon_execute_in_out(a, 0, id, 0, nullptr, out)) {
      state.SkipWithError("execute failed");
      break;
    }
    // the number text of the sum: a fast wrong answer cannot pass
    if (std::atoll(out->SQLVAR[0].SQLDATA) != expected) {
      state.SkipWithError("the sums disagree");
      break;
    }
  }
  quillon_release_statement(a, 1, &id);
  quillon_release(a, 0);
}

void BM_quillon_fetch(benchmark::State &state) { read_quillon(state, 0); }
void BM_quillon_fetch_many(benchmark::State &state) { read_quillon(state, 1000); }

BENCHMARK(BM_sqlite_step)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_quillon_fetch)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_quillon_fetch_many)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_quillon_prepare_wide)->Arg(50)->Arg(500)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_sqlite_prepare_wide)->Arg(500)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_sqlite_arithmetic)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_quillon_arithmetic)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Keeps the median of each benchmark for the goal lines.
class Medians : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> median;
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &r : runs)
      if (r.aggregate_name == "median")
        median[r.run_name.function_name + (r.run_name.args.empty() ? "" : "/" + r.run_name.args)] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char **argv) {
  kRows = bench::rows_from_environment(kRows);
  make_database();
  Medians reporter;
  // the repetitions of every benchmark interleaved, so that a change of the machine's
  // load falls on the readers alike
  bench::run_interleaved(argc, argv, reporter, 0, false);
  double base = reporter.median["BM_sqlite_step"];
  const bool agree = sums["quillon_fetch"] == sums["sqlite3_step"] && sums["quillon_fetch_many"] == sums["sqlite3_step"];
  if (!agree) std::printf("bench_quillon: the readers disagree on the rows they read\n");
  for (const char *name : {"BM_quillon_fetch", "BM_quillon_fetch_many"}) {
    double ratio = base > 0 && agree ? reporter.median[name] / base : 0;
    std::printf("goal: %s reading 1,000,000 rows vs a plain sqlite3_step loop, at most 1.5x, ratio %.2f (%s)\n",
                name + 3, ratio, ratio > 0 && ratio <= 1.5 ? "met" : "MISSED");
  }
  // Reading ahead in batches must pay: fetch_many and fetch against fetch alone.
  const double many = agree ? reporter.median["BM_quillon_fetch_many"] : 0, one = reporter.median["BM_quillon_fetch"];
  const double batched = many > 0 && one > 0 ? many / one : 0;
  std::printf("goal: quillon_fetch_many (batches of 1000) vs quillon_fetch alone, faster (below 1), ratio %.2f (%s)\n",
              batched, batched > 0 && batched < 1 ? "met" : "MISSED");
  auto ratio_of = [&](const char *a, const char *b) {
    double x = reporter.median[a], y = reporter.median[b];
    return x > 0 && y > 0 ? x / y : 0;
  };
  double growth = ratio_of("BM_quillon_prepare_wide/500", "BM_quillon_prepare_wide/50");
  std::printf("goal: preparing a 500-part query vs a 50-part one, at most 15x (linear: 10x), ratio %.2f (%s)\n", growth,
              growth > 0 && growth <= 15 ? "met" : "MISSED");
  double prep = ratio_of("BM_quillon_prepare_wide/500", "BM_sqlite_prepare_wide/500");
  std::printf("goal: preparing a 500-part query vs SQLite's own prepare of it, at most 3x, ratio %.2f (%s)\n", prep,
              prep > 0 && prep <= 3 ? "met" : "MISSED");
  std::printf("report: sum(i + i * 2) over 1,000,000 rows with checked arithmetic vs SQLite's operators, ratio %.2f\n",
              ratio_of("BM_quillon_arithmetic", "BM_sqlite_arithmetic"));
  std::filesystem::remove_all(std::filesystem::path(db_path).parent_path());
  benchmark::Shutdown();
  return 0;
}
