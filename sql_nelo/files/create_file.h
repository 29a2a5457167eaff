// Create with an explicit file security descriptor: for the library's own callers (the
// terminal output file asks for a file that admits only the client identity).
#ifndef NELO_FILES_CREATE_FILE_H
#define NELO_FILES_CREATE_FILE_H

#include <sql_nelo/files.h>
#include <sql_nelo/security.h>

namespace nelo::files {

// nelo_io_create_file, with `security` (when not null) deciding the mode of a file the
// call makes, in place of the protection word's choice. The descriptor stays the
// caller's. Thread-safe as nelo_io_create_file.
cond_value create_file(uint32_t* token, nelo_iosb* iosb, const nelo_fattrs* attrs, const uint32_t* protection,
                       const nelo_rattrs* rattrs, const nelo_security_attributes* security);

}  // namespace nelo::files

#endif
