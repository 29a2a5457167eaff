// Access-control lists: the privilege vocabulary and the decoding of stored ACL entries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zel {

// Two sets of 32 privilege names by bit number; ACL masks use bits 0 to 15 of the first.
extern const char* const privilegeNames[2][32];

// One granted privilege of a decoded ACL.
struct AclEntry {
  std::string identifier;  // "PUBLIC" or "[group, member]" in octal, at most 119 characters
  const char* privilege;   // a name of the first set
  int grantOption;         // 1 when the entry's mask has bit 12
};

// The privileges granted by length bytes of ACL entries (entry size byte, 3 bytes not read,
// 32-bit little-endian mask, then identifiers of a 16-bit member and a 16-bit group), in
// ascending byte order of the privilege name, later entries before earlier ones of the same
// name. An entry of size 0, shorter than its header or reaching past the end ends the
// walk; an entry without an identifier grants nothing.
std::vector<AclEntry> decodeAcl(uint32_t length, const uint8_t* bytes);

}  // namespace zel
