// What releasing a block does besides freeing it, by block type, and the string-library
// services that dynamic descriptor blocks rely on.
#ifndef NELO_RUNTIME_POOL_BLOCKS_H
#define NELO_RUNTIME_POOL_BLOCKS_H

#include <sql_nelo/cond_value.h>
#include <sql_nelo/descriptor.h>
#include <sql_nelo/memory.h>

namespace nelo::runtime {

// Releases what the block holds: a dynamic descriptor's string, an owning descriptor's
// buffer, a critical section's ownership. Returns false for a routine block (its routine
// was called and the block stays). A failure to release a string is stored in *failure.
// Called under the pool lock.
bool release_contents(nelo_mem_header* block, cond_value* failure);

// The string library's dynamic strings: a string of a length for a class-D descriptor,
// and its release; both return a status and signal nothing.
cond_value dynamic_string_get(uint16_t length, dsc_descriptor* descriptor);
cond_value dynamic_string_free(dsc_descriptor* descriptor);

}  // namespace nelo::runtime

#endif
