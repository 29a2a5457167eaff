// Handle waits: a routine called when a handle (a thread, a process, an event) is signalled.
#ifndef NELO_RUNTIME_HANDLE_WAIT_H
#define NELO_RUNTIME_HANDLE_WAIT_H

#include <sql_nelo/handle_wait.h>

#include "runtime/client.h"

namespace nelo::runtime {

// nelo_nt_handle_wait for a given client (whose reference the wait holds). `drop`, when
// not null, releases `argument` of a wait that never fires because the waiters stop at
// process detach.
cond_value handle_wait(nelo_handle handle, nelo_handle_wait_routine routine, void* argument, uint32_t flags,
                       mcb* client, void (*drop)(void* argument) = nullptr);

}  // namespace nelo::runtime

#endif
