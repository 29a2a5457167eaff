// Portable interface of the list of modules loaded into this process: only operating-
// system independent declarations live here.
//
// Windows notion -> POSIX stand-in:
//   the symbol handler's module enumeration (SymEnumerateModules, SymGetModuleInfo)
//                                     -> dl_iterate_phdr: one module per loaded object
//                                       (the program first, then the shared objects in
//                                       load order, the kernel's vDSO among them)
//   module base and image size        -> the lowest and highest addresses of the object's
//                                       loaded segments (PT_LOAD)
//   image name, loaded image name     -> the file's base name and its path (the program's
//                                       from /proc/self/exe)
//   the image's link time stamp       -> the file's modification time (ELF files carry no
//                                       link time)
#ifndef SQL_NELO_PLATFORM_LOADED_MODULES_H
#define SQL_NELO_PLATFORM_LOADED_MODULES_H

#include <cstdint>
#include <string>
#include <vector>

namespace nelo::platform {

struct LoadedModule {
  std::string path;        // the file it was loaded from; the vDSO: its name alone
  uintptr_t base = 0;      // lowest address of its loaded segments
  uint32_t size = 0;       // octets from base to the end of its highest loaded segment
  std::string time_stamp;  // the file's modification time as local time in the form
                           // "Thu Jan 04 10:15:00 2018" (24 characters); empty when the
                           // file cannot be read (the vDSO)
};

// Every module loaded into the process now, in the loader's order. Returns 0 with *out
// set (never empty: the program itself is always there). Thread-safe; allocates; a
// module loaded or unloaded by another thread meanwhile may or may not be listed.
uint32_t loaded_modules(std::vector<LoadedModule>* out);

}  // namespace nelo::platform

#endif
