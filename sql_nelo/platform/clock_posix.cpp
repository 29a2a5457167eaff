// POSIX clock: clock_gettime for the time, localtime_r for the zone offset in force.
// Only generic UNIX code lives here.
// 64-bit time_t, so that the clock reads correctly after January 2038.
#define _FILE_OFFSET_BITS 64
#define _TIME_BITS 64
#include "platform/clock.h"

#include <cerrno>
#include <ctime>
#include <time.h>

namespace nelo::platform {

std::int64_t local_clock_100ns() {
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm local {};
  time_t seconds = now.tv_sec;
  long offset = 0;
  if (localtime_r(&seconds, &local) != nullptr) offset = local.tm_gmtoff;
  return (static_cast<std::int64_t>(now.tv_sec) + offset) * 10000000 + now.tv_nsec / 100;
}

std::int64_t utc_seconds() {
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec;
}

std::uint64_t monotonic_milliseconds() {
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000 + static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
}

void sleep_milliseconds(std::uint32_t milliseconds) {
  struct timespec left {
    static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000
  };
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace nelo::platform
