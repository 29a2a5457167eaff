// Whether a shared library is mapped in the test process, by the loader's list of loaded
// objects.
#pragma once
#include <link.h>

#include <cstring>
#include <string>

namespace loading {

// Whether an object whose file name starts with `prefix` ("libpq.so") is loaded.
inline bool mapped(const std::string &prefix) {
  struct Search {
    const std::string *prefix;
    bool found;
  } search{&prefix, false};
  dl_iterate_phdr(
      [](dl_phdr_info *info, size_t, void *data) {
        auto *s = static_cast<Search *>(data);
        const char *path = info->dlpi_name ? info->dlpi_name : "";
        const char *slash = std::strrchr(path, '/');
        const char *file = slash ? slash + 1 : path;
        if (std::strncmp(file, s->prefix->c_str(), s->prefix->size()) == 0) s->found = true;
        return 0;
      },
      &search);
  return search.found;
}

}  // namespace loading
