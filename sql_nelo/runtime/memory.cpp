// Memory blocks, first form: every block carries the pool's 16-byte header (links, usable
// size, type, magic) so that callers and the string library see the final contract, but
// the storage comes from the C heap until the per-client pools exist.
#include <sql_nelo/conditions.h>
#include <sql_nelo/memory.h>

#include <cstdlib>
#include <cstring>

namespace {

nelo_mem_header* header_of(void* address) {
  return reinterpret_cast<nelo_mem_header*>(static_cast<char*>(address) - sizeof(nelo_mem_header));
}

}  // namespace

extern "C" void* nelo_mem_get_nt(const uint8_t* fill, uint32_t size, nelo_memlist* list, int signal_on_failure) {
  uint32_t usable = (size + 7u) & ~7u;
  if (usable < size) usable = 0xFFFFFFF8u;
  void* raw = usable > 0xFFFFFFF0u - sizeof(nelo_mem_header) ? nullptr : std::malloc(sizeof(nelo_mem_header) + usable);
  if (raw == nullptr) {
    if (signal_on_failure) nelo_chf_signal_1(NELO$_ALLOC_FAILED);
    return nullptr;
  }
  auto* h = static_cast<nelo_mem_header*>(raw);
  h->size = usable;
  h->type = NELO_MEM_TYPE_PLAIN;
  h->correction = static_cast<uint8_t>(usable - size);
  h->magic = NELO_MEM_MAGIC;
  h->next = h->prev = h;
  if (list != nullptr) {
    auto* head = reinterpret_cast<nelo_mem_header*>(list);
    h->next = head;
    h->prev = head->prev;
    head->prev->next = h;
    head->prev = h;
  }
  void* block = h + 1;
  if (fill != nullptr) std::memset(block, *fill, usable);
  return block;
}

extern "C" void* nelo_mem_free(void* address, uint32_t* out_size) {
  if (address == nullptr) return address;
  nelo_mem_header* h = header_of(address);
  if (h->magic != NELO_MEM_MAGIC || h->type == NELO_MEM_TYPE_FREE) return address;
  if (out_size != nullptr) *out_size = h->size;
  h->prev->next = h->next;
  h->next->prev = h->prev;
  h->type = NELO_MEM_TYPE_FREE;
  h->magic = 0;
  std::free(h);
  return address;
}

extern "C" void nelo_mem_free_vmlist(nelo_memlist* list) {
  if (list == nullptr) return;
  while (list->next != list && list->next != nullptr) nelo_mem_free(reinterpret_cast<nelo_mem_header*>(list->next) + 1, nullptr);
}
