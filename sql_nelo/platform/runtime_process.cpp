// Only generic POSIX code: process facts the run-time area asks for.
#include "platform/runtime_process.h"

#include <unistd.h>

namespace nelo::platform {

bool program_file_name(char* out, size_t size) {
  if (size == 0) return false;
  ssize_t n = readlink("/proc/self/exe", out, size - 1);
  if (n <= 0) {
    out[0] = 0;
    return false;
  }
  out[n] = 0;
  return true;
}

}  // namespace nelo::platform
