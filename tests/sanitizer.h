// What tests need to know of the sanitizer build (./run test --asan, ZEL_SANITIZE).
#pragma once

// For routines that fault on purpose (a load from an unmapped page, a division by zero)
// so that a test can watch the library's handling of processor faults. Under the
// sanitizers such an operation is reported as undefined behaviour and the process ends
// before the processor ever raises the fault; these routines are left uninstrumented so
// that the fault-handling tests run under the sanitizers too.
#define ZEL_FAULTS_ON_PURPOSE __attribute__((no_sanitize("address", "undefined")))

#ifdef ZEL_SANITIZE
inline constexpr bool kSanitizerBuild = true;
#else
inline constexpr bool kSanitizerBuild = false;
#endif
