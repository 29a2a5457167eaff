// The per-client memory pool: size-class, large and remainder free lists over regions of
// the allocation granularity, and the process-wide granule table that finds the region
// (and so the pool) of any address.
#ifndef NELO_RUNTIME_POOL_H
#define NELO_RUNTIME_POOL_H

#include <sql_nelo/cond_value.h>
#include <sql_nelo/memory.h>
#include <sql_nelo/platform_types.h>

#include <cstdint>

namespace nelo::runtime {

inline constexpr uint32_t k_class_count = 300;
inline constexpr uint32_t k_class_limit = 2400;  // largest size-class block

// A free-list head; its two words sit where a block header keeps its links.
struct list_head {
  nelo_mem_header* next;
  nelo_mem_header* prev;
};

struct region;

// A free list kept in bins of block size: one bin per size below 8 KiB, bins of 64 bytes
// above (blocks of bin k are all smaller than those of bin k+1), with a bitmap of the
// bins that hold blocks, so that a search looks only at blocks of the size it wants.
inline constexpr uint32_t k_exact_bin_limit = 8192;
inline constexpr uint32_t k_bins = k_exact_bin_limit / 8 + (65536 - k_exact_bin_limit) / 64;
struct binned_list {
  list_head bins[k_bins];
  uint32_t map[k_bins / 32];
};

struct pool {
  binned_list large;                 // free blocks above 2400 bytes
  list_head classes[k_class_count];  // block sizes 8, 16, ..., 2400
  binned_list remainder;             // the rests of split blocks
  region* regions;
  nelo_critical_section lock;
  uint32_t whole_fit;
  uint32_t poison;
  // Set when the client that owned the pool is gone: the pool then only takes back the
  // blocks still out, and goes away with its last region.
  uint32_t orphaned;
};

// A new empty pool; null when no memory is left.
pool* pool_create();
// Runs the pool down at the end of its client: regions without live blocks go back to
// the platform; the pool itself stays until the blocks still out come back.
void pool_rundown(pool* p);

// Allocation (see nelo_mem_get_nt). On failure returns null with the platform error in
// *error; nothing is signalled here (the caller signals with the lock released).
void* pool_allocate(pool* p, uint32_t size, nelo_memlist* list, uint32_t* error);
// The pool owning the block at address, or null when address is not a live pool block.
// Reads no memory outside a region of a pool.
pool* pool_of_block(const void* address);
// Release (see nelo_mem_free); address must be a block of p (pool_of_block). Returns 1,
// or the failure of releasing a dynamic string, for the caller to signal once the lock
// is released.
cond_value pool_release(pool* p, void* address, uint32_t* out_size);

// The pool of the current client (a process-wide pool when there is no client).
pool* current_pool();

}  // namespace nelo::runtime

#endif
