// POSIX side of completion ports only: the points inside port_get where a test can run
// code of its own. Included by completion_port_posix.cpp and its tests, never by code
// outside sql_nelo/platform.
#ifndef SQL_NELO_PLATFORM_COMPLETION_PORT_POSIX_H
#define SQL_NELO_PLATFORM_COMPLETION_PORT_POSIX_H

#include "platform/completion_port.h"

namespace nelo::platform {

// Each hook is called, when set, by the thread inside port_get, without the port's lock,
// so that a race of a few instructions between a post and that thread happens every time
// a test wants it (the hook posts right there). All null in normal use; a test sets them
// before its threads start and clears them after they end (not synchronised).
struct PortTestHooks {
  // The thread's time is up and it has found nothing it may take: it is about to leave
  // port_get without a packet, while it still counts as awake there.
  void (*leaving_without_packet)(CompletionPort* port) = nullptr;
  // The thread has found nothing and is about to count itself asleep (after its last look
  // at what was posted, before it stops counting as awake).
  void (*going_to_sleep)(CompletionPort* port) = nullptr;
};

PortTestHooks& port_test_hooks();

}  // namespace nelo::platform

#endif
