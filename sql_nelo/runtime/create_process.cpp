// Process creation, with an optional routine called once the new process has ended.
#include <sql_nelo/conditions.h>
#include <sql_nelo/handle_wait.h>
#include <sql_nelo/nelo_status.h>
#include <sql_nelo/runtime.h>

#include "platform/error.h"
#include "platform/process.h"
#include "platform/sync.h"
#include "runtime/handle_wait.h"

#include <cstdarg>
#include <new>

namespace {

// The handle wait's routine: the notice gets the exit code, the caller's routine the
// notice, and the notice goes away after it.
void process_ended(void* argument, uint32_t exit_code) {
  auto* notice = static_cast<nelo_process_notice*>(argument);
  notice->exit_code = exit_code;
  // The notice is valid only during this call; the completion routine must neither keep the
  // pointer nor delete it.
  notice->completion(notice);
  delete notice;
}

// Handed to the wait for the case that it is dropped at detach: the notice is freed and the
// completion routine is not called.
void drop_notice(void* argument) { delete static_cast<nelo_process_notice*>(argument); }

cond_value close_or_fail(nelo_handle h, nelo_process_result* result) {
  if (nelo::platform::close_handle(h)) return 1;
  result->secondary = syserr_to_status(nelo::platform::last_error());
  return NELO$_OPFAIL;
}

// A completion routine excludes keeping the process handle, because the wait closes that handle
// itself. The handles and ids are stored as soon as the process exists, so a later failure can
// return an error status although the process is running.
cond_value create(const nelo_process_request* request, nelo_process_result* result) {
  result->secondary = 0;
  if (request->version != 1 || (request->image == nullptr && request->command_line == nullptr) ||
      (request->completion != nullptr && (request->flags & NELO_PROCESS_KEEP_PROCESS_HANDLE)))
    return NELO$_INVALID_ARGUMENT;
  nelo::platform::SpawnedProcess spawned{};
  if (!nelo::platform::process_create(request->image, request->command_line, &spawned)) {
    result->secondary = syserr_to_status(nelo::platform::last_error());
    return NELO$_OPFAIL;
  }
  result->process = spawned.process;
  result->thread = spawned.thread;
  result->process_id = spawned.process_id;
  result->thread_id = spawned.thread_id;
  if (!(request->flags & NELO_PROCESS_KEEP_THREAD_HANDLE)) {
    result->thread = nullptr;
    cond_value s = close_or_fail(spawned.thread, result);
    if (!NELO_COND_SUCCESS(s)) return s;
  }
  if (request->completion != nullptr) {
    auto* notice = new (std::nothrow)
        nelo_process_notice{request->completion_argument, spawned.process_id, 0, request->completion};
    if (notice == nullptr) return NELO$_INSVIRMEM;
    result->process = nullptr;  // the wait owns it and closes it
    // On success the notice belongs to the waiter thread, which may already have freed it, so it
    // must not be touched here again. On failure handle_wait does not call drop_notice, which
    // leaves the delete to this function.
    cond_value s = nelo::runtime::handle_wait(spawned.process, process_ended, notice,
                                              NELO_HANDLE_WAIT_PROCESS | NELO_HANDLE_WAIT_CLOSE,
                                              nelo::runtime::current_mcb(), drop_notice);
    if (!NELO_COND_SUCCESS(s)) delete notice;
    return s;
  }
  if (!(request->flags & NELO_PROCESS_KEEP_PROCESS_HANDLE)) {
    result->process = nullptr;
    return close_or_fail(spawned.process, result);
  }
  return 1;
}

}  // namespace

extern "C" cond_value nelo_create_process(const nelo_process_request* request, nelo_process_result* result) {
  if (request == nullptr || result == nullptr) return NELO$_ACCESS_VIOLATION;
  result->status = create(request, result);
  return result->status;
}

// Only the arguments whose flags are set may be passed, and in the order read here. With the
// command-line and pid flags, for example, the first variable argument is the command line and the
// second the pid pointer.
extern "C" cond_value nelo_pctl_cre_proc(uint32_t flags, ...) {
  nelo_process_request request{0, 28, 0, nullptr, nullptr, nullptr, nullptr};
  uint32_t* pid = nullptr;
  cond_value* secondary = nullptr;
  va_list ap;
  va_start(ap, flags);
  if (flags & NELO_CRE_PROC_IMAGE) request.image = va_arg(ap, const char*);
  if (flags & NELO_CRE_PROC_COMMAND_LINE) request.command_line = va_arg(ap, const char*);
  if (flags & NELO_CRE_PROC_PID) pid = va_arg(ap, uint32_t*);
  if (flags & NELO_CRE_PROC_SECONDARY) secondary = va_arg(ap, cond_value*);
  va_end(ap);
  // With neither flag the version stays different from 1, so create refuses the request with
  // NELO$_INVALID_ARGUMENT.
  if (flags & (NELO_CRE_PROC_IMAGE | NELO_CRE_PROC_COMMAND_LINE)) request.version = 1;
  nelo_process_result result{};
  const cond_value status = nelo_create_process(&request, &result);
  // Written on failure too; the zeroed result makes the pid 0 when no process was created.
  if (pid != nullptr) *pid = result.process_id;
  if (secondary != nullptr) *secondary = result.secondary;
  return status;
}
