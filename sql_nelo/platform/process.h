// Portable interface of processes: only operating-system independent declarations live
// here.
//
// Windows notion -> POSIX stand-in:
//   CreateProcess              -> posix_spawn (or posix_spawnp for a bare program name);
//                                 the command line is split by the Windows rules
//                                 (command_line.h), no shell is involved; the caller's
//                                 environment and directory; no descriptor beyond 0, 1 and
//                                 2 is inherited (the "no inherited handles" of the caller)
//   process and thread HANDLE  -> waitable objects of this layer, signalled when the child
//                                 has ended (a reaper thread waits for it)
//   GetExitCodeProcess         -> the child's exit status; a child ended by signal s
//                                 reports 128 + s, as shells do
//   GetCurrentProcessId        -> getpid
//   GetModuleFileName(NULL)    -> the path of the running program (/proc/self/exe)
#ifndef SQL_NELO_PLATFORM_PROCESS_H
#define SQL_NELO_PLATFORM_PROCESS_H

#include <sql_nelo/platform_types.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace nelo::platform {

struct SpawnedProcess {
  nelo_handle process;  // waitable; the caller owns it (close_handle)
  nelo_handle thread;   // the child's main thread: waitable, signalled with the process;
                        // the caller owns it (close_handle)
  uint32_t process_id;
  uint32_t thread_id;   // the id of the child's main thread (its process id)
};

// Starts a program. `image` is the path of the program, or null: then the first argument
// of the command line names it (looked up in PATH when it holds no '/'). `command_line`
// is split into the program's arguments; null or empty gives the one argument `image`.
// On success fills *result and returns true. On failure returns false with the last error
// set (kErrorInvalidParameter when both are null or result is null; kErrorFileNotFound,
// kErrorAccessDenied, kErrorBadExeFormat... from the system) and leaves *result zeroed.
// Thread-safe.
bool process_create(const char* image, const char* command_line, SpawnedProcess* result);

// Before the library's code goes away (process detach): stops the reaper threads and
// waits until they have ended. Children still running go on unwatched (their handles are
// never signalled). Later process_create calls start afresh. Thread-safe.
void processes_detach();

// Stores the exit code of the process of `handle` (a process handle or the thread handle
// of process_create) in *code: kErrorStillActive (259) while it runs. Returns true, or
// false with kErrorInvalidHandle (bad handle) or kErrorInvalidParameter (null code).
bool process_exit_code(nelo_handle handle, uint32_t* code);

// The process id of a process handle, or 0 with kErrorInvalidHandle.
uint32_t process_id_of(nelo_handle process);

// The calling process's id. Never fails.
uint32_t current_process_id();

// Writes the full path of the running program into `path` (NUL-terminated, cut to the
// buffer) and returns its length (the untruncated length: a result >= path.size() means
// the path was cut). Returns 0 with the last error set when the system does not say.
std::size_t program_file_name(std::span<char> path);

}  // namespace nelo::platform

#endif
