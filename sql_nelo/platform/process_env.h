// Process facts the configuration and message areas need: the environment strings, the
// process id, the user's name, the file this library was loaded from.
#ifndef NELO_PLATFORM_PROCESS_ENV_H
#define NELO_PLATFORM_PROCESS_ENV_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace nelo::platform {

// Every "name=value" string of the process environment, in the environment's order.
// Not safe against a concurrent change of the environment by another thread.
std::vector<std::string> environment_strings();

uint32_t current_process_id();

// The login name of the process's real user. Returns 0 with *out set, or the error code
// of the system-error ring (2 when the user has no entry).
uint32_t current_user_name(std::string* out);

// The path of the shared object (or program) that holds address, NUL-terminated in out
// (cut to size). false when it cannot be had.
bool module_file_name_of(const void* address, char* out, size_t size);

// The process user's security identifier, "S-1-22-1-<uid>" ("S-1-5-18", the local
// system identity, for root).
std::string current_user_sid();

// The path of the running program's file. false when it cannot be had.
bool running_program_path(std::string* out);

// Loads a shared library by path; null when it cannot be loaded. The library stays
// loaded for the life of the process.
void* load_module(const std::string& path);
// The address of a routine of a loaded library; null when it has none.
void* module_routine(void* module, const char* name);

// The error of the C library call (fopen, fread, fclose ...) that failed last on this
// thread, as the system-error ring's code.
uint32_t last_runtime_error();

}  // namespace nelo::platform

#endif
