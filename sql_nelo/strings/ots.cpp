// Run-time primitives for code generated from BLISS: moving, zeroing, verifying and
// comparing octets, and a NUL-terminated copy of a descriptor's text.
#include <sql_nelo/memory.h>

#include <array>
#include <cstring>

#include "strings/strings_internal.h"
#include "strings/text.h"

using namespace nelo::strings;

extern "C" void Ots_Move(void* destination, int32_t length, const void* source) {
  // The test also keeps a negative length from turning into a huge size_t.
  if (length > 0) std::memmove(destination, source, static_cast<size_t>(length));
}

extern "C" void Ots_Zero(void* destination, int32_t length) {
  if (length > 0) std::memset(destination, 0, static_cast<size_t>(length));
}

extern "C" int32_t Ots_String_Verify(const char* source, int32_t source_length, const char* set, int32_t set_length) {
  // Tested before the set, so an empty source gives -1 even with an empty set.
  if (source_length <= 0) return -1;
  if (set_length <= 0) return 0;
  std::array<bool, 256> in{};
  // The cast keeps octets from 0x80 up from becoming negative indexes where char is signed.
  for (int32_t i = 0; i < set_length; ++i) in[static_cast<unsigned char>(set[i])] = true;
  for (int32_t i = 0; i < source_length; ++i)
    if (!in[static_cast<unsigned char>(source[i])]) return i;
  return -1;
}

extern "C" char* nelo_dsc_dtoa(const dsc_descriptor* d) {
  std::string_view text;
  if (!text_of(d, text)) return nullptr;
  auto* copy = static_cast<char*>(nelo_mem_get_nt(nullptr, static_cast<uint32_t>(text.size() + 1), nullptr, 0));
  if (copy == nullptr) return nullptr;
  // An empty text may have a null data pointer, which memcpy must not be given.
  if (!text.empty()) std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  return copy;
}

// Compares the common length first, then the longer text's remainder against the fill. With a
// blank as fill, "AB" and "AB " give 4; with a null fill the trailing blank exceeds 0x00 and the
// result is 2.
extern "C" int nelo_ch_compare(const char* a, int32_t a_length, const char* b, int32_t b_length, const uint8_t* fill) {
  const size_t na = a_length > 0 ? static_cast<size_t>(a_length) : 0, nb = b_length > 0 ? static_cast<size_t>(b_length) : 0;
  const size_t common = na < nb ? na : nb;
  if (common != 0) {
    if (int r = std::memcmp(a, b, common); r != 0) return r < 0 ? 2 : 1;
  }
  const uint8_t pad = fill == nullptr ? 0 : *fill;
  for (size_t i = common; i < na; ++i)
    if (static_cast<uint8_t>(a[i]) != pad) return static_cast<uint8_t>(a[i]) < pad ? 2 : 1;
  for (size_t i = common; i < nb; ++i)
    if (static_cast<uint8_t>(b[i]) != pad) return pad < static_cast<uint8_t>(b[i]) ? 2 : 1;
  return 4;
}
