// Events for the management agent: handed to the agent's event library when it is
// installed under the agent directory of KARVEL_HOME.
#include <sql_nelo/messages.h>

#include <mutex>
#include <string>

#include "strings/dsc_text.h"
#include "platform/module.h"
#include "platform/registry.h"

namespace {

// The agent's routine: source, event, "warning" or "alert", text (NUL-terminated).
using send_event_routine = int (*)(const char* source, const char* event, const char* level, const char* text);

// The agent library's file in <KARVEL_HOME>/agentbin/. Its dependencies are found through
// the library's own search path; the process's current directory is left alone, since
// changing it would disturb every other thread.
constexpr const char* kAgentLibrary = "libzelevnt.so";

send_event_routine find_agent() {
  namespace platform = nelo::platform;
  platform::RegValue home;
  uint32_t rc;
  {
    platform::OwnedRegKey key;
    if (platform::reg_open_owned(platform::RegRoot::local_machine, "SOFTWARE\\KARVEL", &key) != 0) return nullptr;
    rc = platform::reg_query_value(key.get(), "KARVEL_HOME", &home);
  }
  if (rc != 0 || home.type == platform::RegType::dword || home.data.size() < 2) return nullptr;
  std::string dir(home.data.data(), home.data.size() - 1);
  nelo_handle module = platform::module_open((dir + "/agentbin/" + kAgentLibrary).c_str());
  if (module == nullptr) return nullptr;
  // The library stays loaded for the life of the process.
  return reinterpret_cast<send_event_routine>(platform::module_symbol(module, "send_event_to_oem"));
}

std::string flattened(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out += "  ";
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

extern "C" cond_value nelo_send_event_to_oem(const dsc_descriptor* source, const dsc_descriptor* event, uint32_t level,
                                             uint32_t text_length, const char* text) {
  if (level == 0) return 1;
  static std::once_flag once;
  static send_event_routine agent = nullptr;
  std::call_once(once, [] { agent = find_agent(); });
  if (agent == nullptr) return 1;
  std::string_view src, ev;
  if (!nelo::strings::optional_descriptor_text(source, &src) || !nelo::strings::optional_descriptor_text(event, &ev)) return 1;
  std::string body = flattened(text == nullptr ? std::string_view() : std::string_view(text, text_length));
  agent(std::string(src).c_str(), std::string(ev).c_str(), level == 1 ? "warning" : "alert", body.c_str());
  return 1;
}
