// The routines of sql_nelo that the bridge calls, and the small wrappers it uses them by.
#pragma once

#include <sql_nelo/charsets.h>

namespace zel {

// The id of a character-set name; an unrecognised or empty name gives 0.
inline int32_t charsetId(const char* name) {
  int32_t id = 0;
  nelo_cs_name_to_id_z(&id, name);
  return id;
}

}  // namespace zel
