// The configuration report: environment, USER and SYSTEM tables, loaded registry keys.
// Values of names that hold "PASSWORD" are never shown.
#include <sql_nelo/config.h>
#include <sql_nelo/terminal.h>

#include <cstdio>
#include <string>

#include "strings/dsc_text.h"
#include "config/env_internal.h"
#include "platform/process_env.h"

namespace nelo::config {
namespace {

// Prints the configuration as text for diagnosis: environment strings first, then the client's
// USER table, the shared SYSTEM table and the values of each loaded registry key. Everything below
// the title goes through line, which cuts long text into pieces. Each section asks secret about a
// name before its value is shown, so a new section has to do the same. The lock is held from the
// tables to the end.
constexpr std::string_view kMask = "******";
constexpr size_t kPiece = 80;

bool secret(std::string_view name) { return upper(name).find("PASSWORD") != std::string::npos; }

// One report line, in pieces of 80 characters, written as it stands.
void line(std::string_view text) {
  // The test comes last so that empty text still writes one blank line. 170 characters give pieces
  // of 80, 80 and 10.
  do {
    dsc_descriptor d = nelo::strings::text_descriptor(text.substr(0, kPiece));
    nelo_io_put_dsc_nofao(&d);
    text.remove_prefix(text.size() < kPiece ? text.size() : kPiece);
  } while (!text.empty());
}

void table_lines(const char* heading, const Table& t) {
  line("");
  line(heading);
  if (t.entries.empty()) line("Table is EMPTY");
  for (const Entry& e : t.entries) line(e.name + " ==> " + (secret(e.name) ? std::string(kMask) : e.value));
}

void registry_lines(const LoadedKey& k) {
  line("    Registry Key " + k.path + ":");
  platform::RegValue v;
  // Any failure ends the listing, be it the end of the values or a real error.
  for (uint32_t i = 0; platform::reg_enum_value(k.key.get(), i, &v) == platform::kRegOk; ++i) {
    std::string shown;
    // Tested before the type, so that a masked name hides its value whatever the type.
    if (secret(v.name)) {
      shown = kMask;
    } else if (v.type == platform::RegType::sz || v.type == platform::RegType::expand_sz) {
      shown.assign(v.data.data(), v.data.empty() ? 0 : v.data.size() - 1);
    } else if (v.type == platform::RegType::dword && v.data.size() == 4) {
      uint32_t n = 0;
      // Builds the number from the low byte up to the high one: bytes 10 01 00 00 (hex) give
      // 0x110. The cast keeps a byte above 127 from being sign-extended over the other bits.
      for (int b = 3; b >= 0; --b) n = (n << 8) | static_cast<uint8_t>(v.data[b]);
      char hex[16];
      std::snprintf(hex, sizeof hex, "%#x", n);
      shown = hex;
    } else {
      shown = "UNEXPECTED TYPE";
    }
    line(v.name + " ==> " + shown);
  }
}

}  // namespace
}  // namespace nelo::config

using namespace nelo::config;

extern "C" void nelo_log_config_params(void) {
  nelo_io_put_output_asciz("!80*=");
  nelo_io_put_output_asciz("!10* Zel Configuration Parameters");
  nelo_io_put_output_asciz("!80*=");
  line("");
  line("Environment Variables:");
  for (const std::string& s : nelo::platform::environment_strings()) {
    // Windows keeps per-drive current directories as strings that begin with "=", such as
    // "=C:=C:\work"; they are not variables.
    if (s.empty() || s[0] == '=') continue;
    size_t eq = s.find('=');
    // Without a "=" the whole string counts as the name.
    std::string_view name = std::string_view(s).substr(0, eq);
    line(secret(name) ? std::string(name) + "=" + std::string(kMask) : s);
  }
  ProcessConfig& pc = process_config();
  std::lock_guard<std::recursive_mutex> hold(pc.lock);
  ClientConfig cc = client_config();
  // Without an environment an empty temporary table is passed, which prints as "Table is EMPTY".
  table_lines("USER table entries:", cc.env ? cc.env->user : Table{});
  table_lines("SYSTEM table entries:", pc.system);
  line("");
  line("Zel Registry Entries:");
  for (const LoadedKey& k : pc.loaded) registry_lines(k);
}
