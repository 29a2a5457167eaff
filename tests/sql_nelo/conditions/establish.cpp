// The handler log of the condition tests.
#include "establish.h"

std::vector<handler_call>& handler_log() {
  static std::vector<handler_call> log;
  return log;
}

void log_call(int who, const nelo_signal_record* signal) { handler_log().push_back({who, *signal}); }
