// The critical-section wrappers: the exported forms of the platform's critical sections,
// which ignore a null section.
#include <sql_nelo/runtime.h>

#include "platform/sync.h"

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
