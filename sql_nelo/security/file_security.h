// File security descriptors on this platform: the list of a descriptor becomes the mode
// bits of the file created with it. File modes only: POSIX ACLs are not used (the file
// services call this one routine, whichever file system holds the file).
//
// Mapping, for the file's owner (the process's user with its groups), its group (the
// process's gid alone) and others (the everyone identity S-1-1-0): read when the list
// grants right 0x1 (read data), write when it grants 0x2 (write data), execute when it
// grants 0x20 (execute), each checked as nelo_nt_check_protection checks (so a class
// holding a privileged identity gets every bit). The result is the requested mode with
// the bits the list does not grant taken away; the process's umask applies after.
#ifndef NELO_SECURITY_FILE_SECURITY_H
#define NELO_SECURITY_FILE_SECURITY_H

#include <sql_nelo/security.h>

#include <cstdint>

namespace nelo::security {

// The mode for a new file asked for with requested_mode (for example 0666) under
// attributes (null, or a descriptor without a list: requested_mode as it is). A damaged
// list grants nothing. Thread-safe.
uint32_t file_mode_for(const nelo_security_attributes* attributes, uint32_t requested_mode);

}  // namespace nelo::security

#endif
