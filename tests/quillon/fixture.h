// Test fixture for the Quillon client library: a temporary directory with a database
// file, an association on it, and SQLDA2 areas bound the way a caller binds them.
#pragma once
#include <gtest/gtest.h>
#include <quillon/quillonapi32.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace qt {

// An SQLDA2 of n entries, with data areas made for the described entries.
struct Area {
  // Backing bytes of the descriptor: the header and its n entries. Pointers from sqlda() and var()
  // point into it, so it must not be resized once they are in use.
  std::vector<char> mem;
  // One buffer per entry. SQLDATA points into these after bind(), so a copied Area would still
  // refer to the buffers of its source.
  std::vector<std::vector<char>> data;
  std::vector<int32_t> ind;

  explicit Area(int n = 20) : mem(QUILLON_SQLDA2_SIZE(n), 0), ind(static_cast<size_t>(n), 0) {
    // Seven characters and the terminating zero make up the 8 bytes.
    std::memcpy(sqlda()->SQLDAID, "SQLDA2 ", 8);
    sqlda()->SQLDABC = static_cast<int32_t>(QUILLON_SQLDA2_SIZE(n));
    sqlda()->SQLN = static_cast<int16_t>(n);
    data.resize(static_cast<size_t>(n));
  }
  quillon_sqlda2 *sqlda() { return reinterpret_cast<quillon_sqlda2 *>(mem.data()); }
  quillon_sqlda2 **slot() {
    // Reset on each call, so whatever a callee stores through the slot is not seen by sqlda(),
    // which always goes back to mem.
    ptr = sqlda();
    return &ptr;
  }
  quillon_sqlvar &var(int i) { return sqlda()->SQLVAR[i]; }
  int count() const { return reinterpret_cast<const quillon_sqlda2 *>(mem.data())->SQLD; }
  // Gives each described entry a data area of its octet length and an indicator.
  void bind() {
    // SQLD can exceed the capacity SQLN; the smaller one keeps the indexes inside data and ind.
    int n = std::min<int>(sqlda()->SQLD, sqlda()->SQLN);
    for (int i = 0; i < n; ++i) {
      // At least one byte plus 8 spare, so a zero-length entry still gets a valid pointer. An
      // octet length of 24 gives 32 zeroed bytes.
      data[static_cast<size_t>(i)].assign(static_cast<size_t>(std::max(var(i).SQLOCTET_LEN, 1)) + 8, 0);
      var(i).SQLDATA = data[static_cast<size_t>(i)].data();
      ind[static_cast<size_t>(i)] = 0;
      var(i).SQLIND = &ind[static_cast<size_t>(i)];
    }
  }
  bool null(int i) { return ind[static_cast<size_t>(i)] < 0; }
  // Writes text as the entry's current type wants it.
  void set(int i, const std::string &v) {
    quillon_sqlvar &x = var(i);
    ind[static_cast<size_t>(i)] = 0;
    switch (x.SQLTYPE) {
      case QUILLON_VARCHAR: case SQLDA_VARCHAR: case QUILLON_VARBYTE: case SQLDA_VARBYTE: {
        uint32_t n = static_cast<uint32_t>(v.size());
        // Variable-length values are a 4-byte count followed by the bytes, without a terminator.
        // There is no length check, so the text must fit the buffer made by bind().
        std::memcpy(x.SQLDATA, &n, 4);
        std::memcpy(x.SQLDATA + 4, v.data(), v.size());
        break;
      }
      case QUILLON_ASCII_STRING:
        std::memcpy(x.SQLDATA, v.data(), v.size());
        // Fixed text has neither count nor terminator, so its length travels in the descriptor.
        // This changes the entry itself, and a later bind() would size the buffer from it.
        x.SQLOCTET_LEN = static_cast<int32_t>(v.size());
        break;
      default:  // zero-terminated text: generalized numbers and dates
        std::memcpy(x.SQLDATA, v.c_str(), v.size() + 1);
    }
  }
  void set_null(int i) { ind[static_cast<size_t>(i)] = -1; }
  std::string text(int i) {
    quillon_sqlvar &x = var(i);
    switch (x.SQLTYPE) {
      case QUILLON_VARCHAR: case SQLDA_VARCHAR: case QUILLON_VARBYTE: case SQLDA_VARBYTE: {
        uint32_t n;
        std::memcpy(&n, x.SQLDATA, 4);
        return std::string(x.SQLDATA + 4, n);
      }
      case SQLDA_CHAR: return std::string(x.SQLDATA, static_cast<size_t>(x.SQLOCTET_LEN));
      case QUILLON_ASCII_STRING: return std::string(x.SQLDATA, static_cast<size_t>(x.SQLLEN));
      default: return std::string(x.SQLDATA);
    }
  }
  int64_t integer(int i) {
    int64_t v = 0;
    quillon_sqlvar &x = var(i);
    // Types other than these three are read as 8 bytes, which is what query() relies on for
    // quadwords, decimals and dates.
    int n = x.SQLTYPE == SQLDA_INTEGER ? 4 : x.SQLTYPE == SQLDA_SMALLINT ? 2 : x.SQLTYPE == SQLDA_TINYINT ? 1 : 8;
    std::memcpy(&v, x.SQLDATA, static_cast<size_t>(n));
    // The copy fills only the low bytes (little-endian), so a negative value needs its sign
    // restored. A SMALLINT of -2 arrives as 65534; bit 15 is set, and subtracting 65536 gives -2.
    if (n < 8 && (v >> (8 * n - 1)) & 1) v -= int64_t{1} << (8 * n);
    return v;
  }
  double dbl(int i) {
    double d;
    std::memcpy(&d, var(i).SQLDATA, 8);
    return d;
  }
  std::string name(int i) { return std::string(var(i).SQLNAME, static_cast<size_t>(var(i).SQLNAME_LEN)); }

 private:
  quillon_sqlda2 *ptr = nullptr;
};

class Db : public ::testing::Test {
 protected:
  std::filesystem::path dir;
  int a = 0;
  // Shared by the associations made without an sqlca of their own.
  quillon_sqlca ca{};

  std::string path(const std::string &name) const { return (dir / name).string(); }

  void SetUp() override {
    static int counter = 0;
    // The process id separates parallel test processes and the counter separates tests within one
    // process.
    dir = std::filesystem::temp_directory_path() /
          ("quillon_test_" + std::to_string(::getpid()) + "_" + std::to_string(++counter));
    // Clears what an earlier process with the same id may have left, so that creating the database
    // starts from an empty directory.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    a = associate();
    ASSERT_EQ(0, run("create database filename '" + path("db.qdb") + "'")) << error();
  }
  void TearDown() override {
    // The association is released before its files are removed; a is 0 when associating failed.
    if (a) quillon_release(a, 0);
    std::filesystem::remove_all(dir);
  }
  int associate(quillon_sqlca *sqlca = nullptr) {
    int id = 0;
    // EXPECT, not ASSERT, because ASSERT can only be used in functions returning void.
    EXPECT_EQ(0, quillon_associate("", "", "", 0, 0, 5000, 5000, sqlca ? sqlca : &ca, nullptr, &id));
    return id;
  }
  // An id of 0 stands for the fixture's own association, here and in the other helpers.
  int run(const std::string &sql, int on = 0) { return quillon_execute_immediate(on ? on : a, 0, sql.c_str()); }
  std::string error(int on = 0) {
    char buf[600];
    uint16_t n = 0;
    quillon_get_error_text(on ? on : a, &n, buf, sizeof buf);
    return std::string(buf, n);
  }
  int rows(int on = 0) {
    int32_t e[6];
    quillon_get_sqlerrd(on ? on : a, e);
    return e[2];
  }
  // Prepares into the two areas (binding both); returns the status.
  int prepare(const std::string &sql, int &id, Area &in, Area &out, int on = 0) {
    int s = quillon_prepare(on ? on : a, 0, sql.c_str(), &id, in.slot(), out.slot());
    // Binding has to follow the prepare, since the buffer sizes come from the entries it
    // describes.
    in.bind();
    out.bind();
    return s;
  }
  // Prepares sql, declares cursor `name` on it (kind, mode) and opens it, with one text
  // parameter when given; returns the statement id, 0 when a step failed.
  int open(const std::string &sql, const char *name, Area &in, Area &out, const char *param = nullptr, int kind = 0,
           int mode = 0) {
    int id = 0;
    int s = prepare(sql, id, in, out);
    // Each step runs only while s is 0, so the check at the end reports the first failure.
    if (s == 0) s = quillon_declare_cursor(a, name, id, kind, mode);
    if (s == 0 && param) in.set(0, param);
    if (s == 0) s = quillon_open_cursor(a, name, id, param ? in.sqlda() : nullptr);
    EXPECT_EQ(0, s) << sql << ": " << error();
    return s == 0 ? id : 0;
  }
  // Runs a query and returns its rows as text, columns separated by '|'.
  std::vector<std::string> query(const std::string &sql, int on = 0) {
    int id = 0;
    Area in(20), out(40);
    std::vector<std::string> result;
    int s = prepare(sql, id, in, out, on);
    EXPECT_EQ(0, s) << sql << ": " << error(on);
    if (s) return result;
    EXPECT_EQ(0, quillon_declare_cursor(on ? on : a, "QC", id, 0, 0));
    s = quillon_open_cursor(on ? on : a, "QC", id, nullptr);
    while (s == 0) {
      // Each fetch reuses the same buffers, so the row is turned into text before the next one.
      s = quillon_fetch(on ? on : a, "QC", 0, 0, out.sqlda());
      if (s) break;
      std::string row;
      for (int i = 0; i < out.count(); ++i) {
        if (i) row += "|";
        // The indicator is checked first; for a null the data area is not read.
        if (out.null(i)) row += "NULL";
        else if (out.var(i).SQLTYPE == SQLDA_FLOAT) row += std::to_string(out.dbl(i));
        else if (out.var(i).SQLTYPE == SQLDA_INTEGER || out.var(i).SQLTYPE == SQLDA_SMALLINT ||
                 out.var(i).SQLTYPE == SQLDA_QUADWORD || out.var(i).SQLTYPE == SQLDA_TINYINT ||
                 out.var(i).SQLTYPE == SQLDA_DECIMAL || out.var(i).SQLTYPE == SQLDA_DATE ||
                 out.var(i).SQLTYPE == SQLDA2_DATETIME || out.var(i).SQLTYPE == SQLDA2_INTERVAL)
          row += std::to_string(out.integer(i));
        else row += out.text(i);
      }
      result.push_back(row);
    }
    // 100 is the end-of-rows status. A failed open skips the loop and keeps its own status, so it
    // is caught here too.
    EXPECT_EQ(100, s) << error(on);
    quillon_close_cursor(on ? on : a, "QC");
    quillon_release_statement(on ? on : a, 1, &id);
    return result;
  }
};

}  // namespace qt
