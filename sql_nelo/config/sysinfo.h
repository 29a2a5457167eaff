// The result rules shared by the item services (include/sql_nelo/sysinfo.h).
#ifndef NELO_CONFIG_SYSINFO_H
#define NELO_CONFIG_SYSINFO_H

#include <sql_nelo/sysinfo.h>

#include <cstdint>
#include <string_view>

namespace nelo::config {

// Where one item's result goes.
struct item_out {
  uint32_t length;
  void* buffer;
  uint16_t* returned_length;  // may be null
};

cond_value put_number(const item_out& out, uint32_t value);
cond_value put_quad(const item_out& out, uint32_t low, uint32_t high);
// blank_fill: the whole buffer is filled with blanks first (job items).
cond_value put_text(const item_out& out, std::string_view text, bool blank_fill);

// Runs `one` for each entry of items until one fails.
template <typename One>
cond_value for_each_item(const nelo_item3* items, One one) {
  if (items == nullptr) return NELO$_BAD_ITEM_LIST;
  for (const nelo_item3* i = items; i->item_code != 0; ++i) {
    const cond_value rc = one(*i);
    if (!NELO_COND_SUCCESS(rc)) return rc;
  }
  return 1;
}

}  // namespace nelo::config

#endif
