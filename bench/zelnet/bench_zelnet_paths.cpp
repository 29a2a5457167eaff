// The bridge's statement paths against SQLite doing the same work, in one run, on two
// files in WAL mode (the engine's database, made by the engine, and a plain SQLite file
// with the same tables):
//   - prepared insert of an 8-column row (INTEGER, BIGINT, DOUBLE PRECISION, VARCHAR
//     UTF8, VARCHAR ISOLATIN1, DATE, TIMESTAMP, INTEGER; some nulls): PrepareStmt2 once,
//     then per row the setters (texts as UTF-16, as the provider hands them) and
//     ExecuteStmt, all rows in one transaction; SQLite prepares once and binds, steps
//     and resets per row (texts through sqlite3_bind_text16);
//   - distinct INSERT texts with literals through ExecuteImmed2, one transaction, against
//     sqlite3_exec of the same texts;
//   - fetch of the 8-column table with every column read by its getter (text as UTF-16)
//     against sqlite3_step and sqlite3_column_* (text through sqlite3_column_text16).
// Every reader folds what it read into a digest; the digests of the bridge and of SQLite
// are compared after the run (the tables the inserts left behind are read by both), so
// that a fast wrong answer cannot pass.
#include <sqlite3.h>

#include <cstdint>
#include <cstring>

#include "zelnet_bench.h"

namespace {

using namespace zelbench;

// Rows of each run: 20,000 (ZEL_BENCH_ROWS changes it, for a profile under callgrind).
int32_t rowCount = 20000;
const char* const kCreateB =
    "create table b (i integer, j bigint, d double precision, s varchar(40) character set utf8, "
    "l varchar(40) character set isolatin1, n integer)";
const char* const kSelectB = "select i, j, d, s, l, n from b";

std::map<std::string, TableDigest> digests;

// The fields of two digests that differ, for the note of a disagreement.
std::string differences(const TableDigest& a, const TableDigest& b) {
  std::string out;
  auto field = [&](const char* name, double x, double y) {
    if (x != y) out += std::string(" ") + name + " " + std::to_string(x) + " vs " + std::to_string(y);
  };
  field("rows", static_cast<double>(a.rows), static_cast<double>(b.rows));
  field("integers", static_cast<double>(a.ints), static_cast<double>(b.ints));
  field("dates", static_cast<double>(a.dates), static_cast<double>(b.dates));
  field("nulls", static_cast<double>(a.nulls), static_cast<double>(b.nulls));
  field("doubles", a.doubles, b.doubles);
  if (a.text != b.text) out += " texts";
  return out;
}

std::string databasePath, peerPath;
BridgeSession* bridge = nullptr;
sqlite3* peer = nullptr;
std::vector<std::string> immediateTexts;  // the literal INSERT texts, distinct
std::vector<std::u16string> sTexts, lTexts;  // the rows' texts, made before any run

bool peerExec(const char* sql) { return sqlite3_exec(peer, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// ---- the prepared insert ----

bool bridgeInsertRows(CCtx* ctx) { return insertThroughBridge(ctx, rowCount, sTexts, lTexts); }

bool peerInsertRows() {
  sqlite3_stmt* st = nullptr;
  if (!peerExec("BEGIN") ||
      sqlite3_prepare_v2(peer, "INSERT INTO t (i, j, d, s, l, dt, ts, n) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)", -1, &st,
                         nullptr) != SQLITE_OK)
    return false;
  bool ok = true;
  for (int32_t r = 0; r < rowCount && ok; ++r) {
    const std::u16string &s = sTexts[static_cast<size_t>(r)], &l = lTexts[static_cast<size_t>(r)];
    sqlite3_bind_int(st, 1, r);
    sqlite3_bind_int64(st, 2, jValue(r));
    sqlite3_bind_double(st, 3, dValue(r));
    sqlite3_bind_text16(st, 4, s.data(), static_cast<int>(2 * s.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text16(st, 5, l.data(), static_cast<int>(2 * l.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(st, 6, dtBinary(r));
    if (tsNull(r)) sqlite3_bind_null(st, 7);
    else sqlite3_bind_int64(st, 7, tsBinary(r));
    if (nNull(r)) sqlite3_bind_null(st, 8);
    else sqlite3_bind_int(st, 8, nValue(r));
    ok = sqlite3_step(st) == SQLITE_DONE;
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  return peerExec(ok ? "COMMIT" : "ROLLBACK") && ok;
}

// Empties a table of one side (outside the timed part): each side's table then always
// holds the rows of its last run, the same on both sides.
bool emptyTable(const char* table, bool ours) {
  const std::string del = std::string("delete from ") + table;
  if (!ours) return peerExec(del.c_str());
  return bridge->immediate(del) >= 0 && firstError().empty() && CommitTrans(bridge->ctx()) == 1;
}

// One timed refill of a side's table: emptied first (not timed), then filled by fill.
void refill(benchmark::State& state, const char* table, bool ours, bool (*fill)(), const char* what) {
  for (auto _ : state) {
    state.PauseTiming();
    const bool emptied = emptyTable(table, ours);
    state.ResumeTiming();
    if (!emptied || !fill()) {
      state.SkipWithError((std::string(what) + " failed: " + firstError() + " " + sqlite3_errmsg(peer)).c_str());
      break;
    }
  }
}

void BM_bridge_prepared_insert(benchmark::State& state) {
  refill(state, "t", true, [] { return bridgeInsertRows(bridge->ctx()); }, "bridge insert");
}
BENCHMARK(BM_bridge_prepared_insert)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_sqlite_prepared_insert(benchmark::State& state) { refill(state, "t", false, peerInsertRows, "sqlite insert"); }
BENCHMARK(BM_sqlite_prepared_insert)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- the literal inserts ----

void makeTexts() {
  for (int32_t r = 0; r < rowCount; ++r) {
    sTexts.push_back(sText(r));
    lTexts.push_back(lText(r));
    char head[160];
    std::snprintf(head, sizeof head, "insert into b (i, j, d, s, l, n) values (%d, %lld, %.2f, '", r,
                  static_cast<long long>(jValue(r)), dValue(r));
    std::string text = head + utf8(sText(r)) + "', '" + utf8(lText(r)) + "', " +
                       (nNull(r) ? std::string("null") : std::to_string(nValue(r))) + ")";
    immediateTexts.push_back(std::move(text));
  }
}

bool bridgeImmediateRows(CCtx* ctx) {
  for (const std::string& text : immediateTexts)
    if (ExecuteImmed2(ctx, 2, static_cast<int32_t>(text.size()), text.c_str()) != 1 || !firstError().empty()) return false;
  return CommitTrans(ctx) == 1 && firstError().empty();
}

bool peerImmediateRows() {
  if (!peerExec("BEGIN")) return false;
  bool ok = true;
  for (size_t k = 0; k < immediateTexts.size() && ok; ++k) ok = peerExec(immediateTexts[k].c_str());
  return peerExec(ok ? "COMMIT" : "ROLLBACK") && ok;
}

void BM_bridge_immediate_insert(benchmark::State& state) {
  refill(state, "b", true, [] { return bridgeImmediateRows(bridge->ctx()); }, "bridge ExecuteImmed2");
}
BENCHMARK(BM_bridge_immediate_insert)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_sqlite_exec_insert(benchmark::State& state) { refill(state, "b", false, peerImmediateRows, "sqlite3_exec"); }
BENCHMARK(BM_sqlite_exec_insert)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- the readers ----

// Reads a table through the bridge, every column by its getter; dated says whether the
// table has the two date-time columns (t) or not (b).
TableDigest bridgeRead(CCtx* ctx, const char* select, bool dated) {
  TableDigest d;
  const uint16_t noName[] = {0};
  Stmt* s = PrepareStmt2(ctx, 1, 0, static_cast<int32_t>(std::strlen(select)), select, 0, nullptr, nullptr);
  Curs* c = s != nullptr ? DeclareCurs(ctx, noName, s, 0) : nullptr;
  if (c != nullptr && OpenCurs(ctx, c) == 1)
    while (FetchRow(ctx, c, 0) > 0) foldBridgeRow(d, ctx, s, dated);
  if (s != nullptr) ReleaseStmt(ctx, s, nullptr);
  CommitTrans(ctx);
  return d;
}

TableDigest peerRead(const char* select, bool dated) {
  TableDigest d;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(peer, select, -1, &st, nullptr) != SQLITE_OK) return d;
  const int last = dated ? 7 : 5;
  auto ms = [](int64_t t) { return (t - kEpoch1970) / 10000; };
  while (sqlite3_step(st) == SQLITE_ROW) {
    ++d.rows;
    d.ints += sqlite3_column_int(st, 0);
    d.ints += sqlite3_column_int64(st, 1);
    d.doubles += sqlite3_column_double(st, 2);
    d.units(static_cast<const uint16_t*>(sqlite3_column_text16(st, 3)), kSChars);
    d.units(static_cast<const uint16_t*>(sqlite3_column_text16(st, 4)), kLChars);
    if (dated) {
      d.dates += ms(sqlite3_column_int64(st, 5));
      if (sqlite3_column_type(st, 6) == SQLITE_NULL) ++d.nulls;
      else d.dates += ms(sqlite3_column_int64(st, 6));
    }
    if (sqlite3_column_type(st, last) == SQLITE_NULL) ++d.nulls;
    else d.ints += sqlite3_column_int(st, last);
  }
  sqlite3_finalize(st);
  return d;
}

void BM_bridge_fetch8(benchmark::State& state) {
  TableDigest d;
  for (auto _ : state) d = bridgeRead(bridge->ctx(), kSelectT, true);
  digests["bridge fetch"] = d;
  if (d.rows != rowCount) state.SkipWithError(("the bridge read " + std::to_string(d.rows) + " rows: " + firstError()).c_str());
}
BENCHMARK(BM_bridge_fetch8)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_sqlite_fetch8(benchmark::State& state) {
  TableDigest d;
  for (auto _ : state) d = peerRead(kSelectT, true);
  digests["sqlite fetch"] = d;
  if (d.rows != rowCount) state.SkipWithError(("sqlite read " + std::to_string(d.rows) + " rows").c_str());
}
BENCHMARK(BM_sqlite_fetch8)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  const char* const insertGoal =
      "bridge prepared insert of an 8-column row (setters + ExecuteStmt, one transaction) vs SQLite bind/step/reset "
      "(at most 1.3)";
  const char* const immediateGoal =
      "bridge ExecuteImmed2 of 20,000 distinct literal INSERT texts (one transaction) vs sqlite3_exec of the same texts "
      "(at most 1.5)";
  const char* const fetchGoal =
      "bridge fetch of the 8-column table, every column by its getter (text as UTF-16) vs sqlite3_step + "
      "sqlite3_column_* (text16) (at most 1.2)";
  rowCount = bench::rows_from_environment(rowCount);
  TempDir dir;
  databasePath = dir.path() + "/paths.db";
  peerPath = dir.path() + "/peer.sqlite";
  makeTexts();
  int rc = 0;
  {
    if (dir.path().empty() || !createDatabase(databasePath)) {
      std::printf("bench_zelnet_paths: no database: %s\n", firstError().c_str());
      rc = 1;
    }
    std::unique_ptr<BridgeSession> b;
    if (rc == 0) {
      b = std::make_unique<BridgeSession>(databasePath, 0);
      bridge = b.get();
    }
    bool ready = rc == 0 && b->ctx() != nullptr &&
                 sqlite3_open_v2(peerPath.c_str(), &peer, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK &&
                 peerExec("PRAGMA journal_mode=WAL") &&
                 peerExec("CREATE TABLE t (i INTEGER, j INTEGER, d REAL, s TEXT, l TEXT, dt INTEGER, ts INTEGER, n INTEGER)") &&
                 peerExec("CREATE TABLE b (i INTEGER, j INTEGER, d REAL, s TEXT, l TEXT, n INTEGER)") &&
                 b->immediate(kCreateT) == 0 && b->immediate(kCreateB) == 0 && CommitTrans(b->ctx()) == 1 &&
                 firstError().empty();
    // The tables the fetch reads exist before any benchmark runs (the inserts then rewrite
    // the same rows).
    ready = ready && bridgeInsertRows(b->ctx()) && peerInsertRows() && bridgeImmediateRows(b->ctx()) && peerImmediateRows();
    if (!ready) {
      std::printf("bench_zelnet_paths: no tables: %s %s\n", firstError().c_str(), peer != nullptr ? sqlite3_errmsg(peer) : "");
      for (const char* what : {insertGoal, immediateGoal, fetchGoal}) std::printf("goal: %s ratio ? (MISSED)\n", what);
      rc = 1;
    } else {
      MedianReporter reporter;
      runInterleaved(argc, argv, reporter, 7, "0.01");
      // What the inserts left behind, read by both sides.
      const TableDigest ti = bridgeRead(b->ctx(), kSelectT, true), tp = peerRead(kSelectT, true);
      const TableDigest bi = bridgeRead(b->ctx(), kSelectB, false), bp = peerRead(kSelectB, false);
      const bool insertsAgree = ti == tp, literalsAgree = bi == bp;
      const bool fetchesAgree = digests["bridge fetch"] == digests["sqlite fetch"];
      if (!insertsAgree) std::printf("bench_zelnet_paths: the prepared inserts left different rows:%s\n", differences(ti, tp).c_str());
      if (!literalsAgree) std::printf("bench_zelnet_paths: the literal inserts left different rows:%s\n", differences(bi, bp).c_str());
      if (!fetchesAgree) std::printf("bench_zelnet_paths: the readers disagree on the values they read\n");
      if (insertsAgree) goal(reporter, insertGoal, "BM_bridge_prepared_insert", "BM_sqlite_prepared_insert", 1.3);
      else std::printf("goal: %s ratio ? (MISSED: wrong rows)\n", insertGoal);
      if (literalsAgree) goal(reporter, immediateGoal, "BM_bridge_immediate_insert", "BM_sqlite_exec_insert", 1.5);
      else std::printf("goal: %s ratio ? (MISSED: wrong rows)\n", immediateGoal);
      if (fetchesAgree) goal(reporter, fetchGoal, "BM_bridge_fetch8", "BM_sqlite_fetch8", 1.2);
      else std::printf("goal: %s ratio ? (MISSED: wrong values)\n", fetchGoal);
    }
    bridge = nullptr;
  }
  if (peer != nullptr) sqlite3_close_v2(peer);
  benchmark::Shutdown();
  return rc;
}
