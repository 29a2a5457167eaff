// Statuses of the run-time area that have no name of their own in the status table.
#ifndef NELO_RUNTIME_STATUSES_H
#define NELO_RUNTIME_STATUSES_H

#include <sql_nelo/nelo_status.h>

namespace nelo::runtime {
// The string library's memory shortage, as a dynamic descriptor reports it.
inline constexpr cond_value k_string_memory_shortage = 0x056EC0ACu;
}  // namespace nelo::runtime

#endif
