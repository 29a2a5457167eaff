// POSIX implementation of the loaded-module list: only generic UNIX code and glibc's
// dl_iterate_phdr live here.
#include "platform/loaded_modules.h"

#include <link.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cstdio>

#include "platform/process.h"

namespace nelo::platform {
namespace {

int add_module(struct dl_phdr_info* info, size_t, void* data) {
  auto* out = static_cast<std::vector<LoadedModule>*>(data);
  uintptr_t low = UINTPTR_MAX, high = 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    low = std::min<uintptr_t>(low, info->dlpi_addr + ph.p_vaddr);
    high = std::max<uintptr_t>(high, info->dlpi_addr + ph.p_vaddr + ph.p_memsz);
  }
  if (high == 0) return 0;  // nothing of it is mapped
  LoadedModule m;
  m.path = info->dlpi_name != nullptr ? info->dlpi_name : "";
  m.base = low;
  m.size = static_cast<uint32_t>(high - low);
  out->push_back(std::move(m));
  return 0;
}

// The C run-time calendar form, day of the month with two digits, in local time. The
// names are the C locale's, whatever the process locale is.
std::string calendar_text(time_t t) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  struct tm tm;
  if (::localtime_r(&t, &tm) == nullptr || tm.tm_wday < 0 || tm.tm_wday > 6 || tm.tm_mon < 0 || tm.tm_mon > 11)
    return std::string();
  char text[64];
  std::snprintf(text, sizeof text, "%s %s %02d %02d:%02d:%02d %04d", kDays[tm.tm_wday], kMonths[tm.tm_mon], tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_year + 1900);
  return text;
}

}  // namespace

uint32_t loaded_modules(std::vector<LoadedModule>* out) {
  out->clear();
  ::dl_iterate_phdr(add_module, out);
  for (LoadedModule& m : *out) {
    if (m.path.empty()) {  // the program: dl_iterate_phdr gives it no name
      char path[4096];
      const size_t n = program_file_name(path);
      if (n > 0 && n < sizeof path) m.path.assign(path, n);
    }
    struct stat st;
    if (!m.path.empty() && ::stat(m.path.c_str(), &st) == 0) m.time_stamp = calendar_text(st.st_mtime);
  }
  return 0;
}

}  // namespace nelo::platform
