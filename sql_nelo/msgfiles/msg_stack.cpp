// Call-stack dumps and the symbol names of code addresses.
//
// The platform's stack walker gives the return address of each frame; frame pointers,
// parameters and frame-pointer-omission data are not known to it, so the frame lines show
// a frame pointer of 0 (the exception's own frame excepted), no parameter lines, and
// "(UNKNOWN FPO TYPE)".
#include <sql_nelo/conditions.h>
#include <sql_nelo/messages.h>
#include <sql_nelo/terminal.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/module.h"

namespace {

std::atomic<nelo_dmp_interp_routine> g_interp{nullptr};

uint32_t word(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

std::string base_name(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

struct Symbol {
  uint8_t counted[256];
  std::string name;  // the routine's name alone, empty when unknown
};

void lookup(const void* address, Symbol* s) {
  nelo_std_lookup_symbol(s->counted, nullptr, address);
  nelo::platform::SymbolInfo info;
  s->name = nelo::platform::symbol_for_address(address, &info) ? info.name : std::string();
}

bool interpreter_frame(const std::string& name) { return name == "plvs_exe_interp" || name == "plvs_exe_interp_rich"; }

// The signal of a signal record as a message (a vector of at most 60 bytes).
void put_signal(const nelo_signal_record* r) {
  uint32_t vector[15];
  nelo$m_sigvec_msgvec(vector, r, sizeof vector);
  nelo_msg_put(vector, nullptr, nullptr, nullptr);
}

}  // namespace

extern "C" cond_value nelo_std_lookup_symbol(uint8_t* text, uint32_t* displacement, const void* address) {
  if (text == nullptr) return NELO$_ACCESS_VIOLATION;
  nelo::platform::SymbolInfo info;
  char out[256];
  cond_value st = NELO$_MSG_NOT_FOUND;
  if (!nelo::platform::symbol_for_address(address, &info)) {
    std::snprintf(out, sizeof out, "module not found");
  } else if (info.name.empty()) {
    std::snprintf(out, sizeof out, "%s! + %x - symbol not found", base_name(info.module).c_str(), static_cast<unsigned>(info.offset));
  } else {
    std::snprintf(out, sizeof out, "%s!%s + %x", base_name(info.module).c_str(), info.name.c_str(), static_cast<unsigned>(info.offset));
    st = 1;
  }
  if (displacement != nullptr) *displacement = static_cast<uint32_t>(info.offset);
  size_t n = std::strlen(out);
  text[0] = static_cast<uint8_t>(n);
  std::memcpy(text + 1, out, n);
  return st;
}

// The dynamic loader's symbol tables need no preparation; the search path of the image
// help library (_NT_SYMBOL_PATH) has no counterpart here.
extern "C" int nelo_std_load_symbols(void) { return 1; }

extern "C" nelo_dmp_interp_routine nelo_register_dmp_interp_routine(nelo_dmp_interp_routine routine) {
  g_interp = routine;
  return routine;
}

extern "C" void nelo_std_dump_nt_stack(const nelo_exception_pointers* exception, const nelo_signal_record* signal, int called_by,
                                       int with_interpreter) {
  void* frames[64];
  size_t count = nelo::platform::walk_stack(frames, called_by ? 1 : 0);
  Symbol sym;
  size_t first = 0;
  if (exception != nullptr && exception->record != nullptr) {
    lookup(exception->record->address, &sym);
    nelo_io_put_output_asciz("***** Exception at !XL : !AC", word(exception->record->address), sym.counted);
  } else if (count > 0) {
    lookup(frames[0], &sym);
    nelo_io_put_output_asciz("+++++ Called by !XL : !AC", word(frames[0]), sym.counted);
    first = 1;
  }
  if (signal != nullptr) put_signal(signal);
  nelo_dmp_interp_routine interp = g_interp.load();
  // The failing frame: the first one, or the one after the frame of the routine that
  // raises the library's exceptions.
  size_t failing = first;
  for (size_t i = first; i < count; ++i) {
    uint32_t fp = (i == first && exception != nullptr && exception->context != nullptr) ? exception->context->ebp : 0;
    nelo_io_put_output_asciz("No handler for this frame");
    char line[64];
    std::snprintf(line, sizeof line, "Fp: %08x Ra: %08x", fp, word(frames[i]));
    nelo_io_put_output_asciz("!AZ", line);
    nelo_io_put_output_asciz("(UNKNOWN FPO TYPE)");
    nelo_io_put_output_asciz("!80*-");
    lookup(frames[i], &sym);
    nelo_io_put_output_asciz("Saved PC = !XL : !AC", word(frames[i]), sym.counted);
    if (sym.name == "nelo_nt_raise_exception") failing = i + 1;
    if (with_interpreter && interp != nullptr && interpreter_frame(sym.name)) interp(nullptr, 0, i == failing);
  }
  nelo_io_put_output(nullptr);
}
