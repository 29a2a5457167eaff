// POSIX implementation of completion ports: Linux code (eventfd) only.
//
// A port is a packet queue under a lock, fed by an inbox that posting threads push onto
// without the lock (one compare-and-swap on a stack of nodes, newest first; a node is
// made by port_post, or is the caller's own with port_post_node, so that posting a work
// item needs no memory): a thread that takes packets moves the whole inbox onto the
// queue's tail, in posting order, under the lock. A post takes the lock only when a
// sleeper may have to be woken (nobody spins, a running slot is free and somebody
// sleeps); the lockless look at those counts and the sleeper's look at the inbox after
// it counted itself are both sequentially consistent, so one of the two always sees the
// other (the test hooks of completion_port_posix.h post at the points where only that
// rule saves the packet). A thread that finds nothing it may take first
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
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "platform/completion_port.h"
#include "platform/completion_port_posix.h"
#include "platform/sync.h"
#include "platform/syscall_posix.h"
#include "platform/system_info.h"

namespace nelo::platform {

// The lock with the queue it guards share a cache line; the inbox, the counts a post
// reads without the lock and the count that spinning threads poll each have a line of
// their own, so that the threads looking at them do not take the lock's line away from
// the one that holds it.
struct CompletionPort {
  alignas(64) SpinLock lock;
  PacketNode* head = nullptr;  // the queue: oldest first
  PacketNode* tail = nullptr;
  bool wake_queued = false;  // the coalesced wake-up packet
  std::atomic<bool> shut{false};
  uint32_t concurrency = 1;
  alignas(64) std::atomic<PacketNode*> inbox{nullptr};  // posted, not yet queued: newest first
  alignas(64) std::atomic<uint32_t> queued{0};  // packets on the queue, the wake-up one included: read while spinning
  // Changed under the lock only; read by port_post without it.
  alignas(64) std::atomic<uint32_t> running{0};  // threads holding a packet of this port
  std::atomic<uint32_t> sleepers{0};  // threads asleep on the eventfd
  std::atomic<uint32_t> spinners{0};  // threads spinning for work: a post needs to wake nobody then
  std::atomic<uint32_t> lookers{0};   // threads in port_get that are not asleep: they look at the inbox before sleeping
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
  PacketNode* first = nullptr;  // the packets not yet handed out, in order
  PacketNode* last = nullptr;
};
thread_local Batch t_batch;

// Moves what was posted to the inbox onto the queue's tail, oldest first.
// REQUIRES: p->lock held.
void take_inbox(CompletionPort* p) {
  // A first look that misses a push just made is harmless: before it sleeps, the thread
  // looks again in the sequentially consistent order that the push's wake-up test is in.
  if (p->inbox.load(std::memory_order_relaxed) == nullptr) return;
  PacketNode* newest = p->inbox.exchange(nullptr, std::memory_order_acquire);
  PacketNode* oldest = nullptr;
  uint32_t n = 0;
  for (PacketNode* node = newest; node != nullptr; ++n) {
    PacketNode* next = node->next;
    node->next = oldest;
    oldest = node;
    node = next;
  }
  if (oldest == nullptr) return;
  if (p->tail != nullptr) p->tail->next = oldest;
  else p->head = oldest;
  p->tail = newest;
  p->queued.fetch_add(n, std::memory_order_relaxed);
}

// Unlinks the queue's oldest packet. REQUIRES: p->lock held, the queue not empty.
PacketNode* pop_head(CompletionPort* p) {
  PacketNode* node = p->head;
  p->head = node->next;
  if (p->head == nullptr) p->tail = nullptr;
  node->next = nullptr;
  p->queued.fetch_sub(1, std::memory_order_relaxed);
  return node;
}

// The node of a packet that has been handed out: the port's own is freed, a caller's is
// the caller's again (and is not touched).
void release_node(PacketNode* node) {
  if (node != nullptr && node->port_owned) delete node;
}

// Puts the calling thread's unhanded batch back at the head of its port's queue.
// REQUIRES: p->lock held.
void return_batch(CompletionPort* p) {
  Batch& b = t_batch;
  if (b.port != p) return;
  if (b.first != nullptr) {
    uint32_t n = 0;
    for (PacketNode* node = b.first; node != nullptr; node = node->next) ++n;
    b.last->next = p->head;
    if (p->tail == nullptr) p->tail = b.last;
    p->head = b.first;
    p->queued.fetch_add(n, std::memory_order_relaxed);
  }
  b = Batch{};
}

// REQUIRES: p->lock held (the inbox is looked at last, after the counts the caller changed).
bool available(const CompletionPort* p) {
  return p->wake_queued || p->head != nullptr || p->inbox.load(std::memory_order_seq_cst) != nullptr;
}

// Whether a sleeper should be woken for what is queued; when so, the wake-up is counted
// as on its way and the caller writes it with send_wake once it has let the lock go (a
// system call under the spin lock would hold up every thread that wants the port).
// REQUIRES: p->lock held.
bool wake_one_if_useful(CompletionPort* p) {
  if (p->running.load(std::memory_order_relaxed) >= p->concurrency || p->spinners.load(std::memory_order_relaxed) > 0 ||
      p->sleepers.load(std::memory_order_relaxed) <= p->wakes || !available(p))
    return false;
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
  p->running.fetch_sub(1, std::memory_order_seq_cst);
  return hand_on && wake_one_if_useful(p);
}

// Spins up to about 50 microseconds while nothing is queued. REQUIRES: p->lock not held.
void spin_for_work(CompletionPort* p) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
  for (int i = 0; p->queued.load(std::memory_order_relaxed) == 0 && p->inbox.load(std::memory_order_relaxed) == nullptr;
       ++i) {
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

// Wakes a sleeper for what the inbox holds, when a running slot is free and one sleeps.
// REQUIRES: p->lock not held.
void wake_for_inbox(CompletionPort* p) {
  if (p->inbox.load(std::memory_order_seq_cst) == nullptr || p->sleepers.load(std::memory_order_seq_cst) == 0 ||
      p->running.load(std::memory_order_seq_cst) >= p->concurrency)
    return;
  bool wake = false;
  {
    std::lock_guard<SpinLock> hold(p->lock);
    wake = !p->shut && wake_one_if_useful(p);
  }
  if (wake) send_wake(p);
}

// Counts a thread as looking at the port from port_get until it leaves it. A post that
// saw it looking woke nobody, so a thread that leaves without having seen that post's
// packet (a time-out, or it took an older one) wakes a sleeper for it.
class Looking {
 public:
  explicit Looking(CompletionPort* p) : p_(p) { p_->lookers.fetch_add(1, std::memory_order_seq_cst); }
  ~Looking() {
    p_->lookers.fetch_sub(1, std::memory_order_seq_cst);
    wake_for_inbox(p_);
  }
  Looking(const Looking&) = delete;
  Looking& operator=(const Looking&) = delete;

 private:
  CompletionPort* p_;
};

}  // namespace

PortTestHooks& port_test_hooks() {
  static constinit PortTestHooks hooks;
  return hooks;
}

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
  if (p->wake_queued) p->queued.fetch_sub(1, std::memory_order_relaxed);
  p->wake_queued = false;
  // A count no semaphore read can use up: every sleeper sees the descriptor readable.
  const uint64_t many = uint64_t{1} << 40;
  (void)retry_on_eintr([&] { return syscalls().write(p->eventfd, &many, sizeof many); });
}

void port_close(CompletionPort* p, void (*dropped)(PacketNode*, void*), void* context) {
  if (p == nullptr) return;
  if (p->eventfd >= 0) syscalls().close(p->eventfd);
  // Posts that raced with shutting down left their packets in the inbox.
  take_inbox(p);
  for (PacketNode* node = p->head; node != nullptr;) {
    PacketNode* next = node->next;
    if (node->port_owned) delete node;
    else if (dropped != nullptr) dropped(node, context);
    node = next;
  }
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

namespace {

// Whether a post may go on: false with the last error set when it may not.
bool may_post(const CompletionPort* p) {
  if (p == nullptr) {
    set_last_error(kErrorInvalidParameter);
    return false;
  }
  if (p->shut.load(std::memory_order_acquire)) {
    set_last_error(kErrorOperationAborted);
    return false;
  }
  return true;
}

// Pushes a node onto the inbox and wakes a sleeper when one must be. Only pushes meet on
// the inbox (takers take it whole by exchange), so a node reused by its caller cannot
// make a compare-and-swap succeed on a stale top (no ABA).
void push(CompletionPort* p, PacketNode* node) {
  PacketNode* top = p->inbox.load(std::memory_order_relaxed);
  do node->next = top;
  while (!p->inbox.compare_exchange_weak(top, node, std::memory_order_seq_cst, std::memory_order_relaxed));
  // Nobody needs waking while a thread in port_get is awake (it looks at the inbox before
  // it sleeps or leaves), every running slot is taken (the thread that gives one up looks
  // at the inbox next) or nobody sleeps.
  if (p->lookers.load(std::memory_order_seq_cst) == 0) wake_for_inbox(p);
}

}  // namespace

// A post racing with port_shutdown may still return true: its packet is then left in the
// port with the others that were queued (and disposed of by port_close).
bool port_post(CompletionPort* p, uint32_t bytes, uintptr_t key, Overlapped* overlapped, uint32_t error) {
  if (!may_post(p)) return false;
  auto* node = new (std::nothrow) PacketNode{Packet{bytes, key, overlapped, error}, nullptr, true};
  if (node == nullptr) {
    set_last_error(kErrorNotEnoughMemory);
    return false;
  }
  push(p, node);
  return true;
}

bool port_post_node(CompletionPort* p, PacketNode* node) {
  if (!may_post(p)) return false;
  node->port_owned = false;
  push(p, node);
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
  if (batch.port == p && batch.first != nullptr && !p->shut.load(std::memory_order_relaxed)) {
    PacketNode* node = batch.first;  // still running: the slot stays this thread's
    batch.first = node->next;
    if (batch.first == nullptr) batch.last = nullptr;
    *packet = node->packet;
    release_node(node);
    return true;
  }
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms == kInfinite ? 0 : timeout_ms);
  Looking looking(p);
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
    take_inbox(p);
    if ((p->wake_queued || p->head != nullptr) && p->running.load(std::memory_order_relaxed) < p->concurrency) {
      PacketNode* node = nullptr;
      if (p->wake_queued) {
        p->wake_queued = false;
        p->queued.fetch_sub(1, std::memory_order_relaxed);
        packet->bytes = 1;
      } else {
        node = pop_head(p);
        *packet = node->packet;
      }
      p->running.fetch_add(1, std::memory_order_seq_cst);
      t_running_on = p;
      if (p->concurrency == 1 && packet->error == 0 && p->head != nullptr && p->head->packet.error == 0) {
        batch.port = p;
        batch.first = batch.last = pop_head(p);
        for (int n = 1; n < kBatch && p->head != nullptr && p->head->packet.error == 0; ++n) {
          PacketNode* next = pop_head(p);
          batch.last->next = next;
          batch.last = next;
        }
      }
      const bool wake = wake_one_if_useful(p);  // more for another thread
      hold.unlock();
      release_node(node);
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
        if (auto* hook = port_test_hooks().leaving_without_packet) {
          hold.unlock();
          hook(p);
        }
        set_last_error(kErrorWaitTimeout);
        return false;
      }
      wait_ms = static_cast<int>(left);
    }
    if (!spun && may_spin && p->running.load(std::memory_order_relaxed) < p->concurrency) {
      spun = true;
      p->spinners.fetch_add(1, std::memory_order_seq_cst);
      hold.unlock();
      spin_for_work(p);
      hold.lock();
      p->spinners.fetch_sub(1, std::memory_order_seq_cst);
      continue;
    }
    spun = false;
    if (auto* hook = port_test_hooks().going_to_sleep) {
      hold.unlock();
      hook(p);
      hold.lock();
    }
    p->sleepers.fetch_add(1, std::memory_order_seq_cst);
    p->lookers.fetch_sub(1, std::memory_order_seq_cst);
    hold.unlock();
    // A post that saw this thread awake, or no sleeper, woke nobody: its packet is in the
    // inbox by now (while no running slot is free, the thread that frees one looks).
    const bool look_again = p->inbox.load(std::memory_order_seq_cst) != nullptr &&
                            p->running.load(std::memory_order_seq_cst) < p->concurrency;
    const bool took = !look_again && sleep_on(p, wait_ms);
    p->lookers.fetch_add(1, std::memory_order_seq_cst);
    hold.lock();
    p->sleepers.fetch_sub(1, std::memory_order_seq_cst);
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
  return p != nullptr && b.port == p && b.first != nullptr && !p->shut.load(std::memory_order_relaxed);
}

uint32_t port_dump_id(const CompletionPort* p) { return p != nullptr ? static_cast<uint32_t>(p->eventfd) : 0; }

}  // namespace nelo::platform
