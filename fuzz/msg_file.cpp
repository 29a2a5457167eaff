// Message files: any octets as a message file, opened, every message of its facility looked
// up (whole, cut to a short output, part by part) and written through message output with
// an action routine, then closed.
//
// Input: the file's octets (magic 0x19930301, facility, highest index, facility name, the
// index, the records).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include <sql_nelo/messages.h>

#include "scratch.h"
#include "signalled.h"

namespace {

uint32_t capture(const dsc_descriptor*, void*) { return 0; }  // nothing is written

std::string file_path() { return fuzz::scratch_dir() + "/input.msg"; }

uint32_t word_at(const uint8_t* data, size_t size, size_t offset) {
  uint32_t w = 0;
  if (offset + 4 <= size) std::memcpy(&w, data + offset, 4);
  return w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = file_path();
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  } else {
    return 0;
  }
  const uint32_t file_facility = word_at(data, size, 4);
  const uint32_t facility = file_facility & 0xFFF;  // as a condition value holds it
  const uint32_t highest = word_at(data, size, 8);

  fuzz::signals_returned([&] {
    dsc_descriptor name{static_cast<uint16_t>(path.size()), DSC_K_DTYPE_T, DSC_K_CLASS_S,
                        const_cast<char*>(path.data())};
    cond_value secondary = 0;
    if (!(nelo_msg_open(&name, 0, &secondary) & 1)) return;
    const uint32_t last = highest < 300 ? highest : 300;
    for (uint32_t i = 0; i <= last + 1; ++i) {
      const cond_value condition = (facility << 16) | (i << 3) | (i % 5);
      fuzz::signals_returned([&] {
        char text[300];
        dsc_descriptor out{sizeof text, DSC_K_DTYPE_T, DSC_K_CLASS_S, text};
        uint16_t length = 0;
        uint8_t info[3] = {};
        nelo_msg_get_fac(condition, &length, &out, nullptr, 15, info);
        if (length > sizeof text) __builtin_trap();
        char small[7];
        dsc_descriptor cut{sizeof small, DSC_K_DTYPE_T, DSC_K_CLASS_S, small};
        nelo_msg_get_fac(condition, &length, &cut, nullptr, 1 + i % 15, info);
        if (length > sizeof small) __builtin_trap();
        // The text formatted with no arguments (directives that take one end the line).
        const uint32_t vector[] = {2, condition, 0};
        nelo_msg_put(vector, capture, nullptr, nullptr);
      });
    }
  });
  // Close every file this input left open, so the next input's file is read afresh.
  for (int i = 0; i < 4 && nelo_msg_close(file_facility, nullptr) == 1; ++i) {
  }
  return 0;
}
