// POSIX implementation of critical sections, events and waits: generic code only (C++
// atomics with their wait and notify; waitable state under the layer's wait lock).
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <new>

#include "platform/error.h"
#include "platform/handle_posix.h"
#include "platform/sync.h"

namespace nelo::platform {

namespace {

// A critical section is a recursive lock kept in the caller's 24 octets: a three-state
// lock word (0 free, 1 held, 2 held with waiters), the owning thread and the depth.
// Waiting uses the C++ library's atomic wait (a futex on this system).
struct RecursiveLock {
  std::atomic<uint32_t> state;
  std::atomic<uintptr_t> owner;
  uint32_t depth;  // written by the owner only
};

static_assert(sizeof(RecursiveLock) <= sizeof(nelo_critical_section),
              "the lock fits in the caller's critical section record");
static_assert(alignof(RecursiveLock) <= alignof(nelo_critical_section),
              "the critical section record is aligned for the lock");
static_assert(std::atomic<uint32_t>::is_always_lock_free && std::atomic<uintptr_t>::is_always_lock_free);

RecursiveLock* lock_of(nelo_critical_section* section) {
  return std::launder(reinterpret_cast<RecursiveLock*>(section));
}

// A value that names the calling thread while it lives: its thread pointer (the address
// of the thread's control block), one register read with no call and no table lookup.
inline uintptr_t self() { return reinterpret_cast<uintptr_t>(__builtin_thread_pointer()); }

// The lock word is free: take it with one compare-and-swap.
inline bool take_free(RecursiveLock* lock, uintptr_t me) {
  uint32_t expected = 0;
  if (!lock->state.compare_exchange_strong(expected, 1, std::memory_order_acquire, std::memory_order_relaxed))
    return false;
  lock->owner.store(me, std::memory_order_relaxed);
  lock->depth = 1;
  return true;
}

// Contended: mark the lock as having waiters and sleep until it is handed back.
__attribute__((noinline)) void enter_contended(RecursiveLock* lock, uintptr_t me) {
  while (lock->state.exchange(2, std::memory_order_acquire) != 0) lock->state.wait(2, std::memory_order_relaxed);
  lock->owner.store(me, std::memory_order_relaxed);
  lock->depth = 1;
}

__attribute__((noinline)) void wake_one(RecursiveLock* lock) { lock->state.notify_one(); }

struct Event : Object {
  Event() : Object(ObjectKind::kEvent) {}
};

// True when the wait can be satisfied now; consumes what it satisfies (auto-reset events).
// REQUIRES: wait_lock() held.
bool try_satisfy(Object* const* objects, std::size_t count, bool wait_all, uint32_t* index) {
  if (wait_all) {
    for (std::size_t i = 0; i < count; ++i) {
      if (!objects[i]->signalled) return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
      if (!objects[i]->manual_reset) objects[i]->signalled = false;
    }
    *index = 0;
    return true;
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (objects[i]->signalled) {
      if (!objects[i]->manual_reset) objects[i]->signalled = false;
      *index = static_cast<uint32_t>(i);
      return true;
    }
  }
  return false;
}

bool set_event_state(nelo_handle handle, bool signalled) {
  ObjectRef event(lookup_handle(handle, ObjectKind::kEvent));
  if (!event) return false;
  std::lock_guard guard(wait_lock());
  event->signalled = signalled;
  if (signalled) {
    for (Waiter* w : event->waiters) w->wake.notify_one();
  }
  return true;
}

}  // namespace

void critical_section_init(nelo_critical_section* section) {
  RecursiveLock* lock = new (section) RecursiveLock;
  lock->state.store(0, std::memory_order_relaxed);
  lock->owner.store(0, std::memory_order_relaxed);
  lock->depth = 0;
}

// The free lock is tried first (one compare-and-swap, the common case); only when it is
// held does the owner word tell a recursive entry from contention.
bool critical_section_try_enter(nelo_critical_section* section) {
  RecursiveLock* lock = lock_of(section);
  const uintptr_t me = self();
  if (take_free(lock, me)) return true;
  if (lock->owner.load(std::memory_order_relaxed) != me) return false;
  ++lock->depth;
  return true;
}

void critical_section_enter(nelo_critical_section* section) {
  RecursiveLock* lock = lock_of(section);
  const uintptr_t me = self();
  if (take_free(lock, me)) return;
  if (lock->owner.load(std::memory_order_relaxed) == me) {
    ++lock->depth;
    return;
  }
  enter_contended(lock, me);
}

void critical_section_leave(nelo_critical_section* section) {
  RecursiveLock* lock = lock_of(section);
  if (--lock->depth > 0) return;
  lock->owner.store(0, std::memory_order_relaxed);
  if (lock->state.exchange(0, std::memory_order_release) == 2) wake_one(lock);
}

void critical_section_delete(nelo_critical_section* section) { lock_of(section)->~RecursiveLock(); }

nelo_handle event_create(bool manual_reset, bool initially_signalled) {
  Event* event = new (std::nothrow) Event;
  if (event == nullptr) {
    set_last_error(kErrorNotEnoughMemory);
    return nullptr;
  }
  event->manual_reset = manual_reset;
  event->signalled = initially_signalled;
  retain(event);
  nelo_handle handle = open_handle(event);
  release(event);
  return handle;
}

bool event_set(nelo_handle event) { return set_event_state(event, true); }

bool event_reset(nelo_handle event) { return set_event_state(event, false); }

uint32_t wait_for_objects(std::span<const nelo_handle> handles, bool wait_all, uint32_t timeout_ms) {
  if (handles.empty() || handles.size() > kMaximumWaitObjects) {
    set_last_error(kErrorInvalidParameter);
    return kWaitFailed;
  }
  Object* objects[kMaximumWaitObjects];
  std::size_t held = 0;
  auto release_all = [&] {
    for (std::size_t i = 0; i < held; ++i) release(objects[i]);
  };
  for (nelo_handle h : handles) {
    Object* object = lookup_waitable(h);
    if (object == nullptr) {
      release_all();
      return kWaitFailed;
    }
    objects[held++] = object;
  }
  if (wait_all) {
    for (std::size_t i = 0; i < held; ++i) {
      if (std::find(objects, objects + i, objects[i]) != objects + i) {
        release_all();
        set_last_error(kErrorInvalidParameter);
        return kWaitFailed;
      }
    }
  }

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  uint32_t result = kWaitTimeout;
  {
    std::unique_lock lock(wait_lock());
    uint32_t index;
    if (try_satisfy(objects, held, wait_all, &index)) {
      result = kWaitObject0 + index;
    } else if (timeout_ms != 0) {
      Waiter waiter;
      for (std::size_t i = 0; i < held; ++i) objects[i]->waiters.push_back(&waiter);
      for (;;) {
        if (timeout_ms == kInfinite) {
          waiter.wake.wait(lock);
        } else if (waiter.wake.wait_until(lock, deadline) == std::cv_status::timeout) {
          if (try_satisfy(objects, held, wait_all, &index)) result = kWaitObject0 + index;
          break;
        }
        if (try_satisfy(objects, held, wait_all, &index)) {
          result = kWaitObject0 + index;
          break;
        }
      }
      for (std::size_t i = 0; i < held; ++i) std::erase(objects[i]->waiters, &waiter);
    }
  }
  release_all();
  return result;
}

// Waits with reads until the lock looks free and only then tries to take it: a waiter
// that kept writing the flag would pull its line away from the holder on every try.
void SpinLock::lock_contended() {
  for (int i = 0;;) {
    while (flag_.test(std::memory_order_relaxed)) {
      if (++i < 128) __builtin_ia32_pause();
      else sched_yield();
    }
    if (!flag_.test_and_set(std::memory_order_acquire)) return;
  }
}

void word_wait(const std::atomic<uint32_t>* word, uint32_t expected) {
  // Changes usually come within microseconds (a cached block read): spin up to about 50
  // of them before sleeping.
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
  for (int i = 0; word->load(std::memory_order_acquire) == expected; ++i) {
    __builtin_ia32_pause();
    if ((i & 63) == 63 && std::chrono::steady_clock::now() >= until) {
      word->wait(expected, std::memory_order_acquire);
      return;
    }
  }
}

void word_wake_all(std::atomic<uint32_t>* word) { word->notify_all(); }

uint32_t wait_for_object(nelo_handle handle, uint32_t timeout_ms) {
  return wait_for_objects(std::span<const nelo_handle>(&handle, 1), false, timeout_ms);
}

}  // namespace nelo::platform
