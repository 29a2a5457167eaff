// The code page of the process locale: only POSIX locale queries live here.
#include "platform/codepage.h"

#include <langinfo.h>
#include <strings.h>

namespace nelo::platform {

namespace {

// Turns the name of the locale's character set into a Windows code page number: the locale query
// hands its result straight to a linear search of a fixed table, and 0 means that the table has no
// such name.
struct CodesetNumber {
  const char* codeset;
  uint32_t code_page;
};

// The code sets glibc reports (nl_langinfo(CODESET)) and the Windows code page of each.
constexpr CodesetNumber kCodesets[] = {
    {"ANSI_X3.4-1968", 20127}, {"ASCII", 20127},    {"UTF-8", 65001},        {"ISO-8859-1", 28591},
    {"ISO-8859-2", 28592},     {"ISO-8859-5", 28595}, {"ISO-8859-6", 28596},  {"ISO-8859-7", 28597},
    {"ISO-8859-8", 28598},     {"ISO-8859-15", 28605}, {"IBM437", 437},       {"CP437", 437},
    {"IBM850", 850},           {"CP850", 850},       {"SHIFT_JIS", 932},      {"SJIS", 932},
    {"CP932", 932},            {"WINDOWS-31J", 932}, {"GBK", 936},            {"CP936", 936},
    {"GB2312", 936},           {"EUC-KR", 949},      {"CP949", 949},          {"UHC", 949},
    {"BIG5", 950},             {"CP950", 950},       {"CP1250", 1250},        {"CP1251", 1251},
    {"CP1252", 1252},          {"CP1253", 1253},     {"CP1254", 1254},        {"CP1255", 1255},
    {"CP1256", 1256},          {"CP1257", 1257},     {"CP1258", 1258},        {"JOHAB", 1361},
    {"EUC-JP", 20932},         {"KOI8-R", 20866},    {"KOI8-U", 21866},       {"GB18030", 54936},
};

}  // namespace

uint32_t code_page_of_codeset(const char* codeset) {
  if (codeset == nullptr) return 0;
  // Only case is ignored: "utf-8" gives 65001, but "UTF8" without the hyphen matches no row and
  // gives 0.
  for (const auto& c : kCodesets)
    if (strcasecmp(c.codeset, codeset) == 0) return c.code_page;
  return 0;
}

// Depends on the locale in force at the call: before setlocale has run, glibc reports
// "ANSI_X3.4-1968", which gives 20127.
uint32_t locale_code_page() { return code_page_of_codeset(nl_langinfo(CODESET)); }

}  // namespace nelo::platform
