/* Handle waits: routine(argument, exit code) is called on a waiter thread once the handle
 * is signalled (the exit code is that of a thread or process handle, else 0).
 * Flags: bit 0 close the handle afterwards; bit 1 keep waiting after each signal (the
 * routine is called every time); bits 0 and 1 together are invalid; bit 2 the handle is a
 * process, bit 3 a thread. The wait holds a reference on the current client block until
 * it ends. */
#ifndef SQL_NELO_HANDLE_WAIT_H
#define SQL_NELO_HANDLE_WAIT_H

#include <sql_nelo/cond_value.h>
#include <sql_nelo/nelo_status.h>
#include <sql_nelo/platform_types.h>

NELO_BEGIN_DECLS

#define NELO_HANDLE_WAIT_CLOSE 1u
#define NELO_HANDLE_WAIT_REPEAT 2u
#define NELO_HANDLE_WAIT_PROCESS 4u
#define NELO_HANDLE_WAIT_THREAD 8u

typedef void (*nelo_handle_wait_routine)(void *argument, uint32_t exit_code);

/* Returns 1; NELO$_INVALID_ARGUMENT (null handle or routine, bits 0 and 1 together),
 * NELO$_INSVIRMEM, or NELO$_OPFAIL when no waiter thread can be started. */
NELO_API uint32_t nelo_nt_handle_wait(nelo_handle handle, nelo_handle_wait_routine routine, void *argument,
                                      uint32_t flags);

NELO_END_DECLS

#endif
