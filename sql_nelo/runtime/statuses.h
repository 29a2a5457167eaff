// Statuses the run-time area uses that are shared with other areas' sections of the
// status table: defined here only while no section defines them.
#ifndef NELO_RUNTIME_STATUSES_H
#define NELO_RUNTIME_STATUSES_H

#include <sql_nelo/nelo_status.h>

#ifndef NELO$_INSVIRMEM
#define NELO$_INSVIRMEM ((cond_value)0x056EC144u)
#endif

namespace nelo::runtime {
// The string library's memory shortage, as a dynamic descriptor reports it.
inline constexpr cond_value k_string_memory_shortage = 0x056EC0ACu;
}  // namespace nelo::runtime

#endif
