// The interlocked self-relative queues. The interlock is bit 0 of the header's first
// word: taken with an atomic OR (up to 100 attempts, then a 1-millisecond sleep, again
// and again), released by storing the header's new first word with the bit clear.
#include "runtime/queue.h"

#include "platform/clock.h"

#include <atomic>

namespace nelo::runtime {
namespace {

struct links {
  int32_t next;
  int32_t prev;
};

// Self-relative offsets may join a header and an entry of different allocations (a static
// header, heap entries), so they are taken in address arithmetic modulo 2^32 rather than
// as pointer arithmetic, which is defined only within one object.
char* at(void* base, int32_t offset) {
  return reinterpret_cast<char*>(reinterpret_cast<uintptr_t>(base) + static_cast<uintptr_t>(static_cast<uint32_t>(offset)));
}
int32_t offset(const void* from, const void* to) {
  return static_cast<int32_t>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(to) - reinterpret_cast<uintptr_t>(from)));
}
links* links_of(void* p) { return static_cast<links*>(p); }

// Holds a queue's interlock; `first` is the header's first word as it will be stored.
class interlock {
 public:
  explicit interlock(void* header) : header_(static_cast<queue_header*>(header)), word_(header_->first) {
    for (;;) {
      for (int attempt = 0; attempt < 100; ++attempt) {
        if ((word_.load(std::memory_order_relaxed) & 1) == 0 &&
            (word_.fetch_or(1, std::memory_order_acquire) & 1) == 0) {
          first = word_.load(std::memory_order_relaxed) & ~1;
          return;
        }
        __builtin_ia32_pause();
      }
      nelo::platform::sleep_milliseconds(1);
    }
  }
  ~interlock() { word_.store(first & ~1, std::memory_order_release); }
  interlock(const interlock&) = delete;
  interlock& operator=(const interlock&) = delete;

  queue_header* header_;
  std::atomic_ref<int32_t> word_;
  int32_t first = 0;
};

// The header's links as seen through an entry's neighbour pointers: the header is an
// entry of the ring whose next offset is `first` (held in the lock) and prev is `last`.
[[gnu::always_inline]] inline void set_next(interlock& q, void* node, void* target) {
  if (node == q.header_) q.first = offset(node, target);
  else links_of(node)->next = offset(node, target);
}
[[gnu::always_inline]] inline void set_prev(interlock& q, void* node, void* target) {
  if (node == q.header_) q.header_->last = offset(node, target);
  else links_of(node)->prev = offset(node, target);
}
[[gnu::always_inline]] inline void* next_of(interlock& q, void* node) {
  return at(node, node == q.header_ ? q.first : links_of(node)->next);
}
[[gnu::always_inline]] inline void* prev_of(interlock& q, void* node) {
  return at(node, node == q.header_ ? q.header_->last : links_of(node)->prev);
}

// Links entry between prev and next.
[[gnu::always_inline]] inline void link_between(interlock& q, void* prev, void* entry, void* next) {
  set_next(q, entry, next);
  set_prev(q, entry, prev);
  set_next(q, prev, entry);
  set_prev(q, next, entry);
}

[[gnu::always_inline]] inline void unlink_entry(interlock& q, void* entry) {
  void* prev = prev_of(q, entry);
  void* next = next_of(q, entry);
  set_next(q, prev, next);
  set_prev(q, next, prev);
  if (q.first == 0 || next_of(q, q.header_) == q.header_) {
    q.first = 0;
    q.header_->last = 0;
  }
}

}  // namespace

bool queue_insert_head(void* header, void* entry) {
  interlock q(header);
  const bool was_empty = q.first == 0;
  if (was_empty) link_between(q, header, entry, header);
  else link_between(q, header, entry, next_of(q, header));
  return was_empty;
}

bool queue_insert_tail(void* header, void* entry) {
  interlock q(header);
  const bool was_empty = q.first == 0;
  if (was_empty) link_between(q, header, entry, header);
  else link_between(q, prev_of(q, header), entry, header);
  return was_empty;
}

void* queue_remove_head(void* header) {
  interlock q(header);
  if (q.first == 0) return nullptr;
  void* entry = next_of(q, header);
  unlink_entry(q, entry);
  return entry;
}

void* queue_remove_tail(void* header) {
  interlock q(header);
  if (q.first == 0) return nullptr;
  void* entry = prev_of(q, header);
  unlink_entry(q, entry);
  return entry;
}

bool queue_remove_entry(void* header, void* entry) {
  if (entry == header) return false;
  interlock q(header);
  if (q.first == 0) return true;
  unlink_entry(q, entry);
  return true;
}

bool queue_empty(const void* header) {
  return (__atomic_load_n(&static_cast<const queue_header*>(header)->first, __ATOMIC_ACQUIRE) & ~1) == 0;
}

}  // namespace nelo::runtime
