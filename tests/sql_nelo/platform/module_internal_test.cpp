// Module loading, symbol lookup, symbol names for addresses and stack walks.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <string>

#include "platform/error.h"
#include "platform/module.h"
#include "platform/sync.h"
#include "sanitizer.h"

namespace nelo::platform {
namespace {

TEST(PlatformModule, LoadsLibmAndFindsItsSymbols) {
  nelo_handle libm = module_open("libm.so.6");
  ASSERT_NE(libm, nullptr);
  // The lookup gives an untyped address, so the caller must supply the right signature; calling
  // the result shows that it is the real function.
  auto* cosine = reinterpret_cast<double (*)(double)>(module_symbol(libm, "cos"));
  ASSERT_NE(cosine, nullptr);
  EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);

  EXPECT_EQ(module_symbol(libm, "no_such_symbol_here"), nullptr);
  EXPECT_EQ(last_error(), kErrorProcNotFound);
  char text[256];
  // The text belongs to the latest failure, so it is read before the next failing lookup.
  EXPECT_GT(module_error_text(text), 0u);
  EXPECT_NE(std::string(text).find("no_such_symbol_here"), std::string::npos) << text;
  EXPECT_EQ(module_symbol(libm, nullptr), nullptr);
  EXPECT_EQ(last_error(), kErrorInvalidParameter);

  EXPECT_EQ(wait_for_object(libm, 0), kWaitFailed) << "a module is not waitable";
  EXPECT_TRUE(module_close(libm));
  // A closed handle value is recognised as stale: closing it again and looking up a symbol through
  // it both fail with an invalid-handle error.
  EXPECT_FALSE(module_close(libm));
  EXPECT_EQ(last_error(), kErrorInvalidHandle);
  EXPECT_EQ(module_symbol(libm, "cos"), nullptr);
  EXPECT_EQ(last_error(), kErrorInvalidHandle);
}

TEST(PlatformModule, MissingLibraryIsReportedWithTheLoadersText) {
  EXPECT_EQ(module_open("libnelo_platform_missing.so"), nullptr);
  EXPECT_EQ(last_error(), kErrorModNotFound);
  char text[256];
  ASSERT_GT(module_error_text(text), 0u);
  EXPECT_NE(std::string(text).find("libnelo_platform_missing.so"), std::string::npos) << text;
  char tiny[6];
  // Six bytes hold five characters and the terminator; the returned count covers the characters
  // only.
  EXPECT_EQ(module_error_text(tiny), 5u);
  EXPECT_EQ(module_open(nullptr), nullptr);
  EXPECT_EQ(last_error(), kErrorInvalidParameter);
}

TEST(PlatformModule, OtherHandlesAreNotModules) {
  // Events and modules share one handle type, so the compiler cannot tell them apart and the kind
  // has to be checked at run time.
  nelo_handle event = event_create(true, false);
  EXPECT_EQ(module_symbol(event, "cos"), nullptr);
  EXPECT_EQ(last_error(), kErrorInvalidHandle);
  EXPECT_FALSE(module_close(event));
  EXPECT_TRUE(close_handle(event)) << "the event stays open after a refused module_close";
}

TEST(PlatformModule, SymbolNameForAnAddress) {
  SymbolInfo info;
  // The C library's own dlopen, looked up in it: under a sanitizer runtime &::dlopen is
  // the runtime's wrapper of it.
  void* libc = ::dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(libc, nullptr);
  // One byte past the start of the function, so the lookup must find the symbol that covers the
  // address and report an offset of 1.
  const char* inside = static_cast<const char*>(::dlsym(libc, "dlopen")) + 1;
  ::dlclose(libc);
  ASSERT_TRUE(symbol_for_address(inside, &info));
  EXPECT_EQ(info.name, "dlopen");
  EXPECT_EQ(info.offset, 1u);
  EXPECT_NE(info.module.find("libc"), std::string::npos) << info.module;

  // Address 16 lies in no module. The call fails but still fills the result: the name from the
  // lookup before is cleared and the offset is the address itself.
  EXPECT_FALSE(symbol_for_address(reinterpret_cast<const void*>(16), &info));
  EXPECT_TRUE(info.name.empty());
  EXPECT_EQ(info.offset, 16u);
}

// It must stay a function of its own, not inlined, because the test compares the first frame with
// its address.
__attribute__((noinline)) std::size_t walk_here(void** frames, std::size_t n) {
  std::size_t count = walk_stack(std::span<void*>(frames, n), 0);
  asm volatile("" ::: "memory");  // keeps this frame (no tail call)
  return count;
}

TEST(PlatformModule, StackWalkStartsAtTheCaller) {
  void* frames[32];
  std::size_t n = walk_here(frames, 32);
  ASSERT_GE(n, 3u);
  uintptr_t walker = reinterpret_cast<uintptr_t>(&walk_here);
  uintptr_t first = reinterpret_cast<uintptr_t>(frames[0]);
  // A frame holds a return address, which lies after the call instruction, so it is strictly
  // greater than the start of the function.
  EXPECT_GT(first, walker);
  // walk_here is short; the sanitizers' checks make it a few times longer.
  const uintptr_t length_bound = kSanitizerBuild ? 1024 : 128;
  EXPECT_LT(first, walker + length_bound) << "the first frame is walk_here's";
  void* two[2];
  EXPECT_EQ(walk_here(two, 2), 2u) << "cut to the buffer";
}

}  // namespace
}  // namespace nelo::platform
