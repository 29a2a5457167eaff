/* The public headers compile as C, with their layout assertions. */
#include <sql_nelo/abi.h>
#include <sql_nelo/cond_value.h>
#include <sql_nelo/conditions.h>
#include <sql_nelo/descriptor.h>
#include <sql_nelo/iosb.h>
#include <sql_nelo/itemlist.h>
#include <sql_nelo/memory.h>
#include <sql_nelo/nelo_status.h>
#include <sql_nelo/platform_types.h>
#include <sql_nelo/signal_record.h>

cond_value records_c_fatal_form(cond_value c) { return NELO_COND_FATAL(c); }
