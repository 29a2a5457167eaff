// Portable interface of the process's standard output and standard error: only
// operating-system independent declarations live here. Every line the library writes to
// either stream goes through these routines.
//
// Windows notion -> POSIX stand-in:
//   GetStdHandle(STD_OUTPUT_HANDLE / STD_ERROR_HANDLE), WriteFile, FlushFileBuffers
//     -> the C library's stdout and stderr streams, so that what the library writes keeps
//        its order with what the program writes through the same streams
#ifndef SQL_NELO_PLATFORM_STANDARD_STREAMS_H
#define SQL_NELO_PLATFORM_STANDARD_STREAMS_H

#include <string_view>

namespace nelo::platform {

// Writes text to standard output and flushes it. Returns true, or false when the write or
// the flush fails (the thread's last error is set). Callers that need their lines whole
// hold the standard-output lock.
bool write_standard_output(std::string_view text);

// Flushes standard output, then writes text to standard error and flushes that, so that
// on a shared terminal a message follows the output written before it. Returns as
// write_standard_output.
bool write_standard_error(std::string_view text);

}  // namespace nelo::platform

#endif
