// What the bridge benchmarks share: a database file in a temporary directory created
// through the bridge, a bridge connection to it, a direct Quillon association to it, and
// the reporting of medians and goals.
#pragma once

#include <benchmark/benchmark.h>

#include "bench_goals.h"
#include <quillon/quillonapi32.h>
#include <unistd.h>
#include <zelnet/zelnet.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace zelbench {

// The first error any bridge call reported in this process (empty: none so far).
inline std::string& firstError() {
  static std::string text;
  return text;
}

inline void onError(const char* message, const char* status, int32_t code) {
  if (firstError().empty()) firstError() = std::string(status) + " " + std::to_string(code) + " " + message;
}

// A fresh directory under /tmp, removed with everything in it at the end.
class TempDir {
 public:
  TempDir() {
    char name[] = "/tmp/zel_bench_XXXXXX";
    if (mkdtemp(name) != nullptr) path_ = name;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline Driver* initDriver(int32_t flags) {
  InitBlock b{};
  b.slot[0] = 4;
  b.slot[1] = ZEL_SHARED_IMAGE_VERSION;
  b.slot[3] = flags;
  return Init(&b, 0, &onError, 0, nullptr);
}

// Creates the database file at path on an association without a database. False (and
// firstError() says why) when it fails.
inline bool createDatabase(const std::string& path) {
  Driver* boot = initDriver(0x100 | 0x80);
  CCtx* ctx = Connect(boot, nullptr, "//local/", "", "", "", "boot", 0, 0);
  bool done = false;
  if (ctx != nullptr && firstError().empty()) {
    const std::string create = "CREATE DATABASE FILENAME '" + path + "'";
    ExecuteImmed2(ctx, 0, static_cast<int32_t>(create.size()), create.c_str());
    done = firstError().empty();
  }
  if (ctx != nullptr) Disconnect(ctx, 0);
  Finalize(boot);
  return done;
}

// A bridge connection with tracing off. flags are the Init flags (0x200 auto-commit, 0x80
// manual transactions). The default transaction that Connect starts (read only) is
// committed at once: the next statement starts the transaction its kind needs, and the
// database stays free for the other sessions of the run.
class BridgeSession {
 public:
  BridgeSession(const std::string& path, int32_t flags) : driver_(initDriver(flags)) {
    const std::string spec = "//local/" + path;
    ctx_ = Connect(driver_, nullptr, spec.c_str(), "", "", "", "bench", 0, 0);
    if (ctx_ != nullptr && (!firstError().empty() || CommitTrans(ctx_) != 1)) ctx_ = nullptr;
  }
  ~BridgeSession() {
    if (ctx_ != nullptr) Disconnect(ctx_, 0);
    Finalize(driver_);
  }
  BridgeSession(const BridgeSession&) = delete;
  BridgeSession& operator=(const BridgeSession&) = delete;
  CCtx* ctx() const { return ctx_; }
  int32_t immediate(const std::string& sql, int32_t kind = 2) {
    return ExecuteImmed2(ctx_, kind, static_cast<int32_t>(sql.size()), sql.c_str());
  }

 private:
  Driver* driver_;
  CCtx* ctx_ = nullptr;
};

// A Quillon association attached to the database as the bridge attaches it, with the
// bridge's setting statements, so that both sides run on the same engine state.
class DirectSession {
 public:
  explicit DirectSession(const std::string& path) {
    if (quillon_associate("local", "", "", 0, 0, 5000, 5000, &sqlca_, nullptr, &assoc_) != QUILLON_OK) return;
    quillon_set_option(assoc_, 1, 2, 0);
    std::string attach = "ATTACH 'filename ";
    for (char c : path) attach += c == '\'' ? std::string("''") : std::string(1, c);
    attach += "'";
    for (const std::string& text : {attach, std::string("set dialect 'SQL99'"), std::string("set hold cursors 'ALL'")})
      if (quillon_execute_immediate(assoc_, 0, text.c_str()) != QUILLON_OK) return;
    ready_ = true;
  }
  ~DirectSession() {
    if (assoc_ != 0) quillon_release(assoc_, 0);
  }
  DirectSession(const DirectSession&) = delete;
  DirectSession& operator=(const DirectSession&) = delete;
  bool ready() const { return ready_; }
  int assoc() const { return assoc_; }
  // The association's last error text, for a benchmark that stops on a failure.
  std::string errorText() const {
    char text[512] = {};
    uint16_t length = 0;
    quillon_get_error_text(assoc_, &length, text, sizeof text);
    return text;
  }

 private:
  quillon_sqlca sqlca_{};
  int assoc_ = 0;
  bool ready_ = false;
};

// Keeps the median real time of every benchmark (per iteration). Prints plain text, so that
// every goal line starts with "goal:".
using MedianReporter = bench::MedianReporter;

// Prints "goal: <what> ratio R (met|MISSED)" for the ratio ours/peer of the medians; a
// missing figure is a missed goal.
using bench::goal;

// Runs the registered benchmarks with short, interleaved repetitions, so that a change in
// the machine's load falls on the bridge and its peers alike.
inline void runInterleaved(int argc, char** argv, MedianReporter& reporter, int repetitions, const char* minTime) {
  // The defaults come first, so that flags given on the command line override them.
  std::vector<char*> args(argv, argv + 1);
  std::string reps = "--benchmark_repetitions=" + std::to_string(repetitions),
              only = "--benchmark_report_aggregates_only=true",
              interleave = "--benchmark_enable_random_interleaving=true", brief = std::string("--benchmark_min_time=") + minTime;
  args.push_back(reps.data());
  args.push_back(only.data());
  args.push_back(interleave.data());
  args.push_back(brief.data());
  args.insert(args.end(), argv + 1, argv + argc);
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::cout.flush();  // the reporter's table before the goal lines, also into a pipe
}

// The benchmarks' 8-column table: its definition, its insert and its query, and the values
// of its row r.
constexpr int64_t kEpoch1970 = 35067168000000000LL;  // 1858-11-17 to 1970-01-01 in 100 ns units
constexpr int64_t kDay = 864000000000LL;             // a day in 100 ns units

inline const char* const kCreateT =
    "create table t (i integer, j bigint, d double precision, s varchar(40) character set utf8, "
    "l varchar(40) character set isolatin1, dt date, ts timestamp, n integer)";
inline const char* const kInsertT = "insert into t (i, j, d, s, l, dt, ts, n) values (?, ?, ?, ?, ?, ?, ?, ?)";
inline const char* const kSelectT = "select i, j, d, s, l, dt, ts, n from t";

// Texts have a fixed number of characters, so that a reader of the bridge's UTF-16 (which
// carries no length) knows how many units to read.
inline std::u16string sText(int32_t r) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%07d", r % 10000000);
  std::u16string t = u"row ";
  for (const char* p = digits; *p != '\0'; ++p) t += static_cast<char16_t>(*p);
  return t + u" \u00e4\u00f6\u00fc \u00df\u20ac";  // a three-octet character in UTF-8 too
}
inline std::u16string lText(int32_t r) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%06d", r % 1000000);
  std::u16string t = u"ligne ";
  for (const char* p = digits; *p != '\0'; ++p) t += static_cast<char16_t>(*p);
  return t + u" \u00e9\u00e0\u00e7";
}
// UTF-16 units of the BMP as UTF-8, appended to out.
inline void appendUtf8(const std::u16string& t, std::string& out) {
  for (char16_t c : t) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
}
inline std::string utf8(const std::u16string& t) {
  std::string out;
  appendUtf8(t, out);
  return out;
}
inline int64_t jValue(int32_t r) { return 5000000000LL + r * 1000003LL; }
inline double dValue(int32_t r) { return r * 0.25; }
inline int64_t dtBinary(int32_t r) { return kEpoch1970 + (18000 + r % 9000) * kDay; }
inline bool tsNull(int32_t r) { return r % 7 == 3; }
inline int64_t tsBinary(int32_t r) { return kEpoch1970 + (1700000000000LL + r * 1001LL) * 10000; }
inline bool nNull(int32_t r) { return r % 3 == 1; }
inline int32_t nValue(int32_t r) { return r % 100; }

// The prepared insert of rows 0 .. rows-1 into the 8-column table named in insert through
// the bridge: PrepareStmt2 once, then per row the setters (texts as UTF-16, as the provider
// hands them) and ExecuteStmt, all rows in one transaction, committed at the end.
inline bool insertThroughBridge(CCtx* ctx, int32_t rows, const std::vector<std::u16string>& sTexts,
                                const std::vector<std::u16string>& lTexts, const char* insert = kInsertT) {
  Stmt* s = PrepareStmt2(ctx, 2, 0, static_cast<int32_t>(std::strlen(insert)), insert, 0, nullptr, nullptr);
  if (s == nullptr) return false;
  bool ok = true;
  for (int32_t r = 0; r < rows && ok; ++r) {
    const std::u16string &st = sTexts[static_cast<size_t>(r)], &lt = lTexts[static_cast<size_t>(r)];
    SetIntVal(ctx, s, 0, 1, r);
    SetLongVal(ctx, s, 1, 1, jValue(r));
    SetDoubleVal(ctx, s, 2, 1, dValue(r));
    SetStrVal(ctx, s, 3, 1, reinterpret_cast<const uint16_t*>(st.c_str()));
    SetStrVal(ctx, s, 4, 1, reinterpret_cast<const uint16_t*>(lt.c_str()));
    SetDateValL(ctx, s, 5, 1, (dtBinary(r) - kEpoch1970) / 10000);
    if (tsNull(r)) SetNullInd(ctx, s, 6, 1, 1);
    else SetDateValL(ctx, s, 6, 1, (tsBinary(r) - kEpoch1970) / 10000);
    if (nNull(r)) SetNullInd(ctx, s, 7, 1, 1);
    else SetIntVal(ctx, s, 7, 1, nValue(r));
    ok = ExecuteStmt(ctx, s) == 1 && firstError().empty();
  }
  ReleaseStmt(ctx, s, nullptr);
  return CommitTrans(ctx) == 1 && ok && firstError().empty();
}

// What a reader of the benchmarks' 8-column table folds its values into, so that two
// readers' results can be compared before a ratio is printed.
struct TableDigest {
  int64_t rows = 0, ints = 0, dates = 0, nulls = 0;
  uint64_t text = 1469598103934665603ULL;
  double doubles = 0;
  void units(const uint16_t* p, size_t n) {
    for (size_t k = 0; k < n; ++k) text = (text ^ (p != nullptr ? p[k] : 0xFFFF)) * 1099511628211ULL;
  }
  bool operator==(const TableDigest& o) const {
    return rows == o.rows && ints == o.ints && dates == o.dates && nulls == o.nulls && text == o.text && doubles == o.doubles;
  }
};

// The two text columns' widths in characters, as the benchmarks' 8-column table declares them.
constexpr size_t kSChars = 18, kLChars = 16;

// Folds the bridge's current row of the 8-column table into d: every column read by its
// getter (text as UTF-16); without the two date-time columns (dated false) the last integer
// is column 5.
inline void foldBridgeRow(TableDigest& d, CCtx* ctx, Stmt* s, bool dated) {
  ++d.rows;
  d.ints += GetIntVal(ctx, s, 0, 0);
  d.ints += GetLongVal(ctx, s, 1, 0);
  d.doubles += GetDoubleVal(ctx, s, 2, 0);
  d.units(reinterpret_cast<const uint16_t*>(M_GetStrVal(ctx, s, 3, 0, 0)), kSChars);
  d.units(reinterpret_cast<const uint16_t*>(M_GetStrVal(ctx, s, 4, 0, 0)), kLChars);
  if (dated) {
    d.dates += GetDateValL(ctx, s, 5, 0);
    if (GetNullInd(ctx, s, 6, 0) < 0) ++d.nulls;
    else d.dates += GetDateValL(ctx, s, 6, 0);
  }
  const int32_t last = dated ? 7 : 5;
  if (GetNullInd(ctx, s, last, 0) < 0) ++d.nulls;
  else d.ints += GetIntVal(ctx, s, last, 0);
}

}  // namespace zelbench
