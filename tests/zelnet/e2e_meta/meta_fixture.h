// A connection of the bridge to a fresh database file on the real engine.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>
#include <zelnet/zelnet.h>

#include <filesystem>
#include <string>
#include <vector>

class MetaEndToEnd : public ::testing::Test {
 protected:
  static std::vector<std::string>& errors() {
    static std::vector<std::string> e;
    return e;
  }
  static void onError(const char* m, const char* s, int32_t c) { errors().push_back(std::string(s) + " " + std::to_string(c) + " " + m); }
  std::string firstError() const { return errors().empty() ? std::string() : errors().front(); }

  static Driver* driverWith(int64_t version, int64_t flags) {
    InitBlock b{};
    b.slot[0] = 4;
    b.slot[1] = version;
    b.slot[3] = flags;
    return Init(&b, 0, &MetaEndToEnd::onError, 0, nullptr);
  }

  // Makes a database file on an association without one (no settings, no transaction),
  // then runs the given statements in it; false after an error.
  static bool createDatabase(const std::string& path, const std::vector<std::string>& statements) {
    Driver* boot = driverWith(ZEL_SHARED_IMAGE_VERSION, 0x100 | 0x80);
    CCtx* b = Connect(boot, nullptr, "//local/", "", "", "", "boot", 0, 0);
    if (b == nullptr) return false;
    const std::string create = "CREATE DATABASE FILENAME '" + path + "'";
    ExecuteImmed2(b, 0, static_cast<int32_t>(create.size()), create.c_str());
    for (const auto& sql : statements) ExecuteImmed2(b, 2, static_cast<int32_t>(sql.size()), sql.c_str());
    if (!statements.empty()) CommitTrans(b);
    Disconnect(b, 0);
    Finalize(boot);
    return errors().empty();
  }

  void SetUp() override {
    errors().clear();
    char tmpl[] = "/tmp/zel_meta_XXXXXX";
    dir_ = mkdtemp(tmpl);
    path_ = dir_ + "/meta.db";
    ASSERT_TRUE(createDatabase(path_, {})) << firstError();
    driver_ = driverWith(ZEL_SHARED_IMAGE_VERSION, 0x200);
    ctx_ = Connect(driver_, nullptr, ("//local/" + path_).c_str(), "", "", "", "meta", 0, 0);
    ASSERT_NE(ctx_, nullptr);
    ASSERT_TRUE(errors().empty()) << firstError();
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
  Stmt* prepare(const std::string& sql, int32_t flags = 0, const std::string& table = {}) {
    return PrepareStmt2(ctx_, 1, flags, static_cast<int32_t>(sql.size()), sql.c_str(), static_cast<int32_t>(table.size()),
                        table.empty() ? nullptr : table.c_str(), nullptr);
  }
  // Declares, opens and fetches the first row of a prepared select; null on an error.
  Curs* firstRow(Stmt* s) {
    const uint16_t none[] = {0};
    Curs* c = DeclareCurs(ctx_, none, s, 0);
    if (c == nullptr || OpenCurs(ctx_, c) != 1 || FetchRow(ctx_, c, 0) <= 0) return nullptr;
    return c;
  }

  std::string dir_, path_;
  Driver* driver_ = nullptr;
  CCtx* ctx_ = nullptr;
};
