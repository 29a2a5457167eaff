// POSIX implementation of system information: generic UNIX code only (sysconf, uname).
#include <sys/utsname.h>

#include <cstdio>

#include "platform/syscall_posix.h"
#include "platform/system_info.h"
#include "platform/virtual_memory.h"

namespace nelo::platform {

// Asks sysconf and uname afresh on each call; a sysconf figure that is not positive is replaced by
// a default before the cast to unsigned, while a uname failure goes to fail_with_errno.
SystemInfo system_info() {
  long page = ::sysconf(_SC_PAGESIZE);
  long processors = ::sysconf(_SC_NPROCESSORS_ONLN);
  return SystemInfo{page > 0 ? static_cast<uint32_t>(page) : 4096u, static_cast<uint32_t>(kAllocationGranularity),
                    processors > 0 ? static_cast<uint32_t>(processors) : 1u};
}

OsVersion os_version() {
  OsVersion v{0, 0, 0, {}};
  struct utsname names;
  if (::uname(&names) != 0) {
    fail_with_errno(errno);
    return v;
  }
  unsigned parts[3] = {0, 0, 0};
  // Scanning stops at the first mismatch and leaves the remaining zeros in place: "6.1-rc3" gives
  // 6, 1 and 0.
  std::sscanf(names.release, "%u.%u.%u", &parts[0], &parts[1], &parts[2]);
  v.major = parts[0];
  v.minor = parts[1];
  v.build = parts[2];
  v.text = std::string(names.sysname) + " " + names.release + " " + names.version + " " + names.machine;
  return v;
}

}  // namespace nelo::platform
