// Collects the lines the library writes through its terminal output, for dump tests.
#ifndef TESTS_SQL_NELO_IPC_OUTPUT_CAPTURE_H
#define TESTS_SQL_NELO_IPC_OUTPUT_CAPTURE_H

#include <sql_nelo/terminal.h>

#include <string>
#include <vector>

namespace ipc_test {

// While alive, every output line lands in lines (without its CR LF).
class OutputCapture {
 public:
  OutputCapture() { previous_ = nelo_io_set_output_callback(&OutputCapture::take, this); }
  ~OutputCapture() { nelo_io_set_output_callback(previous_, nullptr); }
  std::vector<std::string> lines;

 private:
  static void take(void* self, const char* text, uint32_t length) {
    std::string line(text, length);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    static_cast<OutputCapture*>(self)->lines.push_back(line);
  }
  nelo_io_output_routine previous_;
};

}  // namespace ipc_test

#endif
