// The process communication area's entry in the library's area table: at process detach
// its threads end before the library's code goes away.
#include "ipc/aio.h"
#include "ipc/control_point.h"
#include "runtime/areas.h"

namespace nelo::runtime {
namespace {

// Workers get two seconds in all to leave the items they are running, the I/O thread
// two seconds to finish the transfers it was handed.
void ipc_process_detach() {
  nelo::ipc::stop_control_point_threads(2000);
  nelo::ipc::stop_aio_thread(2000);
  nelo::ipc::release_control_point_tables();
  nelo::ipc::release_aio_state();
}

}  // namespace

constinit const area_entry area_ipc{.name = "ipc", .process_detach = ipc_process_detach};

}  // namespace nelo::runtime
