// The Quillon client library. Its calls are declared in include/quillon/quillonapi32.h.
#include <sqlite3.h>

namespace quillon {
// The engine under the calls; the library refuses to load against a SQLite without
// thread safety, since several associations may run on several threads.
[[maybe_unused]] static const bool engine_is_threadsafe = sqlite3_threadsafe() != 0;
}  // namespace quillon
