// The bridge on a PostgreSQL server against a plain libpq loop on the same server and data,
// with the 8-column table (INTEGER, BIGINT, DOUBLE PRECISION, VARCHAR UTF8, VARCHAR
// ISOLATIN1, DATE, TIMESTAMP, INTEGER; some nulls):
//   - the fetch, every column by its getter (text as UTF-16), against PQprepare and, in one
//     transaction, PQexecPrepared with binary results and every value read (texts turned
//     into UTF-16 as the bridge hands them);
//   - the prepared insert (setters + ExecuteStmt, one transaction), against PQprepare and,
//     in one transaction, PQexecPrepared per row with binary parameters (texts turned from
//     the provider's UTF-16 into UTF-8).
// Both readers' digests are compared before the fetch's ratio is printed, and the tables
// the two inserts filled are read back and compared before the insert's.
// The server is a throwaway cluster of the program's own (tests/quillon/pg/cluster.sh),
// stopped at the end.
//
// Round trips: the program defines the libpq calls that wait for the server (and the
// synchronisation that ends an exchange in pipeline mode) and counts them before handing
// them on to libpq (the library resolves them here first: the program exports them), so
// that the figures are what the library really did.
#include <dlfcn.h>
#include <libpq-fe.h>

#include <cstdint>
#include <cstring>

#include "pgcluster.h"
#include "zelnet_bench.h"

namespace {

int64_t roundTrips = 0;

template <typename F>
F real(const char* name) {
  static_assert(sizeof(F) == sizeof(void*));
  void* p = dlsym(RTLD_NEXT, name);
  F f;
  std::memcpy(&f, &p, sizeof f);
  return f;
}

}  // namespace

extern "C" {
PGresult* PQexec(PGconn* conn, const char* query) {
  static auto f = real<PGresult* (*)(PGconn*, const char*)>("PQexec");
  ++roundTrips;
  return f(conn, query);
}
PGresult* PQexecParams(PGconn* conn, const char* command, int n, const Oid* types, const char* const* values,
                       const int* lengths, const int* formats, int resultFormat) {
  static auto f = real<PGresult* (*)(PGconn*, const char*, int, const Oid*, const char* const*, const int*, const int*, int)>(
      "PQexecParams");
  ++roundTrips;
  return f(conn, command, n, types, values, lengths, formats, resultFormat);
}
PGresult* PQexecPrepared(PGconn* conn, const char* name, int n, const char* const* values, const int* lengths,
                         const int* formats, int resultFormat) {
  static auto f =
      real<PGresult* (*)(PGconn*, const char*, int, const char* const*, const int*, const int*, int)>("PQexecPrepared");
  ++roundTrips;
  return f(conn, name, n, values, lengths, formats, resultFormat);
}
PGresult* PQprepare(PGconn* conn, const char* name, const char* query, int n, const Oid* types) {
  static auto f = real<PGresult* (*)(PGconn*, const char*, const char*, int, const Oid*)>("PQprepare");
  ++roundTrips;
  return f(conn, name, query, n, types);
}
int PQpipelineSync(PGconn* conn) {
  static auto f = real<int (*)(PGconn*)>("PQpipelineSync");
  ++roundTrips;
  return f(conn);
}
PGresult* PQdescribePrepared(PGconn* conn, const char* name) {
  static auto f = real<PGresult* (*)(PGconn*, const char*)>("PQdescribePrepared");
  ++roundTrips;
  return f(conn, name);
}
}

namespace {

using namespace zelbench;

int32_t rowCount = 20000;
constexpr int64_t kMs2000 = 946684800000LL;  // 1970-01-01 to 2000-01-01 in ms
constexpr int64_t kUnits2000 = kEpoch1970 + 10957 * kDay;  // 1858-11-17 to 2000-01-01 in 100 ns units

std::map<std::string, TableDigest> digests;

CCtx* bridge = nullptr;
PGconn* peer = nullptr;
int64_t statementTrips = 0, batchTrips = 0, insertTrips = 0;
std::vector<std::u16string> sTexts, lTexts;  // the rows' texts, made before any run

TableDigest bridgeRead(CCtx* ctx) {
  TableDigest d;
  const uint16_t noName[] = {0};
  const int64_t start = roundTrips;
  Stmt* s = PrepareStmt2(ctx, 1, 0, static_cast<int32_t>(std::strlen(kSelectT)), kSelectT, 0, nullptr, nullptr);
  Curs* c = s != nullptr ? DeclareCurs(ctx, noName, s, 0) : nullptr;
  int64_t inFetch = 0;
  if (c != nullptr && OpenCurs(ctx, c) == 1) {
    const int64_t before = roundTrips;
    while (FetchRow(ctx, c, 0) > 0) foldBridgeRow(d, ctx, s, true);
    inFetch = roundTrips - before;
  }
  if (s != nullptr) ReleaseStmt(ctx, s, nullptr);
  CommitTrans(ctx);
  batchTrips = inFetch;
  statementTrips = roundTrips - start - inFetch;
  return d;
}

uint32_t be32(const char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return __builtin_bswap32(v);
}
uint64_t be64(const char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return __builtin_bswap64(v);
}
// UTF-8 into UTF-16 units (the server's texts are valid UTF-8, within the BMP here).
void utf16(const char* p, int n, std::u16string& out) {
  out.clear();
  for (int k = 0; k < n;) {
    const auto c = static_cast<unsigned char>(p[k]);
    if (c < 0x80) {
      out += static_cast<char16_t>(c);
      k += 1;
    } else if (c < 0xE0) {
      out += static_cast<char16_t>(((c & 0x1F) << 6) | (p[k + 1] & 0x3F));
      k += 2;
    } else {
      out += static_cast<char16_t>(((c & 0x0F) << 12) | ((p[k + 1] & 0x3F) << 6) | (p[k + 2] & 0x3F));
      k += 3;
    }
  }
}

TableDigest peerRead(const char* select = kSelectT) {
  TableDigest d;
  PQclear(PQprepare(peer, "peer_select", select, 0, nullptr));
  PQclear(PQexec(peer, "BEGIN"));
  PGresult* r = PQexecPrepared(peer, "peer_select", 0, nullptr, nullptr, nullptr, 1);
  std::u16string text;
  if (PQresultStatus(r) == PGRES_TUPLES_OK) {
    const int rows = PQntuples(r);
    for (int row = 0; row < rows; ++row) {
      ++d.rows;
      d.ints += static_cast<int32_t>(be32(PQgetvalue(r, row, 0)));
      d.ints += static_cast<int64_t>(be64(PQgetvalue(r, row, 1)));
      const uint64_t bits = be64(PQgetvalue(r, row, 2));
      double x;
      std::memcpy(&x, &bits, 8);
      d.doubles += x;
      utf16(PQgetvalue(r, row, 3), PQgetlength(r, row, 3), text);
      d.units(reinterpret_cast<const uint16_t*>(text.c_str()), kSChars);
      utf16(PQgetvalue(r, row, 4), PQgetlength(r, row, 4), text);
      d.units(reinterpret_cast<const uint16_t*>(text.c_str()), kLChars);
      d.dates += static_cast<int64_t>(static_cast<int32_t>(be32(PQgetvalue(r, row, 5)))) * 86400000LL + kMs2000;
      if (PQgetisnull(r, row, 6)) ++d.nulls;
      else d.dates += static_cast<int64_t>(be64(PQgetvalue(r, row, 6))) / 1000 + kMs2000;
      if (PQgetisnull(r, row, 7)) ++d.nulls;
      else d.ints += static_cast<int32_t>(be32(PQgetvalue(r, row, 7)));
    }
  }
  PQclear(r);
  PQclear(PQexec(peer, "COMMIT"));
  PQclear(PQexec(peer, "DEALLOCATE peer_select"));
  return d;
}

// ---- the prepared insert, into tables ti (the bridge's) and tp (libpq's) ----

void put32(char* p, uint32_t v) {
  v = __builtin_bswap32(v);
  std::memcpy(p, &v, 4);
}
void put64(char* p, uint64_t v) {
  v = __builtin_bswap64(v);
  std::memcpy(p, &v, 8);
}

bool peerInsertRows() {
  // int4, int8, float8, text, text, date, timestamp, int4
  static const Oid types[8] = {23, 20, 701, 25, 25, 1082, 1114, 23};
  PGresult* p = PQprepare(peer, "peer_insert", "INSERT INTO tp (i, j, d, s, l, dt, ts, n) VALUES ($1, $2, $3, $4, $5, $6, $7, $8)",
                          8, types);
  bool ok = PQresultStatus(p) == PGRES_COMMAND_OK;
  PQclear(p);
  ok = ok && pgt::exec(peer, "BEGIN");
  char i4[4], i8[8], f8[8], dt[4], ts[8], n4[4];
  std::string s, l;
  const int formats[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  for (int32_t r = 0; r < rowCount && ok; ++r) {
    put32(i4, static_cast<uint32_t>(r));
    put64(i8, static_cast<uint64_t>(jValue(r)));
    const double d = dValue(r);
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    put64(f8, bits);
    s.clear();
    appendUtf8(sTexts[static_cast<size_t>(r)], s);
    l.clear();
    appendUtf8(lTexts[static_cast<size_t>(r)], l);
    put32(dt, static_cast<uint32_t>((dtBinary(r) - kUnits2000) / kDay));
    put64(ts, static_cast<uint64_t>((tsBinary(r) - kUnits2000) / 10));
    put32(n4, static_cast<uint32_t>(nValue(r)));
    const char* values[8] = {i4, i8, f8, s.data(), l.data(), dt, tsNull(r) ? nullptr : ts, nNull(r) ? nullptr : n4};
    const int lengths[8] = {4, 8, 8, static_cast<int>(s.size()), static_cast<int>(l.size()), 4, 8, 4};
    PGresult* e = PQexecPrepared(peer, "peer_insert", 8, values, lengths, formats, 1);
    ok = PQresultStatus(e) == PGRES_COMMAND_OK;
    PQclear(e);
  }
  ok = pgt::exec(peer, ok ? "COMMIT" : "ROLLBACK") && ok;
  return pgt::exec(peer, "DEALLOCATE peer_insert") && ok;
}

const char* const kInsertTi = "insert into ti (i, j, d, s, l, dt, ts, n) values (?, ?, ?, ?, ?, ?, ?, ?)";

bool bridgeInsertRows() {
  const int64_t start = roundTrips;
  const bool ok = insertThroughBridge(bridge, rowCount, sTexts, lTexts, kInsertTi);
  insertTrips = roundTrips - start;
  return ok;
}

// One timed refill of a table: emptied first (not timed), then filled by fill.
void refill(benchmark::State& state, const char* table, bool (*fill)(), const char* what) {
  for (auto _ : state) {
    state.PauseTiming();
    const bool emptied = pgt::exec(peer, std::string("TRUNCATE ") + table);
    state.ResumeTiming();
    if (!emptied || !fill()) {
      state.SkipWithError((std::string(what) + " failed: " + firstError() + " " + PQerrorMessage(peer)).c_str());
      break;
    }
  }
}

void BM_bridge_pg_insert8(benchmark::State& state) { refill(state, "ti", bridgeInsertRows, "the bridge's insert"); }
BENCHMARK(BM_bridge_pg_insert8)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_libpq_insert8(benchmark::State& state) { refill(state, "tp", peerInsertRows, "libpq's insert"); }
BENCHMARK(BM_libpq_insert8)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- the fetch ----

void BM_bridge_pg_fetch8(benchmark::State& state) {
  TableDigest d;
  for (auto _ : state) d = bridgeRead(bridge);
  digests["bridge"] = d;
  if (d.rows != rowCount) state.SkipWithError(("the bridge read " + std::to_string(d.rows) + " rows: " + firstError()).c_str());
}
BENCHMARK(BM_bridge_pg_fetch8)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_libpq_fetch8(benchmark::State& state) {
  TableDigest d;
  for (auto _ : state) d = peerRead();
  digests["libpq"] = d;
  if (d.rows != rowCount) state.SkipWithError(("libpq read " + std::to_string(d.rows) + " rows").c_str());
}
BENCHMARK(BM_libpq_fetch8)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The cluster of the run: started at construction, stopped (and removed) at destruction.
class OwnCluster {
 public:
  explicit OwnCluster(const std::string& state) : state_(state) {
    started_ = std::system((std::string(ZEL_PG_CLUSTER_SCRIPT) + " start " + state_ + " >/dev/null").c_str()) == 0;
  }
  ~OwnCluster() { std::system((std::string(ZEL_PG_CLUSTER_SCRIPT) + " stop " + state_).c_str()); }
  OwnCluster(const OwnCluster&) = delete;
  OwnCluster& operator=(const OwnCluster&) = delete;
  bool started() const { return started_; }

 private:
  std::string state_;
  bool started_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  const char* const fetchGoal =
      "bridge fetch of the 8-column table on PostgreSQL, every column by its getter (text as UTF-16) vs libpq "
      "PQexecPrepared with binary results (at most 1.3)";
  const char* const insertGoal =
      "bridge prepared insert of an 8-column row on PostgreSQL (setters + ExecuteStmt, one transaction) vs libpq "
      "PQexecPrepared with binary parameters (at most 1.5)";
  rowCount = bench::rows_from_environment(rowCount);
  TempDir dir;
  int rc = 0;
  {
    OwnCluster cluster(dir.path() + "/cluster.state");
    const pgt::Cluster cl = cluster.started() ? pgt::cluster((dir.path() + "/cluster.state").c_str()) : pgt::Cluster{};
    PGconn* admin = cl.up() ? pgt::connect(cl, "postgres") : nullptr;
    bool ready = admin != nullptr && pgt::exec(admin, "CREATE DATABASE bench TEMPLATE template0");
    if (admin != nullptr) PQfinish(admin);
    peer = ready ? pgt::connect(cl, "bench") : nullptr;
    Driver* driver = initDriver(0);
    if (peer != nullptr) {
      const std::string spec = "//" + pgt::node(cl) + ":PG/bench";
      bridge = Connect(driver, nullptr, spec.c_str(), "zel", cl.password.c_str(), "", "bench", 0, 0);
      // the default transaction that Connect starts is read only: the create starts its own
      if (bridge != nullptr && CommitTrans(bridge) != 1) ready = false;
    }
    // The table made by the engine (its declared types kept in the engine's catalogue),
    // filled on the server.
    // t for the fetch, ti and tp for the two inserts
    const std::string create = kCreateT, createTi = "create table ti" + create.substr(14),
                      createTp = "create table tp" + create.substr(14);
    for (int32_t r = 0; r < rowCount; ++r) {
      sTexts.push_back(sText(r));
      lTexts.push_back(lText(r));
    }
    const std::string fill =
        "INSERT INTO t SELECT g, 5000000000 + g * 1000003::bigint, g * 0.25, 'row ' || lpad(g::text, 7, '0') || "
        "' \u00e4\u00f6\u00fc \u00df\u20ac', 'ligne ' || lpad(g::text, 6, '0') || ' \u00e9\u00e0\u00e7', "
        "date '2019-04-14' + g % 9000, CASE WHEN g % 7 = 3 THEN NULL ELSE timestamp '2023-11-14 22:13:20' + g * "
        "interval '1001 milliseconds' END, CASE WHEN g % 3 = 1 THEN NULL ELSE g % 100 END FROM generate_series(0, " +
        std::to_string(rowCount - 1) + ") g";
    ready = ready && bridge != nullptr && firstError().empty() &&
            ExecuteImmed2(bridge, 2, static_cast<int32_t>(create.size()), create.c_str()) >= 0 && CommitTrans(bridge) == 1 &&
            ExecuteImmed2(bridge, 2, static_cast<int32_t>(createTi.size()), createTi.c_str()) >= 0 &&
            ExecuteImmed2(bridge, 2, static_cast<int32_t>(createTp.size()), createTp.c_str()) >= 0 &&
            CommitTrans(bridge) == 1 &&
            firstError().empty() && pgt::exec(peer, fill) && pgt::exec(peer, "ANALYZE t");
    if (!ready) {
      std::printf("bench_zelnet_pg: no server or no table: %s %s\n", firstError().c_str(),
                  peer != nullptr ? PQerrorMessage(peer) : "");
      for (const char* what : {fetchGoal, insertGoal}) std::printf("goal: %s ratio ? (MISSED)\n", what);
      rc = 1;
    } else {
      MedianReporter reporter;
      runInterleaved(argc, argv, reporter, 7, "0.01");
      const bool agree = digests["bridge"] == digests["libpq"];
      if (!agree) std::printf("bench_zelnet_pg: the readers disagree on the values they read\n");
      if (agree) goal(reporter, fetchGoal, "BM_bridge_pg_fetch8", "BM_libpq_fetch8", 1.3);
      else std::printf("goal: %s ratio ? (MISSED: wrong values)\n", fetchGoal);
      // what the two inserts left behind, read by libpq
      const TableDigest ti = peerRead("select i, j, d, s, l, dt, ts, n from ti"),
                        tp = peerRead("select i, j, d, s, l, dt, ts, n from tp");
      if (ti == tp && ti.rows == rowCount) goal(reporter, insertGoal, "BM_bridge_pg_insert8", "BM_libpq_insert8", 1.5);
      else std::printf("goal: %s ratio ? (MISSED: the inserts left different rows)\n", insertGoal);
      std::printf("report: bridge round trips for the statement of the fetch (prepare, describe, the declared "
                  "types, begin, declare with the first batch, commit, release) %lld; while fetching its %d rows in "
                  "batches of 5000 rows: %lld (one a later batch, one finding the end, the close); libpq: 4 (prepare, "
                  "begin, execute, commit) and 1 to deallocate\n",
                  static_cast<long long>(statementTrips), rowCount, static_cast<long long>(batchTrips));
      std::printf("report: bridge round trips for the prepared insert of %d rows: %lld (%.3f a row; prepare, "
                  "describe, commit and release included); libpq: 1 a row\n",
                  rowCount, static_cast<long long>(insertTrips), static_cast<double>(insertTrips) / rowCount);
    }
    if (bridge != nullptr) Disconnect(bridge, 0);
    Finalize(driver);
    if (peer != nullptr) PQfinish(peer);
  }
  benchmark::Shutdown();
  return rc;
}
