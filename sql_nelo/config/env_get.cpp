// Translating logical names: environment, USER table, SYSTEM table, loaded registry keys.
#include <sql_nelo/config.h>

#include <cstring>

#include "config/env_internal.h"
#include "platform/process_env.h"
#include "strings/dsc_text.h"

namespace nelo::config {
namespace {

// Kept because nelo_env_get reports lengths differently for the two. Registry values count as
// table.
enum class Source { environment, table };

bool environment_value(const std::string& name, std::string* value) {
  // A name holding '=' would match a different variable.
  if (name.empty() || name.find('=') != std::string::npos || name.find('\0') != std::string::npos) return false;
  // c_str() ends at the first NUL, so a name containing one would look up its shorter prefix; the
  // test above refuses it.
  return platform::environment_variable(name.c_str(), value);
}

// Keys are tried in order and the first usable value wins. One of another type or over 256 bytes
// is skipped, and the search goes on to the next key.
bool registry_value(const ProcessConfig& pc, std::string_view name, std::string* value) {
  for (const LoadedKey& k : pc.loaded) {
    platform::RegValue v;
    if (platform::reg_query_value(k.key.get(), name, &v) != platform::kRegOk) continue;
    if (v.type != platform::RegType::sz && v.type != platform::RegType::expand_sz) continue;
    if (v.data.size() > 256) continue;
    // The last byte is dropped as the terminator: four stored bytes give three characters.
    value->assign(v.data.data(), v.data.empty() ? 0 : v.data.size() - 1);
    return true;
  }
  return false;
}

// REQUIRES: the environment lock and a client environment.
cond_value lookup(Which table, std::string_view given, std::string* value, Source* source) {
  ProcessConfig& pc = process_config();
  ClientEnvironment& env = *client_config().env.get();
  // This outlives the call: it ends as the requested table, or as SYSTEM when a USER search finds
  // nothing in the environment or the USER table.
  env.current = table;
  std::string canonical = canonical_name(given);
  bool found = false;
  *source = Source::table;
  if (env.current == Which::user) {
    // The canonical spelling is tried before the given one, and either hides a USER table entry of
    // the same name.
    found = environment_value(canonical, value) || environment_value(std::string(given), value);
    if (found) *source = Source::environment;
  }
  if (!found && env.current == Which::user) {
    if (const Entry* e = table_find(env.user, canonical)) *value = e->value, found = true;
    else env.current = Which::system;
  }
  if (!found) {
    if (const Entry* e = table_find(pc.system, canonical)) *value = e->value, found = true;
  }
  if (!found) {
    // The given spelling is tried only if it differs from the canonical name by more than case, as
    // registry value names ignore case.
    found = registry_value(pc, canonical, value) || (upper(given) != canonical && registry_value(pc, given, value));
  }
  // A name that translates to itself counts as untranslated. value has been overwritten by then,
  // so callers must go by the status.
  if (!found || *value == given) return NELO$_NO_TRANSLATION;
  return 1;
}

}  // namespace

cond_value translate(Which table, std::string_view name, std::string* value) {
  ProcessConfig& pc = process_config();
  std::lock_guard<std::recursive_mutex> hold(pc.lock);
  if (!client_config().env) return NELO$_ENV_NOT_INITIALISED;
  Source source;
  return lookup(table, name, value, &source);
}

}  // namespace nelo::config

using namespace nelo::config;

extern "C" cond_value nelo_env_get(const uint32_t*, const dsc_descriptor* table, const uint8_t*, const dsc_descriptor* name,
                                   uint32_t buffer_length, char* buffer, uint16_t* out_length) {
  std::string_view given;
  if (name == nullptr || buffer == nullptr || !nelo::strings::descriptor_text(name, &given)) return NELO$_ACCESS_VIOLATION;
  ProcessConfig& pc = process_config();
  // Held until the value is copied out; the lock is recursive, so a thread already holding it can
  // call in.
  std::lock_guard<std::recursive_mutex> hold(pc.lock);
  if (!client_config().env) return NELO$_ENV_NOT_INITIALISED;
  std::string value;
  Source source;
  cond_value st = lookup(select_table(table), given, &value, &source);
  if (st != 1) return st;
  // No terminator is added, so the caller needs out_length to find the end.
  size_t copied = value.size() < buffer_length ? value.size() : buffer_length;
  std::memcpy(buffer, value.data(), copied);
  if (out_length != nullptr) {
    // A 300-byte environment value read into 255 bytes reports 300, while a 256-byte table value
    // reports 255. Both return NELO$_TXTTRU.
    size_t reported = source == Source::environment ? value.size() : copied;
    *out_length = static_cast<uint16_t>(reported > 0xFFFF ? 0xFFFF : reported);
  }
  return copied < value.size() ? NELO$_TXTTRU : 1;
}

// buffer must have room for 255 bytes. Truncation counts as success, so out_length may exceed 255
// for an environment value. Longer names than 0xFFFF are refused because the descriptor would cut
// them.
extern "C" int nelo_env_getc(const dsc_descriptor* table, const char* name, uint32_t name_length, char* buffer, uint16_t* out_length) {
  if (name == nullptr || name_length > 0xFFFF) return 0;
  dsc_descriptor d = nelo::strings::text_descriptor(std::string_view(name, name_length));
  cond_value st = nelo_env_get(nullptr, table, nullptr, &d, 255, buffer, out_length);
  return st == 1 || st == NELO$_TXTTRU;
}

extern "C" cond_value nelo_env_get_list(const uint32_t* attributes, const dsc_descriptor* table, const uint8_t* access_mode,
                                        const dsc_descriptor* name, const nelo_item3* items) {
  if (items == nullptr) return NELO$_ACCESS_VIOLATION;
  // Each item repeats the whole translation, and the lock is released in between. Any status but
  // 1, truncation included, ends the list with earlier items already filled; an empty list
  // succeeds without looking at name.
  for (const nelo_item3* it = items; it->item_code != 0; ++it) {
    if (it->item_code != 2) return NELO$_INVALID_ARGUMENT;
    cond_value st = nelo_env_get(attributes, table, access_mode, name, it->buffer_length, static_cast<char*>(it->buffer_address),
                                 it->return_length_address);
    if (st != 1) return st;
  }
  return 1;
}
