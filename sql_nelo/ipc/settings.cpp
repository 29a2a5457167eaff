// The area's settings: logical names of the configuration, read at each use.
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "config/env_internal.h"
#include "ipc/connection.h"
#include "platform/process_env.h"

namespace nelo::ipc {

// Looks a name up in the configuration first, and scans the process environment for the canonical
// name only when the configuration reports that it is not initialised; any other failure means no
// value. setting_ms and pipe_directory build on this lookup and put a default in place of a
// missing or unusable value.
bool setting(const char* name, std::string* value) {
  cond_value st = nelo::config::translate(nelo::config::Which::user, name, value);
  if (st == 1) return true;
  if (st != NELO$_ENV_NOT_INITIALISED) return false;
  // No client environment yet: the process environment alone.
  const std::string prefix = nelo::config::canonical_name(name) + "=";
  for (const std::string& entry : nelo::platform::environment_strings())
    if (entry.compare(0, prefix.size(), prefix) == 0) {
      value->assign(entry, prefix.size());
      return true;
    }
  return false;
}

uint32_t setting_ms(const char* name, uint32_t fallback_seconds) {
  std::string text;
  uint32_t seconds = fallback_seconds;
  if (setting(name, &text)) {
    uint32_t parsed = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    // The whole text must be a number, so "30s", "-1" and an empty value keep the fallback. The
    // cap keeps the product below within 32 bits: 4,000,000 seconds give 4,000,000,000.
    if (error == std::errc() && end == text.data() + text.size() && parsed <= 4000000) seconds = parsed;
  }
  return seconds * 1000;
}

std::string pipe_directory() {
  std::string dir;
  if (!setting("NELO$IPC_PIPE_DIRECTORY", &dir) || dir.empty()) dir = kDefaultPipeDirectory;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

}  // namespace nelo::ipc
