// Disk counters of a named device or file (nelo_info_getdvi_stats).
#include <sql_nelo/descriptor.h>
#include <sql_nelo/sysinfo.h>

#include <string>
#include <string_view>

#include "config/env_internal.h"
#include "platform/disk_counters.h"

// Looks up the read and write counts of the device or file named by a descriptor. The exact names
// SYS$INPUT, SYS$OUTPUT and SYS$ERROR select streams 0, 1 and 2, and other names go to the
// platform query with stream -1. Each output pointer may be null.
extern "C" NELO_API cond_value nelo_info_getdvi_stats(const dsc_descriptor* name, cond_value* secondary,
                                                      uint32_t* read_count, uint32_t* write_count) {
  if (name == nullptr || name->dsc_a_pointer == nullptr || name->dsc_w_length == 0) return NELO$_OPEN_FAILED;
  const std::string text(name->dsc_a_pointer, name->dsc_w_length);
  int stream = -1;
  if (text == "SYS$INPUT") stream = 0;
  if (text == "SYS$OUTPUT") stream = 1;
  if (text == "SYS$ERROR") stream = 2;
  // The query takes a C string, which would end at an embedded zero byte and name something else.
  if (stream < 0 && text.find('\0') != std::string::npos) return NELO$_OPEN_FAILED;
  nelo::platform::DiskCounters counters;
  uint32_t error = 0;
  switch (nelo::platform::disk_counters(text.c_str(), stream, &counters, &error)) {
    case nelo::platform::DiskQuery::cannot_open:
      if (secondary != nullptr) *secondary = nelo::config::system_error_status(error);
      return NELO$_OPEN_FAILED;
    // A target without counters still counts as success: the reason goes to secondary and both
    // counts stay untouched.
    case nelo::platform::DiskQuery::no_counters:
      if (secondary != nullptr) *secondary = nelo::config::system_error_status(error);
      return 1;
    case nelo::platform::DiskQuery::ok:
      if (read_count != nullptr) *read_count = counters.reads;
      if (write_count != nullptr) *write_count = counters.writes;
      return 1;
  }
  return 1;
}
