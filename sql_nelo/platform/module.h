// Portable interface of loadable modules, symbol names and stack walks: only
// operating-system independent declarations live here.
//
// Windows notion -> POSIX stand-in:
//   LoadLibrary / GetProcAddress / FreeLibrary -> dlopen (RTLD_NOW | RTLD_LOCAL) / dlsym /
//                                     dlclose, the module kept as a nelo_handle
//   the loader's error text         -> dlerror, kept per thread
//   SymFromAddr (image help)        -> dladdr: the nearest symbol of the dynamic symbol
//                                     table, demangled; routines that are not exported
//                                     are named by their module and offset only
//   StackWalk / CaptureStackBackTrace -> backtrace
#ifndef SQL_NELO_PLATFORM_MODULE_H
#define SQL_NELO_PLATFORM_MODULE_H

#include <sql_nelo/platform_types.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace nelo::platform {

// Loads the shared library at `path` (a name without '/' is looked up by the system's
// search rules) with all its symbols resolved. Returns its handle (the caller owns it and
// gives it back with module_close), or nullptr with kErrorModNotFound as last error and
// the loader's text in module_error_text(). Loading a library twice gives two handles; it
// stays loaded until both are closed. Thread-safe.
nelo_handle module_open(const char* path);

// The address of symbol `name` in the module of `module`. Returns it, or nullptr with the
// last error set (kErrorProcNotFound and the loader's text for a missing symbol,
// kErrorInvalidHandle for a handle that is not a module, kErrorInvalidParameter for a null
// name). Thread-safe.
void* module_symbol(nelo_handle module, const char* name);

// Closes the module handle; the library is unloaded when nothing else holds it. Returns
// true, or false with kErrorInvalidHandle for a handle that is not an open module.
bool module_close(nelo_handle module);

// Writes the text of the calling thread's last module_open or module_symbol failure into
// `text` (NUL-terminated, cut to the buffer) and returns its length; 0 when there was none.
std::size_t module_error_text(std::span<char> text);

// What is known about a code address.
struct SymbolInfo {
  std::string module;   // path of the module holding the address; empty when none
  std::string name;     // nearest preceding dynamic symbol, demangled; empty when none
  uintptr_t offset;     // address minus the symbol's (or, without a name, the module's) start
};

// Describes `address`. Returns true when a module holds it (name may still be empty),
// false when none does (*info then has empty texts and offset = address).
// Thread-safe; allocates.
bool symbol_for_address(const void* address, SymbolInfo* info);

// Stores the return addresses of the calling thread's frames, innermost first, leaving
// out the `skip` innermost (this routine's own frame is never included), into `frames`.
// Returns the number stored. Thread-safe; the first call may load the unwinder, so it is
// not for signal handlers unless called once before.
std::size_t walk_stack(std::span<void*> frames, std::size_t skip);

}  // namespace nelo::platform

#endif
