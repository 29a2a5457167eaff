// POSIX side of the platform layer only: system libraries the layer loads on demand
// instead of linking them (libpam at the first logon, libedit at the first edited line),
// so that a process that never needs them maps neither them nor what they need. Included
// by the *_posix.cpp files of this directory and by their tests.
#ifndef SQL_NELO_PLATFORM_MODULE_POSIX_H
#define SQL_NELO_PLATFORM_MODULE_POSIX_H

#include <cstring>
#include <initializer_list>
#include <mutex>

namespace nelo::platform {

// One routine to resolve: its name and the function pointer to fill.
struct LibraryRoutine {
  template <typename F>
  LibraryRoutine(const char* routine, F** pointer) : name(routine), slot(pointer), size(sizeof *pointer) {
    static_assert(sizeof(F*) == sizeof(void*), "a routine's address is a data address's size");
  }
  const char* name;
  void* slot;
  std::size_t size;
};

// Loads the system library `soname` (through the system-call table's dlopen, local scope:
// libraries that need it name it themselves) and fills every routine's pointer. Returns
// true when it loaded and has every routine; false otherwise, with no pointer set. The
// library is never unloaded (its routines may be held anywhere). The caller keeps the
// outcome (once per process, under its own std::once_flag). Thread-safe.
bool load_library_routines(const char* soname, std::initializer_list<LibraryRoutine> routines);

// The routines of a library loaded on demand, once per process: get() runs `load` (which
// fills the Routines given to it, with load_library_routines) the first time it is
// called, and returns the routines when that succeeded, null otherwise and for the rest
// of the process then (nothing is retried). Meant as a function-local static: it is then
// process-wide, its std::once_flag taken with no other lock held (inside it only the
// system loader's own). Thread-safe.
template <typename Routines>
class OnDemandLibrary {
 public:
  template <typename Load>
  const Routines* get(Load load) {
    std::call_once(once_, [&] { usable_ = load(routines_); });
    return usable_ ? &routines_ : nullptr;
  }

 private:
  Routines routines_{};
  bool usable_ = false;
  std::once_flag once_;
};

}  // namespace nelo::platform

#endif
