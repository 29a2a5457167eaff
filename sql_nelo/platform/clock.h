// The system clock, read as local time.
// Windows: GetSystemTimeAsFileTime, FileTimeToLocalFileTime. POSIX: clock_gettime
// (CLOCK_REALTIME) and the zone offset localtime_r gives for that instant (tm_gmtoff).
// The date routines build binary times from what it returns.
#pragma once

#include <cstdint>

namespace nelo::platform {

// The current wall-clock time as local time: 100-nanosecond units since 1 January 1970
// 00:00:00 in the process's time zone (the zone offset in force now is added, so the
// count runs as a local clock does). Never fails; thread-safe.
std::int64_t local_clock_100ns();

}  // namespace nelo::platform
