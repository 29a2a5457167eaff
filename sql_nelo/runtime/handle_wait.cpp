// Handle waits: blocks of up to 64 handles, each served by one waiter thread; slot 0 of a
// block is its wake-up event, set when a handle is added. The list of blocks is guarded
// by the process-death lock. A waiter whose block has no handle left marks the block ended
// and returns; the block and its thread are reaped (joined, freed) by the next wait
// request or at process detach, which also stops the waiters still waiting: their pending
// waits are dropped (the routines are not called) and their client references released.
#include "runtime/handle_wait.h"

#include <sql_nelo/nelo_status.h>

#include "conditions/interim_output.h"
#include "platform/error.h"
#include "platform/process.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "runtime/client_setup.h"
#include "runtime/process_locks.h"
#include "runtime/thread_owners.h"

#include <new>
#include <vector>

namespace nelo::runtime {
namespace {

constexpr uint32_t k_slots = 64;

struct wait_context {
  nelo_handle_wait_routine routine;
  void* argument;
  mcb* client;
  uint32_t flags;
  void (*drop)(void*);  // releases the argument of a wait dropped at detach, or null
};

struct wait_block {
  uint32_t count;  // slot 0 included
  nelo_handle handles[k_slots];
  wait_context contexts[k_slots];
  wait_block* next;
  nelo_handle thread;  // the waiter (joinable)
};

wait_block* g_blocks = nullptr;  // blocks with a waiting thread
wait_block* g_ended = nullptr;   // blocks whose thread returned or is returning
bool g_stopping = false;         // process detach: waiters return, no new wait is taken

// Joins the thread of an ended block and frees it. The thread takes no lock after it
// marked the block ended, so this may run under the process-death lock.
void reap(wait_block* b) {
  nelo::platform::thread_join(b->thread);
  nelo::platform::close_handle(b->handles[0]);
  delete b;
}

// Reaps every ended block. REQUIRES: the process-death lock held.
void reap_ended() {
  while (wait_block* b = g_ended) {
    g_ended = b->next;
    reap(b);
  }
}

void stop_waiters();

void remove_slot(wait_block* b, uint32_t i) {
  --b->count;
  b->handles[i] = b->handles[b->count];
  b->contexts[i] = b->contexts[b->count];
}

// Takes the block off the list; the caller holds the process-death lock.
void unlink_block(wait_block* b) {
  for (wait_block** p = &g_blocks; *p != nullptr; p = &(*p)->next)
    if (*p == b) {
      *p = b->next;
      return;
    }
}

uint32_t exit_code_of(nelo_handle h, uint32_t flags) {
  uint32_t code = 0;
  if (flags & NELO_HANDLE_WAIT_THREAD) {
    if (!nelo::platform::thread_exit_code(h, &code))
      nelo::conditions::interim_log("creprc", "GetExitCodeThread failed", nelo::platform::last_error(), false);
  } else if (flags & NELO_HANDLE_WAIT_PROCESS) {
    if (!nelo::platform::process_exit_code(h, &code))
      nelo::conditions::interim_log("creprc", "GetExitCodeProcess failed", nelo::platform::last_error(), false);
  }
  return code;
}

uint32_t waiter(void* argument) {
  auto* b = static_cast<wait_block*>(argument);
  nelo_critical_section* lock = process_death_lock();
  std::vector<nelo_handle> handles;
  for (;;) {
    {
      nelo::platform::CriticalSectionGuard hold(lock);
      if (g_stopping) return 0;  // stop_waiters reaps the block
      if (b->count == 1) {  // only the wake-up event is left: the block ends, under the lock
        unlink_block(b);
        b->next = g_ended;
        g_ended = b;
        return 0;
      }
      handles.assign(b->handles, b->handles + b->count);
    }
    const uint32_t r = nelo::platform::wait_for_objects(handles, false, nelo::platform::kInfinite);
    uint32_t index = r - nelo::platform::kWaitObject0;
    if (r == nelo::platform::kWaitFailed) {
      // A handle closed behind the wait's back: find it and drop it.
      for (index = 1; index < handles.size(); ++index)
        if (nelo::platform::wait_for_object(handles[index], 0) == nelo::platform::kWaitFailed) break;
    }
    if (index == 0 || index >= handles.size()) continue;
    nelo_handle h = handles[index];
    wait_context ctx{};
    {
      nelo::platform::CriticalSectionGuard hold(lock);
      uint32_t slot = 1;
      while (slot < b->count && b->handles[slot] != h) ++slot;
      if (slot == b->count) continue;
      ctx = b->contexts[slot];
      if (!(ctx.flags & NELO_HANDLE_WAIT_REPEAT)) remove_slot(b, slot);
    }
    if (r != nelo::platform::kWaitFailed) ctx.routine(ctx.argument, exit_code_of(h, ctx.flags));
    if (ctx.flags & NELO_HANDLE_WAIT_REPEAT) continue;
    release_mcb(ctx.client);
    if (ctx.flags & NELO_HANDLE_WAIT_CLOSE) nelo::platform::close_handle(h);
  }
}

// The stop routine of the waiters (thread_owners.h).
void stop_waiters() {
  wait_block* blocks;
  {
    nelo::platform::CriticalSectionGuard hold(process_death_lock());
    g_stopping = true;
    reap_ended();
    blocks = g_blocks;
    g_blocks = nullptr;
    for (wait_block* b = blocks; b != nullptr; b = b->next) nelo::platform::event_set(b->handles[0]);
  }
  while (wait_block* b = blocks) {
    blocks = b->next;
    nelo::platform::thread_join(b->thread);
    for (uint32_t i = 1; i < b->count; ++i) {
      release_mcb(b->contexts[i].client);
      if (b->contexts[i].drop != nullptr) b->contexts[i].drop(b->contexts[i].argument);
      if (b->contexts[i].flags & NELO_HANDLE_WAIT_CLOSE) nelo::platform::close_handle(b->handles[i]);
    }
    nelo::platform::close_handle(b->handles[0]);
    delete b;
  }
}

}  // namespace

cond_value handle_wait(nelo_handle handle, nelo_handle_wait_routine routine, void* argument, uint32_t flags,
                       mcb* client, void (*drop)(void*)) {
  if (handle == nullptr || routine == nullptr ||
      (flags & (NELO_HANDLE_WAIT_CLOSE | NELO_HANDLE_WAIT_REPEAT)) ==
          (NELO_HANDLE_WAIT_CLOSE | NELO_HANDLE_WAIT_REPEAT))
    return NELO$_INVALID_ARGUMENT;
  if (client != nullptr) nelo_pctl_reserve_mcb(reinterpret_cast<nelo_mcb*>(client));
  const wait_context ctx{routine, argument, client, flags, drop};
  nelo::platform::CriticalSectionGuard hold(process_death_lock());
  reap_ended();
  if (g_stopping || !register_thread_owner(stop_waiters)) {
    release_mcb(client);
    return NELO$_OPFAIL;
  }
  for (wait_block* b = g_blocks; b != nullptr; b = b->next)
    if (b->count < k_slots) {
      b->handles[b->count] = handle;
      b->contexts[b->count++] = ctx;
      nelo::platform::event_set(b->handles[0]);
      return 1;
    }
  auto* b = new (std::nothrow) wait_block{};
  nelo_handle wake = b != nullptr ? nelo::platform::event_create(false, false) : nullptr;
  if (wake == nullptr) {
    delete b;
    release_mcb(client);
    return NELO$_INSVIRMEM;
  }
  b->count = 2;
  b->handles[0] = wake;
  b->handles[1] = handle;
  b->contexts[1] = ctx;
  b->thread = nelo::platform::thread_create_joinable(waiter, b);
  if (b->thread == nullptr) {
    nelo::platform::close_handle(wake);
    delete b;
    release_mcb(client);
    return NELO$_OPFAIL;
  }
  b->next = g_blocks;
  g_blocks = b;
  return 1;
}

}  // namespace nelo::runtime

extern "C" uint32_t nelo_nt_handle_wait(nelo_handle handle, nelo_handle_wait_routine routine, void* argument,
                                        uint32_t flags) {
  return nelo::runtime::handle_wait(handle, routine, argument, flags, nelo::runtime::current_mcb());
}
