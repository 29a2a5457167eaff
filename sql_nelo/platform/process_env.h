// Process facts the configuration needs: the environment strings, the process and thread
// ids, the user's name.
#ifndef NELO_PLATFORM_PROCESS_ENV_H
#define NELO_PLATFORM_PROCESS_ENV_H

#include <cstdint>
#include <string>
#include <vector>

namespace nelo::platform {

// Every "name=value" string of the process environment, in the environment's order.
// Not safe against a concurrent change of the environment by another thread.
std::vector<std::string> environment_strings();

uint32_t current_process_id();
uint32_t current_thread_id();

// The login name of the process's real user. Returns 0 with *out set, or the error code
// of the system-error ring (2 when the user has no entry).
uint32_t current_user_name(std::string* out);

}  // namespace nelo::platform

#endif
