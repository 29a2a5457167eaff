// Processor exceptions as foreign exceptions: the platform's dispatcher hands each fault
// of a thread to the thread's establishers, innermost first.
//
// A fault on a thread that has no establisher is not ours: it goes on to whatever handled
// the signal before the library loaded (the system's default for a plain program). A
// fault under an establisher that no handler takes reaches the last-chance handler. A
// handler that continues a fault makes the faulting instruction run again; handlers
// normally unwind, which throws out of the signal handler through the faulting frames.
#include "conditions/chain.h"
#include "conditions/last_chance.h"
#include "runtime/processor_exceptions.h"

#include "platform/exception.h"
#include "platform/signal_stack.h"

#include <atomic>

namespace {

using namespace nelo::conditions;
using nelo::platform::ExceptionDisposition;

struct in_progress {
  in_progress() { set_processor_exception_in_progress(true); }
  ~in_progress() { set_processor_exception_in_progress(false); }
  in_progress(const in_progress&) = delete;
  in_progress& operator=(const in_progress&) = delete;
};

ExceptionDisposition processor_dispatch(nelo_exception_record* record, nelo_context* context) {
  if (innermost_establisher() == nullptr) return ExceptionDisposition::kContinueSearch;
  in_progress mark;
  uint32_t count = record->parameter_count > NELO_EXCEPTION_MAX_PARAMETERS ? NELO_EXCEPTION_MAX_PARAMETERS
                                                                           : record->parameter_count;
  raised_exception ex(record->code, record->flags, record->address, count, record->parameters);
  if (!dispatch(ex, *context)) last_chance(ex.record, *context);
  return ExceptionDisposition::kContinueExecution;
}

std::atomic<bool> g_installed{false};

}  // namespace

namespace nelo::runtime {

void install_processor_exceptions() {
  if (!g_installed.exchange(true)) nelo::platform::install_exception_dispatcher(processor_dispatch);
  else nelo::platform::enter_thread();
}

void remove_processor_exceptions() {
  if (g_installed.exchange(false)) nelo::platform::remove_exception_dispatcher();
}

}  // namespace nelo::runtime
