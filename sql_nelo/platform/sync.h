// Portable interface of locks, events, waits and handles: only operating-system
// independent declarations live here.
//
// Windows notion -> POSIX stand-in:
//   CRITICAL_SECTION            -> a recursive lock kept inside nelo_critical_section (an
//                                  atomic lock word with owner and depth; waiters sleep
//                                  in the kernel through atomic wait)
//   event (auto/manual reset)   -> a waitable object of this layer (state under one lock,
//                                  one condition variable per waiting thread)
//   WaitForSingleObject,
//   WaitForMultipleObjects      -> wait_for_objects over events, threads and processes
//   HANDLE, CloseHandle,
//   DuplicateHandle             -> nelo_handle: an entry of this layer's handle table,
//                                  checked at every use (a stale or made-up handle fails
//                                  with kErrorInvalidHandle, it never crashes)
// A waitable object lives until its last handle is closed and nothing inside the layer
// still uses it (a running thread keeps its own object alive).
#ifndef SQL_NELO_PLATFORM_SYNC_H
#define SQL_NELO_PLATFORM_SYNC_H

#include <sql_nelo/platform_types.h>

#include <atomic>
#include <cstdint>
#include <span>

namespace nelo::platform {

// ---- critical sections (recursive locks in caller-owned storage)

// Initialises `section` as an unowned recursive lock. REQUIRES: `section` is not an
// initialised, undeleted section. Never fails.
void critical_section_init(nelo_critical_section* section);

// Acquires `section` for the calling thread, waiting while another thread owns it; a
// thread that owns it already acquires it once more. REQUIRES: initialised.
void critical_section_enter(nelo_critical_section* section);

// Acquires `section` when that needs no waiting; returns whether it did.
bool critical_section_try_enter(nelo_critical_section* section);

// Releases one acquisition. REQUIRES: the calling thread owns `section`.
void critical_section_leave(nelo_critical_section* section);

// Ends the life of `section`. REQUIRES: no thread owns or waits for it.
void critical_section_delete(nelo_critical_section* section);

// Holds a critical section for the lifetime of the guard.
class CriticalSectionGuard {
 public:
  explicit CriticalSectionGuard(nelo_critical_section* section) : section_(section) {
    critical_section_enter(section_);
  }
  ~CriticalSectionGuard() { critical_section_leave(section_); }
  CriticalSectionGuard(const CriticalSectionGuard&) = delete;
  CriticalSectionGuard& operator=(const CriticalSectionGuard&) = delete;

 private:
  nelo_critical_section* section_;
};

// ---- events

// Creates an event. A manual-reset event stays signalled until event_reset; an auto-reset
// event is reset by the one wait it satisfies. Returns its handle (the caller owns it and
// closes it with close_handle), or nullptr with the last error set. Thread-safe.
nelo_handle event_create(bool manual_reset, bool initially_signalled);

// Signals the event, releasing its waiters (one waiter for auto-reset). Returns true, or
// false with kErrorInvalidHandle when `event` is not an event handle. Thread-safe.
bool event_set(nelo_handle event);

// Makes the event non-signalled. Returns as event_set does. Thread-safe.
bool event_reset(nelo_handle event);

// ---- waits

inline constexpr uint32_t kInfinite = 0xFFFFFFFFu;        // timeout: wait for ever
inline constexpr uint32_t kWaitObject0 = 0;               // + index of the satisfying handle
inline constexpr uint32_t kWaitTimeout = 258;             // no handle satisfied in time
inline constexpr uint32_t kWaitFailed = 0xFFFFFFFFu;      // see last_error()
inline constexpr std::size_t kMaximumWaitObjects = 64;

// Waits until one of `handles` (wait_all false) or all of them at once (wait_all true) are
// signalled, or `timeout_ms` milliseconds pass (kInfinite: no limit; 0: just test).
// Events, threads and processes are waitable; a thread or process is signalled once it
// has ended. Satisfying a wait resets the auto-reset events it consumed.
// Returns kWaitObject0 + the index of the first signalled handle (wait any) or
// kWaitObject0 (wait all); kWaitTimeout; or kWaitFailed with the last error set:
// kErrorInvalidParameter for 0 or more than 64 handles or a handle named twice in a
// wait-all, kErrorInvalidHandle for a handle that is not a live waitable object.
// Thread-safe.
uint32_t wait_for_objects(std::span<const nelo_handle> handles, bool wait_all, uint32_t timeout_ms);

// wait_for_objects for one handle.
uint32_t wait_for_object(nelo_handle handle, uint32_t timeout_ms);

// ---- spin locks

// A lock held for a few instructions at a time: taking it spins, then yields the
// processor while another thread holds it (never sleeps on a kernel object). Not
// recursive. Thread-safe; usable with std::lock_guard and std::unique_lock.
class SpinLock {
 public:
  void lock() {
    if (!flag_.test_and_set(std::memory_order_acquire)) return;
    lock_contended();
  }
  void unlock() { flag_.clear(std::memory_order_release); }

 private:
  void lock_contended();
  std::atomic_flag flag_ = ATOMIC_FLAG_INIT;
};

// ---- waiting on a word

// Waits until *word is seen to differ from `expected` or a wake-up arrives (a return
// without a change is possible: check again): a short spin, then the word's futex.
// Thread-safe.
void word_wait(const std::atomic<uint32_t>* word, uint32_t expected);

// Wakes every thread waiting on `word` in word_wait. Thread-safe.
void word_wake_all(std::atomic<uint32_t>* word);

// ---- handles

// Closes `handle`; the object goes away when its last handle is closed and the layer no
// longer uses it. Returns true, or false with kErrorInvalidHandle for a handle that is not
// open. Thread-safe.
bool close_handle(nelo_handle handle);

// Before the library's code goes away (process detach): frees the handle table when no
// handle is open any more (a handle the host still holds keeps it, and it keeps working).
// Later handle operations make a new table. REQUIRES: no other thread of the library's
// runs. Thread-safe otherwise.
void handles_detach();

// Opens a second handle to the object of `handle`. Returns it (the caller owns it), or
// nullptr with the last error set. Thread-safe.
nelo_handle duplicate_handle(nelo_handle handle);

}  // namespace nelo::platform

#endif
