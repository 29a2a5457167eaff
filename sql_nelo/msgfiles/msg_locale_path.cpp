// Locale directives in message-file paths: "%l" the language, "%t" the territory.
#include <sql_nelo/nelo_status.h>

#include "msgfiles/msg_files.h"
#include "platform/file.h"
#include "platform/locale.h"
#include "platform/process_env.h"

namespace nelo::messages {
namespace {

// Turns a path template into a file name that suits the user's language. lc_parse_path takes a
// locale name from lc_getlocale and has lc_expand fill the template at levels 3, 2 and 1, so the
// most specific readable file wins. The environment variables only supply a name, and an empty one
// is passed over for the next.
std::string user_default_locale() {
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    std::string v;
    if (platform::environment_variable(var, &v) && !v.empty()) return v;
  }
  return "C";
}

bool is_c_locale(std::string_view name) {
  return name == "C" || name == "POSIX" || (name.size() > 1 && name[0] == 'C' && name[1] == ' ');
}

bool stops(char c) { return static_cast<unsigned char>(c) < 0x20 || c == ' ' || c == 0x7F; }

}  // namespace

std::string lc_getlocale(int mode) {
  std::string name = platform::current_locale_name();
  if (mode == 2 || (mode == 1 && is_c_locale(name))) name = user_default_locale();
  return name.empty() ? "C" : name;
}

// With locale "de_AT.UTF-8" the template "msg_%l_%t" becomes "msg_de_AT" at level 3, "msg_de_C" at
// level 2 and "msg_C_C" at level 1. Any other letter after a percent sign is dropped together with
// the sign.
std::string lc_expand(std::string_view tmpl, std::string_view locale, int level) {
  bool c_locale = is_c_locale(locale);
  size_t pct = tmpl.find('%');
  std::string out(tmpl.substr(0, pct));
  while (pct != std::string_view::npos) {
    size_t next = tmpl.find('%', pct + 1);
    std::string_view piece = tmpl.substr(pct + 1, next == std::string_view::npos ? std::string_view::npos : next - pct - 1);
    pct = next;
    if (piece.empty()) continue;
    char directive = piece[0];
    if (directive == 'l') {
      if (level >= 2 && !c_locale && !locale.empty()) out += locale.substr(0, locale.size() > 1 && !stops(locale[1]) ? 2 : 1);
      else out += 'C';
    } else if (directive == 't') {
      if (level == 3 && !c_locale && locale.size() >= 3) out += locale.substr(3, locale.size() > 4 && !stops(locale[4]) ? 2 : 1);
      else out += 'C';
    }
    out += piece.substr(1);
  }
  return out;
}

cond_value lc_parse_path(std::string_view tmpl, std::string* out, bool check) {
  std::string copy(tmpl);  // the output may be the template's own storage
  std::string locale = lc_getlocale(1);
  for (int level = 3; level >= 1; --level) {
    std::string path = lc_expand(copy, locale, level);
    if (!check) {
      *out = path;
      return 1;
    }
    if (platform::file_readable(path.c_str())) {
      *out = path;
      return 1;
    }
    // In the C locale both directives expand to "C" at every level, so further rounds would only
    // try the same path again.
    if (is_c_locale(locale)) break;
  }
  out->clear();
  return NELO$_OPEN_FAILED;
}

}  // namespace nelo::messages
