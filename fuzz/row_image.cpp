// Row images: any image loaded into the current row of a statement with PutRow (every
// entry kind, the text-rendering kind 10 included), then the row packed again with GetRow
// (with and without segmented-string modes), its kinds listed with GetRowInfo and every
// column read back as text, on the real engine with a row of every common type. The
// output area is cleared after each input, so inputs do not depend on one another.
//
// Input: one octet of GetRow modes (bit 0: ask for the list column as text; bit 1: the
// older provider's UTF-8 image), then the PutRow image; its leading 16-bit length is cut
// to the octets that are there.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <zelnet/zelnet.h>

#include "fuzz_input.h"
#include "scratch.h"

namespace {

void on_error(const char*, const char*, int32_t) {}

const char* const kCreate =
    "create table every (ti tinyint, si smallint, i integer, bi bigint, r real, d double precision, m decimal(9,2), "
    "v varchar(20), c char(5), dt date, ts timestamp, tm time, iv interval day, n integer, l list of byte varying)";
const char* const kInsert =
    "insert into every (ti, si, i, bi, r, d, m, v, c, dt, ts, tm, iv) values (-5, 300, 258, -2, 1.5, -2.25, 123.45, "
    "'h\xC3\xA9llo', 'ab', date '2024-01-31', timestamp '2024-01-31 12:34:56.78', time '01:00:00', interval '2' day)";
const char* const kSelect = "select ti, si, i, bi, r, d, m, v, c, dt, ts, tm, iv, n, l from every";
constexpr int kColumns = 15;

Driver* driver_of(int64_t version, int64_t flags) {
  InitBlock b{};
  b.slot[0] = 4;
  b.slot[1] = version;
  b.slot[3] = flags;
  return Init(&b, 0, on_error, 0, nullptr);
}

int32_t immed(CCtx* ctx, int32_t kind, const std::string& sql) {
  return ExecuteImmed2(ctx, kind, static_cast<int32_t>(sql.size()), sql.c_str());
}

// A connection of a provider of the given version to a database with one row of every
// type, and a statement positioned on that row.
struct Row {
  CCtx* ctx = nullptr;
  Stmt* stmt = nullptr;

  Row(const std::string& path, int64_t version) {
    Driver* driver = driver_of(version, 0x200);
    ctx = Connect(driver, nullptr, ("//local/" + path).c_str(), "", "", "", "fuzz", 0, 0);
    if (ctx == nullptr) return;
    stmt = PrepareStmt2(ctx, 1, 0, static_cast<int32_t>(std::strlen(kSelect)), kSelect, 0, nullptr, nullptr);
    const uint16_t none[] = {0};
    Curs* c = stmt ? DeclareCurs(ctx, none, stmt, 0) : nullptr;
    if (c == nullptr || OpenCurs(ctx, c) != 1 || FetchRow(ctx, c, 0) != kColumns) stmt = nullptr;
  }
};

std::string make_database() {
  const std::string path = fuzz::scratch_dir() + "/rows.db";
  Driver* boot = driver_of(ZEL_SHARED_IMAGE_VERSION, 0x100 | 0x80);
  CCtx* b = Connect(boot, nullptr, "//local/", "", "", "", "boot", 0, 0);
  if (b == nullptr) __builtin_trap();
  immed(b, 0, "CREATE DATABASE FILENAME '" + path + "'");
  immed(b, 2, kCreate);
  immed(b, 2, kInsert);
  CommitTrans(b);
  Disconnect(b, 0);
  Finalize(boot);
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = make_database();
  static Row current(path, ZEL_SHARED_IMAGE_VERSION), older(path, 71299);
  if (current.stmt == nullptr || older.stmt == nullptr) __builtin_trap();

  fuzz::Input in(data, size);
  const uint8_t mode = in.u8();
  std::vector<uint8_t> image = in.rest();
  if (image.size() < 2) image.resize(2, 0);
  uint16_t length = 0;
  std::memcpy(&length, image.data(), 2);
  if (length > image.size()) length = static_cast<uint16_t>(image.size() > 0xFFFF ? 0xFFFF : image.size());
  std::memcpy(image.data(), &length, 2);

  const Row& row = (mode & 2) ? older : current;
  const int32_t entries = PutRow(row.ctx, row.stmt, image.data());
  if (entries < 0 || entries > kColumns) __builtin_trap();
  int8_t modes[kColumns] = {};
  modes[kColumns - 1] = (mode & 1) ? -1 : 0;
  GetRow(row.ctx, row.stmt, modes);
  GetRow(row.ctx, row.stmt, nullptr);
  GetRowInfo(row.ctx, row.stmt, modes);
  for (int i = 0; i < kColumns - 1; ++i) M_GetStrVal(row.ctx, row.stmt, i, 0, 0);
  ClearALL(row.ctx, row.stmt, 0, 0);
  return 0;
}
