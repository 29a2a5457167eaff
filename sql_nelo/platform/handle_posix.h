// POSIX side of the platform layer only: the objects behind nelo_handle values, their
// handle table and the one lock under which waitable state changes. Included by the
// *_posix.cpp files of this directory.
#ifndef SQL_NELO_PLATFORM_HANDLE_POSIX_H
#define SQL_NELO_PLATFORM_HANDLE_POSIX_H

#include <sql_nelo/platform_types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace nelo::platform {

enum class ObjectKind : uint8_t { kEvent, kThread, kProcess, kModule };

struct Waiter;

// One object behind one or more handles. Waitable state (signalled, waiters, exit_code)
// is guarded by wait_lock(); the rest is set before the first handle is handed out.
struct Object {
  explicit Object(ObjectKind k) : kind(k) {}
  virtual ~Object() = default;

  ObjectKind kind;
  std::atomic<int> references{0};  // one per handle, one per internal user
  bool manual_reset = true;        // auto-reset events only: false
  bool signalled = false;
  uint32_t exit_code = 259;        // threads and processes: STILL_ACTIVE until they end
  uint32_t id = 0;                 // thread or process id
  std::vector<Waiter*> waiters;    // threads blocked on this object
};

// A thread blocked in wait_for_objects; signalled objects notify it.
struct Waiter {
  std::condition_variable wake;
};

// The lock of all waitable state.
std::mutex& wait_lock();

// Adds a reference to `object`.
inline void retain(Object* object) { object->references.fetch_add(1, std::memory_order_relaxed); }

// Drops a reference; the last one deletes the object.
void release(Object* object);

// Enters `object` (which the caller holds a reference on) in the handle table with a
// reference of its own. Returns the new handle, or nullptr with the last error set.
nelo_handle open_handle(Object* object);

// The object of `handle` with a reference added (release it), or nullptr with
// kErrorInvalidHandle when the handle is not open or its object is not of `kind`.
Object* lookup_handle(nelo_handle handle, ObjectKind kind);

// As lookup_handle for any waitable kind (event, thread, process).
Object* lookup_waitable(nelo_handle handle);

// Marks `object` signalled with `exit_code` (threads, processes) and wakes its waiters.
void signal_ended(Object* object, uint32_t exit_code);

// Stores the exit code of the thread or process object of `handle` (of `kind`) in *code.
// Returns true, or false with kErrorInvalidHandle / kErrorInvalidParameter (null code).
bool read_exit_code(nelo_handle handle, ObjectKind kind, uint32_t* code);

// The id of the thread or process object of `handle`, or 0 with kErrorInvalidHandle.
uint32_t read_id(nelo_handle handle, ObjectKind kind);

// Holds a reference for a scope.
class ObjectRef {
 public:
  explicit ObjectRef(Object* object) : object_(object) {}
  ~ObjectRef() {
    if (object_ != nullptr) release(object_);
  }
  ObjectRef(const ObjectRef&) = delete;
  ObjectRef& operator=(const ObjectRef&) = delete;
  Object* get() const { return object_; }
  Object* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  Object* object_;
};

}  // namespace nelo::platform

#endif
