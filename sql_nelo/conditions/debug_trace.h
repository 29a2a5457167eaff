// The traces that bit 4 of the debug flags turns on in the condition machinery. The
// configuration area supplies the flags and the formatting area the output; until they
// install their hooks the traces are off.
#ifndef NELO_CONDITIONS_DEBUG_TRACE_H
#define NELO_CONDITIONS_DEBUG_TRACE_H

#include <cstdint>
#include <initializer_list>

namespace nelo::conditions {

// The current client's debug flags.
using debug_flags_source = uint32_t (*)();
// One trace line written with the formatting directives (!XL, !SL, !AC, !/ ...); the
// arguments are words.
using formatted_trace_sink = void (*)(const char* control, uint32_t count, const uint32_t* args);
// One trace line written printf-style (the text already formatted).
using plain_trace_sink = void (*)(const char* text);
// A stack dump of the current thread, written to the trace.
using stack_dump_sink = void (*)();
// The counted-string name of the routine holding an address (never null).
using symbol_source = const char* (*)(uint32_t address);

struct trace_hooks {
  debug_flags_source flags = nullptr;
  formatted_trace_sink formatted = nullptr;
  plain_trace_sink plain = nullptr;
  stack_dump_sink stack_dump = nullptr;
  symbol_source symbol = nullptr;
};

// Installs the hooks (once, at process attach, before any thread signals).
void set_trace_hooks(const trace_hooks& hooks);

// Whether bit 4 (value 16) of the debug flags is set.
bool tracing();
void trace_formatted(const char* control, std::initializer_list<uint32_t> args);
void trace_plain(const char* format, ...) __attribute__((format(printf, 1, 2)));
void trace_stack_dump();
// Address of the counted-string symbol name for the address (empty when unknown).
uint32_t trace_symbol(uint32_t address);

}  // namespace nelo::conditions

#endif
