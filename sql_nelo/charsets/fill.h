// Filling a buffer with a repeated character of 1 to 4 octets.
#pragma once
#include <cstddef>
#include <cstdint>

namespace nelo::charsets {

// Fills n octets at p with the packed character value (first octet in the low byte)
// unit after unit; a final part-unit gets the unit's first octets, so nothing is written
// past n. A width outside 1 to 4 fills nothing.
inline void fill_units(uint8_t* p, size_t n, uint32_t value, int width) {
  if (p == nullptr || width < 1 || width > 4) return;
  for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(value >> (8 * (i % static_cast<size_t>(width))));
}

}  // namespace nelo::charsets
