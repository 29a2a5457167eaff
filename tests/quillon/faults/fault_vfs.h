// A SQLite VFS shim of the tests' own, over the default VFS: it makes writes fail on
// demand (a full disk, an I/O error) and opens chosen files as if they were read-only.
// install() makes it SQLite's default VFS for the process, so the engine's connections
// opened afterwards go through it. Not thread-safe: one test process, one thread.
#pragma once
#include <string>

namespace fault_vfs {

enum class Fault { none, disk_full, io_error };

// Registers the shim as the default VFS (once per process).
void install();
// From the next `after` writes on, every write, sync and truncate of a database or log
// file fails with the fault, until disarm().
void arm(Fault fault, int after = 0);
void disarm();
// Number of writes the shim refused since install.
int refused();
// Files whose path ends with suffix are opened read-only (as a file without write
// permission would be); empty: none.
void read_only(const std::string &suffix);

}  // namespace fault_vfs
