// What the Quillon client takes from the operating system: its process id, the local
// time and the few file-system facts about database files. The client's other files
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

}  // namespace quillon::os

#endif
