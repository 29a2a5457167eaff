// POSIX implementation of disk counters: stat/fstat and the Linux file /proc/diskstats.
#include "platform/disk_counters.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/file.h"
#include "platform/syscall_posix.h"

namespace nelo::platform {

// Finds the device number first, then scans the statistics line by line for that major and minor
// pair, so a partition is matched by its own line and not its disk's.
DiskQuery disk_counters(const char* path, int stream, DiskCounters* out, uint32_t* error) {
  struct stat st;
  const int rc = stream >= 0 ? ::fstat(stream, &st) : ::stat(path, &st);
  if (rc != 0) {
    *error = fail_with_errno(errno);
    return DiskQuery::cannot_open;
  }
  const dev_t dev = S_ISBLK(st.st_mode) ? st.st_rdev : st.st_dev;
  std::string stats;
  // A read error counts only when it left no text; otherwise what was read is still searched.
  if (const uint32_t e = read_whole_file("/proc/diskstats", 1u << 20, &stats); e != 0 && stats.empty()) {
    *error = e;
    return DiskQuery::no_counters;
  }
  const char* line = stats.c_str();
  while (*line != '\0') {
    unsigned major_no = 0, minor_no = 0;
    unsigned long long reads = 0, merged = 0, sectors = 0, ms = 0, writes = 0;
    char name[64];
    // All eight conversions must succeed, since the writes are the eighth field. The width 63
    // leaves room for the NUL in `name`.
    if (std::sscanf(line, "%u %u %63s %llu %llu %llu %llu %llu", &major_no, &minor_no, name, &reads, &merged, &sectors,
                    &ms, &writes) == 8 &&
        major_no == major(dev) && minor_no == minor(dev)) {
      // Keeps the low 32 bits, so the counters wrap: 4294967301 reads are reported as 5.
      out->reads = static_cast<uint32_t>(reads);
      out->writes = static_cast<uint32_t>(writes);
      return DiskQuery::ok;
    }
    const char* next = std::strchr(line, '\n');
    if (next == nullptr) break;
    line = next + 1;
  }
  *error = kErrorNotSupported;
  set_last_error(*error);
  return DiskQuery::no_counters;
}

}  // namespace nelo::platform
