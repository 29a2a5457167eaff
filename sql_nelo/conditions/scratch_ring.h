// The scratch ring of a given client (nelo_chf_user_read serves the current one).
#ifndef NELO_CONDITIONS_SCRATCH_RING_H
#define NELO_CONDITIONS_SCRATCH_RING_H

#include "runtime/client.h"

namespace nelo::conditions {

// size bytes (at most 2048) of c's scratch ring, allocating the ring on first use; null
// when the ring cannot be allocated.
void* scratch_piece(nelo::runtime::client_data* c, uint32_t size);

}  // namespace nelo::conditions

#endif
