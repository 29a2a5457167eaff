// The handler log of the condition tests. It starts empty in every test, also when all
// tests of the binary run in one process.
#include "establish.h"

#include <gtest/gtest.h>

namespace {

class ClearHandlerLog : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { handler_log().clear(); }
};

const bool g_listening = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new ClearHandlerLog);
  return true;
}();

}  // namespace

std::vector<handler_call>& handler_log() {
  static std::vector<handler_call> log;
  return log;
}

void log_call(int who, const nelo_signal_record* signal) { handler_log().push_back({who, *signal}); }
