// The 64 event flags of a client.
#ifndef NELO_RUNTIME_EVENT_FLAGS_H
#define NELO_RUNTIME_EVENT_FLAGS_H

#include "runtime/client.h"

namespace nelo::runtime {

// Sets up c's flags: all clear, free and without an event; 15, 24, 25 and 50 reserved.
bool init_event_flags(client_data* c);
// Closes every flag's event and frees the flags. Returns 1 or NELO$_OPFAIL.
cond_value rundown_event_flags(client_data* c);

}  // namespace nelo::runtime

#endif
