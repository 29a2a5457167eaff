// Logical-name tables: canonical names, table selection, ordered search and insertion.
#include "config/env_internal.h"

#include <sql_nelo/nelo_status.h>

#include "strings/dsc_text.h"

namespace nelo::config {

std::string upper(std::string_view s) {
  std::string u(s);
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return u;
}

std::string canonical_name(std::string_view name) {
  std::string u = upper(name);
  size_t dollar = u.find('$');
  if (dollar != std::string::npos) {
    auto starts = [&](std::string_view p) { return u.compare(0, p.size(), p) == 0; };
    if (starts("PLVS") || starts("PLV") || starts("FYT") || starts("WUX")) return "ZEL_" + u.substr(dollar + 1);
    if (starts("SQL") || starts("ZEL")) return "SQL_" + u.substr(dollar + 1);
  }
  size_t nelo = u.find("NELO$");
  if (nelo != std::string::npos) return "NELO_" + u.substr(nelo + 5);
  return u;
}

Which select_table(const dsc_descriptor* table) {
  std::string_view text;
  if (table == nullptr || !nelo::strings::descriptor_text(table, &text)) return Which::user;
  std::string u = upper(text);
  for (const char* s : {"NELO_ENV_SYSTEM", "LNM$PERMANENT_MAILBOX", "LNM$SYSTEM_TABLE", "LNM$SYSTEM", "LNM$SYSTEM_DIRECTORY"})
    if (u == s) return Which::system;
  return Which::user;
}

const Entry* table_find(const Table& t, std::string_view canonical) {
  for (const Entry& e : t.entries) {
    if (e.name.size() != canonical.size()) continue;
    int c = std::string_view(e.name).compare(canonical);
    if (c < 0) continue;
    return c == 0 ? &e : nullptr;
  }
  return nullptr;
}

cond_value table_define(Table& t, std::string_view canonical, std::string_view value) {
  if (const Entry* found = table_find(t, canonical)) {
    const_cast<Entry*>(found)->value.assign(value);
    return NELO$_SUPERSEDED;
  }
  auto& v = t.entries;
  // After the last entry of the same length whose name is smaller...
  size_t at = v.size();
  bool have = false;
  for (size_t i = 0; i < v.size(); ++i)
    if (v[i].name.size() == canonical.size() && std::string_view(v[i].name) < canonical) at = i + 1, have = true;
  if (!have) {
    // ...else before the first entry that does not compare below the new name, over the
    // shorter of the two names, a shorter equal prefix counting as smaller.
    at = 0;
    while (at < v.size()) {
      std::string_view n = v[at].name;
      size_t k = std::min(n.size(), canonical.size());
      int c = n.substr(0, k).compare(canonical.substr(0, k));
      bool below = c < 0 || (c == 0 && n.size() < canonical.size());
      if (!below) break;
      ++at;
    }
  }
  v.insert(v.begin() + static_cast<std::ptrdiff_t>(at), Entry{std::string(canonical), std::string(value)});
  return 1;
}

}  // namespace nelo::config
