// Small services of the run-time area: address probing, the critical-section wrappers
// and the place-holder routines kept for callers.
#include <sql_nelo/runtime.h>

#include "platform/sync.h"
#include "platform/virtual_memory.h"

#include <cstring>

// Answers whether a memory range is accessible, wraps the platform's critical sections for callers
// outside, and supplies process-control entry points that return fixed statuses. Probe modes 0 and
// 2 ask for read access, 1 and 3 for write access; 2 and 3 also require the first 32-bit word to
// be zero.
extern "C" int nelo_probe(uint32_t mode, uint32_t length, const void* address) {
  if (mode > 3) return 1;
  const bool check_word = mode >= 2;
  // The word check reads four bytes, so a shorter range is widened: length 1 in mode 2 probes 4.
  const uint32_t span = check_word && length < 4 ? 4 : length;
  const nelo::platform::RangeAccess access = nelo::platform::query_access(address, span);
  if ((mode == 0 || mode == 2) ? !access.readable : !access.writable) return 0;
  if (!check_word) return 1;
  uint32_t first;
  std::memcpy(&first, address, sizeof first);
  return first == 0 ? 1 : 0;
}

// Like the three wrappers below, ignores a null section.
extern "C" void nelo_initialize_critical_section_wrap(nelo_critical_section* s) {
  if (s != nullptr) nelo::platform::critical_section_init(s);
}
extern "C" void nelo_enter_critical_section_wrap(nelo_critical_section* s) {
  if (s != nullptr) nelo::platform::critical_section_enter(s);
}
extern "C" void nelo_leave_critical_section_wrap(nelo_critical_section* s) {
  if (s != nullptr) nelo::platform::critical_section_leave(s);
}
extern "C" void nelo_delete_critical_section_wrap(nelo_critical_section* s) {
  if (s != nullptr) nelo::platform::critical_section_delete(s);
}

extern "C" uint32_t nelo_pctl_setup_delprc_callback(void) { return NELO$_ILLEGAL_OPERATION; }
extern "C" uint32_t nelo_pctl_setup_forcex_callback(void) { return NELO$_ILLEGAL_OPERATION; }
extern "C" uint32_t nelo_salute_master_process(void) { return NELO$_ILLEGAL_OPERATION; }
extern "C" uint32_t nelo_pctl_cancel_delprc_callbac(void) { return 1; }
extern "C" uint32_t nelo_pctl_cancel_forcex_callbac(void) { return 1; }
extern "C" uint32_t nelo_pctl_ss_service(void) { return 1; }
