// The lines a test's code writes through the terminal output, without their CR LF, for as
// long as the object lives.
#pragma once

#include <sql_nelo/terminal.h>

#include <string>
#include <vector>

struct CapturedOutput {
  std::vector<std::string> lines;
  CapturedOutput() { nelo_io_set_output_callback(collect, this); }
  ~CapturedOutput() { nelo_io_set_output_callback(nullptr, nullptr); }
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;

 private:
  static void collect(void* self, const char* text, uint32_t length) {
    static_cast<CapturedOutput*>(self)->lines.emplace_back(text, length >= 2 ? length - 2 : length);
  }
};
