// Signalling, first form: until the handler chain exists there is no handler to call, so
// a condition that is signalled goes straight to the last resort: its words are written
// to standard error, a continuable signal of a non-fatal condition returns, and anything
// else ends the process with the fatal exception code's low byte.
#include <sql_nelo/conditions.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void end_process() { std::_Exit(0x04); }

void report(const char* what, int n, cond_value condition, va_list ap) {
  std::fprintf(stderr, "%%NELO-%c-%s, condition %08X", NELO_SEVERITY_LETTER(condition), what, condition);
  for (int i = 1; i < n && i < NELO_SIGNAL_MAX_WORDS; ++i) std::fprintf(stderr, " %08X", va_arg(ap, uint32_t));
  std::fputc('\n', stderr);
}

}  // namespace

extern "C" void nelo_chf_signal(int n, cond_value condition, ...) {
  va_list ap;
  va_start(ap, condition);
  if (n < 1 || n > NELO_SIGNAL_MAX_WORDS) condition = NELO$_BUGCHECK, n = 1;
  report("SIGNAL", n, condition, ap);
  va_end(ap);
  if (NELO_COND_IDENTITY(condition) == NELO_COND_IDENTITY(NELO$_BUGCHECK) ||
      NELO_COND_SEVERITY(condition) == NELO_SEV_FATAL)
    end_process();
}

extern "C" void nelo_chf_signal_1(cond_value condition) { nelo_chf_signal(1, condition); }

extern "C" void nelo_chf_stop(int n, cond_value condition, ...) {
  va_list ap;
  va_start(ap, condition);
  if (n < 1 || n > NELO_SIGNAL_MAX_WORDS) condition = NELO$_BUGCHECK, n = 1;
  report("STOP", n, condition, ap);
  va_end(ap);
  end_process();
}
