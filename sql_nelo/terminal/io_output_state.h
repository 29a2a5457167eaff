// The current client's terminal output state and the one routine that writes a line.
#ifndef NELO_TERMINAL_IO_OUTPUT_STATE_H
#define NELO_TERMINAL_IO_OUTPUT_STATE_H

#include <sql_nelo/terminal.h>

#include <cstdint>
#include <string>

namespace nelo::terminal {

inline constexpr uint32_t kLineText = 512;  // characters of text; the CR LF follows

struct OutputState {
  nelo_io_output_routine routine = nullptr;
  void* argument = nullptr;
  bool copy = false;          // output lines are also copied to the terminal
  uint32_t pending = 0;       // characters of the current line
  uint32_t tab = 8;
  uint32_t left = 1;          // columns from 1
  bool file_open = false;
  uint32_t right = 80;
  void* file = nullptr;       // the output file, when open (files service)
  char line[kLineText + 2];
  std::string file_name;
};

// The current client's output state, made on first use. Thread-safe.
OutputState& output_state();

// Frees the output state at process detach, closing the output file when one is open
// (its pending line is dropped). A later use makes a fresh state. REQUIRES: no other
// thread writes terminal output.
void release_output_state();

// Writes the current line (state.pending characters) with CR LF to wherever output goes;
// the pending length becomes 0.
void write_line(OutputState& state);

// Writes text into the output file when one is open (a failure is reported); false
// when none is open.
bool write_output_file(OutputState& state, const char* text, uint32_t length);

// Reports an output failure as NELO$_IOERR with an operation text (NELO$_TXT_...) and the
// status of the failure.
void report_io_error(cond_value operation, cond_value status);

}  // namespace nelo::terminal

#endif
