// Portable interface of command input from the standard input and of running a system
// command: only operating-system independent declarations live here.
//
// Windows notion -> POSIX stand-in:
//   ReadFile/ReadConsole of the standard input handle -> read(0)
//   GetFileType of the standard input (disk file)     -> fstat(0): a regular file
//   the console's line editing and history            -> libedit's readline and
//                                                        add_history (terminals only)
//   "CMD /C text" through CreateProcess, waited for   -> posix_spawn of /bin/sh with the
//                                                        arguments "-c" and the text as
//                                                        one argument, then waitpid
#ifndef SQL_NELO_PLATFORM_TERMINAL_INPUT_H
#define SQL_NELO_PLATFORM_TERMINAL_INPUT_H

#include <cstdint>
#include <string>

namespace nelo::platform {

// Whether the standard input is a terminal / a regular file. Thread-safe.
bool standard_input_is_terminal();
bool standard_input_is_file();

// One read of at most size bytes from the standard input (retried on EINTR). Returns 0
// with the count in *got (0 at end of file), or the Windows error.
uint32_t read_standard_input(char* buffer, uint32_t size, uint32_t* got);

// Whether line editing can be had: libedit, loaded by the first call in the process
// (not linked), and for the rest of the process when it cannot be. Thread-safe.
bool line_editing_available();
// Reads one line with libedit's editing, showing prompt. True with the line (without
// its line feed), false at end of input or without line editing. REQUIRES: the standard
// input is a terminal; one thread at a time.
bool read_edited_line(const char* prompt, std::string* line);
// Adds a line to the editing history (nothing without line editing). One thread at a time.
void add_edited_history(const char* line);
// Empties the editing history (freeing its lines; nothing without line editing). One
// thread at a time.
void clear_edited_history();

// Runs `command` with /bin/sh -c (the command is one argument, never pasted into a
// shell text of ours) and waits for it. Returns 0 with its exit code, or the Windows
// error of the start (the shell cannot be started).
uint32_t run_shell_command(const char* command, uint32_t* exit_code);

}  // namespace nelo::platform

#endif
