// The end-to-end fixture of the bridge: a fresh database file on the real Quillon engine
// in a temporary directory, and a connection to it with auto-commit on. Errors reported
// through the exception callback are collected as "status code message".
// With ZEL_E2E_SERVER in the environment (the programs registered a second time with the
// label postgres: the state file of the tests' PostgreSQL cluster), the database is a
// fresh one on that cluster instead (tests/pgcluster.h), reached through
// "//socket-dir:PG/db".
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>
#include <zelnet/zelnet.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "pgcluster.h"

namespace e2e {

class Session : public ::testing::Test {
 protected:
  static std::vector<std::string>& errors() {
    static std::vector<std::string> e;
    return e;
  }
  static void onError(const char* m, const char* s, int32_t c) {
    errors().push_back(std::string(s) + " " + std::to_string(c) + " " + m);
  }
  static std::string firstError() { return errors().empty() ? std::string() : errors().front(); }
  static std::string lastError() { return errors().empty() ? std::string() : errors().back(); }

  static Driver* driverWith(int64_t version, int64_t flags) {
    InitBlock b{};
    b.slot[0] = 4;
    b.slot[1] = version;
    b.slot[3] = flags;
    return Init(&b, 0, &Session::onError, 0, nullptr);
  }

  // Makes a database file on an association without one (no settings and no transaction:
  // there is nothing to run them on yet), then runs the statements in it; false after an
  // error.
  static bool createDatabase(const std::string& path, const std::vector<std::string>& statements = {}) {
    Driver* boot = driverWith(ZEL_SHARED_IMAGE_VERSION, ZEL_INIT_NO_SETTINGS | ZEL_INIT_MANUAL_TRANSACTIONS);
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

  // Whether the cases run on the PostgreSQL server (ZEL_E2E_SERVER names its state file).
  static bool onServer() { return std::getenv("ZEL_E2E_SERVER") != nullptr; }

  void SetUp() override {
    errors().clear();
    char tmpl[] = "/tmp/zel_e2e_XXXXXX";
    dir_ = mkdtemp(tmpl);
    path_ = dir_ + "/test.db";
    driver_ = driverWith(ZEL_SHARED_IMAGE_VERSION, ZEL_INIT_AUTO_COMMIT);
    if (onServer()) {
      const pgt::Cluster cl = pgt::cluster(std::getenv("ZEL_E2E_SERVER"));
      ASSERT_TRUE(cl.up()) << "no PostgreSQL cluster (ZEL_E2E_SERVER)";
      const std::string db = pgt::fresh_database(cl);
      ASSERT_FALSE(db.empty());
      spec_ = "//" + pgt::node(cl) + ":PG/" + db;
      user_ = "zel";
      password_ = cl.password;
      ctx_ = Connect(driver_, nullptr, spec_.c_str(), user_.c_str(), password_.c_str(), "", "e2e", 0, 0);
      ASSERT_NE(ctx_, nullptr);
      ASSERT_TRUE(errors().empty()) << firstError();
      return;
    }
    ASSERT_TRUE(createDatabase(path_)) << firstError();
    spec_ = "//local/" + path_;
    ctx_ = Connect(driver_, nullptr, spec_.c_str(), "", "", "", "e2e", 0, 0);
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

  std::string dir_, path_;
  // the attach specification, user and password of the database the cases run on
  std::string spec_, user_, password_;
  Driver* driver_ = nullptr;
  CCtx* ctx_ = nullptr;
};

}  // namespace e2e
