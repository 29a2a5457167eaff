// Storing text into a text destination by its class through the string library: fixed
// (1, 9) blank-filled, dynamic (2) resized, varying (11) behind its count word.
#ifndef NELO_CONVERT_TEXT_STORE_H
#define NELO_CONVERT_TEXT_STORE_H

#include <sql_nelo/descriptor.h>

#include <cstdint>
#include <string_view>

namespace nelo::convert {

enum class StoreResult { kStored, kTruncated, kNoMemory };

// Stores text into dst; *stored receives the octets of text now held (for fixed text
// without the trailing blanks of the result). REQUIRES: dst is class 1, 2, 9 or 11 (the
// string library signals any other class).
StoreResult store_text(dsc_descriptor* dst, std::string_view text, uint16_t* stored);

// The text of a T (class 1, 2, 9) or VT (class 11) descriptor; false when the address
// is null while the length says there is text.
bool text_of(const dsc_descriptor* d, std::string_view* out);

}  // namespace nelo::convert

#endif
