// POSIX implementation of threads, thread-local storage slots and thread-exit routines:
// generic UNIX code only (pthreads, gettid).
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <new>
#include <utility>
#include <vector>

#include "platform/handle_posix.h"
#include "platform/signal_stack.h"
#include "platform/sync.h"
#include "platform/syscall_posix.h"
#include "platform/thread.h"

namespace nelo::platform {

namespace {

// ---- thread-exit routines: one pthread key whose value is the thread's list.

using ExitList = std::vector<std::pair<void (*)(void*), void*>>;

// Takes each pair off the list before calling it, so with A registered before B, B runs first and
// then A. The thread's slot is already null by then (run_exit_routines_now clears it, and pthreads
// does so before calling a key destructor), so a routine that calls at_thread_exit starts a new
// list instead of changing this one.
void run_exit_list(void* list) {
  auto* routines = static_cast<ExitList*>(list);
  while (!routines->empty()) {
    auto [routine, argument] = routines->back();
    routines->pop_back();
    routine(argument);
  }
  delete routines;
}

// The key is made once, on first use, even when several threads arrive together. Its destructor is
// what runs the list of a thread this layer did not start.
pthread_key_t exit_key() {
  static const pthread_key_t key = [] {
    pthread_key_t k;
    pthread_key_create(&k, run_exit_list);
    return k;
  }();
  return key;
}

// Runs the calling thread's exit routines now (a thread of this layer, before it reports
// its end), so that the key destructor finds nothing left.
void run_exit_routines_now() {
  void* list = pthread_getspecific(exit_key());
  if (list == nullptr) return;
  // Cleared before the list runs, since run_exit_list frees it: a pointer left here would reach
  // the key destructor a second time.
  pthread_setspecific(exit_key(), nullptr);
  run_exit_list(list);
}

// ---- threads

struct ThreadObject : Object {
  ThreadObject() : Object(ObjectKind::kThread) {}
  ThreadRoutine routine = nullptr;
  void* argument = nullptr;
  std::atomic<bool> started{false};
  bool joinable = false;       // made by thread_create_joinable
  // Set by exchange in thread_join, so that of several callers at most one reaches pthread_join.
  std::atomic<bool> joined{false};
  pthread_t pthread{};
  pid_t creator = 0;           // a child of fork has none of its parent's threads
};

void* thread_trampoline(void* p) {
  auto* self = static_cast<ThreadObject*>(p);  // holds the running thread's reference
  // Must precede the release store below, which pairs with the acquire wait in start_thread and so
  // makes id visible to the creator.
  self->id = current_thread_id();
  self->started.store(true, std::memory_order_release);
  self->started.notify_all();
  enter_thread();  // a thread without an alternate stack still runs; only overflows are lost
  uint32_t code = self->routine(self->argument);
  // Exit routines come before signal_ended, so whoever the handle wakes finds their work done.
  run_exit_routines_now();
  signal_ended(self, code);
  release(self);
  return nullptr;
}

// ---- thread-local storage: the allocated keys, so that a bad index is refused.

constexpr uint32_t kMaxKeys = PTHREAD_KEYS_MAX;
// One bit for each possible key, rounded up to whole words: index 70 is bit 6 of word 2.
std::atomic<uint32_t> g_allocated_keys[(kMaxKeys + 31) / 32];

bool key_allocated(uint32_t index) {
  return index < kMaxKeys && (g_allocated_keys[index / 32].load(std::memory_order_acquire) >> (index % 32)) & 1u;
}

nelo_handle start_thread(ThreadRoutine routine, void* argument, uint32_t* thread_id, bool joinable) {
  if (thread_id != nullptr) *thread_id = 0;
  if (routine == nullptr) {
    set_last_error(kErrorInvalidParameter);
    return nullptr;
  }
  auto* thread = new (std::nothrow) ThreadObject;
  if (thread == nullptr) {
    set_last_error(kErrorNotEnoughMemory);
    return nullptr;
  }
  thread->routine = routine;
  thread->argument = argument;
  thread->joinable = joinable;
  thread->creator = ::getpid();
  // Also keeps the object alive until id has been read at the end, even if the new thread has
  // finished by then.
  retain(thread);  // the creator's, until the handle exists
  nelo_handle handle = open_handle(thread);
  if (handle == nullptr) {
    release(thread);
    return nullptr;
  }
  // Taken before pthread_create, because the thread may run to its end and drop this reference
  // before that call returns.
  retain(thread);  // the running thread's
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, joinable ? PTHREAD_CREATE_JOINABLE : PTHREAD_CREATE_DETACHED);
  int rc = syscalls().pthread_create(&thread->pthread, &attributes, thread_trampoline, thread);
  pthread_attr_destroy(&attributes);
  // The trampoline never ran, so its reference is dropped here too. pthread_create returns its
  // error number instead of setting errno, and the error is set last so that the cleanup calls
  // cannot replace it.
  if (rc != 0) {
    release(thread);  // the running thread's
    close_handle(handle);
    release(thread);  // the creator's
    fail_with_errno(rc == EAGAIN ? ENOMEM : rc);
    return nullptr;
  }
  thread->started.wait(false, std::memory_order_acquire);
  if (thread_id != nullptr) *thread_id = thread->id;
  release(thread);  // the creator's
  return handle;
}

}  // namespace

nelo_handle thread_create(ThreadRoutine routine, void* argument, uint32_t* thread_id) {
  return start_thread(routine, argument, thread_id, false);
}

nelo_handle thread_create_joinable(ThreadRoutine routine, void* argument) {
  return start_thread(routine, argument, nullptr, true);
}

bool thread_join(nelo_handle thread) {
  Object* object = lookup_handle(thread, ObjectKind::kThread);
  if (object == nullptr) return false;
  auto* t = static_cast<ThreadObject*>(object);
  // The tests run left to right: a handle that is not joinable leaves joined untouched, and a
  // second call finds it true and fails.
  bool ok = t->joinable && !t->joined.exchange(true) && t->pthread != pthread_self();
  // In a child of fork the process id differs from creator, and the join is skipped.
  if (ok && t->creator == ::getpid()) pthread_join(t->pthread, nullptr);
  release(object);
  if (!ok) {
    set_last_error(kErrorInvalidParameter);
    return false;
  }
  return close_handle(thread);
}

bool thread_exit_code(nelo_handle thread, uint32_t* code) { return read_exit_code(thread, ObjectKind::kThread, code); }

uint32_t thread_id_of(nelo_handle thread) { return read_id(thread, ObjectKind::kThread); }

uint32_t current_thread_id() { return static_cast<uint32_t>(::gettid()); }

std::atomic<bool> g_exit_routines_detached{false};

void thread_exit_routines_detach() {
  // The flag goes up first, so an exit routine that registers another is refused instead of making
  // a list for a key about to be deleted. A second call does nothing.
  if (g_exit_routines_detached.exchange(true)) return;
  run_exit_routines_now();
  // Deleting a key calls no destructors, which is how the other threads' routines are withdrawn.
  pthread_key_delete(exit_key());
}

bool at_thread_exit(void (*routine)(void* argument), void* argument) {
  if (g_exit_routines_detached.load(std::memory_order_acquire)) {
    set_last_error(kErrorNotEnoughMemory);
    return false;
  }
  pthread_key_t key = exit_key();
  auto* list = static_cast<ExitList*>(pthread_getspecific(key));
  if (list == nullptr) {
    list = new (std::nothrow) ExitList;
    if (list == nullptr || pthread_setspecific(key, list) != 0) {
      // If the allocation failed, list is null and delete does nothing; otherwise the list was not
      // stored and is freed here.
      delete list;
      set_last_error(kErrorNotEnoughMemory);
      return false;
    }
  }
  try {
    list->emplace_back(routine, argument);
  } catch (const std::bad_alloc&) {
    set_last_error(kErrorNotEnoughMemory);
    return false;
  }
  return true;
}

uint32_t tls_alloc() {
  pthread_key_t key;
  int rc = pthread_key_create(&key, nullptr);
  if (rc != 0) {
    fail_with_errno(rc);
    return kTlsOutOfIndexes;
  }
  uint32_t index = static_cast<uint32_t>(key);
  if (index >= kMaxKeys) {  // cannot happen with the C library's key numbering
    pthread_key_delete(key);
    set_last_error(kErrorNoSystemResources);
    return kTlsOutOfIndexes;
  }
  g_allocated_keys[index / 32].fetch_or(1u << (index % 32), std::memory_order_release);
  return index;
}

bool tls_free(uint32_t index) {
  if (!key_allocated(index)) {
    set_last_error(kErrorInvalidParameter);
    return false;
  }
  // The bit is cleared before the key is deleted: pthreads may give the same number to a tls_alloc
  // in another thread right after the deletion, and clearing it later would wipe out the new
  // slot's mark.
  g_allocated_keys[index / 32].fetch_and(~(1u << (index % 32)), std::memory_order_release);
  pthread_key_delete(static_cast<pthread_key_t>(index));
  return true;
}

void* tls_get(uint32_t index) {
  if (!key_allocated(index)) {
    set_last_error(kErrorInvalidParameter);
    return nullptr;
  }
  return pthread_getspecific(static_cast<pthread_key_t>(index));
}

bool tls_set(uint32_t index, void* value) {
  if (!key_allocated(index)) {
    set_last_error(kErrorInvalidParameter);
    return false;
  }
  int rc = pthread_setspecific(static_cast<pthread_key_t>(index), value);
  if (rc != 0) {
    fail_with_errno(rc);
    return false;
  }
  return true;
}

}  // namespace nelo::platform
