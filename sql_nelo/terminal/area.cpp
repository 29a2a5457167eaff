// The terminal area's entry in the library's area table. Its detach step frees the
// process-wide input stack (closing the command files on it) with the history, and the
// output state (closing the output file); it runs before the files area's detach, which
// ends the file services they use.
#include "runtime/areas.h"
#include "terminal/io_input.h"
#include "terminal/io_output_state.h"

namespace nelo::runtime {
namespace {

void terminal_process_detach() {
  nelo::terminal::release_input_state();
  nelo::terminal::release_output_state();
}

}  // namespace

constinit const area_entry area_terminal{.name = "terminal", .process_detach = terminal_process_detach};

}  // namespace nelo::runtime
