// Where the current client's terminal output state lives, and the writing of a line.
#include "terminal/io_output_state.h"

#include <sql_nelo/files.h>
#include <sql_nelo/memory.h>
#include <sql_nelo/messages.h>

#include <atomic>
#include <mutex>
#include <type_traits>

#include "msgfiles/msg_log.h"
#include "platform/standard_streams.h"
#include "runtime/first_use.h"

namespace nelo::terminal {
namespace {

// The standard-output lock. Process detach runs after the C++ run time's exit-time
// destructors, so the process-wide objects here have none: the lock is trivially
// destructible and the state is made on first use and freed by release_output_state.
static_assert(std::is_trivially_destructible_v<std::mutex>, "the lock outlives the exit-time destructors");
constinit std::mutex g_stdout_lock;
std::mutex& stdout_lock() { return g_stdout_lock; }

std::atomic<OutputState*> g_output{nullptr};

}  // namespace

// The library has one current client per process; its output state is reached here.
OutputState& output_state() { return runtime::made_on_first_use(g_output); }

void release_output_state() {
  OutputState* s = g_output.exchange(nullptr, std::memory_order_acq_rel);
  if (s == nullptr) return;
  if (s->file_open) nelo_io_close_file(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(s->file)), nullptr);
  delete s;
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
