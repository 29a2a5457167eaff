// The bridge's exported-call frame.
#include <sql_nelo/cond_value.h>

namespace zel {
// The bridge reports its statuses as cond_value-compatible 32-bit integers.
static_assert(sizeof(cond_value) == 4);
}  // namespace zel
