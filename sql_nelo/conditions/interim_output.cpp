// Message vectors and logged failures on standard error, until message output exists.
#include "conditions/interim_output.h"

#include <cstdio>
#include <cstdlib>

namespace nelo::conditions {

cond_value interim_put_message(const uint32_t* msgvec, const char* detail) {
  if (msgvec == nullptr) return 1;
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
    for (uint32_t i = 0; i < argc; ++i) std::fprintf(stderr, "%s0x%X", i == 0 ? ", " : " ", w[i]);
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
  std::fprintf(stderr, "%%NELO-%c-%s, %s (code %u)\n", fatal ? 'F' : 'E', source, what, code);
  std::fflush(stderr);
}

void interim_abort(const char* source, const char* what) {
  std::fprintf(stderr, "%%NELO-F-ABORT, %s: %s\n", source, what);
  std::fflush(stderr);
  std::_Exit(4);
}

}  // namespace nelo::conditions
