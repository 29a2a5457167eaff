// A connection on the real Quillon engine and a fresh database file, for the long-value
// and positioned-row tests.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>
#include <zelnet/zelnet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace e2e {

inline std::vector<std::string>& errors() {
  static std::vector<std::string> e;
  return e;
}
inline void onError(const char* m, const char* s, int32_t c) { errors().push_back(std::string(s) + " " + std::to_string(c) + " " + m); }
inline std::string lastError() { return errors().empty() ? "" : errors().back(); }

// The engine's database key of a row is its row id as 8 little-endian bytes.
struct Key {
  uint8_t bytes[8] = {};
  explicit Key(uint64_t rowid) {
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(rowid >> (8 * i));
  }
};

// A 16-bit length followed by the bytes, as the data blocks of the long-value exports.
inline std::string counted(const std::string& bytes) {
  const auto n = static_cast<uint16_t>(bytes.size());
  return std::string(reinterpret_cast<const char*>(&n), 2) + bytes;
}

inline std::vector<uint16_t> wide(const std::string& text) {
  std::vector<uint16_t> w(text.begin(), text.end());
  w.push_back(0);
  return w;
}

class Engine : public ::testing::Test {
 protected:
  void SetUp() override {
    errors().clear();
    char tmpl[] = "/tmp/zel_long_XXXXXX";
    dir_ = mkdtemp(tmpl);
    path_ = dir_ + "/test.db";
    InitBlock b{};
    b.slot[0] = 4;
    b.slot[1] = ZEL_SHARED_IMAGE_VERSION;
    b.slot[3] = 0x200;  // auto-commit
    driver_ = Init(&b, 0, &onError, 0, nullptr);
    InitBlock bootBlock = b;
    bootBlock.slot[3] = 0x100 | 0x80;
    Driver* bootDriver = Init(&bootBlock, 0, &onError, 0, nullptr);
    CCtx* boot = Connect(bootDriver, nullptr, "//local/", "", "", "", "boot", 0, 0);
    ASSERT_NE(boot, nullptr) << lastError();
    const std::string create = "CREATE DATABASE FILENAME '" + path_ + "'";
    ExecuteImmed2(boot, 0, static_cast<int32_t>(create.size()), create.c_str());
    ASSERT_TRUE(errors().empty()) << lastError();
    Disconnect(boot, 0);
    Finalize(bootDriver);
    const std::string spec = "//local/" + path_;
    ctx_ = Connect(driver_, nullptr, spec.c_str(), "", "", "", "e2e", 0, 0);
    ASSERT_NE(ctx_, nullptr);
    ASSERT_TRUE(errors().empty()) << lastError();
  }
  void TearDown() override {
    if (ctx_ != nullptr) {
      testing::internal::CaptureStdout();
      Disconnect(ctx_, 0);
      EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // nothing retained
    }
    Finalize(driver_);
    std::filesystem::remove_all(dir_);
  }
  int32_t immed(const std::string& sql, int32_t kind = 2) {
    return ExecuteImmed2(ctx_, kind, static_cast<int32_t>(sql.size()), sql.c_str());
  }
  Stmt* prepare(const std::string& sql, int32_t kind = 1, const std::string& table = "") {
    return PrepareStmt2(ctx_, kind, 0, static_cast<int32_t>(sql.size()), sql.c_str(), static_cast<int32_t>(table.size()),
                        table.empty() ? nullptr : table.c_str(), nullptr);
  }
  // The whole value of doc.body in the row with the key, or "<null>" after an error.
  std::string readBody(Stmt* s, const Key& key, const char* table = "doc", const char* column = "body") {
    int32_t n = -1;
    const char* v = ReadBlob(ctx_, s, table, column, key.bytes, &n);
    if (v == nullptr) return "<null>";
    int32_t stored = 0;
    std::memcpy(&stored, v, 4);
    EXPECT_EQ(stored, n);
    EXPECT_EQ(v[4 + n], 0);
    EXPECT_EQ(v[5 + n], 0);
    return std::string(v + 4, static_cast<size_t>(n));
  }
  // The rows of a query, each row's columns as texts joined by '|'.
  std::vector<std::string> rows(const std::string& sql) {
    std::vector<std::string> out;
    Stmt* s = prepare(sql);
    if (s == nullptr) return {"<prepare failed>"};
    const uint16_t none[] = {0};
    Curs* c = DeclareCurs(ctx_, none, s, 0);
    if (c == nullptr || OpenCurs(ctx_, c) != 1) return {"<open failed>"};
    while (FetchRow(ctx_, c, 0) > 0) {
      std::string row;
      for (int i = 0; i < GetColCount(ctx_, s); ++i) {
        const char* t = M_GetLatinStrVal(ctx_, s, i, 0, 0);
        int32_t info[13] = {};
        M_GetColInfo(ctx_, s, i, 0, info);
        char number[32];
        if (info[0] == 481) std::snprintf(number, sizeof number, "%g", GetDoubleVal(ctx_, s, i, 0));
        else std::snprintf(number, sizeof number, "%d", GetIntVal(ctx_, s, i, 0));
        const std::string text = t != nullptr ? std::string(t) : std::string(number);
        row += (i != 0 ? "|" : "") + (GetNullInd(ctx_, s, i, 0) < 0 ? std::string("NULL") : text);
      }
      out.push_back(row);
    }
    ReleaseStmt(ctx_, s, nullptr);
    return out;
  }

  std::string dir_, path_;
  Driver* driver_ = nullptr;
  CCtx* ctx_ = nullptr;
};

}  // namespace e2e
