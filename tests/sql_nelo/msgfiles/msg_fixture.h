// Message files of a test's own, compiled with the build's msgc (MSGC_PATH), in a fresh
// directory.
#ifndef TESTS_SQL_NELO_MSGFILES_MSG_FIXTURE_H
#define TESTS_SQL_NELO_MSGFILES_MSG_FIXTURE_H

#include <sql_nelo/descriptor.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "sql_nelo/config/text_dsc.h"

class MsgDir {
 public:
  MsgDir() {
    dir_ = std::filesystem::temp_directory_path() / ("nelo_msg_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  ~MsgDir() { std::filesystem::remove_all(dir_); }
  // Compiles source text into <name>; returns the file's path ("" when msgc refused it).
  std::string compile(const std::string& name, const std::string& source) const {
    std::filesystem::path src = dir_ / (name + ".msg");
    std::ofstream(src) << source;
    std::filesystem::path out = dir_ / name;
    std::string cmd = std::string(MSGC_PATH) + " " + src.string() + " " + out.string() + " 2>/dev/null";
    return std::system(cmd.c_str()) == 0 ? out.string() : std::string();
  }
  std::string raw(const std::string& name, const std::string& bytes) const {
    std::filesystem::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
  std::filesystem::path dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

#endif
