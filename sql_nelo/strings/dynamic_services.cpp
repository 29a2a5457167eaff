// Dynamic strings made by the memory service (descriptors of nelo_mem_get_d_dsc, and
// dynamic descriptor blocks released with their memory list) are the string library's:
// its get reuses a block that holds the length and gives fresh blocks zero-filled, and
// its free refuses a block the memory service does not know. Installed when the library
// is loaded; the services hold no state.
#include <sql_nelo/strings.h>

#include "runtime/pool_blocks.h"
#include "strings/text.h"

namespace {

cond_value get_string(uint16_t length, dsc_descriptor* d) {
  const cond_value s = nelo_lib_sget1_dd(&length, d);
  return s == NELO$_ALLOC_FAILED ? NELO$_INSVIRMEM : s;  // the memory service's shortage status
}

cond_value free_string(dsc_descriptor* d) { return nelo_lib_sfree1_dd(d); }

const bool installed = [] {
  nelo::runtime::set_dynamic_string_services({get_string, free_string});
  return true;
}();

}  // namespace

bool nelo::strings::dynamic_services_installed() { return installed; }
