// Client threads: each gets a client block of its own, handed to it directly, and a
// completion routine called once it has ended.
#include <sql_nelo/conditions.h>
#include <sql_nelo/nelo_status.h>
#include <sql_nelo/runtime.h>

#include "conditions/interim_output.h"
#include "platform/error.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "runtime/client_setup.h"
#include "runtime/handle_wait.h"
#include "runtime/processor_exceptions.h"

namespace nelo::runtime {
namespace {

// The thread's body: it is given its own block, not whichever block is current when it
// starts running (another creation may have made a newer one current meanwhile).
uint32_t client_thread(void* argument) {
  client_data* c = client_of(static_cast<mcb*>(argument));
  install_processor_exceptions();
  return c->thread_start(c->thread_argument);
}

// Called by the handle wait once the thread has ended.
void client_thread_ended(void* argument, uint32_t exit_code) {
  auto* b = static_cast<mcb*>(argument);
  client_data* c = client_of(b);
  if (c != nullptr && c->thread_completion != nullptr) c->thread_completion(c->completion_argument, b->id, exit_code);
  release_mcb(b);
}

}  // namespace
}  // namespace nelo::runtime

using namespace nelo::runtime;

extern "C" uint32_t nelo_pctl_cre_thread(nelo_thread_start start, void* argument, uint32_t* id,
                                         nelo_thread_completion completion, void* completion_argument) {
  if (id != nullptr) *id = 0;
  if (start == nullptr) return NELO$_INVALID_ARGUMENT;
  mcb* b = create_mcb();
  if (b == nullptr) return NELO$_INSVIRMEM;
  client_data* c = client_of(b);
  c->thread_start = start;
  c->thread_argument = argument;
  c->thread_completion = completion;
  c->completion_argument = completion_argument;
  nelo_handle thread = nelo::platform::thread_create(client_thread, b, nullptr);
  if (thread == nullptr) {
    const uint32_t error = nelo::platform::last_error();
    nelo::conditions::interim_log("windows", "_beginthreadex failed", error, false);
    release_mcb(b);
    return syserr_to_status(error);
  }
  if (id != nullptr) *id = b->id;
  const cond_value s = handle_wait(thread, client_thread_ended, b, NELO_HANDLE_WAIT_THREAD | NELO_HANDLE_WAIT_CLOSE, b);
  if (!NELO_COND_SUCCESS(s)) nelo::platform::close_handle(thread);
  return 1;
}

extern "C" nelo_handle create_thread(nelo_thread_start start, void* argument) {
  if (start == nullptr) return nullptr;
  return nelo::platform::thread_create(start, argument, nullptr);
}
