// Portable interface of threads, thread-local storage slots and thread-exit routines:
// only operating-system independent declarations live here.
//
// Windows notion -> POSIX stand-in:
//   CreateThread / _beginthreadex -> a detached pthread running a trampoline that calls
//                                    the start routine with its argument directly
//   thread HANDLE, GetExitCodeThread -> a waitable object of this layer, signalled when the
//                                    routine has returned and the thread's exit routines ran
//   GetCurrentThreadId            -> the kernel thread id (gettid)
//   TlsAlloc/TlsFree/TlsGetValue/TlsSetValue -> pthread keys
//   DllMain(DLL_THREAD_DETACH)    -> at_thread_exit (a pthread key destructor)
// Threads this layer starts also get an alternate signal stack for processor exceptions
// (see exception.h).
#ifndef SQL_NELO_PLATFORM_THREAD_H
#define SQL_NELO_PLATFORM_THREAD_H

#include <sql_nelo/platform_types.h>

#include <cstdint>

namespace nelo::platform {

// A thread's start routine: gets the argument given to thread_create; its result is the
// thread's exit code.
using ThreadRoutine = uint32_t (*)(void* argument);

// Starts a thread running routine(argument) with the default stack size. The thread ends
// when the routine returns (a routine that leaves by pthread_exit leaves its handle
// unsignalled for ever). On success
// returns the thread's handle (the caller owns it and closes it with close_handle; closing
// it does not stop the thread) and stores the thread's id in *thread_id when thread_id is
// not null. On failure returns nullptr with the last error set (a refused start:
// kErrorNotEnoughMemory or kErrorNoSystemResources) and stores 0 in *thread_id.
// Thread-safe.
nelo_handle thread_create(ThreadRoutine routine, void* argument, uint32_t* thread_id);

// Starts a thread as thread_create does, for a service of the library that stops its
// threads before the library goes away (process detach): such a thread is waited for with
// thread_join, which returns only once the thread has left the library's code (waiting on
// the handle is not enough: the handle is signalled just before the thread leaves).
// Returns the handle, or nullptr with the last error set. REQUIRES: the caller joins the
// thread exactly once (an unjoined thread keeps its stack until the process ends).
// Thread-safe.
nelo_handle thread_create_joinable(ThreadRoutine routine, void* argument);

// Waits until the thread of `thread` (made by thread_create_joinable, not the calling
// thread) has ended, then closes the handle. Returns true, or false with
// kErrorInvalidHandle / kErrorInvalidParameter (not joinable, joined already, or the
// calling thread itself). In a child made by fork, where the threads of the parent do
// not exist, it only closes the handle. Thread-safe.
bool thread_join(nelo_handle thread);

// Stores the exit code of the thread of `thread` in *code: kErrorStillActive (259) while
// it runs, its start routine's result once it has ended. Returns true, or false with
// kErrorInvalidHandle when `thread` is not a thread handle (or code is null:
// kErrorInvalidParameter).
bool thread_exit_code(nelo_handle thread, uint32_t* code);

// The id of `thread`'s thread, or 0 with kErrorInvalidHandle for a bad handle.
uint32_t thread_id_of(nelo_handle thread);

// The calling thread's id (unique among live threads of the system). Never fails.
uint32_t current_thread_id();

// ---- thread-exit routines

// Arranges for routine(argument) to be called when the calling thread ends: for a thread
// of this layer after its start routine returned and before its handle is signalled; for
// any other thread when it ends through its own start routine's return or pthread_exit
// (not when the process ends with exit, and never for the main thread). Routines of one
// thread run in reverse order of registration. Returns true, or false with the last error
// set when no memory is left. Thread-safe.
bool at_thread_exit(void (*routine)(void* argument), void* argument);

// Ends the thread-exit machinery before the library's code goes away: runs the calling
// thread's exit routines now and withdraws the routines of every other thread (they are
// not called when those threads end, so nothing calls into unmapped code). Afterwards
// at_thread_exit fails with kErrorNotEnoughMemory. REQUIRES: no other thread of the
// library's is running (process detach, after the services stopped their threads).
void thread_exit_routines_detach();

// ---- thread-local storage slots

inline constexpr uint32_t kTlsOutOfIndexes = 0xFFFFFFFFu;

// Allocates a slot whose value is null in every thread. Returns its index, or
// kTlsOutOfIndexes with the last error set. Thread-safe.
uint32_t tls_alloc();

// Frees slot `index` (values other threads stored in it are forgotten, not released).
// Returns true, or false with kErrorInvalidParameter for a slot not allocated.
bool tls_free(uint32_t index);

// The calling thread's value of slot `index`; null for a slot never set in this thread or
// not allocated (the latter with kErrorInvalidParameter as last error).
void* tls_get(uint32_t index);

// Stores `value` as the calling thread's value of slot `index`. Returns true, or false
// with kErrorInvalidParameter for a slot not allocated.
bool tls_set(uint32_t index, void* value);

}  // namespace nelo::platform

#endif
