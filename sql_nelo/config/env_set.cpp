// Defining logical names.
#include <sql_nelo/config.h>

#include "strings/dsc_text.h"
#include "config/env_internal.h"

namespace nelo::config {

// Defines logical names in the client's USER table or the process-wide SYSTEM table. nelo_env_set
// checks its pointers and picks the table, nelo_env_set_list calls it for each item, and define
// does the work under the lock: it brings the name to canonical form and lets table_define replace
// or insert the entry. Even a SYSTEM definition needs the client to have an environment, because
// the table last used is noted there.
cond_value define(Which table, std::string_view name, std::string_view value) {
  if (name.size() > 0xFFFF || value.size() > 0xFFFF) return NELO$_INSVIRMEM;
  ProcessConfig& pc = process_config();
  std::lock_guard<std::recursive_mutex> hold(pc.lock);
  ClientConfig cc = client_config();
  if (!cc.env) return NELO$_ENV_NOT_INITIALISED;
  cc.env->current = table;
  std::string canonical = canonical_name(name);
  if (canonical.size() > 0xFFFF) return NELO$_INSVIRMEM;
  try {
    return table_define(table == Which::system ? pc.system : cc.env->user, canonical, value);
  } catch (const std::bad_alloc&) {
    return NELO$_INSVIRMEM;
  }
}

}  // namespace nelo::config

using namespace nelo::config;

extern "C" cond_value nelo_env_set(const dsc_descriptor* table, const uint8_t*, const dsc_descriptor* name, uint32_t value_length,
                                   const char* value, uint16_t* out_length) {
  std::string_view n;
  // A null value is allowed with length 0 and defines an empty string.
  if (name == nullptr || !nelo::strings::descriptor_text(name, &n) || (value == nullptr && value_length != 0)) return NELO$_ACCESS_VIOLATION;
  cond_value st = define(select_table(table), n, std::string_view(value == nullptr ? "" : value, value_length));
  // The cast loses nothing, since define refuses values longer than 0xFFFF. On failure *out_length
  // is left alone.
  if ((st & 1) && out_length != nullptr) *out_length = static_cast<uint16_t>(value_length);
  return st;
}

extern "C" cond_value nelo_env_set_list(const dsc_descriptor* table, const uint8_t* access_mode, const dsc_descriptor* name,
                                        const nelo_item3* items) {
  if (items == nullptr) return NELO$_ACCESS_VIOLATION;
  // The list ends at item code 0, so the caller must supply that closing entry.
  for (const nelo_item3* it = items; it->item_code != 0; ++it) {
    // Items before an unknown code have already taken effect and are not undone.
    if (it->item_code != 2) return NELO$_INVALID_ARGUMENT;
    cond_value st = nelo_env_set(table, access_mode, name, it->buffer_length, static_cast<const char*>(it->buffer_address),
                                 it->return_length_address);
    // Only 1 goes on to the next item; NELO$_SUPERSEDED also ends the list, with the value already
    // replaced.
    if (st != 1) return st;
  }
  return 1;
}
