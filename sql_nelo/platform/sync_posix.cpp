// POSIX implementation of critical sections, events and waits: generic UNIX code only
// (pthread mutexes; waitable state under the layer's wait lock).
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <new>

#include "platform/error.h"
#include "platform/handle_posix.h"
#include "platform/sync.h"

namespace nelo::platform {

static_assert(sizeof(pthread_mutex_t) <= sizeof(nelo_critical_section),
              "a pthread mutex fits in the caller's critical section record");
static_assert(alignof(pthread_mutex_t) <= alignof(nelo_critical_section),
              "the critical section record is aligned for a pthread mutex");

namespace {

pthread_mutex_t* mutex_of(nelo_critical_section* section) {
  return std::launder(reinterpret_cast<pthread_mutex_t*>(section));
}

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
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(new (section) pthread_mutex_t, &attributes);
  pthread_mutexattr_destroy(&attributes);
}

void critical_section_enter(nelo_critical_section* section) { pthread_mutex_lock(mutex_of(section)); }

bool critical_section_try_enter(nelo_critical_section* section) {
  return pthread_mutex_trylock(mutex_of(section)) == 0;
}

void critical_section_leave(nelo_critical_section* section) { pthread_mutex_unlock(mutex_of(section)); }

void critical_section_delete(nelo_critical_section* section) { pthread_mutex_destroy(mutex_of(section)); }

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

uint32_t wait_for_object(nelo_handle handle, uint32_t timeout_ms) {
  return wait_for_objects(std::span<const nelo_handle>(&handle, 1), false, timeout_ms);
}

}  // namespace nelo::platform
