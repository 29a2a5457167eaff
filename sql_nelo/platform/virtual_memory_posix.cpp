// POSIX implementation of virtual memory regions: generic UNIX code only (mmap, mprotect,
// the /proc mapping table).
#include <fcntl.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/syscall_posix.h"
#include "platform/system_info.h"
#include "platform/virtual_memory.h"

namespace nelo::platform {

namespace {

// Live regions of this layer, base -> size, so that commit, decommit, protect and release
// can check their arguments instead of acting on someone else's memory.
struct RegionTable {
  std::mutex lock;
  std::map<uintptr_t, std::size_t> regions;
};

// Made on first use; freed by regions_detach once no region is live.
std::atomic<RegionTable*> g_regions{nullptr};

RegionTable& region_table() {
  RegionTable* table = g_regions.load(std::memory_order_acquire);
  if (table != nullptr) return *table;
  auto* made = new RegionTable;
  if (g_regions.compare_exchange_strong(table, made, std::memory_order_acq_rel)) return *made;
  delete made;
  return *table;
}

std::size_t page_size() {
  static const std::size_t size = system_info().page_size;
  return size;
}

// Rounds `size` up to G; 0 when it is 0 or too large to round.
std::size_t round_to_granularity(std::size_t size) {
  if (size == 0 || size > SIZE_MAX - kAllocationGranularity) return 0;
  return (size + kAllocationGranularity - 1) & ~(kAllocationGranularity - 1);
}

// Finds the page-aligned span covering [address, address+size) inside one live region.
// Returns false with the last error set when there is none.
bool page_span_in_region(void* address, std::size_t size, uintptr_t* first, std::size_t* length) {
  uintptr_t start = reinterpret_cast<uintptr_t>(address);
  if (size == 0 || start + size < start) {
    set_last_error(kErrorInvalidParameter);
    return false;
  }
  uintptr_t lo = start & ~(page_size() - 1);
  uintptr_t hi = (start + size + page_size() - 1) & ~(page_size() - 1);
  RegionTable& table = region_table();
  std::lock_guard guard(table.lock);
  auto it = table.regions.upper_bound(start);
  if (it == table.regions.begin()) {
    set_last_error(kErrorInvalidAddress);
    return false;
  }
  --it;
  if (hi == 0 || hi > it->first + it->second) {
    set_last_error(kErrorInvalidAddress);
    return false;
  }
  *first = lo;
  *length = hi - lo;
  return true;
}

int to_prot(Protection protection) {
  switch (protection) {
    case Protection::kReadOnly: return PROT_READ;
    case Protection::kReadWrite: return PROT_READ | PROT_WRITE;
    case Protection::kNoAccess: break;
  }
  return PROT_NONE;
}

void* map_region(std::size_t size, int prot) {
  std::size_t rounded = round_to_granularity(size);
  if (rounded == 0 || rounded > SIZE_MAX - kAllocationGranularity) {
    set_last_error(kErrorInvalidParameter);
    return nullptr;
  }
  // Over-reserve by G, then trim both ends so the region starts on a multiple of G.
  std::size_t span = rounded + kAllocationGranularity;
  void* raw = syscalls().mmap(nullptr, span, prot, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (raw == MAP_FAILED) {
    fail_with_errno(errno);
    return nullptr;
  }
  uintptr_t start = reinterpret_cast<uintptr_t>(raw);
  uintptr_t base = (start + kAllocationGranularity - 1) & ~(kAllocationGranularity - 1);
  if (base > start) syscalls().munmap(raw, base - start);
  uintptr_t tail = start + span - (base + rounded);
  if (tail > 0) syscalls().munmap(reinterpret_cast<void*>(base + rounded), tail);
  RegionTable& table = region_table();
  std::lock_guard guard(table.lock);
  table.regions[base] = rounded;
  return reinterpret_cast<void*>(base);
}

}  // namespace

void* reserve_region(std::size_t size) { return map_region(size, PROT_NONE); }

void* allocate_region(std::size_t size) { return map_region(size, PROT_READ | PROT_WRITE); }

bool commit(void* address, std::size_t size) { return protect(address, size, Protection::kReadWrite); }

bool decommit(void* address, std::size_t size) {
  uintptr_t first;
  std::size_t length;
  if (!page_span_in_region(address, size, &first, &length)) return false;
  // Mapping fresh anonymous pages over the span drops the old contents and their backing.
  void* p = syscalls().mmap(reinterpret_cast<void*>(first), length, PROT_NONE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
  if (p == MAP_FAILED) {
    fail_with_errno(errno);
    return false;
  }
  return true;
}

bool protect(void* address, std::size_t size, Protection protection) {
  uintptr_t first;
  std::size_t length;
  if (!page_span_in_region(address, size, &first, &length)) return false;
  if (syscalls().mprotect(reinterpret_cast<void*>(first), length, to_prot(protection)) != 0) {
    fail_with_errno(errno);
    return false;
  }
  return true;
}

bool release_region(void* base) {
  RegionTable& table = region_table();
  std::size_t size;
  {
    std::lock_guard guard(table.lock);
    auto it = table.regions.find(reinterpret_cast<uintptr_t>(base));
    if (it == table.regions.end()) {
      set_last_error(kErrorInvalidAddress);
      return false;
    }
    size = it->second;
    table.regions.erase(it);
  }
  if (syscalls().munmap(base, size) != 0) {
    fail_with_errno(errno);
    return false;
  }
  return true;
}

namespace {

// Reads /proc/self/maps line by line ("lo-hi perms ...", ascending) and narrows `access`
// for the span [cursor, end). Returns false when the table cannot be read.
bool scan_mappings(uint64_t cursor, uint64_t end, RangeAccess* access) {
  int fd = retry_on_eintr([] { return syscalls().open("/proc/self/maps", O_RDONLY | O_CLOEXEC); });
  if (fd < 0) {
    fail_with_errno(errno);
    return false;
  }
  char buffer[4096];
  std::size_t held = 0;
  bool done = false;
  bool ok = true;
  while (!done) {
    ssize_t n = retry_on_eintr([&] { return syscalls().read(fd, buffer + held, sizeof buffer - 1 - held); });
    if (n < 0) {
      fail_with_errno(errno);
      ok = false;
      break;
    }
    held += static_cast<std::size_t>(n);
    buffer[held] = '\0';
    char* line = buffer;
    char* newline;
    while (!done && (newline = static_cast<char*>(std::memchr(line, '\n', held - (line - buffer)))) != nullptr) {
      *newline = '\0';
      char* p = line;
      uint64_t lo = std::strtoull(p, &p, 16);
      uint64_t hi = (*p == '-') ? std::strtoull(p + 1, &p, 16) : 0;
      bool r = p[0] == ' ' && p[1] == 'r';
      bool w = p[0] == ' ' && p[2] == 'w';
      line = newline + 1;
      if (hi <= cursor) continue;
      if (lo > cursor) {  // a hole before the rest of the range
        access->readable = access->writable = false;
        done = true;
        break;
      }
      access->readable = access->readable && r;
      access->writable = access->writable && w;
      cursor = hi;
      if (cursor >= end) done = true;
    }
    if (done) break;
    std::size_t rest = held - (line - buffer);
    std::memmove(buffer, line, rest);
    held = rest;
    if (n == 0) {  // end of the table with part of the range not covered
      access->readable = access->writable = false;
      break;
    }
    if (held == sizeof buffer - 1) held = 0;  // a line longer than the buffer: skip it
  }
  syscalls().close(fd);
  return ok;
}

}  // namespace

RangeAccess query_access(const void* address, std::size_t length) {
  uint64_t start = reinterpret_cast<uintptr_t>(address);
  uint64_t end = start + length;
  if (length == 0) return {true, true};
  if (end > uint64_t{UINTPTR_MAX} + 1) return {false, false};
  RangeAccess access{true, true};
  if (!scan_mappings(start, end, &access)) return {false, false};
  return access;
}

void regions_detach() {
  RegionTable* table = g_regions.load(std::memory_order_acquire);
  if (table == nullptr) return;
  {
    std::lock_guard guard(table->lock);
    if (!table->regions.empty()) return;  // still in use: kept
  }
  if (g_regions.compare_exchange_strong(table, nullptr, std::memory_order_acq_rel)) delete table;
}

}  // namespace nelo::platform
