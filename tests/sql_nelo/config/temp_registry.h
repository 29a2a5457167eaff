// A registry and file area of a test's own: two registry roots in a fresh temporary
// directory, named by the settings the library reads, removed at the end.
#ifndef TESTS_SQL_NELO_CONFIG_TEMP_REGISTRY_H
#define TESTS_SQL_NELO_CONFIG_TEMP_REGISTRY_H

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

class TempRegistry {
 public:
  TempRegistry() {
    base_ = std::filesystem::temp_directory_path() / ("nelo_cfg_" + std::to_string(::getpid()));
    std::filesystem::remove_all(base_);
    std::filesystem::create_directories(machine());
    std::filesystem::create_directories(user());
    setenv("NELO_REGISTRY_MACHINE", machine().c_str(), 1);
    setenv("NELO_REGISTRY_USER", user().c_str(), 1);
  }
  ~TempRegistry() { std::filesystem::remove_all(base_); }
  std::filesystem::path base() const { return base_; }
  std::filesystem::path machine() const { return base_ / "machine"; }
  std::filesystem::path user() const { return base_ / "user"; }
  // Writes the values file of a key ("Software/Karvel/...", slash-separated).
  void key(const std::filesystem::path& root, const std::string& key, const std::string& values) const {
    std::filesystem::create_directories(root / key);
    std::ofstream(root / key / "values.txt", std::ios::binary) << values;
  }
  // A product version key with its installation directory and common configuration.
  void product(const std::string& version, const std::string& install, const std::string& common = "") const {
    key(machine(), "Software/Karvel/KarvelZel/" + version, "Installation Location = sz:" + install + "\n");
    key(machine(), "Software/Karvel/KarvelZel/" + version + "/ZelCommonConfig", common);
  }
  std::string file(const std::string& name, const std::string& text) const {
    std::filesystem::path p = base_ / name;
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }

 private:
  std::filesystem::path base_;
};

#endif
