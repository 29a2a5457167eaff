// Text helpers of the shell: UTF-8 in and out, display widths, column bytes to UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zelsh {

// UTF-8 to zero-terminated UTF-16 (surrogate pairs above U+FFFF). False for text that is
// not well-formed UTF-8; out is then empty.
bool utf8ToUtf16(std::string_view text, std::vector<uint16_t>& out);

// Appends one character (a code point up to U+10FFFF) as UTF-8.
void appendUtf8(std::string& out, uint32_t cp);

// Zero-terminated UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf16ToUtf8(const uint16_t* text);

// Columns the text takes on a terminal: East Asian wide and full-width characters count
// two, combining marks none, every other character one; a malformed byte counts one.
size_t displayWidth(std::string_view utf8);

// A column's bytes in its character set (by name, as the column describes it) as UTF-8
// for the terminal. Characters with no counterpart become '?'. Bytes of a set the
// translation does not know, or of UNSPECIFIED, are shown as they are when they are
// UTF-8 and otherwise byte by byte as Latin-1.
std::string columnTextToUtf8(std::string_view bytes, const std::string& charset);
// The same, appended to out.
void appendColumnText(std::string& out, std::string_view bytes, const std::string& charset);

// Control characters (tabs, line breaks) would break the table: they are shown as
// blanks.
std::string printable(std::string_view utf8);

}  // namespace zelsh
