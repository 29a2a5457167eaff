// The pool proper: finding, splitting and taking back blocks, regions from the platform,
// and the granule table that maps every 64 KiB granule of the address space to the
// region that covers it.
#include "runtime/pool.h"

#include "platform/error.h"
#include "platform/sync.h"
#include "platform/virtual_memory.h"
#include "runtime/client.h"
#include "runtime/pool_blocks.h"

#include <atomic>
#include <cstring>
#include <new>

namespace nelo::runtime {

// A region: links, size, owning pool, then its first block's header.
struct region {
  region* next;
  region* prev;
  uint32_t size;
  pool* owner;
};
static_assert(sizeof(region) == 16, "region head is four words");

namespace {

constexpr uint32_t G = static_cast<uint32_t>(nelo::platform::kAllocationGranularity);
constexpr uint32_t k_granule_shift = 16;
static_assert((1u << k_granule_shift) == G, "granules are the allocation granularity");
constexpr uint32_t k_granules = 1u << (32 - k_granule_shift);
constexpr uint32_t k_overhead = sizeof(region) + sizeof(nelo_mem_header);  // 32
constexpr uint32_t k_min_split = 24;

// Which region covers each granule (null: none of ours), and how many blocks of each
// region are out (indexed by the region's first granule; changed under its pool's lock).
std::atomic<region*> g_granules[k_granules];
uint32_t g_live[k_granules];

uint32_t granule_of(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)) >> k_granule_shift; }

nelo_mem_header* as_header(list_head* h) { return reinterpret_cast<nelo_mem_header*>(h); }

void list_init(list_head* h) { h->next = h->prev = as_header(h); }
bool list_empty(list_head* h) { return h->next == as_header(h); }

void push_front(list_head* head, nelo_mem_header* b) {
  nelo_mem_header* h = as_header(head);
  b->next = h->next;
  b->prev = h;
  h->next->prev = b;
  h->next = b;
}

void unlink(nelo_mem_header* b) {
  b->prev->next = b->next;
  b->next->prev = b->prev;
  b->next = b->prev = b;
}

uint32_t& live_of(region* r) { return g_live[granule_of(r)]; }

void set_granules(region* r, region* value) {
  const uint32_t first = granule_of(r);
  for (uint32_t i = 0; i < r->size / G; ++i) g_granules[first + i].store(value, std::memory_order_release);
}

region* region_of(nelo_mem_header* b) { return g_granules[granule_of(b)].load(std::memory_order_acquire); }

void free_region(pool* p, region* r) {
  if (r->prev != nullptr) r->prev->next = r->next;
  else p->regions = r->next;
  if (r->next != nullptr) r->next->prev = r->prev;
  set_granules(r, nullptr);
  nelo::platform::release_region(r);
}

// A region of the smallest multiple of G holding size plus the overheads; its one block
// is free and not on any list. Null with *error set when the platform refuses.
nelo_mem_header* new_region(pool* p, uint32_t size, uint32_t* error) {
  const uint64_t want = static_cast<uint64_t>(size) + k_overhead;
  const uint64_t bytes = (want + G - 1) / G * G;
  if (bytes > 0x80000000u) {
    *error = nelo::platform::kErrorNotEnoughMemory;
    return nullptr;
  }
  auto* r = static_cast<region*>(nelo::platform::allocate_region(static_cast<size_t>(bytes)));
  if (r == nullptr) {
    *error = nelo::platform::last_error();
    return nullptr;
  }
  r->size = static_cast<uint32_t>(bytes);
  r->owner = p;
  r->prev = nullptr;
  r->next = p->regions;
  if (p->regions != nullptr) p->regions->prev = r;
  p->regions = r;
  live_of(r) = 0;
  set_granules(r, r);
  auto* b = reinterpret_cast<nelo_mem_header*>(r + 1);
  b->next = b->prev = b;
  b->size = r->size - k_overhead;
  b->type = NELO_MEM_TYPE_FREE;
  b->correction = 0;
  b->magic = NELO_MEM_MAGIC;
  return b;
}

uint32_t bin_of(uint32_t size) {
  const uint32_t bin =
      size < k_exact_bin_limit ? size / 8 : k_exact_bin_limit / 8 + (size - k_exact_bin_limit) / 64;
  return bin < k_bins ? bin : k_bins - 1;
}
static_assert(k_bins % 32 == 0, "the bin bitmap has whole words");

void bins_reset(binned_list& l) {
  for (list_head& h : l.bins) list_init(&h);
  std::memset(l.map, 0, sizeof l.map);
}

void bins_insert(binned_list& l, nelo_mem_header* b) {
  const uint32_t bin = bin_of(b->size);
  push_front(&l.bins[bin], b);
  l.map[bin / 32] |= 1u << (bin % 32);
}

void bins_unlink(binned_list& l, nelo_mem_header* b) {
  const uint32_t bin = bin_of(b->size);
  unlink(b);
  if (list_empty(&l.bins[bin])) l.map[bin / 32] &= ~(1u << (bin % 32));
}

// The first bin at or after `from` that holds blocks, or k_bins.
uint32_t next_bin(const binned_list& l, uint32_t from) {
  for (uint32_t w = from / 32; w < k_bins / 32; ++w) {
    uint32_t bits = l.map[w];
    if (w == from / 32) bits &= ~0u << (from % 32);
    if (bits != 0) return w * 32 + static_cast<uint32_t>(__builtin_ctz(bits));
  }
  return k_bins;
}

// Cuts the block to size, the rest (when at least 24 bytes) becoming a free block on the
// remainder list; a smaller excess stays with the block as its size correction.
void split(pool* p, nelo_mem_header* b, uint32_t size) {
  const uint32_t excess = b->size - size;
  if (excess >= k_min_split) {
    auto* rest = reinterpret_cast<nelo_mem_header*>(reinterpret_cast<char*>(b + 1) + size);
    rest->size = excess - sizeof(nelo_mem_header);
    rest->type = NELO_MEM_TYPE_FREE;
    rest->correction = 0;
    rest->magic = NELO_MEM_MAGIC;
    bins_insert(p->remainder, rest);
    b->correction = 0;
  } else {
    b->correction = static_cast<uint8_t>(excess);
  }
  b->size = size;
}

// The free large block with the smallest excess among those of at least size and at
// most twice size bytes; an exact fit ends the search. Bins ascend in size, so the first
// bin holding a fitting block holds the best one.
nelo_mem_header* take_large(pool* p, uint32_t size) {
  const uint64_t limit = 2ull * size;
  if (limit <= k_class_limit) return nullptr;  // every large block is bigger than that
  const uint32_t last = bin_of(limit > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(limit));
  nelo_mem_header* best = nullptr;
  for (uint32_t bin = next_bin(p->large, bin_of(size)); bin <= last && best == nullptr;
       bin = next_bin(p->large, bin + 1)) {
    list_head* h = &p->large.bins[bin];
    for (nelo_mem_header* b = h->next; b != as_header(h); b = b->next) {
      if (b->size < size || b->size > limit) continue;
      if (best == nullptr || b->size < best->size) best = b;
      if (b->size == size) break;
    }
  }
  if (best == nullptr) return nullptr;
  bins_unlink(p->large, best);
  if (p->whole_fit) best->correction = 0;
  else split(p, best, size);
  return best;
}

// A rest of a split block large enough for size: the most recent one of the smallest
// bin that has one.
nelo_mem_header* take_remainder(pool* p, uint32_t size) {
  for (uint32_t bin = next_bin(p->remainder, bin_of(size)); bin < k_bins; bin = next_bin(p->remainder, bin + 1)) {
    list_head* h = &p->remainder.bins[bin];
    for (nelo_mem_header* b = h->next; b != as_header(h); b = b->next) {
      if (b->size < size) continue;
      bins_unlink(p->remainder, b);
      split(p, b, size);
      return b;
    }
  }
  return nullptr;
}

void forget_free_lists(pool* p) {
  bins_reset(p->large);
  bins_reset(p->remainder);
  for (list_head& h : p->classes) list_init(&h);
}

void destroy(pool* p) {
  nelo::platform::critical_section_delete(&p->lock);
  delete p;
}

}  // namespace

pool* pool_create() {
  auto* p = new (std::nothrow) pool{};
  if (p == nullptr) return nullptr;
  forget_free_lists(p);
  nelo::platform::critical_section_init(&p->lock);
  return p;
}

void pool_rundown(pool* p) {
  if (p == nullptr) return;
  nelo::platform::critical_section_enter(&p->lock);
  // Free blocks of regions that go away must not stay on the lists; the pool takes no
  // more allocations, so the lists are simply dropped.
  forget_free_lists(p);
  for (region* r = p->regions; r != nullptr;) {
    region* next = r->next;
    if (live_of(r) == 0) free_region(p, r);
    r = next;
  }
  p->orphaned = 1;
  const bool empty = p->regions == nullptr;
  nelo::platform::critical_section_leave(&p->lock);
  if (empty) destroy(p);
}

void* pool_allocate(pool* p, uint32_t size, nelo_memlist* list, uint32_t* error) {
  if (size > 0x7FFFFFF0u) {
    *error = nelo::platform::kErrorNotEnoughMemory;
    return nullptr;
  }
  const uint32_t rounded = size <= 8 ? 8u : (size + 7u) & ~7u;
  nelo::platform::CriticalSectionGuard hold(&p->lock);
  nelo_mem_header* b = nullptr;
  if (rounded <= k_class_limit) {
    list_head* h = &p->classes[rounded / 8 - 1];
    if (!list_empty(h)) {
      b = h->next;
      h->next = b->next;  // size-class lists are only ever used at their head: one link
      b->correction = 0;
    }
  }
  if (b == nullptr) b = take_large(p, rounded);
  if (b == nullptr) b = take_remainder(p, rounded);
  if (b == nullptr) {
    b = new_region(p, rounded, error);
    if (b == nullptr) return nullptr;
    if (b->size <= G - k_overhead) split(p, b, rounded);  // a multi-granule block stays whole
  }
  b->type = NELO_MEM_TYPE_PLAIN;
  ++live_of(region_of(b));
  if (list != nullptr) push_front(reinterpret_cast<list_head*>(list), b);
  else b->next = b->prev = b;
  return b + 1;
}

pool* pool_of_block(const void* address) {
  const auto a = reinterpret_cast<uintptr_t>(address);
  if (a < sizeof(nelo_mem_header) + sizeof(region) || (a & 7u) != 0) return nullptr;
  auto* b = reinterpret_cast<nelo_mem_header*>(a - sizeof(nelo_mem_header));
  region* r = region_of(b);
  if (r == nullptr || g_granules[granule_of(address)].load(std::memory_order_acquire) != r) return nullptr;
  if (reinterpret_cast<uintptr_t>(b) < reinterpret_cast<uintptr_t>(r + 1)) return nullptr;
  if (b->magic != NELO_MEM_MAGIC || b->type == NELO_MEM_TYPE_FREE) return nullptr;
  return r->owner;
}

namespace {

// The release proper, under the pool lock (held by the caller's guard, so that a routine
// block's routine that unwinds does not leave the lock taken). Returns whether the pool
// is now empty and orphaned, to be destroyed once the lock is released.
bool release_locked(pool* p, nelo_mem_header* b, uint32_t* out_size, cond_value* failure) {
  if (b->magic != NELO_MEM_MAGIC || b->type == NELO_MEM_TYPE_FREE) return false;  // released meanwhile
  if (out_size != nullptr) *out_size = b->size;
  unlink(b);
  if (!release_contents(b, failure)) return false;  // a routine block stays as it is
  b->type = NELO_MEM_TYPE_FREE;
  region* r = region_of(b);
  --live_of(r);
  if (b->size > G - k_overhead) {
    free_region(p, r);
  } else if (p->orphaned) {
    if (live_of(r) == 0) free_region(p, r);
  } else {
    b->size += b->correction;
    b->correction = 0;
    if (p->poison) std::memset(b + 1, 0xC3, b->size);
    if (b->size <= k_class_limit) {
      list_head* h = &p->classes[b->size / 8 - 1];
      b->next = h->next;
      h->next = b;
    } else {
      bins_insert(p->large, b);
    }
  }
  return p->orphaned && p->regions == nullptr;
}

}  // namespace

cond_value pool_release(pool* p, void* address, uint32_t* out_size) {
  cond_value failure = 1;
  bool gone;
  {
    nelo::platform::CriticalSectionGuard hold(&p->lock);
    gone = release_locked(p, static_cast<nelo_mem_header*>(address) - 1, out_size, &failure);
  }
  if (gone) destroy(p);
  return failure;
}

pool* current_pool() {
  client_data* c = current_client();
  if (c != nullptr && c->memory != nullptr) return c->memory;
  // Before the first client exists and after the last is gone.
  static pool* process_pool = pool_create();
  return process_pool;
}

}  // namespace nelo::runtime
