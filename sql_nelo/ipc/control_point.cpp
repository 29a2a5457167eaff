// Control points: posting, the single-thread loop, multithread mode with its self-growing
// worker pool, stopping, cancelling and destroying.
#include "ipc/control_point.h"

#include <sql_nelo/conditions.h>
#include <sql_nelo/event_flags.h>

#include <algorithm>
#include <cstdarg>
#include <new>
#include <type_traits>

#include "platform/clock.h"
#include "platform/error.h"
#include "platform/sync.h"
#include "platform/system_info.h"
#include "platform/thread.h"
#include "runtime/client.h"
#include "runtime/thread_owners.h"

namespace nelo::ipc {
namespace {

namespace pf = nelo::platform;

// The live control points, so that process detach can end their workers. Detach runs
// after the C++ run time's exit-time destructors, so nothing here has one: the locks are
// constant-initialised and trivially destructible, and the tables are made on first use
// and freed by release_control_point_tables at the end of detach (an unloaded library
// leaves nothing behind).
static_assert(std::is_trivially_destructible_v<std::mutex>, "the area's locks outlive the exit-time destructors");
constinit std::mutex g_points_lock;
constinit std::vector<control_point*>* g_points = nullptr;  // under g_points_lock
std::mutex& points_lock() { return g_points_lock; }
// REQUIRES: points_lock() held.
std::vector<control_point*>& points() {
  if (g_points == nullptr) g_points = new std::vector<control_point*>;
  return *g_points;
}
// Cancelling against freeing an item's token.
constinit std::mutex g_item_lock;
std::mutex& item_lock() { return g_item_lock; }
alignas(64) std::atomic<bool> g_detached{false};

// Freed work items, kept for reuse: posting and running an item then costs no heap
// allocation and no free on another thread's arena. A stack of their addresses (so that
// taking one does not read the item another thread freed) under a spin lock taken after
// every other lock of the area; freed by release_control_point_tables at detach.
struct alignas(64) free_stack {
  pf::SpinLock lock;
  std::vector<work_item*>* items = nullptr;
};
constinit free_stack g_free{};

// A fresh or reused item for posting to cp: from cp's cache, which is refilled from the
// free stack a batch at a time.
work_item* new_item(control_point* cp) {
  work_item* item = nullptr;
  {
    std::lock_guard<pf::SpinLock> hold(cp->cache_lock);
    if (cp->cached == 0) {
      std::lock_guard<pf::SpinLock> hold_free(g_free.lock);
      for (; g_free.items != nullptr && !g_free.items->empty() && cp->cached < k_item_cache; g_free.items->pop_back())
        cp->cache[cp->cached++] = g_free.items->back();
    }
    if (cp->cached > 0) item = cp->cache[--cp->cached];
  }
  if (item == nullptr) item = new (std::nothrow) work_item{};
  if (item == nullptr) return nullptr;
  item->context = nelo_cp_context{};
  item->token = 0;
  item->flags.store(0, std::memory_order_relaxed);
  return item;
}

// Returns items to the free stack under one lock.
void free_items(work_item* const* items, int count) {
  int kept = 0;
  {
    std::lock_guard<pf::SpinLock> hold(g_free.lock);
    try {
      if (g_free.items == nullptr) g_free.items = new std::vector<work_item*>;
      for (; kept < count; ++kept) g_free.items->push_back(items[kept]);
    } catch (const std::bad_alloc&) {
    }
  }
  for (int i = kept; i < count; ++i) delete items[i];  // no room to keep them
}

void free_item(work_item* item) { free_items(&item, 1); }

cond_value lookup(uint32_t token, control_point** cp) {
  void* object = nullptr;
  cond_value st = nelo_token_lookup(token, k_token_control_point, &object);
  if (st != 1) return st;
  *cp = static_cast<control_point*>(object);
  return 1;
}

// Reads argcount words from a va_list; the caller has checked the count.
void read_args(va_list ap, uint32_t argcount, uintptr_t* args) {
  for (uint32_t i = 0; i < 6; ++i) args[i] = i < argcount ? va_arg(ap, uintptr_t) : 0;
}

// Runs an item unless cancelled and frees its token; its references and the item itself
// are the caller's to release.
void run_item(work_item* item) {
  if ((item->flags.load(std::memory_order_acquire) & 1u) == 0)
    item->routine(item->arg[0], item->arg[1], item->arg[2], item->arg[3], item->arg[4], item->arg[5]);
  if (item->token != 0) {
    nelo_ast_block_function();
    {
      std::lock_guard<std::mutex> hold(item_lock());
      nelo_token_free(item->token, k_token_work_item, item);
    }
    nelo_ast_unblock_function();
  }
}

// Runs an item unless cancelled, then frees it with its references and token.
void process_item(work_item* item) {
  run_item(item);
  release_context(&item->context);
  free_item(item);
}

// Items a worker has run, whose references it releases and which it returns to the free
// stack together, before it next takes the port's lock or waits (a port of concurrency 1
// hands out batches): the reference counts, the client's and the free stack's lock then
// change hands between the posting thread and the worker once a batch, not once an item.
class finished_items {
 public:
  void add(work_item* item) {
    items_[count_++] = item;
    if (count_ == k_most) release();
  }
  void release() {
    for (int i = 0; i < count_; ++i) release_context(&items_[i]->context);
    free_items(items_, count_);
    count_ = 0;
  }

 private:
  static constexpr int k_most = 16;
  work_item* items_[k_most];
  int count_ = 0;
};

void stop_workers() { stop_control_point_threads(); }

// Frees an item that will never run, with its references (at detach: its token is gone
// with the token table).
void drop_item(work_item* item) {
  release_context(&item->context);
  delete item;
}

// Takes a single-thread control point off the list and frees it, its cached items going
// back to the free stack.
void discard(control_point* cp) {
  {
    std::lock_guard<std::mutex> hold(points_lock());
    std::erase(points(), cp);
  }
  {
    std::lock_guard<pf::SpinLock> hold(cp->cache_lock);
    free_items(cp->cache, cp->cached);
    cp->cached = 0;
  }
  pf::close_handle(cp->event);
  delete cp;
}

uint32_t worker(void* argument);

// Starts one more worker; false when the platform refused the thread.
bool start_worker(control_point* cp) {
  std::lock_guard<std::mutex> hold(cp->thread_lock);
  if (cp->terminating.load()) return false;
  try {
    cp->thread_handles.reserve(cp->thread_handles.size() + 1);
  } catch (const std::bad_alloc&) {
    return false;
  }
  cp->threads.fetch_add(1);
  nelo_handle h = pf::thread_create_joinable(worker, cp);
  if (h == nullptr) {
    cp->threads.fetch_sub(1);
    return false;
  }
  cp->thread_handles.push_back(h);
  return true;
}

uint32_t worker(void* argument) {
  auto* cp = static_cast<control_point*>(argument);
  finished_items finished;
  for (;;) {
    if (!pf::port_has_taken_packets(cp->port)) finished.release();
    cp->waiting.fetch_add(1);
    while ((cp->flags.load() & k_cp_stop) && !cp->terminating.load()) {
      pf::port_leave(cp->port);  // a parked worker holds no running slot of the port
      cp->stopped.fetch_add(1);
      pf::wait_for_object(cp->slave, pf::kInfinite);
      cp->stopped.fetch_sub(1);
    }
    if (cp->terminating.load()) break;
    pf::Packet packet;
    const bool ok = pf::port_get(cp->port, &packet, pf::kInfinite);
    const uint32_t error = ok ? 0 : pf::last_error();
    if (cp->waiting.fetch_sub(1) == 1 && !cp->terminating.load()) start_worker(cp);  // one always waits
    if (cp->terminating.load() || error == pf::kErrorOperationAborted) break;
    if (packet.overlapped != nullptr) continue;  // I/O completions are not work items
    if (!ok) {
      nelo_chf_signal_1(NELO$_BUGCHECK);
      continue;
    }
    if (packet.key == 0 && packet.bytes == k_stop_message_bytes) {
      if (cp->flags.load() & k_cp_stop) pf::port_post(cp->port, k_stop_message_bytes, 0, nullptr);
      continue;
    }
    if (packet.bytes != 0 || packet.key == 0) {
      nelo_chf_signal_1(NELO$_BUGCHECK);
      continue;
    }
    auto* item = reinterpret_cast<work_item*>(packet.key);
    run_item(item);
    finished.add(item);
  }
  finished.release();
  pf::port_leave(cp->port);
  cp->threads.fetch_sub(1);
  return 0;
}

// Posts an item to a port in its own node (no memory needed): false when the port is shut.
bool post_to_port(pf::CompletionPort* port, work_item* item) {
  item->node.packet = pf::Packet{0, reinterpret_cast<uintptr_t>(item), nullptr, 0};
  return pf::port_post_node(port, &item->node);
}

// Queues an item: to the port (multithread) or at the head of the queue (single-thread).
cond_value queue_item(control_point* cp, work_item* item) {
  if (cp->flags.load() & k_cp_multithread) {
    if (g_detached.load() || !post_to_port(cp->port, item)) return NELO$_OPFAIL;
    return 1;
  }
  if (runtime::queue_insert_head(&cp->queue, item)) pf::event_set(cp->event);
  return 1;
}

// Makes an item from a saved context (whose references the item takes over) and posts it.
cond_value post(control_point* cp, const nelo_cp_context& context, nelo_cp_routine routine, uint32_t argcount,
                const uintptr_t* args, uint32_t* item_token) {
  work_item* item = new_item(cp);
  if (item == nullptr) return NELO$_INSVIRMEM;
  item->context = context;
  item->routine = routine;
  item->argcount = argcount;
  std::copy(args, args + 6, item->arg);
  cond_value st = 1;
  if (item_token != nullptr) {
    st = nelo_token_alloc(&item->token, k_token_work_item, item);
    if (st != 1) {
      item->token = 0;
      *item_token = 0;
      free_item(item);
      return st;
    }
    *item_token = item->token;
  }
  cond_value q = queue_item(cp, item);
  if (q != 1) {
    if (item->token != 0) {
      std::lock_guard<std::mutex> hold(item_lock());
      nelo_token_free(item->token, k_token_work_item, item);
    }
    if (item_token != nullptr) *item_token = 0;
    free_item(item);
    return q;
  }
  return st;
}

}  // namespace

void save_context(nelo_cp_context* context, control_point* cp, nelo_cp_routine routine, uint32_t argcount,
                  const uintptr_t* args) {
  context->control_point = cp;
  if (cp != nullptr) cp->references.fetch_add(1);
  context->client = reinterpret_cast<nelo_mcb*>(runtime::current_mcb());
  if (context->client != nullptr) nelo_pctl_reserve_mcb(context->client);
  context->routine = routine;
  for (uint32_t i = 0; i < 6; ++i) context->arg[i] = i < argcount ? args[i] : 0;
  context->argcount = argcount;
}

void release_context(nelo_cp_context* context) {
  if (auto* cp = static_cast<control_point*>(context->control_point)) cp->references.fetch_sub(1);
  context->control_point = nullptr;
  if (context->client != nullptr) nelo_pctl_unreserve_mcb(context->client);
  context->client = nullptr;
}

void call_context(const nelo_cp_context* c) {
  if (c->routine != nullptr) c->routine(c->arg[0], c->arg[1], c->arg[2], c->arg[3], c->arg[4], c->arg[5]);
}

cond_value make_multithread(control_point* cp, uint32_t concurrency) {
  if (cp->flags.load() & k_cp_multithread) return NELO$_ILLEGAL_OPERATION;
  // Workers are started from here on: process detach must be able to end them.
  if (g_detached.load() || !runtime::register_thread_owner(stop_workers)) return NELO$_OPFAIL;
  if (concurrency == 0) concurrency = std::max<uint32_t>(4, pf::system_info().processor_count);
  nelo_handle master = pf::event_create(true, true);
  nelo_handle slave = pf::event_create(true, true);
  pf::CompletionPort* port = pf::port_create(concurrency);
  if (master == nullptr || slave == nullptr || port == nullptr) {
    if (master != nullptr) pf::close_handle(master);
    if (slave != nullptr) pf::close_handle(slave);
    pf::port_close(port);
    return NELO$_OPFAIL;
  }
  // Queued items move in posting order (the queue's tail is its oldest item).
  while (void* item = runtime::queue_remove_tail(&cp->queue)) {
    if (!post_to_port(port, static_cast<work_item*>(item))) {
      runtime::queue_insert_tail(&cp->queue, item);  // back where it was; nothing changed
      pf::Packet p;
      while (pf::port_get(port, &p, 0)) runtime::queue_insert_tail(&cp->queue, reinterpret_cast<void*>(p.key));
      pf::close_handle(master);
      pf::close_handle(slave);
      pf::port_close(port);
      return NELO$_OPFAIL;
    }
  }
  cp->master = master;
  cp->slave = slave;
  cp->port = port;
  pf::close_handle(cp->event);
  cp->event = nullptr;
  cp->threads = 0;
  cp->stopped = 0;
  cp->waiting = 0;
  cp->flags.fetch_or(k_cp_multithread);
  return 1;
}

void release_control_point_tables() {
  {
    std::lock_guard<std::mutex> hold(points_lock());
    // Control points a caller never destroyed go too, with the items still queued on them
    // (on a single-thread one's queue, or in a multithread one's port, which hands them back
    // as it closes). An item's context may name another control point: every context is
    // released before any control point is freed.
    std::vector<control_point*> none;
    std::vector<control_point*>& live = g_points != nullptr ? *g_points : none;
    for (control_point* cp : live) {
      while (auto* item = static_cast<work_item*>(runtime::queue_remove_head(&cp->queue))) drop_item(item);
      pf::port_close(cp->port, [](pf::PacketNode* node, void*) {
        drop_item(reinterpret_cast<work_item*>(node->packet.key));  // (only items come in their own nodes)
      });
      cp->port = nullptr;
    }
    for (control_point* cp : live) {
      {
        std::lock_guard<pf::SpinLock> cache(cp->cache_lock);
        for (int i = 0; i < cp->cached; ++i) delete cp->cache[i];
        cp->cached = 0;
      }
      for (nelo_handle h : {cp->event, cp->master, cp->slave})
        if (h != nullptr) pf::close_handle(h);
      delete cp;
    }
    delete g_points;
    g_points = nullptr;
  }
  std::lock_guard<pf::SpinLock> hold(g_free.lock);
  if (g_free.items != nullptr)
    for (work_item* item : *g_free.items) delete item;
  delete g_free.items;
  g_free.items = nullptr;
}

void stop_control_point_threads() {
  g_detached.store(true);
  std::vector<nelo_handle> handles;
  {
    std::lock_guard<std::mutex> hold(points_lock());
    for (control_point* cp : points()) {
      if (!(cp->flags.load() & k_cp_multithread)) continue;
      std::lock_guard<std::mutex> threads(cp->thread_lock);
      cp->terminating.store(true);
      pf::port_shutdown(cp->port);
      pf::event_set(cp->slave);
      pf::event_set(cp->master);
      for (nelo_handle h : cp->thread_handles) handles.push_back(h);
      cp->thread_handles.clear();
    }
  }
  const uint32_t self = pf::current_thread_id();
  for (nelo_handle h : handles) {
    if (pf::thread_id_of(h) == self) pf::close_handle(h);  // detach from inside a work item
    else pf::thread_join(h);
  }
}

}  // namespace nelo::ipc

using namespace nelo::ipc;
namespace pf = nelo::platform;

extern "C" cond_value nelo_cp_create(uint32_t* token) {
  if (token == nullptr) return NELO$_ACCESS_VIOLATION;
  auto* cp = new (std::nothrow) control_point;
  if (cp == nullptr) return NELO$_INSVIRMEM;
  cp->event = pf::event_create(false, false);
  if (cp->event == nullptr) {
    delete cp;
    return NELO$_OPFAIL;
  }
  try {
    std::lock_guard<std::mutex> hold(points_lock());
    points().push_back(cp);
  } catch (const std::bad_alloc&) {
    pf::close_handle(cp->event);
    delete cp;
    return NELO$_INSVIRMEM;
  }
  cond_value st = nelo_token_alloc(&cp->token, k_token_control_point, cp);
  if (st != 1) {
    discard(cp);
    return st;
  }
  *token = cp->token;
  return 1;
}

extern "C" cond_value nelo_cp_destroy(uint32_t token) {
  control_point* cp = nullptr;
  cond_value st = lookup(token, &cp);
  if (st != 1) return st;
  if (cp->flags.load() & k_cp_multithread) return NELO$_ILLEGAL_OPERATION;
  if (cp->references.load() != 0 || !nelo::runtime::queue_empty(&cp->queue)) return NELO$_IN_USE;
  nelo_token_free(token, k_token_control_point, cp);
  discard(cp);
  return 1;
}

extern "C" cond_value nelo_cp_multithread(uint32_t token) {
  control_point* cp = nullptr;
  cond_value st = lookup(token, &cp);
  if (st != 1) return st;
  return make_multithread(cp, 0);
}

extern "C" cond_value nelo_cp_loop(uint32_t token) {
  control_point* cp = nullptr;
  cond_value st = lookup(token, &cp);
  if (st != 1) return st;
  if (cp->flags.load() & k_cp_multithread) {
    pf::event_reset(cp->master);
    // STOP is cleared before the workers are let go, so none parks again at once.
    cp->flags.fetch_and(~k_cp_stop);
    pf::event_set(cp->slave);
    if (cp->threads.load() == 0 && !start_worker(cp)) return NELO$_OPFAIL;
    pf::wait_for_object(cp->master, pf::kInfinite);
    while (!cp->terminating.load() && cp->stopped.load() < cp->threads.load()) pf::sleep_milliseconds(1);
    return 1;
  }
  while (!(cp->flags.load() & k_cp_stop)) {
    auto* item = static_cast<work_item*>(nelo::runtime::queue_remove_tail(&cp->queue));
    if (item == nullptr) {
      pf::wait_for_object(cp->event, pf::kInfinite);
      continue;
    }
    process_item(item);
  }
  cp->flags.fetch_and(~k_cp_stop);  // the loop can be entered again
  return 1;
}

extern "C" cond_value nelo_cp_stop_loop(uint32_t token) {
  control_point* cp = nullptr;
  cond_value st = lookup(token, &cp);
  if (st != 1) return st;
  cp->flags.fetch_or(k_cp_stop);
  if (cp->flags.load() & k_cp_multithread) {
    if (!pf::event_reset(cp->slave) || !pf::event_set(cp->master)) return NELO$_OPFAIL;
    if (!pf::port_post(cp->port, k_stop_message_bytes, 0, nullptr)) return NELO$_OPFAIL;
    return 1;
  }
  return pf::event_set(cp->event) ? 1 : NELO$_OPFAIL;
}

extern "C" cond_value nelo_cp_post_work_item(uint32_t* item_token, uint32_t token, nelo_cp_routine routine,
                                             uint32_t argcount, ...) {
  if (argcount > 6 || routine == nullptr) return NELO$_INVALID_ARGUMENT;
  if (g_detached.load(std::memory_order_relaxed)) return NELO$_OPFAIL;  // (the tokens are gone too)
  control_point* cp = nullptr;
  cond_value st = lookup(token, &cp);
  if (st != 1) return st;
  uintptr_t args[6];
  va_list ap;
  va_start(ap, argcount);
  read_args(ap, argcount, args);
  va_end(ap);
  nelo_cp_context context;
  save_context(&context, cp, routine, argcount, args);
  st = post(cp, context, routine, argcount, args, item_token);
  if (st != 1) release_context(&context);
  return st;
}

extern "C" cond_value nelo_cp_cancel_posted_work_item(uint32_t item_token) {
  nelo_ast_block_function();
  cond_value st;
  {
    std::lock_guard<std::mutex> hold(item_lock());
    void* object = nullptr;
    st = nelo_token_lookup(item_token, k_token_work_item, &object);
    if (st == 1) static_cast<work_item*>(object)->flags.fetch_or(1u, std::memory_order_release);
  }
  nelo_ast_unblock_function();
  return st;
}

extern "C" cond_value nelo_cp__post_work_item(nelo_cp_context* context, uint32_t release, nelo_cp_routine routine,
                                              uint32_t argcount, ...) {
  if (context == nullptr) return NELO$_ACCESS_VIOLATION;
  if (argcount > 6) return NELO$_INVALID_ARGUMENT;
  uintptr_t args[6];
  va_list ap;
  va_start(ap, argcount);
  read_args(ap, argcount, args);
  va_end(ap);
  cond_value st = 1;
  auto* cp = static_cast<control_point*>(context->control_point);
  if (cp == nullptr || (routine == nullptr && context->routine == nullptr)) st = NELO$_INVALID_ARGUMENT;
  if (st == 1) {
    // The item's own references on the context's client and control point.
    nelo_cp_context mine = *context;
    cp->references.fetch_add(1);
    if (mine.client != nullptr) nelo_pctl_reserve_mcb(mine.client);
    if (routine != nullptr) st = post(cp, mine, routine, argcount, args, nullptr);
    else st = post(cp, mine, context->routine, context->argcount, context->arg, nullptr);
    if (st != 1) release_context(&mine);
  }
  if (release) release_context(context);
  return st;
}

extern "C" cond_value nelo_cp__save_context(nelo_cp_context* context, uint32_t token, nelo_cp_routine routine,
                                            uint32_t argcount, ...) {
  if (context == nullptr) return NELO$_ACCESS_VIOLATION;
  if (argcount > 6) return NELO$_INVALID_ARGUMENT;
  control_point* cp = nullptr;
  if (token != 0) {
    cond_value st = lookup(token, &cp);
    if (st != 1) return st;
  }
  uintptr_t args[6];
  va_list ap;
  va_start(ap, argcount);
  read_args(ap, argcount, args);
  va_end(ap);
  save_context(context, cp, routine, argcount, args);
  return 1;
}

extern "C" cond_value nelo_cp__process_work_item(nelo_cp_context* context, nelo_cp_routine routine, uint32_t argcount,
                                                 ...) {
  if (context == nullptr) return NELO$_ACCESS_VIOLATION;
  if (argcount > 6 || (routine == nullptr && context->routine == nullptr)) return NELO$_INVALID_ARGUMENT;
  if (routine != nullptr) {
    uintptr_t args[6];
    va_list ap;
    va_start(ap, argcount);
    read_args(ap, argcount, args);
    va_end(ap);
    routine(args[0], args[1], args[2], args[3], args[4], args[5]);
  } else {
    call_context(context);
  }
  release_context(context);
  return 1;
}

extern "C" cond_value nelo_cp__add_ipc_to_completion_port(uint32_t token, uintptr_t handle, uintptr_t key) {
  control_point* cp = nullptr;
  cond_value st = lookup(token, &cp);
  if (st != 1) return st;
  if (!(cp->flags.load() & k_cp_multithread)) return NELO$_ILLEGAL_OPERATION;
  return pf::port_associate(cp->port, handle, key) ? 1 : NELO$_OPFAIL;
}

extern "C" uint32_t nelo_cp__post_io_completion(uint32_t token, uint32_t bytes, uintptr_t key, void* overlapped) {
  control_point* cp = nullptr;
  if (lookup(token, &cp) != 1 || !(cp->flags.load() & k_cp_multithread)) return 0;
  return pf::port_post(cp->port, bytes, key, static_cast<pf::Overlapped*>(overlapped)) ? 1 : 0;
}
