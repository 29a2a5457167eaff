// POSIX implementation of completion ports: Linux code (eventfd) only.
//
// A port is a packet queue under a mutex. A thread that finds nothing it may take first
// spins a little (work often follows at once), then sleeps in poll on the port's eventfd
// (semaphore mode, non-blocking); a post writes one count for each sleeper that has no
// wake-up on its way yet, so a post with nobody asleep costs no system call. A woken
// thread takes the count back and looks at the queue again. A thread that comes back for
// its next packet takes it itself rather than waking another, and on a port of
// concurrency 1 only such a thread spins (the last thread to run is the first to be given
// work, as on Windows).
#include <poll.h>
#include <sys/eventfd.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "platform/completion_port.h"
#include "platform/sync.h"
#include "platform/syscall_posix.h"
#include "platform/system_info.h"

namespace nelo::platform {

// The lock with the queue it guards share a cache line; the count that spinning threads
// poll has a line of its own, so that their looking does not take the lock's line away
// from the thread that posts.
struct CompletionPort {
  alignas(64) SpinLock lock;
  std::deque<Packet> queue;
  bool wake_queued = false;  // the coalesced wake-up packet
  std::atomic<bool> shut{false};
  uint32_t concurrency = 1;
  alignas(64) std::atomic<uint32_t> queued{0};  // packets, the wake-up one included: read while spinning
  alignas(64) uint32_t running = 0;   // threads holding a packet of this port
  uint32_t sleepers = 0;  // threads asleep on the eventfd
  uint32_t spinners = 0;  // threads spinning for work: a post needs to wake nobody then
  uint32_t wakes = 0;     // counts written to the eventfd and not yet taken back
  int eventfd = -1;
  std::vector<std::pair<uintptr_t, uintptr_t>> associations;
};

namespace {

// The port whose packet the calling thread holds, if any.
thread_local CompletionPort* t_running_on = nullptr;

// On a port of concurrency 1 no other thread may take packets while the running one
// holds its slot, so that thread takes a batch under one lock and hands the rest out
// without locking. Packets that carry an error, and the wake-up packet, are not batched.
constexpr int kBatch = 16;
struct Batch {
  CompletionPort* port = nullptr;
  Packet packets[kBatch];
  int next = 0;
  int count = 0;
};
thread_local Batch t_batch;

// Puts the calling thread's unhanded batch back at the head of its port's queue.
// REQUIRES: p->lock held.
void return_batch(CompletionPort* p) {
  Batch& b = t_batch;
  if (b.port != p) return;
  for (int i = b.count - 1; i >= b.next; --i) {
    p->queue.push_front(b.packets[i]);  // cannot fail: the deque had these slots a moment ago
    p->queued.fetch_add(1, std::memory_order_relaxed);
  }
  b = Batch{};
}

bool available(const CompletionPort* p) { return p->wake_queued || !p->queue.empty(); }

// Whether a sleeper should be woken for what is queued; when so, the wake-up is counted
// as on its way and the caller writes it with send_wake once it has let the lock go (a
// system call under the spin lock would hold up every thread that wants the port).
// REQUIRES: p->lock held.
bool wake_one_if_useful(CompletionPort* p) {
  if (!available(p) || p->running >= p->concurrency || p->spinners > 0 || p->sleepers <= p->wakes) return false;
  ++p->wakes;
  return true;
}

// Writes a wake-up that wake_one_if_useful counted. REQUIRES: p->lock not held.
void send_wake(CompletionPort* p) {
  const uint64_t one = 1;
  if (retry_on_eintr([&] { return syscalls().write(p->eventfd, &one, sizeof one); }) == sizeof one) return;
  std::lock_guard<SpinLock> hold(p->lock);
  --p->wakes;  // it never went
}

// The calling thread gives up its running slot; with `hand_on`, true when a sleeper
// should be woken (send_wake) for the room that makes. REQUIRES: p->lock held.
bool stop_running(CompletionPort* p, bool hand_on) {
  return_batch(p);
  if (t_running_on != p) return false;
  t_running_on = nullptr;
  --p->running;
  return hand_on && wake_one_if_useful(p);
}

// Spins up to about 50 microseconds while nothing is queued. REQUIRES: p->lock not held.
void spin_for_work(CompletionPort* p) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
  for (int i = 0; p->queued.load(std::memory_order_relaxed) == 0; ++i) {
    __builtin_ia32_pause();
    if ((i & 63) == 63 && std::chrono::steady_clock::now() >= until) return;
  }
}

// Sleeps until the eventfd has a count or the time runs out; takes a count when there is
// one. Returns true when a count was taken. REQUIRES: p->lock not held.
// One count wakes every thread in poll: without a time limit, a thread that finds the
// count taken by another sleeps again at once instead of going for the port's lock.
bool sleep_on(CompletionPort* p, int timeout_ms) {
  for (;;) {
    struct pollfd fd = {p->eventfd, POLLIN, 0};
    int rc = retry_on_eintr([&] { return syscalls().poll(&fd, 1, timeout_ms); });
    if (rc <= 0) return false;
    uint64_t count = 0;
    if (retry_on_eintr([&] { return syscalls().read(p->eventfd, &count, sizeof count); }) == sizeof count) return true;
    if (timeout_ms >= 0) return false;
  }
}

}  // namespace

CompletionPort* port_create(uint32_t concurrency) {
  auto* p = new (std::nothrow) CompletionPort;
  if (p == nullptr) {
    set_last_error(kErrorNotEnoughMemory);
    return nullptr;
  }
  p->concurrency = concurrency != 0 ? concurrency : system_info().processor_count;
  p->eventfd = syscalls().eventfd(0, EFD_SEMAPHORE | EFD_NONBLOCK | EFD_CLOEXEC);
  if (p->eventfd < 0) {
    fail_with_errno(errno);
    delete p;
    return nullptr;
  }
  return p;
}

void port_shutdown(CompletionPort* p) {
  if (p == nullptr) return;
  std::lock_guard<SpinLock> hold(p->lock);
  if (p->shut) return;
  p->shut = true;
  p->queue.clear();
  p->wake_queued = false;
  p->queued.store(0);
  // A count no semaphore read can use up: every sleeper sees the descriptor readable.
  const uint64_t many = uint64_t{1} << 40;
  (void)retry_on_eintr([&] { return syscalls().write(p->eventfd, &many, sizeof many); });
}

void port_close(CompletionPort* p) {
  if (p == nullptr) return;
  if (p->eventfd >= 0) syscalls().close(p->eventfd);
  delete p;
}

bool port_associate(CompletionPort* p, uintptr_t handle, uintptr_t key) {
  if (p == nullptr) {
    set_last_error(kErrorInvalidParameter);
    return false;
  }
  std::lock_guard<SpinLock> hold(p->lock);
  try {
    p->associations.emplace_back(handle, key);
  } catch (const std::bad_alloc&) {
    set_last_error(kErrorNotEnoughMemory);
    return false;
  }
  return true;
}

bool port_post(CompletionPort* p, uint32_t bytes, uintptr_t key, Overlapped* overlapped, uint32_t error) {
  if (p == nullptr) {
    set_last_error(kErrorInvalidParameter);
    return false;
  }
  bool wake = false;
  {
    std::lock_guard<SpinLock> hold(p->lock);
    if (p->shut) {
      set_last_error(kErrorOperationAborted);
      return false;
    }
    try {
      p->queue.push_back(Packet{bytes, key, overlapped, error});
      p->queued.fetch_add(1, std::memory_order_relaxed);
    } catch (const std::bad_alloc&) {
      set_last_error(kErrorNotEnoughMemory);
      return false;
    }
    wake = wake_one_if_useful(p);
  }
  if (wake) send_wake(p);
  return true;
}

void port_wake(CompletionPort* p) {
  if (p == nullptr) return;
  bool wake = false;
  {
    std::lock_guard<SpinLock> hold(p->lock);
    if (p->shut || p->wake_queued) return;
    p->wake_queued = true;
    p->queued.fetch_add(1, std::memory_order_relaxed);
    wake = wake_one_if_useful(p);
  }
  if (wake) send_wake(p);
}

bool port_get(CompletionPort* p, Packet* packet, uint32_t timeout_ms) {
  *packet = Packet{};
  if (p == nullptr) {
    set_last_error(kErrorInvalidParameter);
    return false;
  }
  Batch& batch = t_batch;
  if (batch.port == p && batch.next < batch.count && !p->shut.load(std::memory_order_relaxed)) {
    *packet = batch.packets[batch.next++];  // still running: the slot stays this thread's
    return true;
  }
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms == kInfinite ? 0 : timeout_ms);
  std::unique_lock<SpinLock> hold(p->lock);
  // On a port of concurrency 1 only the thread that comes back from running a packet
  // spins for the next one; the others sleep at once, so that they do not race it for
  // each packet (the last thread to run is the one given work, as on Windows).
  const bool may_spin = p->concurrency != 1 || t_running_on == p;
  stop_running(p, false);
  bool spun = false;
  for (;;) {
    if (p->shut) {
      set_last_error(kErrorOperationAborted);
      return false;
    }
    if (available(p) && p->running < p->concurrency) {
      if (p->wake_queued) {
        p->wake_queued = false;
        packet->bytes = 1;
      } else {
        *packet = p->queue.front();
        p->queue.pop_front();
      }
      p->queued.fetch_sub(1, std::memory_order_relaxed);
      ++p->running;
      t_running_on = p;
      if (p->concurrency == 1 && packet->error == 0) {
        batch.port = p;
        batch.next = batch.count = 0;
        while (batch.count < kBatch && !p->queue.empty() && p->queue.front().error == 0) {
          batch.packets[batch.count++] = p->queue.front();
          p->queue.pop_front();
        }
        p->queued.fetch_sub(static_cast<uint32_t>(batch.count), std::memory_order_relaxed);
      }
      const bool wake = wake_one_if_useful(p);  // more for another thread
      hold.unlock();
      if (wake) send_wake(p);
      if (packet->error != 0) {
        set_last_error(packet->error);
        return false;
      }
      return true;
    }
    int wait_ms = -1;
    if (timeout_ms != kInfinite) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
        set_last_error(kErrorWaitTimeout);
        return false;
      }
      wait_ms = static_cast<int>(left);
    }
    if (!spun && may_spin && p->running < p->concurrency) {
      spun = true;
      ++p->spinners;
      hold.unlock();
      spin_for_work(p);
      hold.lock();
      --p->spinners;
      continue;
    }
    spun = false;
    ++p->sleepers;
    hold.unlock();
    const bool took = sleep_on(p, wait_ms);
    hold.lock();
    --p->sleepers;
    if (took && p->wakes > 0) --p->wakes;
  }
}

void port_leave(CompletionPort* p) {
  if (p == nullptr) return;
  bool wake = false;
  {
    std::lock_guard<SpinLock> hold(p->lock);
    wake = stop_running(p, true);
  }
  if (wake) send_wake(p);
}

bool port_has_taken_packets(const CompletionPort* p) {
  const Batch& b = t_batch;
  return p != nullptr && b.port == p && b.next < b.count && !p->shut.load(std::memory_order_relaxed);
}

uint32_t port_dump_id(const CompletionPort* p) { return p != nullptr ? static_cast<uint32_t>(p->eventfd) : 0; }

}  // namespace nelo::platform
