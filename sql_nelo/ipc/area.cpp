// The process communication area's entry in the library's area table. The area has no
// attach or detach step of its own: its threads (control-point workers, the block I/O
// thread) are ended by the stop routines it registers as a thread owner when it starts
// them (runtime/thread_owners.h), which process detach runs first.
#include "runtime/areas.h"

namespace nelo::runtime {

constinit const area_entry area_ipc{.name = "ipc"};

}  // namespace nelo::runtime
