// Message vectors and logged failures on standard error, until message output exists.
#include "conditions/interim_output.h"

#include <cstdio>
#include <cstdlib>

namespace nelo::conditions {
namespace {

message_output_hooks g_hooks;

}  // namespace

void set_message_output_hooks(const message_output_hooks& hooks) { g_hooks = hooks; }

cond_value interim_put_message(const uint32_t* msgvec, const char* detail) {
  if (msgvec == nullptr) return 1;
  if (g_hooks.put_message != nullptr) return g_hooks.put_message(msgvec);
  uint32_t left = msgvec[0] & 0xFFFFu;
  const uint32_t* w = msgvec + 1;
  bool first = true;
  while (left >= 1) {
    cond_value condition = *w++;
    --left;
    uint32_t argc = 0;
    if (left >= 1) {
      argc = *w++ & 0xFFFFu;
      --left;
    }
    if (argc > left) argc = left;
    std::fprintf(stderr, "%s%%NELO-%c-%08X", first ? "" : "-", NELO_SEVERITY_LETTER(condition), condition);
    for (uint32_t i = 0; i < argc; ++i) std::fprintf(stderr, "%s%08X", i == 0 ? ", " : " ", w[i]);
    if (first && detail != nullptr) std::fprintf(stderr, " (%s)", detail);
    std::fputc('\n', stderr);
    w += argc;
    left -= argc;
    first = false;
  }
  std::fflush(stderr);
  return 1;
}

void interim_log(const char* source, const char* what, uint32_t code, bool fatal) {
  if (g_hooks.log != nullptr) {
    g_hooks.log(source, what, code, fatal);
    return;
  }
  std::fprintf(stderr, "%%NELO-%c-%s, %s (code %u)\n", fatal ? 'F' : 'E', source, what, code);
  std::fflush(stderr);
}

void interim_abort(const char* source, const char* what) {
  if (g_hooks.log != nullptr) g_hooks.log(source, what, 0, true);
  else std::fprintf(stderr, "%%NELO-F-ABORT, %s: %s\n", source, what);
  std::fflush(stderr);
  std::_Exit(4);
}

}  // namespace nelo::conditions
