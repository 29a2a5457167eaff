// What the Quillon client takes from the operating system: its process id, the local
// time, the few file-system facts about database files and the loading of a shared
// library it reaches only on demand (the PostgreSQL client library, pg/libpq.h). The client's other files
// include no system header and call no system routine; the check beside the export check
// (system_calls.quillonapi32) holds them to it.
#ifndef QUILLON_OS_H
#define QUILLON_OS_H

#include <cstdint>
#include <ctime>
#include <string>

namespace quillon::os {

// The calling process's id. Never fails.
int32_t process_id();

// The local date and time now, to the second. Never fails.
std::tm local_time_now();

// Whether a file (of any kind) exists at path; false when that cannot be told.
bool file_exists(const std::string &path);

// Whether path names a regular file; false when it does not or that cannot be told.
bool is_regular_file(const std::string &path);

// Makes the file at path readable and writable by its owner alone (mode 0600); false
// when that fails.
bool make_private(const std::string &path);

// Removes the file at path; a failure is ignored (the caller is cleaning up).
void remove_file(const std::string &path);

// The path with its existing leading part resolved (symbolic links, "." and ".."), for
// telling two names of one file apart; empty when that cannot be done.
std::string canonical_path(const std::string &path);

// Loads the shared library `name` (a name without '/' is looked up by the system's
// search rules) with every symbol resolved at once, into the process's global scope, so
// that global_symbol finds its symbols. The library stays loaded for the rest of the
// process's life (nothing here unloads it). Returns true, or false with the loader's text
// in *error (a library that is missing, or that cannot be loaded). Thread-safe: the
// system's loader serialises loads; loading a library already loaded only counts it
// again.
bool load_global_library(const char *name, std::string *error);

// The address of the symbol `name` as the process's global scope resolves it: the
// program itself first, then the libraries it was linked with, then those loaded into the
// global scope, in the order they were loaded. Null when no object defines it.
// Thread-safe.
void *global_symbol(const char *name);

}  // namespace quillon::os

#endif
