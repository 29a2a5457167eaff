// The debug-flag traces of the condition machinery and the hooks that feed them.
#include "conditions/debug_trace.h"

#include <cstdarg>
#include <cstdio>

namespace nelo::conditions {
namespace {

// Plain shared state with no lock, read by each trace call; a member left null turns just its own
// kind of output off.
trace_hooks g_hooks;
constexpr char k_no_symbol[1] = {0};

}  // namespace

void set_trace_hooks(const trace_hooks& hooks) { g_hooks = hooks; }

// Without a flags hook this is false, so callers that test it first skip the work of building
// trace arguments.
bool tracing() { return g_hooks.flags != nullptr && (g_hooks.flags() & 16u) != 0; }

void trace_formatted(const char* control, std::initializer_list<uint32_t> args) {
  if (g_hooks.formatted != nullptr) g_hooks.formatted(control, static_cast<uint32_t>(args.size()), args.begin());
}

void trace_plain(const char* format, ...) {
  if (g_hooks.plain == nullptr) return;
  char text[256];
  va_list ap;
  va_start(ap, format);
  // Text beyond 255 characters is cut, and the result stays null-terminated.
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  g_hooks.plain(text);
}

void trace_stack_dump() {
  if (g_hooks.stack_dump != nullptr) g_hooks.stack_dump();
}

// The pointer is returned as a 32-bit word so that it can travel in a formatted trace's argument
// list. A missing hook or a null name gives the single zero byte instead, a counted string of
// length 0.
uint32_t trace_symbol(uint32_t address) {
  const char* name = g_hooks.symbol != nullptr ? g_hooks.symbol(address) : k_no_symbol;
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(name != nullptr ? name : k_no_symbol));
}

}  // namespace nelo::conditions
