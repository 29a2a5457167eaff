// A parameterised insert through the bridge (PrepareStmt2, SetIntVal, SetDoubleVal,
// ExecuteStmt, ReleaseStmt) against the same work done directly through the Quillon calls
// (quillon_prepare, quillon_allocate_data, quillon_execute_in_out,
// quillon_release_statement), on one database file and in one run, tracing off.
//
// Both sides prepare the same text, hand the integer as the decimal text the engine
// describes for it (QUILLON_GENERALIZED_NUMBER) and the double as an IEEE double
// (SQLDA_FLOAT), and run every row of one benchmark run in one transaction, committed
// after the timed loop (the bridge with automatic transaction start and no auto-commit;
// the engine starts its transaction at the first insert).
#include <cstring>

#include "zelnet_bench.h"

namespace {

using namespace zelbench;

const char* const kInsert = "insert into t (i, d) values (?, ?)";

BridgeSession* bridge = nullptr;
DirectSession* direct = nullptr;
int32_t nextValue = 0;

void BM_bridge_insert(benchmark::State& state) {
  CCtx* ctx = bridge->ctx();
  const int32_t length = static_cast<int32_t>(std::strlen(kInsert));
  for (auto _ : state) {
    Stmt* s = PrepareStmt2(ctx, 2, 0, length, kInsert, 0, nullptr, nullptr);
    const int32_t v = ++nextValue;
    SetIntVal(ctx, s, 0, 1, v);
    SetDoubleVal(ctx, s, 1, 1, v * 0.5);
    const int32_t rows = ExecuteStmt(ctx, s);
    ReleaseStmt(ctx, s, nullptr);
    if (s == nullptr || rows != 1) {
      state.SkipWithError(("bridge insert failed: " + firstError()).c_str());
      break;
    }
  }
  CommitTrans(ctx);
}
BENCHMARK(BM_bridge_insert);

void BM_direct_insert(benchmark::State& state) {
  const int a = direct->assoc();
  for (auto _ : state) {
    int id = 0;
    quillon_sqlda2* in = nullptr;
    quillon_sqlda2* out = nullptr;
    int st = quillon_prepare(a, 0, kInsert, &id, &in, &out);
    if (st == QUILLON_OK) st = quillon_allocate_data(a, in);
    if (st == QUILLON_OK) {
      const int32_t v = ++nextValue;
      quillon_sqlvar& i = in->SQLVAR[0];
      quillon_sqlvar& d = in->SQLVAR[1];
      std::snprintf(i.SQLDATA, static_cast<size_t>(i.SQLOCTET_LEN), "%d", v);
      *i.SQLIND = 0;
      const double x = v * 0.5;
      std::memcpy(d.SQLDATA, &x, sizeof x);
      *d.SQLIND = 0;
      st = quillon_execute_in_out(a, 0, id, 0, in, nullptr);
    }
    if (id != 0) quillon_release_statement(a, 1, &id);
    if (st != QUILLON_OK) {
      state.SkipWithError(("direct insert failed: " + direct->errorText()).c_str());
      break;
    }
  }
  quillon_execute_immediate(a, 0, "COMMIT");
}
BENCHMARK(BM_direct_insert);

}  // namespace

int main(int argc, char** argv) {
  TempDir dir;
  const std::string path = dir.path() + "/insert.db";
  if (dir.path().empty() || !createDatabase(path)) {
    std::printf("bench_zelnet_insert: no database: %s\n", firstError().c_str());
    std::printf("goal: bridge insert vs direct Quillon calls, tracing off (at most 1.2) ratio ? (MISSED)\n");
    return 1;
  }
  {
    BridgeSession b(path, 0);
    DirectSession d(path);
    if (b.ctx() == nullptr || b.immediate("create table t (i integer, d double precision)") != 0 || CommitTrans(b.ctx()) != 1 ||
        !d.ready()) {
      std::printf("bench_zelnet_insert: no session: %s %s\n", firstError().c_str(), d.errorText().c_str());
      return 1;
    }
    bridge = &b;
    direct = &d;
    MedianReporter reporter;
    runInterleaved(argc, argv, reporter, 15, "0.05");
    goal(reporter, "bridge insert (PrepareStmt2+SetIntVal+SetDoubleVal+ExecuteStmt+ReleaseStmt) vs direct Quillon calls, "
                   "one transaction per run, tracing off (at most 1.2)",
         "BM_bridge_insert", "BM_direct_insert", 1.2);
    bridge = nullptr;
    direct = nullptr;
  }
  benchmark::Shutdown();
  return 0;
}
