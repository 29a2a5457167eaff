// The table of the library's areas (see areas.h), and the empty entries of the areas not
// built yet.
#include "runtime/areas.h"

namespace nelo::runtime {

// Not built yet: each line gives way to the entry in the area's own directory.
constinit const area_entry area_cli{"cli"};

std::span<const area_entry* const> areas() {
  // Security first (a failing attach refuses the load), then message output so that the
  // later steps can report, then the environment, then file services.
  static constinit const area_entry* const table[] = {
      &area_security, &area_msgfiles, &area_config, &area_files, &area_terminal, &area_ipc, &area_cli, &area_containers,
  };
  return table;
}

}  // namespace nelo::runtime
