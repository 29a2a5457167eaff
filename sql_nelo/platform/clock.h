// The system clock, read as local time or as UTC seconds, and sleeping for an interval.
// Windows: GetSystemTimeAsFileTime, FileTimeToLocalFileTime. POSIX: clock_gettime
// (CLOCK_REALTIME) and the zone offset localtime_r gives for that instant (tm_gmtoff).
// Windows Sleep -> nanosleep, resumed after a signal.
// The date routines build binary times from what it returns.
#pragma once

#include <cstdint>

namespace nelo::platform {

// The current wall-clock time as local time: 100-nanosecond units since 1 January 1970
// 00:00:00 in the process's time zone (the zone offset in force now is added, so the
// count runs as a local clock does). Never fails; thread-safe.
std::int64_t local_clock_100ns();

// The current time in whole seconds since 1 January 1970 00:00:00 UTC. Never fails;
// thread-safe.
std::int64_t utc_seconds();

// Milliseconds of a clock that only moves forward (CLOCK_MONOTONIC), for time limits.
// Never fails; thread-safe.
std::uint64_t monotonic_milliseconds();

// Suspends the calling thread for at least milliseconds (a signal does not cut it short).
void sleep_milliseconds(std::uint32_t milliseconds);

}  // namespace nelo::platform
