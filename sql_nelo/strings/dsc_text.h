// Reading the text a descriptor describes, and a descriptor over a text, for the routines
// that take and give descriptors (configuration, messages, terminal output).
#ifndef NELO_STRINGS_DSC_TEXT_H
#define NELO_STRINGS_DSC_TEXT_H

#include <sql_nelo/descriptor.h>

#include <string_view>

namespace nelo::strings {

// Stores the text of a string descriptor of class 1, 2, 9 or 11 (for class 11 the
// current length that precedes the text, bounded by the maximum) in *out and returns
// true. Returns false for a null descriptor, any other class, or a null address with a
// non-zero length.
bool descriptor_text(const dsc_descriptor* d, std::string_view* out);

// As descriptor_text, but a null descriptor gives the empty text.
bool optional_descriptor_text(const dsc_descriptor* d, std::string_view* out);

// A class 1 descriptor over text (at most 65,535 characters of it).
dsc_descriptor text_descriptor(std::string_view text);

}  // namespace nelo::strings

#endif
