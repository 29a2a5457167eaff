// The process-wide input stack of command input: what the terminal area's detach step and
// the area's internal tests use.
#ifndef NELO_TERMINAL_IO_INPUT_H
#define NELO_TERMINAL_IO_INPUT_H

#include <cstddef>

namespace nelo::terminal {

// The number of sources on the input stack (read with AST delivery blocked, as every
// change of the stack is made). Thread-safe against the client's ASTs.
size_t input_stack_depth();

// Frees the input stack, its sources (closing their files), the line and the history,
// and clears the line editor's history, at process detach before the files area ends. A
// later use makes a fresh stack. REQUIRES: no other thread uses command input.
void release_input_state();

}  // namespace nelo::terminal

#endif
