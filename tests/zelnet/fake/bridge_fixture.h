// Fixture: a Driver with recording callbacks and a connection on the fake library.
#pragma once

#include <gtest/gtest.h>
#include <zelnet/zelnet.h>

#include <string>
#include <vector>

#include "fake_quillon.h"
#include "frame.h"

// One call of the error callback, with its texts copied so that they can be checked after the call
// has returned. The status is hexadecimal text, such as "59D8".
struct Reported {
  std::string message, status;
  int32_t code;
};

class BridgeTest : public ::testing::Test {
 protected:
  // Static because the callbacks are plain function pointers and cannot reach the fixture object.
  // SetUp empties the list for each test.
  static std::vector<Reported>& errors() {
    static std::vector<Reported> e;
    return e;
  }
  static std::vector<std::string>& traces() {
    static std::vector<std::string> t;
    return t;
  }
  static void onError(const char* m, const char* s, int32_t c) { errors().push_back({m, s, c}); }
  static void onTrace(const char* t) { traces().push_back(t); }

  void SetUp() override {
    fake::reset();
    errors().clear();
    traces().clear();
  }
  void TearDown() override {
    if (driver_ != nullptr) Finalize(driver_);
  }

  Driver* makeDriver(int64_t initFlags, bool withCallback = true) {
    InitBlock b{};
    b.slot[0] = 4;
    b.slot[1] = ZEL_SHARED_IMAGE_VERSION;
    b.slot[3] = initFlags;
    driver_ = Init(&b, 0, withCallback ? &BridgeTest::onError : nullptr, 0, &BridgeTest::onTrace);
    return driver_;
  }

  // Replaces driver_, and TearDown finalizes only the latest one. A test that connects twice this
  // way finalizes the earlier driver itself.
  CCtx* connect(int64_t initFlags = ZEL_INIT_AUTO_COMMIT, const char* spec = "//host/db_file", int32_t trace = 0) {
    makeDriver(initFlags);
    return Connect(driver_, nullptr, spec, "user", "secret", "", "conn", 0, trace);
  }

  Driver* driver_ = nullptr;
};
