// A directory of the process's own for the files a fuzz target writes (message files,
// initialisation files, registry trees, databases): made on first use under the system's
// temporary directory, removed with everything in it when the process exits.
#pragma once
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzz {

inline const std::string& scratch_dir() {
  static const std::string dir = [] {
    const std::filesystem::path d =
        std::filesystem::temp_directory_path() / ("zel_fuzz_" + std::to_string(getpid()));
    std::filesystem::remove_all(d);
    std::filesystem::create_directories(d);
    return d.string();
  }();
  // Registered after dir is made, so that it runs before dir is destroyed.
  static const bool removed_at_exit = std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(scratch_dir(), ignored);
  }) == 0;
  (void)removed_at_exit;
  return dir;
}

}  // namespace fuzz
