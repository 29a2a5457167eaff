// Process facts the configuration and message areas need: the environment and the user's
// name and identity.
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

// The login name of the process's real user. Returns 0 with *out set, or the error code
// of the system-error ring (2 when the user has no entry).
uint32_t current_user_name(std::string* out);

// The process user's security identifier, "S-1-22-1-<uid>" ("S-1-5-18", the local
// system identity, for root).
std::string current_user_sid();

// The value of the environment variable name (not null). Returns true with *value set,
// or false (*value unchanged) when the process environment has no such variable. Not safe
// against a concurrent change of the environment by another thread.
bool environment_variable(const char* name, std::string* value);

}  // namespace nelo::platform

#endif
