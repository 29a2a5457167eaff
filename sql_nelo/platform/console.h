// Portable interface of the console control handler: only operating-system independent
// declarations live here.
//
// Windows notion -> POSIX stand-in:
//   SetConsoleCtrlHandler (add/remove) -> a SIGINT handler that writes one byte to a pipe
//                                         (the self-pipe form); a thread of this layer
//                                         reads it and calls the routines
//   a handler that only marks the event   -> a flag that the SIGINT handler sets itself
//                                         (console_control_set_flag): no thread needed
//   CTRL_C_EVENT                       -> SIGINT; nothing else is caught: SIGTERM, SIGHUP,
//                                         SIGQUIT keep their default actions
//   the default handler (ExitProcess)  -> the SIGINT disposition that was in place before
//                                         the first routine was added, given the signal
//                                         again when no routine handles it
#ifndef SQL_NELO_PLATFORM_CONSOLE_H
#define SQL_NELO_PLATFORM_CONSOLE_H

#include <atomic>
#include <cstdint>

namespace nelo::platform {

inline constexpr uint32_t kCtrlCEvent = 0;

// A console control routine: gets the event (kCtrlCEvent) and returns true when it
// handled it (the search stops), false to pass it to the routine added before it. Runs on
// the layer's console thread, never inside the signal handler, so it may take locks.
using ConsoleControlRoutine = bool (*)(uint32_t event);

// Adds `routine` in front of the routines added before (the last added is called first;
// a routine added twice is called twice). The first routine installs the SIGINT handler
// and starts the console thread. A child made by fork has no console thread: its routines
// are called again only after it adds or removes one or sets the flag, which starts a new
// thread. Returns true, or false with the last error set (kErrorInvalidParameter for
// null). Thread-safe.
bool console_control_add(ConsoleControlRoutine routine);

// Removes the most recently added entry of `routine`; removing the last one puts back
// the SIGINT disposition found by the first add. Returns true, or false with
// kErrorInvalidParameter when `routine` is not registered. Thread-safe.
bool console_control_remove(ConsoleControlRoutine routine);

// Makes `flag` (not null) the flag that the SIGINT handler itself sets to 1 for every
// control-C, installing the handler when needed; null withdraws it (the SIGINT
// disposition found first is put back when no routine is left either). While a flag is
// set every event counts as handled: routines still run on the console thread, the
// previous disposition is not reached. The flag works without the console thread, also in
// a child made by fork. Returns true, or false with the last error set when the handler
// cannot be installed. REQUIRES: *flag outlives its registration. Thread-safe.
bool console_control_set_flag(std::atomic<int>* flag);

// Before the library's code goes away (process detach): removes every routine and the
// flag, puts back the SIGINT disposition found first, stops the console thread and waits
// until it has ended, and frees this layer's console state. Harmless when nothing was
// installed; the functions above start afresh afterwards. Thread-safe.
void console_control_detach();

}  // namespace nelo::platform

#endif
