// Setting up and running down a client data block, and the internal client-block
// operations the rest of the run-time area uses.
#ifndef NELO_RUNTIME_CLIENT_SETUP_H
#define NELO_RUNTIME_CLIENT_SETUP_H

#include "runtime/client.h"

namespace nelo::runtime {

// Fills a zeroed client data block: terminal defaults, its event, its pool, the first
// scratch-ring piece, its event flags. False when something could not be had.
bool setup_client_data(client_data* c);
// The fini routine of slot 9: for a primary block runs the exit handlers and runs the
// client down; for a clone does nothing.
void client_data_fini(void* value, uint32_t is_clone);
// Detaches the client's exit-handler list and calls each routine with 0, most recently
// declared first.
void run_exit_handlers(client_data* c);

// A new primary block, made current, holding one reference; null on failure.
mcb* create_mcb();
// Removes one reference from the block's owner (freeing it at 0); dead blocks ignored.
void release_mcb(mcb* b);

}  // namespace nelo::runtime

#endif
