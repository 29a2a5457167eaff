// Routines the bitmap files share: handle allocation, the scan state, the core of the
// key search and of the bit editor.
#ifndef NELO_CONTAINERS_BBC_INTERNAL_H
#define NELO_CONTAINERS_BBC_INTERNAL_H

#include <sql_nelo/bbc.h>

#include "containers/bbc_codec.h"

namespace nelo::containers {

// A handle with routines copied from routines (null: the standard heap) and a buffer of
// buffer_size bytes behind it; null when the allocation fails.
BBC* allocate_handle(const BBC* routines, uint32_t buffer_size);
void free_handle(BBC* h);
void clear_scan(BBC& h);

// A walker at the cursor when the cursor lies in the data and its base is not above
// key, else at the start.
Walker walker_from_cursor(const BBC& h, uint64_t key);
// Moves the handle onto its first key not below from: 1 with the key (last key, cursor
// at its atom), or 0 with the cursor at the end.
int32_t seek(BBC& h, uint64_t from, uint32_t* found);
// The editor behind nelo_bbc_setBit, without the failure dump.
int32_t set_bit(BBC& h, uint32_t key, bool value);

// Replaces the handle's data with n encoded bytes from ref on holding keys keys, moving
// the tail bytes behind them and clearing the scan state. -1 (nothing changed) when they
// do not fit.
int32_t install(BBC& h, uint32_t ref, const uint8_t* bytes, size_t n, uint32_t keys);

// Integer view of a condition value for the plain integer results.
inline int32_t status_of(cond_value c) { return static_cast<int32_t>(c); }

}  // namespace nelo::containers

#endif
