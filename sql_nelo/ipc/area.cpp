// The process communication area's entry in the library's area table. Its threads
// (control-point workers, the block I/O thread) are ended by the stop routines it
// registers as a thread owner when it starts them (runtime/thread_owners.h), which
// process detach runs before anything else; the area's own detach step then frees its
// tables and the I/O state, so that unloading the library leaves nothing behind.
#include "ipc/aio.h"
#include "ipc/connection.h"
#include "ipc/control_point.h"
#include "runtime/areas.h"

namespace nelo::runtime {
namespace {

void ipc_process_detach() {
  nelo::ipc::release_connections();
  nelo::ipc::release_control_point_tables();
  nelo::ipc::release_aio_state();
}

}  // namespace

constinit const area_entry area_ipc{.name = "ipc", .process_detach = ipc_process_detach};

}  // namespace nelo::runtime
