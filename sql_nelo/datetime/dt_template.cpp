// Interim formatter for the date-time templates: the directives they use (!AD, !nZL,
// !#ZL, !n*c, !#*c) with the message formatter's rules (zero fill, a number too long for
// its width fills the field with "*", output cut at the end of the area with
// NELO$_TXTTRU). It gives way to the library's message formatter.
#include "datetime/dt_template.h"

#include <cstring>

namespace nelo::datetime {

cond_value format_template(char* out, uint16_t room, uint16_t* length, const char* control, const uint32_t* args,
                           int arg_count) {
  int used = 0, n = 0;
  cond_value st = 1;
  auto next = [&](uint32_t& v) {
    if (used >= arg_count) return false;
    v = args[used++];
    return true;
  };
  auto emit = [&](const char* s, int len) {
    for (int i = 0; i < len; ++i) {
      if (n >= room) {
        st = NELO$_TXTTRU;
        return;
      }
      out[n++] = s[i];
    }
  };
  for (const char* c = control; *c != '\0' && st == 1;) {
    if (*c != '!') {
      emit(c++, 1);
      continue;
    }
    ++c;
    int width = -1;
    uint32_t v;
    if (*c == '#') {
      if (!next(v)) return st = NELO$_INSUFFICIENT_ARGS;
      width = static_cast<int>(v);
      ++c;
    } else if (*c >= '0' && *c <= '9') {
      width = 0;
      while (*c >= '0' && *c <= '9') width = width * 10 + (*c++ - '0');
    }
    if (std::strncmp(c, "AD", 2) == 0) {
      uint32_t len, addr;
      if (!next(len) || !next(addr)) return NELO$_INSUFFICIENT_ARGS;
      emit(reinterpret_cast<const char*>(static_cast<uintptr_t>(addr)), static_cast<int>(len));
      c += 2;
    } else if (std::strncmp(c, "ZL", 2) == 0) {
      if (!next(v)) return NELO$_INSUFFICIENT_ARGS;
      char digits[12];
      int k = 0;
      do digits[k++] = static_cast<char>('0' + v % 10), v /= 10;
      while (v != 0);
      if (width >= 0 && k > width) {
        for (int i = 0; i < width && st == 1; ++i) emit("*", 1);
      } else {
        for (int i = k; i < width && st == 1; ++i) emit("0", 1);
        while (k > 0 && st == 1) emit(&digits[--k], 1);
      }
      c += 2;
    } else if (*c == '*' && c[1] != '\0' && width >= 0) {
      for (int i = 0; i < width && st == 1; ++i) emit(c + 1, 1);
      c += 2;
    } else {
      st = NELO$_INVALID_ARGUMENT;
    }
  }
  if (length != nullptr) *length = static_cast<uint16_t>(n);
  return st;
}

}  // namespace nelo::datetime
