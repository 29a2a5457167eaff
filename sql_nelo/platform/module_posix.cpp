// POSIX implementation of loadable modules, symbol names and stack walks: generic UNIX
// code only (dlopen, dlsym, dladdr, backtrace).
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/handle_posix.h"
#include "platform/module.h"
#include "platform/module_posix.h"
#include "platform/sync.h"
#include "platform/syscall_posix.h"

namespace nelo::platform {

namespace {

struct ModuleObject : Object {
  ModuleObject() : Object(ObjectKind::kModule) {}
  ~ModuleObject() override {
    if (library != nullptr) ::dlclose(library);
  }
  void* library = nullptr;
};

constexpr std::size_t kErrorTextSize = 512;
thread_local char t_error_text[kErrorTextSize];

// Keeps the loader's text for module_error_text and sets the last error.
void loader_failed(uint32_t code) {
  const char* text = ::dlerror();
  if (text == nullptr) text = "";
  std::size_t n = std::min(std::strlen(text), kErrorTextSize - 1);
  std::memcpy(t_error_text, text, n);
  t_error_text[n] = '\0';
  set_last_error(code);
}

}  // namespace

bool load_library_routines(const char* soname, std::initializer_list<LibraryRoutine> routines) {
  void* library = syscalls().dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return false;
  for (const LibraryRoutine& r : routines)
    if (::dlsym(library, r.name) == nullptr) return false;  // left loaded: harmless, and unloading could be unsafe
  for (const LibraryRoutine& r : routines) {
    void* address = ::dlsym(library, r.name);
    std::memcpy(r.slot, &address, r.size);
  }
  return true;
}

nelo_handle module_open(const char* path) {
  if (path == nullptr) {
    set_last_error(kErrorInvalidParameter);
    return nullptr;
  }
  void* library = syscalls().dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    loader_failed(kErrorModNotFound);
    return nullptr;
  }
  auto* module = new (std::nothrow) ModuleObject;
  if (module == nullptr) {
    ::dlclose(library);
    set_last_error(kErrorNotEnoughMemory);
    return nullptr;
  }
  module->library = library;
  retain(module);
  nelo_handle handle = open_handle(module);
  release(module);
  return handle;
}

void* module_symbol(nelo_handle module, const char* name) {
  if (name == nullptr) {
    set_last_error(kErrorInvalidParameter);
    return nullptr;
  }
  ObjectRef object(lookup_handle(module, ObjectKind::kModule));
  if (!object) return nullptr;
  ::dlerror();  // a symbol may be null itself: tell that from a failure by dlerror
  void* address = ::dlsym(static_cast<ModuleObject*>(object.get())->library, name);
  if (address == nullptr) loader_failed(kErrorProcNotFound);
  return address;
}

bool module_close(nelo_handle module) {
  ObjectRef object(lookup_handle(module, ObjectKind::kModule));
  return object && close_handle(module);
}

std::size_t module_error_text(std::span<char> text) {
  if (text.empty()) return 0;
  std::size_t n = std::min(std::strlen(t_error_text), text.size() - 1);
  std::memcpy(text.data(), t_error_text, n);
  text[n] = '\0';
  return n;
}

bool symbol_for_address(const void* address, SymbolInfo* info) {
  info->module.clear();
  info->name.clear();
  info->offset = reinterpret_cast<uintptr_t>(address);
  Dl_info found;
  if (address == nullptr || ::dladdr(address, &found) == 0) return false;
  if (found.dli_fname != nullptr) info->module = found.dli_fname;
  if (found.dli_sname != nullptr && found.dli_saddr != nullptr) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(found.dli_sname, nullptr, nullptr, &status);
    info->name = status == 0 && demangled != nullptr ? demangled : found.dli_sname;
    std::free(demangled);
    info->offset = reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(found.dli_saddr);
  } else {
    info->offset = reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(found.dli_fbase);
  }
  return true;
}

__attribute__((noinline)) std::size_t walk_stack(std::span<void*> frames, std::size_t skip) {
  constexpr std::size_t kMaxFrames = 256;
  void* all[kMaxFrames];
  int n = ::backtrace(all, static_cast<int>(kMaxFrames));
  // The walk starts at the caller's frame: the one that returns where walk_stack returns.
  // Counting frames instead would go wrong wherever backtrace itself is wrapped (sanitizer
  // runtimes interpose it, adding a frame of their own).
  std::size_t own = 1;
  void* const caller = __builtin_extract_return_addr(__builtin_return_address(0));
  for (int i = 0; i < n; ++i) {
    if (all[i] == caller) {
      own = static_cast<std::size_t>(i);
      break;
    }
  }
  std::size_t first = own + skip;
  if (n <= 0 || static_cast<std::size_t>(n) <= first) return 0;
  std::size_t count = std::min(frames.size(), static_cast<std::size_t>(n) - first);
  std::copy_n(all + first, count, frames.begin());
  return count;
}

}  // namespace nelo::platform
