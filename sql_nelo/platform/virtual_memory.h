// Portable interface of virtual memory regions: only operating-system independent
// declarations live here.
//
// Windows notion -> POSIX stand-in:
//   VirtualAlloc(MEM_RESERVE) -> mmap(PROT_NONE) over-reserved by G and trimmed to G alignment
//   VirtualAlloc(MEM_COMMIT)  -> mprotect(PROT_READ|PROT_WRITE) of the pages
//   VirtualFree(MEM_DECOMMIT) -> mmap(MAP_FIXED, PROT_NONE) over the pages (contents dropped)
//   VirtualFree(MEM_RELEASE)  -> munmap of the whole region
//   VirtualProtect            -> mprotect
//   IsBadReadPtr/IsBadWritePtr-> query_access (reads the process's mapping table; never
//                                touches the range, so an unmapped range cannot fault)
// Regions are multiples of the allocation granularity G = 64 KiB (the Windows value) and
// start at multiples of G. All routines are thread-safe.
#ifndef SQL_NELO_PLATFORM_VIRTUAL_MEMORY_H
#define SQL_NELO_PLATFORM_VIRTUAL_MEMORY_H

#include <cstddef>
#include <cstdint>

namespace nelo::platform {

inline constexpr std::size_t kAllocationGranularity = 64 * 1024;

enum class Protection { kNoAccess, kReadOnly, kReadWrite };

// Reserves address space for a region of `size` bytes rounded up to a multiple of G,
// aligned to G, with no access. Returns its base, or nullptr on failure (size 0 or too
// large: kErrorInvalidParameter; refused by the system: kErrorNotEnoughMemory, as the
// thread's last error). The caller owns the region and gives it back with release_region.
void* reserve_region(std::size_t size);

// Reserves a region as reserve_region does and commits all of it read-write (zero-filled).
void* allocate_region(std::size_t size);

// Makes the pages covering [address, address+size) of a region readable and writable;
// pages never committed before read as zero. Returns true on success; false with the last
// error set when the range is not inside a region of this layer or the system refuses.
bool commit(void* address, std::size_t size);

// Drops the contents of the pages covering [address, address+size) of a region and makes
// them inaccessible; the address space stays reserved. Returns true on success; false
// with the last error set as for commit.
bool decommit(void* address, std::size_t size);

// Changes the access of the pages covering [address, address+size) of a region (for
// example read-only guard pages). Returns true on success; false with the last error set
// as for commit.
bool protect(void* address, std::size_t size, Protection protection);

// Gives back the whole region that starts at `base`. Returns true on success; false with
// kErrorInvalidAddress when `base` is not the base of a live region of this layer.
bool release_region(void* base);

// Before the library's code goes away (process detach): frees the table of live regions
// when none is left (a live region keeps it). Later calls make a new table. REQUIRES: no
// other thread of the library's runs.
void regions_detach();

// What the range [address, address+length) allows, found without touching it.
struct RangeAccess {
  bool readable;  // every byte of the range is mapped and readable
  bool writable;  // every byte of the range is mapped and writable
};

// Tells whether the range is mapped readable and writable, for any address, mapped or
// not; a range that wraps around the end of the address space allows nothing; an empty
// range allows everything. When the mapping table cannot be read both are false and the
// last error is set. Costs a read of the process's mapping table: not for hot paths.
RangeAccess query_access(const void* address, std::size_t length);

}  // namespace nelo::platform

#endif
