// Portable interface of reading files whole: only operating-system independent
// declarations live here. The message files and the initialisation files are small and
// read once, so the areas that use them take a file's whole contents in one call.
//
// Windows notion -> POSIX stand-in:
//   CreateFile (read, share read), ReadFile, CloseHandle -> open(O_RDONLY), read, close
//   GetFullPathName                                      -> the current directory joined
//                                                           with a relative path
#ifndef SQL_NELO_PLATFORM_FILE_H
#define SQL_NELO_PLATFORM_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace nelo::platform {

// Reads the whole file at path (not null) into *contents, at most limit octets of it.
// Returns kErrorSuccess; kErrorFileTooLarge, with the first limit octets in *contents,
// when the file holds more (a device such as /dev/zero never ends); or the error of the
// open or of a read, with *contents empty. The thread's last error is set on failure.
// Thread-safe.
uint32_t read_whole_file(const char* path, size_t limit, std::string* contents);

// Whether the file at path (not null) can be opened for reading now. Thread-safe.
bool file_readable(const char* path);

// The absolute form of path: as given when it is absolute, else joined to the current
// directory. Returns false (path unchanged) when the current directory cannot be read.
bool absolute_path(std::string* path);

}  // namespace nelo::platform

#endif
