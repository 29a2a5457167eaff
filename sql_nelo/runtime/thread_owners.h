// Services of the library that start threads of their own (the handle waiters, control
// points and asynchronous I/O, ...) register here how to stop them. No thread may outlive
// the code it runs: process detach (the library unloaded, or the process ending) calls
// every stop routine, most recently registered first, before anything else is torn down.
#ifndef NELO_RUNTIME_THREAD_OWNERS_H
#define NELO_RUNTIME_THREAD_OWNERS_H

namespace nelo::runtime {

// A stop routine: ends every thread its service started and returns only once they have
// left the library's code (platform thread_join); afterwards the service starts no thread
// again (it may refuse requests). It runs with the client block still current and must not
// wait for work that needs a thread already stopped.
using thread_owner_stop = void (*)();

// Registers `stop` (once; registering the same routine again does nothing). Returns true,
// or false when the table of 16 entries is full or `stop` is null. Call it when the
// service starts its first thread, or from its process attach. Thread-safe, lock-free;
// usable before dynamic initialisation.
bool register_thread_owner(thread_owner_stop stop);

// Calls every registered stop routine, most recent first, and empties the table. Called
// by process detach. REQUIRES: no registration at the same time.
void stop_thread_owners();

}  // namespace nelo::runtime

#endif
