// The loading of libpq and its routines as pointers (see libpq.h).
#include "libpq.h"

#include <cstring>
#include <mutex>
#include <string>

#include "../os.h"

namespace quillon::pg {

#define ZEL_LIBPQ_POINTER(name) decltype(&::name) name = nullptr;
ZEL_LIBPQ_CALLS(ZEL_LIBPQ_POINTER)
#undef ZEL_LIBPQ_POINTER

namespace {

Status load_once() {
  const char *library = libpq_library();
  const auto refused = [&](const std::string &why) {
    return fail(QUILLON_SERVER_UNREACHABLE,
                std::string("the server cannot be reached: the PostgreSQL client library ") + library + " " + why);
  };
  std::string error;
  if (!os::load_global_library(library, &error)) return refused("cannot be loaded: " + error);
  struct Found {
    const char *name;
    void *address;
    void *slot;  // the pointer of that name, written as bytes (a routine's address is a data address's size)
  };
  const Found found[] = {
#define ZEL_LIBPQ_FIND(name) {#name, os::global_symbol(#name), &name},
      ZEL_LIBPQ_CALLS(ZEL_LIBPQ_FIND)
#undef ZEL_LIBPQ_FIND
  };
  for (const Found &f : found)
    if (!f.address) return refused(std::string("lacks the routine ") + f.name);
  static_assert(sizeof(void *) == sizeof(&::PQexec));
  for (const Found &f : found) std::memcpy(f.slot, &f.address, sizeof(void *));
  return ok();
}

}  // namespace

Status load_libpq() {
  static std::once_flag once;
  static Status outcome;
  std::call_once(once, [] { outcome = load_once(); });
  return outcome;
}

}  // namespace quillon::pg
