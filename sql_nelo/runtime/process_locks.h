// The process-wide critical sections made at process attach.
#ifndef NELO_RUNTIME_PROCESS_LOCKS_H
#define NELO_RUNTIME_PROCESS_LOCKS_H

#include <sql_nelo/platform_types.h>

namespace nelo::runtime {

// The process-wide critical sections (valid after process attach).
nelo_critical_section* initialisation_lock();
nelo_critical_section* message_file_lock();
nelo_critical_section* process_death_lock();
nelo_critical_section* standard_output_lock();

}  // namespace nelo::runtime

#endif
