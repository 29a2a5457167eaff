// The only file of the bridge that calls the operating system (see os.h).
#include "os.h"

#include <sys/time.h>
#include <unistd.h>

#include <ctime>

namespace zel::os {

int32_t processId() { return static_cast<int32_t>(getpid()); }

uint32_t monotonicMilliseconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint32_t>(ts.tv_sec * 1000u + ts.tv_nsec / 1000000);
}

LocalTime localTimeNow() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  tm t{};
  time_t secs = tv.tv_sec;
  localtime_r(&secs, &t);
  return LocalTime{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                   static_cast<int>(tv.tv_usec / 1000)};
}

}  // namespace zel::os
