/*
 * Converts between UTF-8, UTF-16 and the character sets of columns, and measures text in terminal
 * cells. decodeOne is the strict decoder the rest builds on: wellFormed and utf8ToUtf16 give up at
 * its first -1, while displayWidth counts the bad byte and goes on. Column bytes take one of two
 * ways: sets taken as they are get checked and, if malformed, re-encoded as Latin-1, while the
 * others go through the runtime's translation, with Latin-1 again as the last resort.
 */
#include "text.h"

#include <sql_nelo/charsets.h>

#include <cstring>

namespace zelsh {

namespace {

// Decodes one character at text[i]; advances i. Returns -1 for a malformed sequence
// (i then moves by one byte).
int32_t decodeOne(std::string_view text, size_t& i) {
  // The byte is read without a check, so i must be below text.size(). Its top bits give n, the
  // number of continuation bytes to follow, and its low bits start cp.
  const auto b0 = static_cast<unsigned char>(text[i]);
  int n = 0;
  int32_t cp = 0;
  if (b0 < 0x80) {
    ++i;
    return b0;
  } else if ((b0 & 0xE0) == 0xC0) {
    n = 1;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 2;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 3;
    cp = b0 & 0x07;
  } else {
    ++i;
    return -1;
  }
  // i + n is the index of the last byte needed, so a sequence cut off by the end of the text is
  // malformed: for E2 82 alone, 0 + 2 >= 2.
  if (i + static_cast<size_t>(n) >= text.size()) {
    ++i;
    return -1;
  }
  for (int k = 1; k <= n; ++k) {
    const auto b = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return -1;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  // Indexed by n: the smallest code point that needs that many continuation bytes. C1 BF decodes
  // to 0x7F, below 0x80, and is rejected as overlong; surrogates and values above U+10FFFF are
  // rejected as well.
  static const int32_t minimum[] = {0, 0x80, 0x800, 0x10000};
  if (cp < minimum[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return -1;
  }
  i += static_cast<size_t>(n) + 1;
  return cp;
}

bool isWide(int32_t cp) {
  return (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0x303E) || (cp >= 0x3041 && cp <= 0x33FF) ||
         (cp >= 0x3400 && cp <= 0x4DBF) || (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0xA000 && cp <= 0xA4CF) ||
         (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFE30 && cp <= 0xFE4F) ||
         (cp >= 0xFF00 && cp <= 0xFF60) || (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x1F300 && cp <= 0x1F64F) ||
         (cp >= 0x20000 && cp <= 0x3FFFD);
}

// Cells of one character: the runtime's East Asian measure for the characters of the
// basic plane (as UNICODE, one 16-bit unit), the wide ranges above it counted here.
size_t cellsOf(int32_t cp) {
  if (cp > 0xFFFF) return isWide(cp) ? 2 : 1;
  // Looked up once and kept for later calls. Without the set, the ranges of isWide decide here
  // too.
  static const nelo_cset* unicode = nelo_cs_cset_by_name_z("UNICODE");
  if (unicode == nullptr) return isWide(cp) ? 2 : 1;
  const auto unit = static_cast<uint16_t>(cp);
  uint8_t bytes[2];
  std::memcpy(bytes, &unit, 2);
  const int32_t n = nelo_cs_strlen_cell(unicode, bytes, 2);
  // A measure of zero or less still counts as one cell; characters that take none are sorted out
  // by displayWidth beforehand.
  return n > 0 ? static_cast<size_t>(n) : 1;
}

bool isCombining(int32_t cp) {
  // Besides combining marks this takes in the zero-width space U+200B and the joiner U+200D.
  return (cp >= 0x0300 && cp <= 0x036F) || (cp >= 0x1AB0 && cp <= 0x1AFF) || (cp >= 0x1DC0 && cp <= 0x1DFF) ||
         (cp >= 0x20D0 && cp <= 0x20FF) || (cp >= 0xFE20 && cp <= 0xFE2F) || cp == 0x200B || cp == 0x200D;
}

bool wellFormed(std::string_view text) {
  size_t i = 0;
  // ASCII is well formed: four octets at a time while none has its top bit set
  for (uint32_t w; i + 4 <= text.size() && (std::memcpy(&w, text.data() + i, 4), (w & 0x80808080u) == 0);) i += 4;
  while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
  // The skipped bytes were all one-byte characters, so decoding starts on a character boundary.
  while (i < text.size())
    if (decodeOne(text, i) < 0) return false;
  return true;
}

void appendLatin1AsUtf8(std::string& out, std::string_view bytes) {
  for (char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x80) {
      out += ch;
    } else {
      // Two bytes hold every value from 0x80 to 0xFF: E9 becomes C3 A9.
      out += static_cast<char>(0xC0 | (b >> 6));
      out += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
}

int32_t setId(const std::string& name) {
  int32_t id = 0;
  // The low bit of the status is set on success.
  if ((nelo_cs_name_to_id_z(&id, name.c_str()) & 1) == 0) return -1;
  return id;
}

}  // namespace

bool utf8ToUtf16(std::string_view text, std::vector<uint16_t>& out) {
  out.clear();
  for (size_t i = 0; i < text.size();) {
    const int32_t cp = decodeOne(text, i);
    if (cp < 0) {
      out.clear();
      return false;
    }
    if (cp >= 0x10000) {
      // Ten bits go into each half of the pair: U+1F600 less 0x10000 is 0xF600, which gives D83D
      // and DE00.
      out.push_back(static_cast<uint16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<uint16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<uint16_t>(cp));
    }
  }
  // Added on success only: empty text yields a single zero, so an empty out always means failure.
  out.push_back(0);
  return true;
}

void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // For example, U+20AC becomes E2 82 AC.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string utf16ToUtf8(const uint16_t* text) {
  std::string out;
  for (const uint16_t* p = text; p != nullptr && *p != 0; ++p) {
    uint32_t cp = *p;
    // Reading p[1] stays within the text: *p is not zero, so the next unit is at worst the
    // terminator, which is no low surrogate.
    if (cp >= 0xD800 && cp <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (p[1] - 0xDC00);
      ++p;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    appendUtf8(out, cp);
  }
  return out;
}

size_t displayWidth(std::string_view utf8) {
  size_t w = 0;
  for (size_t i = 0; i < utf8.size();) {
    const int32_t cp = decodeOne(utf8, i);
    // decodeOne has moved past the bad byte, so the loop still advances.
    if (cp < 0) ++w;
    else if (isCombining(cp)) continue;
    else w += cellsOf(cp);
  }
  return w;
}

void appendColumnText(std::string& out, std::string_view bytes, const std::string& charset) {
  if (bytes.empty()) return;
  // The sets taken as they are come first, without a copy of the name (every value asks):
  // the length first, then the octets, so that no comparison calls the library.
  auto is = [&](std::string_view name) {
    return charset.size() == name.size() && std::memcmp(charset.data(), name.data(), name.size()) == 0;
  };
  if (charset.empty() || is("UTF8") || is("UNSPECIFIED") || is("ASCII")) {
    if (wellFormed(bytes)) out.append(bytes);
    else appendLatin1AsUtf8(out, bytes);
    return;
  }
  // The bridge hands DEC_KANJI text over in SHIFT_JIS.
  const std::string set = charset == "DEC_KANJI" ? std::string("SHIFT_JIS") : charset;
  const int32_t from = setId(set);
  const int32_t to = setId("UTF8");
  // setId gives -1 for a name the runtime does not know; the bytes are then treated like those of
  // an untranslated set.
  if (from < 0 || to < 0) {
    if (wellFormed(bytes)) out.append(bytes);
    else appendLatin1AsUtf8(out, bytes);
    return;
  }
  const size_t start = out.size();
  // The translation counts in 16 bits: long values go in pieces that end on a character
  // of the source (every set here is at most 4 octets a character, UNICODE 2).
  const size_t piece = 16000;
  for (size_t at = 0; at < bytes.size();) {
    size_t n = bytes.size() - at < piece ? bytes.size() - at : piece;
    if (at + n < bytes.size() && set == "UNICODE") n &= ~static_cast<size_t>(1);
    // Four octets for each source byte, plus some spare. With n at most 16000 this is at most
    // 64016, which fits the 16-bit count below.
    std::string room(n * 4 + 16, '\0');
    uint16_t produced = static_cast<uint16_t>(room.size() > 65535 ? 65535 : room.size());
    const cond_value st = nelo_cs_translate(reinterpret_cast<const uint8_t*>(bytes.data() + at), static_cast<uint16_t>(n),
                                            static_cast<uint16_t>(from), reinterpret_cast<uint8_t*>(room.data()), &produced,
                                            static_cast<uint16_t>(to), NELO_CS_MODE_REPLACE, '?');
    // Only a failure that produced nothing gives up; with some output, the piece is kept. Cutting
    // back to start drops the pieces already translated but leaves the caller's earlier text, and
    // the whole value is then shown as Latin-1.
    if ((st & 1) == 0 && produced == 0) {
      out.resize(start);
      appendLatin1AsUtf8(out, bytes);
      return;
    }
    out.append(room.data(), produced);
    at += n;
  }
}

std::string columnTextToUtf8(std::string_view bytes, const std::string& charset) {
  std::string out;
  appendColumnText(out, bytes, charset);
  return out;
}

std::string printable(std::string_view utf8) {
  std::string out(utf8);
  // Working byte by byte is enough, since every byte of a longer UTF-8 sequence is 0x80 or above.
  // The length stays the same: a CR LF pair becomes two blanks.
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return out;
}

}  // namespace zelsh
