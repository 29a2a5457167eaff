// A parameterised insert through the bridge (PrepareStmt2, SetIntVal, SetDoubleVal,
// ExecuteStmt, ReleaseStmt) against the same work done directly through the Quillon calls
// (quillon_prepare, quillon_allocate_data, quillon_execute_in_out,
// quillon_release_statement), on one database file and in one run, tracing off.
//
// Both sides prepare the same text, hand the integer as the decimal text the engine
// describes for it (QUILLON_GENERALIZED_NUMBER) and the double as an IEEE double
// (SQLDA_FLOAT), and run every row of one benchmark run in one transaction, committed
// after the timed loop (the bridge with automatic transaction start and no auto-commit;
// the engine starts its transaction at the first insert). That is the goal. A second pair
// commits every row (the bridge in auto-commit, the direct side with a COMMIT after each
// insert) and is reported without a goal: there the file system's sync dominates.
#include <cstring>

#include "zelnet_bench.h"

namespace {

using namespace zelbench;

const char* const kInsert = "insert into t (i, d) values (?, ?)";

BridgeSession* bridge = nullptr;      // no auto-commit: one transaction per run
BridgeSession* autoBridge = nullptr;  // auto-commit: a transaction per row
DirectSession* direct = nullptr;
int32_t nextValue = 0;

// One insert through the bridge; false when it failed.
bool bridgeInsert(CCtx* ctx) {
  Stmt* s = PrepareStmt2(ctx, 2, 0, static_cast<int32_t>(std::strlen(kInsert)), kInsert, 0, nullptr, nullptr);
  const int32_t v = ++nextValue;
  SetIntVal(ctx, s, 0, 1, v);
  SetDoubleVal(ctx, s, 1, 1, v * 0.5);
  const int32_t rows = ExecuteStmt(ctx, s);
  ReleaseStmt(ctx, s, nullptr);
  return s != nullptr && rows == 1 && firstError().empty();
}

void BM_bridge_insert(benchmark::State& state) {
  for (auto _ : state) {
    if (!bridgeInsert(bridge->ctx())) {
      state.SkipWithError(("bridge insert failed: " + firstError()).c_str());
      break;
    }
  }
  CommitTrans(bridge->ctx());
}
BENCHMARK(BM_bridge_insert);

void BM_bridge_insert_autocommit(benchmark::State& state) {
  for (auto _ : state) {
    if (!bridgeInsert(autoBridge->ctx())) {
      state.SkipWithError(("bridge insert failed: " + firstError()).c_str());
      break;
    }
  }
}
BENCHMARK(BM_bridge_insert_autocommit);

// One insert through the Quillon calls, as the bridge makes it; the status.
int directInsert(int a) {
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
  return st;
}

void BM_direct_insert(benchmark::State& state) {
  const int a = direct->assoc();
  for (auto _ : state) {
    if (directInsert(a) != QUILLON_OK) {
      state.SkipWithError(("direct insert failed: " + direct->errorText()).c_str());
      break;
    }
  }
  quillon_execute_immediate(a, 0, "COMMIT");
}
BENCHMARK(BM_direct_insert);

void BM_direct_insert_commit(benchmark::State& state) {
  const int a = direct->assoc();
  for (auto _ : state) {
    if (directInsert(a) != QUILLON_OK || quillon_execute_immediate(a, 0, "COMMIT") != QUILLON_OK) {
      state.SkipWithError(("direct insert failed: " + direct->errorText()).c_str());
      break;
    }
  }
}
BENCHMARK(BM_direct_insert_commit);

}  // namespace

int main(int argc, char** argv) {
  const char* const what =
      "bridge insert (PrepareStmt2+SetIntVal+SetDoubleVal+ExecuteStmt+ReleaseStmt) vs direct Quillon calls, "
      "one transaction per run, tracing off (at most 1.2)";
  TempDir dir;
  const std::string path = dir.path() + "/insert.db";
  if (dir.path().empty() || !createDatabase(path)) {
    std::printf("bench_zelnet_insert: no database: %s\ngoal: %s ratio ? (MISSED)\n", firstError().c_str(), what);
    return 1;
  }
  {
    BridgeSession b(path, 0), ab(path, 0x200);
    DirectSession d(path);
    if (b.ctx() == nullptr || ab.ctx() == nullptr || !d.ready() ||
        b.immediate("create table t (i integer, d double precision)") != 0 || CommitTrans(b.ctx()) != 1) {
      std::printf("bench_zelnet_insert: no session: %s %s\ngoal: %s ratio ? (MISSED)\n", firstError().c_str(),
                  d.errorText().c_str(), what);
      return 1;
    }
    bridge = &b;
    autoBridge = &ab;
    direct = &d;
    MedianReporter reporter;
    runInterleaved(argc, argv, reporter, 15, "0.05");
    goal(reporter, what, "BM_bridge_insert", "BM_direct_insert", 1.2);
    const double a = reporter.median("BM_bridge_insert_autocommit"), c = reporter.median("BM_direct_insert_commit");
    if (a > 0 && c > 0)
      std::printf("report: the same insert committed per row (bridge auto-commit vs direct COMMIT per row) ratio %.2f\n", a / c);
    bridge = autoBridge = nullptr;
    direct = nullptr;
  }
  benchmark::Shutdown();
  return 0;
}
