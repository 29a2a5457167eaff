// Connections of the process communication area: the record behind a type-1 token and
// the routines its files share.
#ifndef NELO_IPC_CONNECTION_H
#define NELO_IPC_CONNECTION_H

#include <sql_nelo/ipc.h>

#include <cstdint>
#include <string>

namespace nelo::ipc {

// The connection record: the caller-visible block first.
struct connection {
  nelo_ipc_connection block;
  uint32_t token = 0;
  uint32_t io_timeout_ms = 0;  // NELO$IPC_IO_TIMEOUT as read at connect
};

// The connection of `token`, or null.
connection* find_connection(uint32_t token);

// Frees every connection a caller left allocated, closing its socket: for process detach,
// after the area's threads have ended (an unloaded library leaves nothing behind).
void release_connections();

// A copy of `text` on the heap (freed with free_text), or null when no memory is left.
char* copy_text(const char* text, std::size_t length);
void free_text(char* text);

// A setting (logical name) as text: the USER table (and the process environment before
// it) when the client has an environment, else the process environment alone. False when
// it is not defined.
bool setting(const char* name, std::string* value);
// A setting in seconds converted to milliseconds; `fallback_seconds` when the setting is
// missing or not a number.
uint32_t setting_ms(const char* name, uint32_t fallback_seconds);

// The pipe directory (NELO$IPC_PIPE_DIRECTORY, default kDefaultPipeDirectory).
inline constexpr const char* kDefaultPipeDirectory = "/run/karvel/pipe";
std::string pipe_directory();

// Whether a node name stands for this system ("0", an address of this host, the local
// DECnet node name).
bool node_is_local(const std::string& node);

// The DECnet library's routines, or null when it is missing (looked up once).
struct decnet_library {
  int (*dnet_eof)(int);
  char* (*dnet_htoa)(const void*);
  void* (*getnodebyname)(const char*);
  char* (*getnodename)();
};
const decnet_library* decnet();

}  // namespace nelo::ipc

#endif
