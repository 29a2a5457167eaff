// Asynchronous block I/O: one process-wide completion port and one I/O thread that runs
// the positioned transfers, completes the requests and retries the ones that met a
// resource shortage.
//
// A request is handed to the I/O thread as a packet carrying its overlapped block; the
// thread transfers, then completes it at once (there is no second packet for the
// completion). A transfer that fails for want of resources goes to the pending queue, and
// so does every request handed over while the queue holds any, so that none overtakes
// one started before it; the thread takes pending requests from its head after every
// packet, and every 50 milliseconds while nothing else is in flight.
//
// The client's I/O event is, on this platform, one completion counter with an atomic
// wait (a futex) shared by all waiters: every completion wakes them, and each looks at
// its own requests again.
#include "ipc/aio.h"

#include <sql_nelo/conditions.h>
#include <sql_nelo/event_flags.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "datetime/binary_time.h"
#include "ipc/control_point.h"
#include "platform/completion_port.h"
#include "platform/error.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "runtime/first_use.h"
#include "runtime/queue.h"
#include "runtime/thread_owners.h"

namespace nelo::ipc {
namespace {

namespace pf = nelo::platform;

constexpr uint32_t k_wake_bytes = 1;
constexpr uint32_t k_terminate_bytes = 2;
constexpr uint32_t k_retry_ms = 50;

struct io_state {
  std::mutex lock;  // the I/O lock
  pf::CompletionPort* port = nullptr;
  nelo_handle thread = nullptr;
  alignas(8) runtime::queue_header pending{0, 0};
  std::atomic<int32_t> in_flight{0};
  std::atomic<int32_t> pending_count{0};
  std::atomic<uint32_t> completions{0};  // the I/O event
};

// Made on first use and freed by release_aio_state at the end of process detach (which
// runs after the C++ run time's exit-time destructors, so the state cannot be a static
// object with a destructor).
std::atomic<io_state*> g_state{nullptr};
// Set at process detach and never cleared: later requests fail at once, even after the
// state itself has been freed.
std::atomic<bool> g_stopped{false};
io_state& state() { return runtime::made_on_first_use(g_state); }

std::atomic_ref<uint32_t> flags_of(nelo_ciorb* c) { return std::atomic_ref<uint32_t>(c->flags); }

nelo_ciorb* ciorb_of(pf::Overlapped* ov) {
  return reinterpret_cast<nelo_ciorb*>(reinterpret_cast<char*>(ov) - offsetof(nelo_ciorb, overlapped));
}
pf::Overlapped* overlapped_of(nelo_ciorb* c) { return reinterpret_cast<pf::Overlapped*>(&c->overlapped); }
void* links_of(nelo_ciorb* c) { return c->pending_links; }
nelo_ciorb* from_links(void* links) {
  return reinterpret_cast<nelo_ciorb*>(static_cast<char*>(links) - offsetof(nelo_ciorb, pending_links));
}

bool resource_shortage(uint32_t error) {
  return error == pf::kErrorNotEnoughMemory || error == 1816 || error == 1784 || error == pf::kErrorNoSystemResources;
}

// The file a started request counts in, kept in its saved context (its second argument)
// so that the I/O thread need not look the token up again.
block_file* counted_file(const nelo_ciorb* c) { return reinterpret_cast<block_file*>(c->context.arg[1]); }

// The saved context's routine: runs on the I/O thread, or as an AST.
void finish(void* argument) {
  auto* c = static_cast<nelo_ciorb*>(argument);
  const uint32_t error = c->overlapped.internal;
  c->sub_status = error != 0 ? syserr_to_status(error) : 1;
  if (c->astadr != nullptr) c->astadr(c->astprm);
  block_file* file = counted_file(c);
  release_context(&c->context);
  if (file != nullptr) file->requests.fetch_sub(1, std::memory_order_release);
  // In progress off and done on in one store: a waiter that sees the request finished
  // may reuse it at once.
  uint32_t f = flags_of(c).load();
  while (!flags_of(c).compare_exchange_weak(f, (f & ~NELO_CIORB_IN_PROGRESS) | NELO_CIORB_DONE)) {
  }
  io_state& s = state();
  s.completions.fetch_add(1, std::memory_order_release);
  pf::word_wake_all(&s.completions);
}

void finish_routine(uintptr_t argument, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  finish(reinterpret_cast<void*>(argument));
}

void ast_finish(void* argument) { finish(argument); }

// The outcome of a transfer that ended with `error` after `bytes` bytes: STATUS (the
// tail of a short read zeroed), submitted cleared, the completion time when asked, and
// the error and count kept in the overlapped block.
void settle(nelo_ciorb* c, uint32_t error, uint32_t bytes) {
  const bool read = c->read_flag != 0;
  if (error == 0 && bytes >= c->buf_len) {
    c->status = 1;
  } else if (error == 0 && read) {
    std::memset(static_cast<char*>(c->buffer) + c->buffer_offset + bytes, 0, c->buf_len - bytes);
    c->status = 1;
  } else if (error == 0) {
    c->status = NELO$_WRITE_ERROR;
  } else if (error == pf::kErrorHandleEof) {
    c->status = NELO$_END_OF_FILE;
  } else if (error == 39 || error == pf::kErrorDiskFull) {
    c->status = k_disk_full;
  } else {
    c->status = read ? NELO$_READ_ERROR : NELO$_WRITE_ERROR;
  }
  flags_of(c).fetch_and(~NELO_CIORB_IO_PENDING);
  if (flags_of(c).load() & NELO_CIORB_RECORD_TIME) c->completion_time = nelo::datetime::now();
  c->overlapped.internal = error;
  c->overlapped.internal_high = bytes;
}

// Completes a transfer that ended with `error` after `bytes` bytes.
void complete(nelo_ciorb* c, uint32_t error, uint32_t bytes) {
  settle(c, error, bytes);
  if (c->astadr != nullptr) nelo_process_asts(ast_finish, c);
  else finish(c);
}

// The file of a request, or null.
block_file* file_of(const nelo_ciorb* c) {
  void* object = nullptr;
  if (nelo_token_lookup(c->filhndl, k_token_open_file, &object) != 1) return nullptr;
  return static_cast<block_file*>(object);
}

// Transfers on the I/O thread. Returns false, with nothing completed, on a resource
// shortage.
bool transfer(nelo_ciorb* c) {
  block_file* f = counted_file(c);
  uint32_t bytes = 0;
  uint32_t error = pf::kErrorInvalidHandle;
  if (f != nullptr) {
    const uint64_t offset = (uint64_t{c->overlapped.offset_high} << 32) | c->overlapped.offset;
    char* at = static_cast<char*>(c->buffer) + c->buffer_offset;
    error = c->read_flag ? pf::block_file_read(f->handle, at, c->buf_len, offset, &bytes)
                         : pf::block_file_write(f->handle, at, c->buf_len, offset, &bytes);
  }
  if (resource_shortage(error)) return false;
  complete(c, error, bytes);
  return true;
}

void submit_pending(io_state& s) {
  while (void* links = runtime::queue_remove_head(&s.pending)) {
    nelo_ciorb* c = from_links(links);
    s.pending_count.fetch_sub(1);
    if (!transfer(c)) {
      runtime::queue_insert_head(&s.pending, links);
      s.pending_count.fetch_add(1);
      return;
    }
  }
}

void defer(io_state& s, nelo_ciorb* c) {
  s.pending_count.fetch_add(1);
  if (runtime::queue_insert_tail(&s.pending, links_of(c))) pf::port_wake(s.port);
}

uint32_t io_thread(void*) {
  io_state& s = state();
  for (;;) {
    const bool idle_with_pending = s.in_flight.load() == 0 && s.pending_count.load() > 0;
    pf::Packet p;
    const bool ok = pf::port_get(s.port, &p, idle_with_pending ? k_retry_ms : pf::kInfinite);
    const uint32_t error = ok ? 0 : pf::last_error();
    if (p.overlapped != nullptr) {
      // Behind requests that wait for resources, a request waits too: it was started
      // after them (their shortage showed only here, after it had been handed over).
      nelo_ciorb* c = ciorb_of(p.overlapped);
      if (s.pending_count.load() > 0 || !transfer(c)) defer(s, c);
      s.in_flight.fetch_sub(1);
      submit_pending(s);
    } else if (!ok && error == pf::kErrorOperationAborted) {
      break;
    } else if (!ok && error == pf::kErrorWaitTimeout) {
      submit_pending(s);
    } else if (p.bytes == k_wake_bytes) {
      submit_pending(s);
    } else if (p.bytes == k_terminate_bytes) {
      break;
    } else if (ok && p.bytes == 0 && p.key == 0) {
      // an empty packet
    } else {
      nelo_chf_signal_1(NELO$_BUGCHECK);
    }
  }
  // What is still pending ends now rather than never.
  while (void* links = runtime::queue_remove_head(&s.pending)) {
    s.pending_count.fetch_sub(1);
    complete(from_links(links), pf::kErrorOperationAborted, 0);
  }
  pf::port_leave(s.port);
  return 0;
}

void stop_io_thread() { stop_aio_thread(); }

// Makes the port and starts the thread on first use. REQUIRES: s.lock held.
uint32_t set_up(io_state& s) {
  if (g_stopped.load()) return pf::kErrorOperationAborted;
  if (s.port != nullptr) return 0;
  s.port = pf::port_create(1);
  if (s.port == nullptr) return pf::last_error();
  s.pending = runtime::queue_header{0, 0};
  if (!runtime::register_thread_owner(stop_io_thread)) {
    pf::port_close(s.port);
    s.port = nullptr;
    return pf::kErrorNoSystemResources;
  }
  s.thread = pf::thread_create_joinable(io_thread, nullptr);
  if (s.thread == nullptr) {
    const uint32_t error = pf::last_error();
    pf::port_close(s.port);
    s.port = nullptr;
    nelo_chf_signal_1(NELO$_BUGCHECK);
    return error;
  }
  return 0;
}

// The request's state as a transfer begins: the read flag, STATUS cleared, the file
// offset from the VBN, in progress.
void begin(nelo_ciorb* c, bool read) {
  c->read_flag = read ? 1 : 0;
  c->status = 0;
  c->sub_status = 0;
  const uint64_t offset = uint64_t{c->vbn - 1} * k_block_size;
  c->overlapped = nelo_overlapped{0, 0, static_cast<uint32_t>(offset), static_cast<uint32_t>(offset >> 32), 0};
  flags_of(c).store((c->flags & ~(NELO_CIORB_DONE | NELO_CIORB_IO_PENDING)) | NELO_CIORB_IN_PROGRESS);
}

// The checks every request passes: 1 with its file in *file, or the status (also set as
// the request's STATUS unless the request itself is unusable).
cond_value check(nelo_ciorb* c, block_file** file) {
  if (c == nullptr) return NELO$_ACCESS_VIOLATION;
  if (flags_of(c).load() & NELO_CIORB_IN_PROGRESS) return NELO$_INVALID_ARGUMENT;
  if (g_stopped.load()) {  // process detach (which also forgets the file tokens)
    c->status = NELO$_OPFAIL;
    c->sub_status = syserr_to_status(pf::kErrorOperationAborted);
    return c->status;
  }
  if (c->vbn == 0 || (*file = file_of(c)) == nullptr) {
    c->status = NELO$_INVALID_ARGUMENT;
    return c->status;
  }
  return 1;
}

// Starts a checked request of file f.
cond_value start_checked(nelo_ciorb* c, block_file* f, bool read) {
  io_state& s = state();
  {
    std::lock_guard<std::mutex> hold(s.lock);
    if (set_up(s) != 0) {
      c->status = NELO$_OPFAIL;
      c->sub_status = syserr_to_status(pf::last_error());
      return c->status;
    }
  }
  // 1. The completion context (which also keeps the file the request counts in); 2. the
  // request's state.
  const uintptr_t args[2] = {reinterpret_cast<uintptr_t>(c), reinterpret_cast<uintptr_t>(f)};
  save_context(&c->context, nullptr, finish_routine, 2, args);
  f->requests.fetch_add(1, std::memory_order_relaxed);
  begin(c, read);
  // 3. Submit, unless requests wait already (they go first); 4. else queue.
  if (s.pending_count.load() == 0) {
    flags_of(c).fetch_or(NELO_CIORB_IO_PENDING);
    s.in_flight.fetch_add(1);
    if (pf::port_post(s.port, 0, 0, overlapped_of(c))) return 1;
    const uint32_t error = pf::last_error();
    s.in_flight.fetch_sub(1);
    flags_of(c).fetch_and(~NELO_CIORB_IO_PENDING);
    if (!resource_shortage(error)) {
      complete(c, error, 0);
      return c->status;
    }
  }
  defer(s, c);
  return 1;
}

cond_value start(nelo_ciorb* c, bool read) {
  block_file* f = nullptr;
  const cond_value st = check(c, &f);
  return st != 1 ? st : start_checked(c, f, read);
}

// A waited transfer on the caller's thread (see transfer_blocks): false, with the request
// untouched but for its state, when it met a resource shortage.
bool transfer_here(nelo_ciorb* c, block_file* f, bool read) {
  begin(c, read);
  const uint64_t offset = (uint64_t{c->overlapped.offset_high} << 32) | c->overlapped.offset;
  char* at = static_cast<char*>(c->buffer) + c->buffer_offset;
  uint32_t bytes = 0;
  const uint32_t error = read ? pf::block_file_read(f->handle, at, c->buf_len, offset, &bytes)
                              : pf::block_file_write(f->handle, at, c->buf_len, offset, &bytes);
  if (resource_shortage(error)) {
    flags_of(c).fetch_and(~NELO_CIORB_IN_PROGRESS);
    return false;
  }
  // As complete() and finish() followed by the wait, without the saved context: there is
  // no AST routine, and nobody but this thread waits for the request.
  settle(c, error, bytes);
  c->context = nelo_cp_context{};
  c->sub_status = error != 0 ? syserr_to_status(error) : 1;
  flags_of(c).fetch_and(~(NELO_CIORB_IN_PROGRESS | NELO_CIORB_DONE));
  return true;
}

}  // namespace

cond_value transfer_blocks(nelo_ciorb* c, bool read) {
  block_file* f = nullptr;
  cond_value st = check(c, &f);
  if (st != 1) return st;
  if (c->astadr == nullptr && f->requests.load(std::memory_order_acquire) == 0 && transfer_here(c, f, read))
    return c->status;
  st = start_checked(c, f, read);
  if (st != 1) return st;
  return nelo_aio_wait(c);
}

void stop_aio_thread() {
  io_state& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  g_stopped.store(true);
  if (s.port == nullptr || s.thread == nullptr) return;
  // Requests already handed over are transferred first; then the thread ends.
  if (!pf::port_post(s.port, k_terminate_bytes, 0, nullptr)) pf::port_shutdown(s.port);
  if (pf::thread_id_of(s.thread) == pf::current_thread_id()) pf::close_handle(s.thread);  // detach from a completion routine
  else pf::thread_join(s.thread);
  s.thread = nullptr;
  pf::port_shutdown(s.port);
}

void release_aio_state() {
  io_state* s = g_state.load(std::memory_order_acquire);
  if (s == nullptr) return;
  {
    std::lock_guard<std::mutex> hold(s->lock);
    if (s->thread != nullptr) return;  // the thread may still use them
    if (s->port != nullptr) pf::port_close(s->port);
    s->port = nullptr;
  }
  g_state.store(nullptr, std::memory_order_release);
  delete s;
}

}  // namespace nelo::ipc

using namespace nelo::ipc;
namespace pf = nelo::platform;

extern "C" cond_value nelo_aio_read_block(nelo_ciorb* ciorb) { return start(ciorb, true); }

extern "C" cond_value nelo_aio_write_block(nelo_ciorb* ciorb) { return start(ciorb, false); }

extern "C" int nelo_aio_done(const nelo_ciorb* ciorb) {
  if (ciorb == nullptr) return 1;
  return (std::atomic_ref<const uint32_t>(ciorb->flags).load() & NELO_CIORB_IN_PROGRESS) == 0;
}

extern "C" cond_value nelo_aio_wait(nelo_ciorb* ciorb) {
  if (ciorb == nullptr) return NELO$_ACCESS_VIOLATION;
  io_state& s = state();
  for (;;) {
    const uint32_t seen = s.completions.load(std::memory_order_acquire);
    if ((flags_of(ciorb).load() & NELO_CIORB_IN_PROGRESS) == 0) break;
    pf::word_wait(&s.completions, seen);
  }
  flags_of(ciorb).fetch_and(~NELO_CIORB_DONE);
  return ciorb->status;
}

extern "C" nelo_ciorb* nelo_aio_wait_any(nelo_ciorb** ciorbs, uint32_t count) {
  if (ciorbs == nullptr || count == 0) return nullptr;
  io_state& s = state();
  for (;;) {
    const uint32_t seen = s.completions.load(std::memory_order_acquire);
    bool any_in_progress = false;
    for (uint32_t i = 0; i < count; ++i) {
      nelo_ciorb* c = ciorbs[i];
      if (c == nullptr) continue;
      const uint32_t f = flags_of(c).load();
      if (f & NELO_CIORB_DONE) {
        flags_of(c).fetch_and(~NELO_CIORB_DONE);
        return c;
      }
      if (f & NELO_CIORB_IN_PROGRESS) any_in_progress = true;
    }
    if (!any_in_progress) {
      if (ciorbs[0] == nullptr) return nullptr;
      ciorbs[0]->status = 1;
      ciorbs[0]->sub_status = 1;
      return ciorbs[0];
    }
    pf::word_wait(&s.completions, seen);
  }
}

extern "C" cond_value init_io_completion_port(intptr_t file, uintptr_t key, cond_value* secondary) {
  if (secondary != nullptr) *secondary = 0;
  io_state& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  uint32_t error = set_up(s);
  if (error == 0 && !pf::port_associate(s.port, static_cast<uintptr_t>(file), key)) error = pf::last_error();
  if (error != 0) {
    if (secondary != nullptr) *secondary = syserr_to_status(error);
    return NELO$_OPFAIL;
  }
  return 1;
}
