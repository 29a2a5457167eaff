// Reading 1,000,000 rows of (INTEGER, DOUBLE PRECISION, VARCHAR(40) UTF8) three ways in one
// run, on one database file made by the engine:
//   - the bridge's whole path: PrepareStmt2, DeclareCurs, OpenCurs, FetchRow and, for every
//     row, GetIntVal, GetDoubleVal and M_GetStrVal (the text as UTF-16, as the provider
//     takes it);
//   - the same query through the Quillon calls alone: quillon_fetch into the library's own
//     data areas, the three values read from them;
//   - a plain sqlite3_step loop over the engine's own table ("T" with columns "I", "D",
//     "S") reading the same three columns (sqlite3_column_int, _double, _text).
// Each repetition reads the whole result once; the goal compares the medians.
// ZEL_BENCH_ROWS changes the row count, for a profile under callgrind.
#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "zelnet_bench.h"

namespace {

using namespace zelbench;

int32_t kRows = 1000000;
const char* const kSelect = "select i, d, s from t";

std::string databasePath;
BridgeSession* bridge = nullptr;
DirectSession* direct = nullptr;

// The text of row v: 22 characters, 27 UTF-8 bytes, some of them outside ASCII.
int rowText(int32_t v, char* out, size_t size) {
  return std::snprintf(out, size, "row %07d \xC3\xA4\xC3\xB6\xC3\xBC \xC3\x9F\xC3\xA9", v);
}

// Fills the table through one prepared insert of the engine, in one transaction.
bool fillTable(DirectSession& d) {
  const int a = d.assoc();
  int id = 0;
  quillon_sqlda2* in = nullptr;
  quillon_sqlda2* out = nullptr;
  if (quillon_prepare(a, 0, "insert into t (i, d, s) values (?, ?, ?)", &id, &in, &out) != QUILLON_OK) return false;
  bool done = quillon_allocate_data(a, in) == QUILLON_OK && in->SQLD == 3 &&
              (in->SQLVAR[2].SQLTYPE == SQLDA_VARCHAR || in->SQLVAR[2].SQLTYPE == QUILLON_VARCHAR);
  for (int32_t v = 1; done && v <= kRows; ++v) {
    quillon_sqlvar& i = in->SQLVAR[0];
    quillon_sqlvar& x = in->SQLVAR[1];
    quillon_sqlvar& s = in->SQLVAR[2];
    std::snprintf(i.SQLDATA, static_cast<size_t>(i.SQLOCTET_LEN), "%d", v);
    const double dv = v * 0.25;
    std::memcpy(x.SQLDATA, &dv, sizeof dv);
    const int32_t n = rowText(v, s.SQLDATA + 4, static_cast<size_t>(s.SQLOCTET_LEN - 4));
    std::memcpy(s.SQLDATA, &n, 4);
    *i.SQLIND = *x.SQLIND = *s.SQLIND = 0;
    done = quillon_execute_in_out(a, 0, id, 0, in, nullptr) == QUILLON_OK;
  }
  quillon_release_statement(a, 1, &id);
  return quillon_execute_immediate(a, 0, done ? "COMMIT" : "ROLLBACK") == QUILLON_OK && done;
}

// What every reader folds its values into, so that none of them can be left out.
struct Digest {
  int64_t rows = 0, ints = 0, chars = 0;
  double doubles = 0;
  bool operator==(const Digest& o) const { return rows == o.rows && ints == o.ints && chars == o.chars && doubles == o.doubles; }
};

// The last digest of each reader, compared after the run.
std::map<std::string, Digest> digests;

void finish(benchmark::State& state, const Digest& d, const char* who, const std::string& why) {
  benchmark::DoNotOptimize(d);
  digests[who] = d;
  if (d.rows != kRows) state.SkipWithError((std::string(who) + " read " + std::to_string(d.rows) + " rows: " + why).c_str());
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(d.rows), benchmark::Counter::kIsRate);
}

void BM_bridge_fetch(benchmark::State& state) {
  CCtx* ctx = bridge->ctx();
  const uint16_t noName[] = {0};
  Digest d;
  for (auto _ : state) {
    d = Digest{};
    Stmt* s = PrepareStmt2(ctx, 1, 0, static_cast<int32_t>(std::strlen(kSelect)), kSelect, 0, nullptr, nullptr);
    Curs* c = s != nullptr ? DeclareCurs(ctx, noName, s, 0) : nullptr;
    if (c != nullptr && OpenCurs(ctx, c) == 1) {
      while (FetchRow(ctx, c, 0) > 0) {
        d.ints += GetIntVal(ctx, s, 0, 0);
        d.doubles += GetDoubleVal(ctx, s, 1, 0);
        const char* text = M_GetStrVal(ctx, s, 2, 0, 0);
        d.chars += text != nullptr ? static_cast<unsigned char>(text[0]) : -1;
        ++d.rows;
      }
    }
    if (s != nullptr) ReleaseStmt(ctx, s, nullptr);
  }
  finish(state, d, "the bridge", firstError());
}
BENCHMARK(BM_bridge_fetch)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_quillon_fetch(benchmark::State& state) {
  const int a = direct->assoc();
  Digest d;
  for (auto _ : state) {
    d = Digest{};
    int id = 0;
    quillon_sqlda2* in = nullptr;
    quillon_sqlda2* out = nullptr;
    if (quillon_prepare(a, 0, kSelect, &id, &in, &out) == QUILLON_OK && out != nullptr && out->SQLD == 3 &&
        quillon_allocate_data(a, out) == QUILLON_OK &&
        quillon_declare_cursor(a, "BENCH", id, QUILLON_CURSOR_TABLE, 0) == QUILLON_OK &&
        quillon_open_cursor(a, "BENCH", id, in) == QUILLON_OK) {
      const quillon_sqlvar& i = out->SQLVAR[0];
      const quillon_sqlvar& x = out->SQLVAR[1];
      const quillon_sqlvar& t = out->SQLVAR[2];
      while (quillon_fetch(a, "BENCH", 0, 0, out) == QUILLON_OK) {
        int32_t iv;
        double xv;
        std::memcpy(&iv, i.SQLDATA, sizeof iv);
        std::memcpy(&xv, x.SQLDATA, sizeof xv);
        d.ints += iv;
        d.doubles += xv;
        d.chars += static_cast<unsigned char>(t.SQLDATA[4]);
        ++d.rows;
      }
      quillon_close_cursor(a, "BENCH");
    }
    if (id != 0) quillon_release_statement(a, 1, &id);
    quillon_execute_immediate(a, 0, "COMMIT");
  }
  finish(state, d, "quillon_fetch", direct->errorText());
}
BENCHMARK(BM_quillon_fetch)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_sqlite_step(benchmark::State& state) {
  sqlite3* db = nullptr;
  Digest d;
  std::string why;
  if (sqlite3_open_v2(databasePath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) why = sqlite3_errmsg(db);
  for (auto _ : state) {
    d = Digest{};
    sqlite3_stmt* st = nullptr;
    if (why.empty() && sqlite3_prepare_v2(db, "SELECT \"I\", \"D\", \"S\" FROM \"T\"", -1, &st, nullptr) == SQLITE_OK) {
      while (sqlite3_step(st) == SQLITE_ROW) {
        d.ints += sqlite3_column_int(st, 0);
        d.doubles += sqlite3_column_double(st, 1);
        const unsigned char* text = sqlite3_column_text(st, 2);
        d.chars += text != nullptr && sqlite3_column_bytes(st, 2) > 0 ? text[0] : -1;
        ++d.rows;
      }
    } else if (why.empty()) {
      why = sqlite3_errmsg(db);
    }
    sqlite3_finalize(st);
  }
  sqlite3_close_v2(db);
  finish(state, d, "sqlite3_step", why);
}
BENCHMARK(BM_sqlite_step)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

double rowsPerSecond(const MedianReporter& r, const char* name) {
  const double ms = r.median(name);
  return ms > 0 ? kRows / (ms / 1000.0) : 0;
}

}  // namespace

int main(int argc, char** argv) {
  kRows = bench::rows_from_environment(kRows);
  TempDir dir;
  databasePath = dir.path() + "/fetch.db";
  const char* const what = "bridge FetchRow+GetIntVal+GetDoubleVal+M_GetStrVal over 1M rows vs plain sqlite3_step loop (at most 1.5)";
  if (dir.path().empty() || !createDatabase(databasePath)) {
    std::printf("bench_zelnet_fetch: no database: %s\ngoal: %s ratio ? (MISSED)\n", firstError().c_str(), what);
    return 1;
  }
  {
    BridgeSession b(databasePath, 0x200);
    DirectSession d(databasePath);
    const char* const create = "create table t (i integer, d double precision, s varchar(40) character set utf8)";
    if (b.ctx() == nullptr || !d.ready() || quillon_execute_immediate(d.assoc(), 0, create) != QUILLON_OK ||
        quillon_execute_immediate(d.assoc(), 0, "COMMIT") != QUILLON_OK || !fillTable(d)) {
      std::printf("bench_zelnet_fetch: no table: %s %s\ngoal: %s ratio ? (MISSED)\n", firstError().c_str(), d.errorText().c_str(),
                  what);
      return 1;
    }
    bridge = &b;
    direct = &d;
    MedianReporter reporter;
    runInterleaved(argc, argv, reporter, 7, "0.01");
    std::printf("figures: bridge %.0f rows/s, quillon_fetch %.0f rows/s, sqlite3_step %.0f rows/s\n",
                rowsPerSecond(reporter, "BM_bridge_fetch"), rowsPerSecond(reporter, "BM_quillon_fetch"),
                rowsPerSecond(reporter, "BM_sqlite_step"));
    const Digest& sq = digests["sqlite3_step"];
    if (!(digests["the bridge"] == sq) || !(digests["quillon_fetch"] == sq))
      std::printf("bench_zelnet_fetch: the readers disagree on the values they read\n");
    goal(reporter, what, "BM_bridge_fetch", "BM_sqlite_step", 1.5);
    const double q = reporter.median("BM_quillon_fetch"), s = reporter.median("BM_sqlite_step"),
                 z = reporter.median("BM_bridge_fetch");
    if (q > 0 && s > 0)
      std::printf("report: quillon_fetch alone vs sqlite3_step ratio %.2f, bridge vs quillon_fetch ratio %.2f\n", q / s, z / q);
    bridge = nullptr;
    direct = nullptr;
  }
  benchmark::Shutdown();
  return 0;
}
