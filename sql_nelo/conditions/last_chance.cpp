// The last-chance handler: the message for an exception nobody took, and the end of the
// process with the bugcheck exception code.
#include "conditions/last_chance.h"

#include "conditions/chain.h"
#include "conditions/interim_output.h"
#include "conditions/signal_record_build.h"
#include "platform/module.h"
#include "platform/process.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

namespace nelo::conditions {
namespace {

thread_local bool t_processor_exception = false;

// The program's file name without its directory, upper-cased; empty when unknown.
void program_name(char* out, size_t size) {
  out[0] = 0;
  if (nelo::platform::program_file_name(std::span<char>(out, size)) == 0) {
    interim_log("nelo_chf_utils", "GetModuleFileName failed", 0, false);
    out[0] = 0;
    return;
  }
  const char* base = std::strrchr(out, '/');
  if (base != nullptr) std::memmove(out, base + 1, std::strlen(base + 1) + 1);
  for (char* p = out; *p != 0; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
}

// Rewrites the exception as a bugcheck unless it is one or has no room for one more
// parameter.
void make_bugcheck(nelo_exception_record* exception) {
  if (is_bugcheck_exception(exception) || exception->parameter_count >= NELO_EXCEPTION_MAX_PARAMETERS) return;
  uint32_t count = 0;
  const uint32_t* parameters = parameters_of(exception, &count);
  uint32_t shifted[NELO_EXCEPTION_MAX_PARAMETERS];
  shifted[0] = NELO$_BUGCHECK;
  for (uint32_t i = 0; i < count; ++i) shifted[i + 1] = parameters[i];
  exception->code = NELO_EXC_CODE_FATAL;
  exception->parameter_count = count + 1;
  std::memcpy(exception->parameters, shifted, (count + 1) * sizeof(uint32_t));
}

}  // namespace

void set_processor_exception_in_progress(bool on) { t_processor_exception = on; }

void last_chance(nelo_exception_record& exception, nelo_context& context) {
  nelo_exception_pointers pointers{&exception, &context};
  nelo_last_chance(&pointers);
}

}  // namespace nelo::conditions

extern "C" uint32_t nelo_last_chance(nelo_exception_pointers* pointers) {
  using namespace nelo::conditions;
  if (pointers == nullptr || pointers->record == nullptr) std::_Exit(NELO_EXC_CODE_FATAL & 0xFFu);
  nelo_exception_record* exception = pointers->record;
  char name[260];
  program_name(name, sizeof name);
  nelo_signal_record signal{};
  build_signal_record(exception, &signal);
  // The symbol look-up allocates: not after a processor fault, which may have hit the
  // allocator itself.
  std::string symbol_name;
  nelo::platform::SymbolInfo info{};
  if (!t_processor_exception && nelo::platform::symbol_for_address(exception->address, &info)) symbol_name = info.name;
  const char* symbol = symbol_name.c_str();
  const uint32_t vector[] = {6,
                             NELO$_UNHANDLED_EXCEPTION,
                             4,
                             static_cast<uint32_t>(reinterpret_cast<uintptr_t>(name)),
                             signal.condition,
                             static_cast<uint32_t>(reinterpret_cast<uintptr_t>(symbol)),
                             signal.address};
  char detail[320];
  std::snprintf(detail, sizeof detail, "program %s, exception code 0x%08X at %s", name, exception->code, symbol);
  interim_put_message(vector, detail);
  make_bugcheck(exception);
  // The exit status keeps the low 8 bits of the code (4 for a bugcheck); the message
  // above carries the whole code.
  const int status = static_cast<int>(exception->code & 0xFFu);
  if (t_processor_exception) std::_Exit(status);
  std::exit(status);
}
