// The containers' entry in the library's area table: bitmaps, the tree and the sorts keep
// no process or client state, so the area has no start-up, detach or run-down step.
#include "runtime/areas.h"

namespace nelo::runtime {

constinit const area_entry area_containers{"containers"};

}  // namespace nelo::runtime
