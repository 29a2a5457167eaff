// The areas of the library that take part in process attach and detach and in a client's
// run-down. Each area that has such a step defines its entry in its own directory; the
// table in areas.cpp names every entry, so an area left out of the build fails to link
// instead of being skipped without a word. An area not built yet has an empty entry in
// areas.cpp, which the area's own entry replaces.
//
// Entries are constant-initialised (constinit): the steps run from the library's
// constructor, before objects with dynamic initialisation may exist, so the steps must
// not rely on namespace-scope objects with dynamic initialisation either (use
// function-local statics).
#ifndef NELO_RUNTIME_AREAS_H
#define NELO_RUNTIME_AREAS_H

#include <span>

namespace nelo::runtime {

struct client_data;

struct area_entry {
  const char* name;
  // Process attach; false refuses the load. Null: nothing to do.
  bool (*process_attach)() = nullptr;
  // Process detach, after the current client block is released. Null: nothing to do.
  void (*process_detach)() = nullptr;
  // Run-down of the area's part of a client data block when the block goes away. Null:
  // nothing to do.
  void (*client_rundown)(client_data& client) = nullptr;
};

// Security (identities, tokens): its attach refuses the load when it fails.
extern const area_entry area_security;
// Message output, the formatter and the debug flags become the condition area's trace
// hooks, so that the later steps can report.
extern const area_entry area_msgfiles;
// The environment and configuration (logical names, settings); a client's environment.
extern const area_entry area_config;
// File services (the open-file table and its lock).
extern const area_entry area_files;
// Command input (the process-wide input stack); after files, so that its detach runs
// before theirs.
extern const area_entry area_terminal;
extern const area_entry area_ipc;
extern const area_entry area_cli;
extern const area_entry area_containers;

// Every entry, in the order of process attach (detach runs in the reverse order).
std::span<const area_entry* const> areas();

}  // namespace nelo::runtime

#endif
