// Regions of the allocation granularity, commit and protection, and the access query.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/error.h"
#include "platform/syscall_posix.h"
#include "platform/system_info.h"
#include "platform/virtual_memory.h"

namespace nelo::platform {
namespace {

// Drives the region calls against the real address space: memory is allocated or reserved, pages
// are committed, protected and decommitted, and query_access reports after a step what the range
// now permits. A refusal comes back as null or false, and last_error() then holds the reason. One
// test replaces an entry of the shared syscall table and has to put the saved table back before
// other code maps memory.
uintptr_t address_of(const void* p) { return reinterpret_cast<uintptr_t>(p); }

TEST(PlatformVirtualMemory, RegionsAreAlignedToTheGranularity) {
  for (std::size_t size : {std::size_t{1}, std::size_t{4096}, std::size_t{65536}, std::size_t{65537}, std::size_t{300000}}) {
    char* region = static_cast<char*>(allocate_region(size));
    ASSERT_NE(region, nullptr) << size;
    EXPECT_EQ(address_of(region) % kAllocationGranularity, 0u) << size;
    // Rounds up to whole granules. With a granularity of 65536, a size of 65537 becomes 131072 and
    // 300000 becomes 327680.
    std::size_t rounded = (size + kAllocationGranularity - 1) / kAllocationGranularity * kAllocationGranularity;
    EXPECT_TRUE(query_access(region, rounded).writable) << size;
    // Writing the first and the last byte shows that the whole rounded range is backed, not just
    // the size asked for.
    region[0] = 1;
    region[rounded - 1] = 2;
    EXPECT_TRUE(release_region(region));
  }
  EXPECT_EQ(allocate_region(0), nullptr);
  EXPECT_EQ(last_error(), kErrorInvalidParameter);
}

TEST(PlatformVirtualMemory, CommitDecommitAndReadOnlyPages) {
  char* region = static_cast<char*>(reserve_region(2 * kAllocationGranularity));
  ASSERT_NE(region, nullptr);
  EXPECT_FALSE(query_access(region, 1).readable);
  ASSERT_TRUE(commit(region + kAllocationGranularity, 100));
  std::size_t page = system_info().page_size;
  EXPECT_TRUE(query_access(region + kAllocationGranularity, page).writable);
  // Commit works on whole pages, so the 100 bytes gave exactly one. A range one byte longer
  // reaches a page that is only reserved, and that one byte makes the whole range unreadable.
  EXPECT_FALSE(query_access(region + kAllocationGranularity, page + 1).readable);
  region[kAllocationGranularity] = 42;

  // One byte is enough to change its whole page, which is why the 8-byte query below sees
  // read-only access.
  ASSERT_TRUE(protect(region + kAllocationGranularity, 1, Protection::kReadOnly));
  RangeAccess ro = query_access(region + kAllocationGranularity, 8);
  EXPECT_TRUE(ro.readable);
  EXPECT_FALSE(ro.writable);
  EXPECT_EQ(region[kAllocationGranularity], 42);

  ASSERT_TRUE(decommit(region + kAllocationGranularity, page));
  EXPECT_FALSE(query_access(region + kAllocationGranularity, 1).readable);
  ASSERT_TRUE(commit(region + kAllocationGranularity, page));
  EXPECT_EQ(region[kAllocationGranularity], 0) << "decommitted contents are dropped";
  EXPECT_TRUE(release_region(region));
}

TEST(PlatformVirtualMemory, ArgumentsOutsideRegionsAreRefused) {
  int on_stack = 0;
  // The stack variable is mapped and writable, yet it belongs to no region handed out here, so the
  // call is refused on ownership and not on access.
  EXPECT_FALSE(commit(&on_stack, sizeof on_stack));
  EXPECT_EQ(last_error(), kErrorInvalidAddress);
  EXPECT_FALSE(protect(&on_stack, sizeof on_stack, Protection::kNoAccess));
  EXPECT_FALSE(release_region(&on_stack));
  EXPECT_EQ(last_error(), kErrorInvalidAddress);
  char* region = static_cast<char*>(allocate_region(kAllocationGranularity));
  ASSERT_NE(region, nullptr);
  EXPECT_FALSE(commit(region, kAllocationGranularity + 1)) << "a range past the region's end";
  EXPECT_FALSE(release_region(region + 4096)) << "not the base";
  EXPECT_TRUE(release_region(region));
  EXPECT_FALSE(release_region(region)) << "released twice";
}

TEST(PlatformVirtualMemory, AccessQueryNeverTouchesTheRange) {
  static const char read_only_text[] = "constant";
  int writable = 0;
  // The flags describe the range as a whole. With 32-bit addresses 0xFFFFFFF0 plus 0x20 comes out
  // as 0x10, so that range is refused. An empty range has no byte that could deny access, so even
  // null passes with length 0.
  struct Case {
    const void* address;
    std::size_t length;
    bool readable;
    bool writable;
  } cases[] = {
      {nullptr, 4, false, false},
      {reinterpret_cast<const void*>(16), 1, false, false},
      {&writable, sizeof writable, true, true},
      {read_only_text, sizeof read_only_text, true, false},
      {reinterpret_cast<const void*>(0xFFFFFFF0u), 0x20, false, false},  // wraps around
      {nullptr, 0, true, true},                                           // empty range
  };
  for (const Case& c : cases) {
    RangeAccess a = query_access(c.address, c.length);
    EXPECT_EQ(a.readable, c.readable) << c.address;
    EXPECT_EQ(a.writable, c.writable) << c.address;
  }
  // A range that runs from a mapped region into a hole.
  char* region = static_cast<char*>(allocate_region(kAllocationGranularity));
  ASSERT_NE(region, nullptr);
  ASSERT_TRUE(release_region(region));
  char* again = static_cast<char*>(allocate_region(kAllocationGranularity));
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(query_access(again, kAllocationGranularity).readable);
  EXPECT_TRUE(release_region(again));
  // The pointer is stale by now and is passed only as a value, never dereferenced.
  EXPECT_FALSE(query_access(again, 1).readable);
}

TEST(PlatformVirtualMemory, RefusedMappingReportsNotEnoughMemory) {
  SyscallTable saved = syscalls();
  syscalls().mmap = [](void*, size_t, int, int, int, off_t) -> void* {
    errno = ENOMEM;
    return MAP_FAILED;
  };
  void* region = allocate_region(kAllocationGranularity);
  // The error is read before any other call can replace it, and the table is restored before the
  // first check runs.
  uint32_t error = last_error();
  syscalls() = saved;
  EXPECT_EQ(region, nullptr);
  EXPECT_EQ(error, kErrorNotEnoughMemory);
}

TEST(PlatformVirtualMemory, SystemInformation) {
  SystemInfo info = system_info();
  EXPECT_EQ(info.allocation_granularity, 65536u);
  EXPECT_GE(info.page_size, 4096u);
  // A whole number of pages per granule means that a region's start is also a page boundary.
  EXPECT_EQ(info.allocation_granularity % info.page_size, 0u);
  EXPECT_GE(info.processor_count, 1u);
  OsVersion v = os_version();
  EXPECT_GT(v.major, 0u);
  EXPECT_FALSE(v.text.empty());
}

}  // namespace
}  // namespace nelo::platform
