// What the bridge takes from the operating system: its process id and the clocks. The
// bridge's other files include no system header and call no system routine; the check
// beside the export check (system_calls.zelnet) holds them to it.
#ifndef ZELNET_OS_H
#define ZELNET_OS_H

#include <cstdint>

namespace zel::os {

// The calling process's id. Never fails.
int32_t processId();

// A monotonic clock in milliseconds (wrapping at 2^32), for call timing. Never fails.
uint32_t monotonicMilliseconds();

// The local date and time now, to the millisecond.
struct LocalTime {
  int year, month, day;  // month 1-12, day 1-31
  int hour, minute, second, millisecond;
};
LocalTime localTimeNow();

}  // namespace zel::os

#endif
