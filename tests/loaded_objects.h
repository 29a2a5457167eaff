// Whether a shared library is mapped in the test process, by the loader's list of loaded
// objects (for the libraries loaded on demand: libpq, libpam).
#pragma once
#include <link.h>

#include <cstring>
#include <string>

namespace loading {

// How many loaded objects have a file name that starts with `prefix` ("libpq.so").
inline int count_mapped(const std::string &prefix) {
  struct Search {
    const std::string *prefix;
    int found;
  } search{&prefix, 0};
  dl_iterate_phdr(
      [](dl_phdr_info *info, size_t, void *data) {
        auto *s = static_cast<Search *>(data);
        const char *path = info->dlpi_name ? info->dlpi_name : "";
        const char *slash = std::strrchr(path, '/');
        const char *file = slash ? slash + 1 : path;
        if (std::strncmp(file, s->prefix->c_str(), s->prefix->size()) == 0) ++s->found;
        return 0;
      },
      &search);
  return search.found;
}

// Whether such an object is loaded.
inline bool mapped(const std::string &prefix) { return count_mapped(prefix) > 0; }

}  // namespace loading
