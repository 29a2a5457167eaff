// POSIX implementation of process and system figures: getrusage, getpriority, uname, and
// the Linux files /proc/self/status, /proc/<pid>/comm and /proc/cpuinfo.
#include "platform/process_info.h"

#include <dirent.h>
#include <sys/resource.h>
#include <sys/utsname.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/file.h"
#include "platform/syscall_posix.h"

namespace nelo::platform {
namespace {

// A "Name:   <number> kB" line of a status file, in bytes; 0 when absent.
uint64_t status_kilobytes(const std::string& text, const char* name) {
  // Callers start name with a newline so that it matches only at the beginning of a line. strtoull
  // skips the padding and stops at the unit: "2048 kB" gives 2097152.
  const size_t at = text.find(name);
  if (at == std::string::npos) return 0;
  return std::strtoull(text.c_str() + at + std::strlen(name), nullptr, 10) * 1024u;
}

}  // namespace

uint32_t process_figures(ProcessFigures* out) {
  struct rusage usage;
  if (::getrusage(RUSAGE_SELF, &usage) != 0) return fail_with_errno(errno);
  auto ticks = [](const struct timeval& t) {
    // 1 s and 250000 us give 100 + 25 = 125. User and system time are each rounded down before
    // they are added, so 19999 us of both gives 2, not 3.
    return static_cast<uint64_t>(t.tv_sec) * 100u + static_cast<uint64_t>(t.tv_usec) / 10000u;
  };
  out->cpu_time_10ms = ticks(usage.ru_utime) + ticks(usage.ru_stime);
  // -1 is also a valid nice value, so only an errno that was cleared beforehand tells it from a
  // failure.
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, 0);
  if (nice == -1 && errno != 0) return fail_with_errno(errno);
  out->nice = nice;
  std::string status;
  if (const uint32_t rc = read_whole_file("/proc/self/status", 1u << 16, &status); rc != 0) return rc;
  out->resident_bytes = status_kilobytes(status, "\nVmRSS:");
  out->peak_resident_bytes = status_kilobytes(status, "\nVmHWM:");
  return 0;
}

uint32_t process_list(std::vector<ProcessEntry>* out) {
  DIR* dir = ::opendir("/proc");
  if (dir == nullptr) return fail_with_errno(errno);
  std::vector<ProcessEntry> list;
  while (const struct dirent* e = ::readdir(dir)) {
    char* end = nullptr;
    const unsigned long pid = std::strtoul(e->d_name, &end, 10);
    // Takes only names that are a number from end to end: "self" yields no digits, and a name with
    // trailing characters leaves *end non-null.
    if (end == e->d_name || *end != '\0' || pid == 0 || pid > 0xFFFFFFFFul) continue;
    std::string comm;
    const std::string path = std::string("/proc/") + e->d_name + "/comm";
    if (read_whole_file(path.c_str(), 256, &comm) != 0) continue;  // ended meanwhile
    if (!comm.empty() && comm.back() == '\n') comm.pop_back();
    list.push_back(ProcessEntry{static_cast<uint32_t>(pid), comm});
  }
  ::closedir(dir);
  // readdir promises no order, so the increasing pid order comes from this sort.
  std::sort(list.begin(), list.end(), [](const ProcessEntry& a, const ProcessEntry& b) { return a.pid < b.pid; });
  *out = std::move(list);
  return 0;
}

uint32_t processor_model(std::string* out) {
  std::string info;
  // An error ends the call only when no text came back; otherwise the text in info is searched.
  if (const uint32_t rc = read_whole_file("/proc/cpuinfo", 1u << 20, &info); rc != 0 && info.empty()) return rc;
  const size_t at = info.find("model name");
  if (at == std::string::npos) return set_last_error(kErrorFileNotFound), kErrorFileNotFound;
  const size_t colon = info.find(':', at);
  const size_t eol = info.find('\n', at);
  // The colon must be on the same line as the name. If the text ends without a newline, eol is
  // npos, the largest size_t, so the test still passes and the value runs to the end.
  if (colon == std::string::npos || colon > eol) return set_last_error(kErrorFileNotFound), kErrorFileNotFound;
  size_t from = colon + 1;
  while (from < eol && info[from] == ' ') ++from;
  *out = info.substr(from, eol - from);
  return 0;
}

std::string machine_type() {
  struct utsname names;
  if (::uname(&names) != 0) {
    fail_with_errno(errno);
    return {};
  }
  return names.machine;
}

}  // namespace nelo::platform
