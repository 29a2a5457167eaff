// Minimal process services the run-time area needs before the platform layer offers
// them. Everything here calls the operating system; nothing else in the run-time area
// does.
#ifndef NELO_PLATFORM_RUNTIME_PROCESS_H
#define NELO_PLATFORM_RUNTIME_PROCESS_H

#include <cstddef>

namespace nelo::platform {

// The path of the running program's file, NUL-terminated in out (cut to size). Returns
// false when it cannot be had.
bool program_file_name(char* out, size_t size);

}  // namespace nelo::platform

#endif
