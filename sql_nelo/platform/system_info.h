// Portable interface of system information: only operating-system independent
// declarations live here.
//
// Windows notion -> POSIX stand-in: GetSystemInfo -> sysconf (page size, online
// processors) with the Windows allocation granularity G = 64 KiB; GetVersionEx -> uname.
#ifndef SQL_NELO_PLATFORM_SYSTEM_INFO_H
#define SQL_NELO_PLATFORM_SYSTEM_INFO_H

#include <cstdint>
#include <string>

namespace nelo::platform {

struct SystemInfo {
  uint32_t page_size;               // bytes of one page
  uint32_t allocation_granularity;  // G: size and alignment unit of regions (64 KiB)
  uint32_t processor_count;         // processors online, at least 1
};

// Returns the system's figures. Never fails (falls back to 4096-byte pages and one
// processor when the system does not say). Thread-safe.
SystemInfo system_info();

struct OsVersion {
  uint32_t major;     // first number of the kernel release ("6" of "6.1.0-18-amd64")
  uint32_t minor;     // second number, 0 when absent
  uint32_t build;     // third number, 0 when absent
  std::string text;   // "<system> <release> <version> <machine>", as the system names them
};

// Returns the running system's version. On failure the numbers are 0 and the text is
// empty, with the last error set. Thread-safe.
OsVersion os_version();

}  // namespace nelo::platform

#endif
