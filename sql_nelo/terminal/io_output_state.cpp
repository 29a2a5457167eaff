// Where the current client's terminal output state lives, and the writing of a line.
#include "terminal/io_output_state.h"

#include <sql_nelo/memory.h>
#include <sql_nelo/messages.h>

#include <mutex>

#include "msgfiles/msg_log.h"
#include "platform/standard_streams.h"

namespace nelo::terminal {
namespace {

std::mutex& stdout_lock() {  // the standard-output lock
  static std::mutex* m = new std::mutex;
  return *m;
}

}  // namespace

// The library has one current client per process; its output state is reached here.
OutputState& output_state() {
  static OutputState* state = new OutputState;
  return *state;
}

void report_io_error(cond_value operation, cond_value status) {
  OutputState& s = output_state();
  uint8_t* text = nelo_msg_to_ascic(operation);
  const uint32_t vector[] = {6,
                             NELO$_IOERR,
                             4,
                             static_cast<uint32_t>(reinterpret_cast<uintptr_t>(text)),
                             static_cast<uint32_t>(s.file_name.size()),
                             static_cast<uint32_t>(reinterpret_cast<uintptr_t>(s.file_name.data())),
                             status};
  nelo_msg_put(vector, nullptr, nullptr, nullptr);
  nelo_mem_free(text, nullptr);
}

void write_line(OutputState& s) {
  uint32_t n = s.pending > kLineText ? kLineText : s.pending;
  s.line[n] = '\r';
  s.line[n + 1] = '\n';
  const uint32_t length = n + 2;
  s.pending = 0;
  if (!write_output_file(s, s.line, length) && s.routine != nullptr) s.routine(s.argument, s.line, length);
  if ((s.file_open || s.routine != nullptr) && !s.copy) return;
  if (s.routine != nullptr) {
    s.routine(s.argument, s.line, length);
  } else if (messages::event_logging_on()) {
    if (messages::report_output_event(std::string_view(s.line, n)) != 0) {
      const uint32_t vector[] = {1, NELO$_EVENT_FAILED};
      nelo_msg_put(vector, nullptr, nullptr, nullptr);
    }
  } else {
    std::lock_guard<std::mutex> hold(stdout_lock());
    if (!platform::write_standard_output(std::string_view(s.line, length))) {
      const uint32_t vector[] = {1, NELO$_STDOUT_FAILED};
      nelo_msg_put(vector, nullptr, nullptr, nullptr);
    }
  }
}

}  // namespace nelo::terminal
