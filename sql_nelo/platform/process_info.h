// Portable interface of process and system figures for the information services: only
// operating-system independent declarations live here.
//
// Windows notion -> POSIX stand-in: GetProcessTimes -> getrusage; GetPriorityClass and
// GetThreadPriority -> the nice value (getpriority); GetProcessWorkingSetSize -> the
// resident set now and at its peak (VmRSS, VmHWM of /proc/self/status); the performance
// data's process list -> the numeric entries of /proc and their comm files; the
// processor's registry identifier -> "model name" of /proc/cpuinfo; the machine type ->
// uname's machine.
#ifndef NELO_PLATFORM_PROCESS_INFO_H
#define NELO_PLATFORM_PROCESS_INFO_H

#include <cstdint>
#include <string>
#include <vector>

namespace nelo::platform {

struct ProcessFigures {
  int nice = 0;
  uint64_t cpu_time_10ms = 0;        // user + system time in units of 10 ms
  uint64_t resident_bytes = 0;       // resident set now
  uint64_t peak_resident_bytes = 0;  // resident set at its peak
};

// The calling process's figures. Returns 0 with *out set, or the mapped error.
// Thread-safe.
uint32_t process_figures(ProcessFigures* out);

struct ProcessEntry {
  uint32_t pid = 0;
  std::string name;  // the command name the kernel keeps (at most 15 characters)
};

// Every process of the system visible to this one, by increasing pid. Processes that end
// during the scan are left out. Returns 0 with *out set, or the mapped error of opening
// /proc. Thread-safe.
uint32_t process_list(std::vector<ProcessEntry>* out);

// The first processor's model name. Returns 0 with *out set, or the mapped error (2 when
// the system does not give one).
uint32_t processor_model(std::string* out);

// The machine type uname reports ("x86_64", "i686"), or empty with the last error set.
std::string machine_type();

}  // namespace nelo::platform

#endif
