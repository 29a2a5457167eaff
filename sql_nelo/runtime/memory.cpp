// The memory services of the current client: allocation and release through the pools,
// memory lists, sub-allocation, counted strings and descriptors.
#include <sql_nelo/conditions.h>
#include <sql_nelo/memory.h>
#include <sql_nelo/nelo_status.h>

#include "platform/error.h"
#include "runtime/pool.h"
#include "runtime/pool_blocks.h"

#include <cstring>

using namespace nelo::runtime;

namespace {

// Valid just for the address of a whole block: the header lies directly in front of it.
nelo_mem_header* header_of(void* address) { return static_cast<nelo_mem_header*>(address) - 1; }

void* allocate(const uint8_t* fill, uint32_t size, nelo_memlist* list, int signal_on_failure) {
  // Stays as the reported error when there is no pool to ask.
  uint32_t error = nelo::platform::kErrorNotEnoughMemory;
  pool* p = current_pool();
  void* block = p != nullptr ? pool_allocate(p, size, list, &error) : nullptr;
  if (block == nullptr) {
    // The pool's lock is free again here: a handler of this signal may unwind.
    if (signal_on_failure) nelo_chf_signal(2, NELO$_ALLOC_FAILED, syserr_to_status(error));
    return nullptr;
  }
  // Fills the block's size, not the requested one: 5 bytes asked for means at least 8 filled.
  if (fill != nullptr) std::memset(block, *fill, header_of(block)->size);
  return block;
}

}  // namespace

extern "C" void* nelo_mem_get_nt(const uint8_t* fill, uint32_t size, nelo_memlist* list, int signal_on_failure) {
  return allocate(fill, size, list, signal_on_failure);
}

extern "C" void* nelo_mem_free(void* address, uint32_t* out_size) {
  pool* p = pool_of_block(address);
  // The pool comes from the address, not the current client, so a block can be released under
  // another client. Null or an address that is no live block is handed back without a signal.
  if (p == nullptr) return address;
  cond_value failure = pool_release(p, address, out_size);
  // pool_release has given up the lock by now, so a handler may unwind.
  if (!NELO_COND_SUCCESS(failure)) nelo_chf_signal_1(failure);
  return address;
}

extern "C" void nelo_mem_free_vmlist(nelo_memlist* list) {
  if (list == nullptr || list->next == nullptr) return;
  // Each release unlinks the block first, even when its contents then fail to release, so
  // rereading the head moves the loop on.
  while (list->next != list) {
    auto* b = reinterpret_cast<nelo_mem_header*>(list->next);
    if (pool_of_block(b + 1) == nullptr) {
      // Not a live block: take it off the list so that the list still ends.
      list->next = reinterpret_cast<nelo_memlist*>(b->next);
      b->next->prev = reinterpret_cast<nelo_mem_header*>(list);
      continue;
    }
    nelo_mem_free(b + 1, nullptr);
  }
}

extern "C" void* nelo_mem_realloc(void* address, uint32_t size) {
  if (address == nullptr) return allocate(nullptr, size, nullptr, 0);
  if (pool_of_block(address) == nullptr) return nullptr;
  nelo_mem_header* old = header_of(address);
  // Sizes are rounded up to 8, so a block asked for with 20 bytes holds at least 24 and growing it
  // to 24 stays in place. Shrinking never moves or trims it.
  if (old->size >= size) return address;
  void* block = allocate(nullptr, size, nullptr, 0);
  // On failure the old block is untouched and still on its list.
  if (block == nullptr) return nullptr;
  std::memcpy(block, address, old->size);
  nelo_mem_header* b = header_of(block);
  if (old->next != old) {  // the new block takes the old one's place on its memory list
    b->next = old->next;
    b->prev = old->prev;
    old->prev->next = b;
    old->next->prev = b;
    // Linked to itself, the old block can be unlinked by the release below without disturbing the
    // neighbours, which now point to the new one.
    old->next = old->prev = old;
  }
  nelo_mem_free(address, nullptr);
  return block;
}

// Pieces have no header of their own, so they are not freed singly but go with their chunk when
// the list is released.
extern "C" void* nelo_mem_get_pool(const uint8_t* fill, uint32_t size, uint32_t* out_chunk_size, uint32_t min_chunk,
                                   nelo_memlist* list) {
  if (list == nullptr || list->next == nullptr || size > 0x7FFFFF00u) return nullptr;
  const uint32_t rounded = size <= 8 ? 8u : (size + 7u) & ~7u;
  // A chunk keeps its remaining byte count in its first word; pieces come off its end.
  auto* first = reinterpret_cast<nelo_mem_header*>(list->next);
  uint32_t* chunk = nullptr;
  // Just the first block on the list is tried. Any other block put on the list since hides the
  // chunk, and a new one is started. The empty-list test must come first, as the head has no
  // header fields beyond its links.
  if (list->next != list && first->type == NELO_MEM_TYPE_CHUNK && first->magic == NELO_MEM_MAGIC &&
      *reinterpret_cast<uint32_t*>(first + 1) >= rounded) {
    chunk = reinterpret_cast<uint32_t*>(first + 1);
  } else {
    // The extra 8 bytes hold the count and keep pieces aligned. With size 13 and min_chunk 100,
    // rounded is 16 and want 104; if the block is exactly that, the count starts at 96, drops to
    // 80, and the piece begins at offset 88.
    uint32_t want = rounded + 8 > min_chunk ? rounded + 8 : (min_chunk + 7u) & ~7u;
    chunk = static_cast<uint32_t*>(allocate(nullptr, want, list, 1));
    if (chunk == nullptr) return nullptr;
    nelo_mem_header* h = header_of(chunk);
    h->type = NELO_MEM_TYPE_CHUNK;
    // Taken from the header because the pool may give a larger block than asked for.
    chunk[0] = h->size - 8;
    if (out_chunk_size != nullptr) *out_chunk_size = h->size;
  }
  chunk[0] -= rounded;
  char* piece = reinterpret_cast<char*>(chunk) + 8 + chunk[0];
  if (fill != nullptr) std::memset(piece, *fill, rounded);
  return piece;
}

extern "C" uint8_t* nelo_mem_get_ascic(const char* text, uint32_t length, nelo_memlist* list, int signal_on_failure) {
  // The count is a single byte, hence 255. Bad arguments return null without a signal, whatever
  // signal_on_failure says.
  if (length > 255 || (text == nullptr && length > 0)) return nullptr;
  auto* counted = static_cast<uint8_t*>(allocate(nullptr, length + 1, list, signal_on_failure));
  if (counted == nullptr) return nullptr;
  counted[0] = static_cast<uint8_t>(length);
  if (length > 0) std::memcpy(counted + 1, text, length);
  return counted;
}

extern "C" dsc_descriptor* nelo_mem_get_d_dsc(const char* initial, uint16_t length, uint32_t* out_bytes,
                                              nelo_memlist* list, int dynamic) {
  auto* d = static_cast<dsc_descriptor*>(allocate(nullptr, sizeof(dsc_descriptor), list, 1));
  if (d == nullptr) return nullptr;
  d->dsc_w_length = 0;
  d->dsc_b_dtype = DSC_K_DTYPE_T;
  d->dsc_a_pointer = nullptr;
  if (dynamic) {
    d->dsc_b_class = DSC_K_CLASS_D;
    header_of(d)->type = NELO_MEM_TYPE_DYN_DESCRIPTOR;
    cond_value s = dynamic_string_get(length, d);
    if (!NELO_COND_SUCCESS(s)) {
      header_of(d)->type = NELO_MEM_TYPE_PLAIN;  // there is no string to release
      nelo_mem_free(d, nullptr);
      // Signalled after the descriptor is freed, so a handler that unwinds leaves nothing behind.
      nelo_chf_signal(2, s == NELO$_ALLOC_FAILED || s == NELO$_INSVIRMEM ? NELO$_STRING_MEMORY_SHORTAGE : NELO$_OPFAIL, s);
      return nullptr;
    }
  } else {
    d->dsc_b_class = DSC_K_CLASS_S;
    header_of(d)->type = NELO_MEM_TYPE_STATIC_DESCRIPTOR;
    // The text's block is on no list; the descriptor is the one way to reach it.
    d->dsc_a_pointer = static_cast<char*>(allocate(nullptr, length, nullptr, 1));
    if (d->dsc_a_pointer == nullptr) {
      nelo_mem_free(d, nullptr);
      return nullptr;
    }
    d->dsc_w_length = length;
  }
  if (initial != nullptr && length > 0 && d->dsc_a_pointer != nullptr) std::memcpy(d->dsc_a_pointer, initial, length);
  // Counts requested bytes, not rounded block sizes: a length of 10 gives 18.
  if (out_bytes != nullptr) *out_bytes = 8u + length;
  return d;
}

// Acts on the current client's pool, or the process pool without one, and affects later calls
// alone. Unknown flags are ignored.
extern "C" void nelo_mem_set_flag(uint32_t flag, uint32_t value) {
  pool* p = current_pool();
  if (p == nullptr) return;
  if (flag == NELO_MEM_FLAG_WHOLE_FIT) p->whole_fit = value;
  else if (flag == NELO_MEM_FLAG_POISON) p->poison = value;
}
