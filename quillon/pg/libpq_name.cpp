// The library load_libpq loads (libpq.h), alone in its file: see libpq_library.
#include "libpq.h"

namespace quillon::pg {

const char *libpq_library() { return "libpq.so.5"; }

}  // namespace quillon::pg
