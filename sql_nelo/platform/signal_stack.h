// Portable interface of the per-thread alternate stack on which processor exceptions are
// delivered: only operating-system independent declarations live here.
//
// A stack overflow cannot be handled on the stack that overflowed, so every thread that
// wants its processor exceptions to reach the dispatcher (exception.h) needs a stack of
// its own for that. Threads started by this layer (thread_create) get one before their
// start routine runs, and the thread that installs the dispatcher gets one. Any other
// thread (started by a host program through pthreads directly) has none until it calls
// enter_thread; without one, a fault still reaches the dispatcher except a stack
// overflow, which then ends the process as the system's default would.
#ifndef SQL_NELO_PLATFORM_SIGNAL_STACK_H
#define SQL_NELO_PLATFORM_SIGNAL_STACK_H

#include <cstddef>

namespace nelo::platform {

// Bytes of the alternate stack this layer gives a thread, including the guard page at its
// low end.
inline constexpr std::size_t kSignalStackSize = 256 * 1024;

// Gives the calling thread an alternate signal stack unless it has one already (its own
// or one a host runtime or sanitizer set up, which is kept). The stack is released when
// the thread ends (at_thread_exit). Returns true when the thread has an alternate stack
// on return; false with the last error set otherwise. Thread-safe; calling it again is
// harmless.
bool enter_thread();

// Whether the calling thread has an alternate signal stack (anyone's).
bool thread_has_signal_stack();

}  // namespace nelo::platform

#endif
