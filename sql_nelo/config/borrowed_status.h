// Statuses that the file services define in their sections of the
// status table. Until those sections are filled the values are given here; once the
// table defines them these fallbacks fall away.
#ifndef NELO_CONFIG_BORROWED_STATUS_H
#define NELO_CONFIG_BORROWED_STATUS_H

#include <sql_nelo/nelo_status.h>

#ifndef NELO$_TRUNCATE_ERROR
#define NELO$_TRUNCATE_ERROR ((cond_value)0x056EC2ACu)
#endif

#endif
