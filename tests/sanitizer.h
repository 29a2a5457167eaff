// What tests need to know of the checking builds: the sanitizer build (./run test --asan,
// ZEL_SANITIZE) and memcheck (./run test --valgrind).
#pragma once

#include <valgrind/valgrind.h>

// For routines that fault on purpose (a load from an unmapped page, a division by zero)
// so that a test can watch the library's handling of processor faults. Under the
// sanitizers such an operation is reported as undefined behaviour and the process ends
// before the processor ever raises the fault; these routines are left uninstrumented so
// that the fault-handling tests run under the sanitizers too. (Under memcheck their
// accesses are suppressed by name: tests/valgrind/memcheck.supp.)
#define ZEL_FAULTS_ON_PURPOSE __attribute__((no_sanitize("address", "undefined")))

#ifdef ZEL_SANITIZE
inline constexpr bool kSanitizerBuild = true;
#else
inline constexpr bool kSanitizerBuild = false;
#endif

// True when the test runs under valgrind, whose virtual processor differs from the real
// one in ways some tests see (the tests say which, where they make allowance for it).
inline bool under_valgrind() { return RUNNING_ON_VALGRIND != 0; }
