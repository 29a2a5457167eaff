/* The formatter's public header compiles as C. */
#include <sql_nelo/format.h>

cond_value format_c_header_call(char *out, int size) { return nelo_msg_cformat("!UL", out, size, 1u); }
