// Block types: what a release does for descriptors, routine blocks and critical sections.
#include "runtime/pool_blocks.h"

#include <sql_nelo/nelo_status.h>
#include <sql_nelo/strings.h>

#include "platform/sync.h"

namespace nelo::runtime {

// Maps a pool block's type to the work its release needs before the memory goes back.
// release_contents finds the data just past the header, acts on it, and returns whether the block
// itself may be freed; the two string wrappers pass through to the string library.
cond_value dynamic_string_get(uint16_t length, dsc_descriptor* d) { return nelo_lib_sget1_dd(&length, d); }
cond_value dynamic_string_free(dsc_descriptor* d) { return nelo_lib_sfree1_dd(d); }

bool release_contents(nelo_mem_header* block, cond_value* failure) {
  void* data = block + 1;
  switch (block->type) {
    case NELO_MEM_TYPE_DYN_DESCRIPTOR: {
      cond_value s = dynamic_string_free(static_cast<dsc_descriptor*>(data));
      if (!NELO_COND_SUCCESS(s)) *failure = s;
      return true;
    }
    case NELO_MEM_TYPE_STATIC_DESCRIPTOR:
      nelo_mem_free(static_cast<dsc_descriptor*>(data)->dsc_a_pointer, nullptr);
      return true;
    case NELO_MEM_TYPE_ROUTINE: {
      // Here the size field carries the address of the routine, not a length; zero means none is
      // called.
      auto routine = reinterpret_cast<void (*)(void*)>(static_cast<uintptr_t>(block->size));
      if (routine != nullptr) routine(data);
      return false;
    }
    case NELO_MEM_TYPE_CRITICAL_SECTION:
      nelo::platform::critical_section_leave(static_cast<nelo_critical_section*>(data));
      return true;
    default:
      return true;
  }
}

}  // namespace nelo::runtime
