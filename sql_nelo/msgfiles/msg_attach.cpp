// At process attach, message output, the formatter, the debug flags, stack dumps and
// symbol names become the condition area's trace hooks.
#include <sql_nelo/config.h>
#include <sql_nelo/format.h>
#include <sql_nelo/messages.h>
#include <sql_nelo/terminal.h>

#include <cstring>

#include "conditions/debug_trace.h"
#include "runtime/areas.h"
#include "strings/dsc_text.h"

namespace {

// Gives the condition area its way to print and to inspect the process. The attach callback in the
// area entry fills one set of hooks with the small adapters here and installs it. A formatted line
// is built in a stack buffer and put out through a descriptor over that same buffer.
void formatted_line(const char* control, uint32_t count, const uint32_t* args) {
  char line[513];
  nelo_msg_cformat_cl(control, line, sizeof line, count, args);
  dsc_descriptor d = nelo::strings::text_descriptor(std::string_view(line, std::strlen(line)));
  nelo_io_put_dsc_nofao(&d);
}

void plain_line(const char* text) { nelo_printf("%s\n", text); }

void stack_dump() { nelo_std_dump_nt_stack(nullptr, nullptr, 1, 0); }

const char* symbol_of(uint32_t address) {
  // The buffer outlives the call because the caller receives a pointer into it. The next lookup on
  // the same thread overwrites it, so a name that is needed longer must be copied.
  thread_local uint8_t counted[256];
  nelo_std_lookup_symbol(counted, nullptr, reinterpret_cast<const void*>(static_cast<uintptr_t>(address)));
  return reinterpret_cast<const char*>(counted);
}

}  // namespace

namespace nelo::runtime {
namespace {

bool message_output_attach() {
  conditions::trace_hooks hooks;
  hooks.flags = nelo_get_debug_flags;
  hooks.formatted = formatted_line;
  hooks.plain = plain_line;
  hooks.stack_dump = stack_dump;
  hooks.symbol = symbol_of;
  conditions::set_trace_hooks(hooks);
  return true;
}

}  // namespace

constinit const area_entry area_msgfiles{.name = "msgfiles", .process_attach = message_output_attach};

}  // namespace nelo::runtime
