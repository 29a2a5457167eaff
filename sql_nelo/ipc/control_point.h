// Control points and their work items: the records and the routines the rest of the ipc
// area (connections, block I/O) and the tests use.
//
// Process-wide state and lock order: the list of live control points (g_points, under
// its own mutex, taken first), then the work-item lock (cancelling against freeing an
// item's token, taken with ASTs blocked), then a control point's thread lock; a control
// point's item cache lock, then the free stack's lock of reused items. No other lock of
// the library is taken while one of these is held, except the token table's.
#ifndef NELO_IPC_CONTROL_POINT_H
#define NELO_IPC_CONTROL_POINT_H

#include <sql_nelo/ipc.h>
#include <sql_nelo/platform_types.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/completion_port.h"
#include "platform/sync.h"
#include "runtime/queue.h"

namespace nelo::ipc {

inline constexpr uint32_t k_token_connection = 1;
inline constexpr uint32_t k_token_control_point = 5;
inline constexpr uint32_t k_token_work_item = 6;

inline constexpr uint32_t k_cp_multithread = 0x1;
inline constexpr uint32_t k_cp_stop = 0x2;

inline constexpr uint32_t k_stop_message_bytes = 3;  // packet of the stop message (key 0)

struct work_item;
inline constexpr int k_item_cache = 16;

// Fields that different threads write often sit on cache lines of their own: the flags
// and handles (read by every post), the reference count (posters and workers), the
// worker counts (workers), the item cache (posters).
struct alignas(64) control_point {
  std::atomic<uint32_t> flags{0};
  alignas(64) std::atomic<int32_t> references{0};
  alignas(64) std::atomic<int32_t> stopped{0};
  std::atomic<int32_t> threads{0};
  std::atomic<int32_t> waiting{0};
  alignas(64) std::atomic<bool> terminating{false};  // process detach: workers end
  nelo_handle event = nullptr;                // single-thread: auto-reset, set on a first item
  platform::CompletionPort* port = nullptr;   // multithread
  alignas(8) runtime::queue_header queue{0, 0};  // single-thread
  nelo_handle master = nullptr;               // multithread: the loop waits on it
  nelo_handle slave = nullptr;                // multithread: stopped workers park on it
  uint32_t token = 0;
  std::mutex thread_lock;
  std::vector<nelo_handle> thread_handles;    // the workers, under thread_lock
  // Reused work items taken from the free stack a batch at a time for posting here, so
  // that posting meets the workers (which return items to the free stack) on its lock
  // once a batch; under cache_lock.
  alignas(64) platform::SpinLock cache_lock;
  int cached = 0;
  work_item* cache[k_item_cache];
};

struct alignas(8) work_item {
  int32_t links[2];
  platform::PacketNode node;  // the item's packet while it is posted to a port
  nelo_cp_context context;
  nelo_cp_routine routine;
  uintptr_t arg[6];
  uint32_t argcount;
  uint32_t token;
  std::atomic<uint32_t> flags;  // bit 0 cancelled
};

// Fills `context` with the current client block (a reference on its owner) and `cp` (a
// reference, when not null), the routine and the arguments. Never fails.
void save_context(nelo_cp_context* context, control_point* cp, nelo_cp_routine routine, uint32_t argcount,
                  const uintptr_t* args);
// Releases the references a saved context holds and clears them. Idempotent.
void release_context(nelo_cp_context* context);
// Calls the context's routine with its arguments.
void call_context(const nelo_cp_context* context);

// Switches `cp` to multithread mode with a port of the given concurrency (0: 4 on a
// machine with fewer than 4 processors, else one per processor). Status as
// nelo_cp_multithread.
cond_value make_multithread(control_point* cp, uint32_t concurrency);

// Ends every worker thread of every control point (the stop routine the area registers
// as a thread owner, run at process detach): the ports are shut down, parked workers
// released, and each worker is joined once it has left the library's code (a work item
// that never returns holds detach up; the calling thread, when it is a worker, is not
// joined). Thread-safe; later posts and switches to multithread fail with NELO$_OPFAIL.
void stop_control_point_threads();

// Frees the area's own tables (the list of live control points, the reused work items)
// at the end of process detach, after stop_control_point_threads, so that unloading the
// library leaves no memory behind. A later use makes them afresh.
void release_control_point_tables();

}  // namespace nelo::ipc

#endif
