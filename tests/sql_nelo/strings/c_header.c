/* The string library's public header compiles as C. */
#include <sql_nelo/strings.h>

int strings_c_header_max(void) { return (int)NELO_STR_MAX_LENGTH; }
