// The result rules of the item services: numbers, privilege masks and texts.
#include "config/sysinfo.h"

#include <algorithm>
#include <cstring>

namespace nelo::config {
namespace {

// Stores one item's value in the caller's buffer and, when asked, its length. Numbers and quads
// need their full size and fail before writing anything, while text is cut to fit and the cut is
// reported in the status.
void set_length(const item_out& out, uint32_t length) {
  if (out.returned_length != nullptr) *out.returned_length = static_cast<uint16_t>(length);
}

}  // namespace

cond_value put_number(const item_out& out, uint32_t value) {
  if (out.buffer == nullptr || out.length < 4) return NELO$_ACCESS_VIOLATION;
  std::memcpy(out.buffer, &value, 4);
  set_length(out, 4);
  return 1;
}

cond_value put_quad(const item_out& out, uint32_t low, uint32_t high) {
  if (out.buffer == nullptr || out.length < 8) return NELO$_ACCESS_VIOLATION;
  std::memcpy(out.buffer, &low, 4);
  std::memcpy(static_cast<uint8_t*>(out.buffer) + 4, &high, 4);
  set_length(out, 8);
  return 1;
}

cond_value put_text(const item_out& out, std::string_view text, bool blank_fill) {
  if (out.buffer == nullptr && out.length != 0) return NELO$_ACCESS_VIOLATION;
  // Ten characters into a buffer of four store four, return length 4 and give NELO$_OUTTRUNC. A
  // null buffer of length zero copies nothing.
  const uint32_t length = out.buffer == nullptr ? 0 : std::min<uint32_t>(out.length, static_cast<uint32_t>(text.size()));
  // Blanks go in first, so the text overwrites them; the returned length leaves the padding out.
  if (blank_fill && out.buffer != nullptr) std::memset(out.buffer, ' ', out.length);
  if (length != 0) std::memcpy(out.buffer, text.data(), length);
  set_length(out, length);
  return length < text.size() ? NELO$_OUTTRUNC : 1;
}

}  // namespace nelo::config
