// The process communication area's part of process detach: its threads end before the
// library's code goes away.
#include "ipc/aio.h"
#include "ipc/control_point.h"
#include "runtime/attach_hooks.h"

namespace nelo::hooks {

// Workers get two seconds in all to leave the items they are running, the I/O thread
// two seconds to finish the transfers it was handed.
void ipc_detach() {
  nelo::ipc::stop_control_point_threads(2000);
  nelo::ipc::stop_aio_thread(2000);
}

}  // namespace nelo::hooks
