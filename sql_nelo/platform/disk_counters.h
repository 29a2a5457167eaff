// Portable interface of disk counters: only operating-system independent declarations
// live here.
//
// Windows notion -> POSIX stand-in: IOCTL_DISK_PERFORMANCE on a device handle -> the line
// of /proc/diskstats for the block device that holds the named file (stat's st_dev, or
// st_rdev for a block device itself).
#ifndef NELO_PLATFORM_DISK_COUNTERS_H
#define NELO_PLATFORM_DISK_COUNTERS_H

#include <cstdint>

namespace nelo::platform {

struct DiskCounters {
  uint32_t reads = 0;   // reads completed
  uint32_t writes = 0;  // writes completed
};

// Result of disk_counters: the name could not be reached at all, or its device has no
// counters (a file system without a block device), or both are fine.
enum class DiskQuery { cannot_open, no_counters, ok };

// The counters of the device holding `path` (not null), or of standard stream `stream`
// (0, 1, 2) when stream >= 0. Returns ok with *out set; cannot_open or no_counters with
// *error the Windows error code (last error set too). Thread-safe.
DiskQuery disk_counters(const char* path, int stream, DiskCounters* out, uint32_t* error);

}  // namespace nelo::platform

#endif
