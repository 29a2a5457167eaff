// The message formatter's interpreter, for the exported variants and for the library's
// own message output and traces.
#pragma once

#include <sql_nelo/cond_value.h>

#include <cstdarg>
#include <cstdint>
#include <string_view>

namespace nelo::format {

// Where the arguments come from: an array read by index (counted or not) or a
// variable-argument list walked in order. Stepping back over a list re-walks it.
class Arguments {
 public:
  static Arguments array(const uint32_t* words) { return Arguments(words, false, 0); }
  static Arguments counted(const uint32_t* words, uint32_t count) { return Arguments(words, true, count); }
  // Walks a copy of ap; ap itself is left as it is.
  explicit Arguments(va_list ap);
  Arguments(const Arguments& other);
  Arguments& operator=(const Arguments&) = delete;
  ~Arguments();

  bool counting() const { return counting_; }
  uint32_t available() const { return available_; }
  // The word at 0-based index i.
  uint32_t at(uint32_t i);

 private:
  Arguments(const uint32_t* words, bool counting, uint32_t count)
      : words_(words), counting_(counting), available_(count) {}
  const uint32_t* words_ = nullptr;
  bool counting_ = false;
  uint32_t available_ = 0;
  bool walking_ = false;
  va_list start_;
  va_list walk_;
  uint32_t walk_index_ = 0;
};

// Formats control (up to its first NUL) into out[0, room) and stores the characters
// written in written. Returns the formatting status (see sql_nelo/format.h).
cond_value format(std::string_view control, char* out, uint32_t room, Arguments& arguments, uint32_t& written);

}  // namespace nelo::format
