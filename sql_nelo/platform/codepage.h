// Code pages: the Windows code-page services of the library over iconv, and the code
// page of the process locale's code set. Only sql_nelo/platform talks to the system.
//
// Code page to iconv converter: 437 CP437, 850 CP850, 932 CP932, 936 CP936, 949 CP949,
// 950 CP950, 1251-1256 CP1251-CP1256, 1361 JOHAB. Any other number is not available.
#pragma once
#include <cstddef>
#include <cstdint>

namespace nelo::platform {

// A converter between one code page and UCS-2. Not copyable; one thread at a time.
class CodePage {
 public:
  // Opens the code page; available() is false when it is not one of the list above or
  // the system has no converter for it.
  explicit CodePage(uint32_t code_page);
  ~CodePage();
  CodePage(const CodePage&) = delete;
  CodePage& operator=(const CodePage&) = delete;

  bool available() const { return to_ucs2_ != nullptr && from_ucs2_ != nullptr; }
  uint32_t number() const { return number_; }

  // Octets of the character that starts with this lead octet (1 or 2).
  int char_octets(uint8_t lead) const;
  // Converts exactly one character of n octets. Returns true and stores its UCS-2 code,
  // or false when the octets are no character of the code page.
  bool to_unicode(const uint8_t* octets, size_t n, uint16_t* unit);
  // Converts one UCS-2 unit. Returns the octets written to out (1 or 2), or 0 when the
  // code page has no character for it.
  int from_unicode(uint16_t unit, uint8_t out[4]);

  // The whole code page as tables, for long texts: exactly what to_unicode and
  // from_unicode give, character by character, made once per process with them (a few
  // tens of milliseconds) and kept until process detach. Null when the code page is not
  // available or no memory is left. Thread-safe.
  struct Tables {
    static constexpr uint16_t kNone = 0xFFFF;  // to_unicode failed (U+FFFF is no character)
    // char_octets of each lead octet.
    uint8_t octets[256];
    // to_unicode of the one-octet character o (char_octets(o) == 1), or kNone.
    uint16_t single[256];
    // to_unicode of the two-octet character lead, trail at [lead << 8 | trail] (only for
    // leads with char_octets == 2), or kNone.
    uint16_t pair[65536];
    // from_unicode of each unit: 0 none, else the octets, first in the low byte, and the
    // count in bits 16-17.
    uint32_t from[65536];
  };
  const Tables* tables();
  // The tables of code page `code_page` when some call has made them already (so that a
  // long text needs no converter opened at all); null otherwise, and while the converter
  // opening call is replaced. Thread-safe.
  static const Tables* made_tables(uint32_t code_page);

 private:
  uint32_t number_;
  void* to_ucs2_ = nullptr;
  void* from_ucs2_ = nullptr;
};

// The converter-opening call, replaceable so that tests can make a code page
// unavailable; it returns null for a refused converter. Not for concurrent change.
using ConverterOpen = void* (*)(const char* to, const char* from);
ConverterOpen replace_converter_open(ConverterOpen open);
void* system_converter_open(const char* to, const char* from);

// Before the library's code goes away (process detach): frees the tables of every code
// page. REQUIRES: no conversion runs.
void code_page_tables_detach();

// The Windows code-page number of the process locale's code set (LC_CTYPE), 0 when the
// code set has none.
uint32_t locale_code_page();

// The Windows code-page number of a code-set name as the C library spells it, 0 for
// none. Exposed for the tests.
uint32_t code_page_of_codeset(const char* codeset);

}  // namespace nelo::platform
