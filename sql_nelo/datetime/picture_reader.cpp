// Reading a date or time text by a locale picture: nelo_strtime_to_systime.
#include <sql_nelo/datetime.h>
#include <sql_nelo/memory.h>

#include <cctype>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "datetime/locale_pictures.h"

namespace {

// The locale tables of one call, from the memory service.
struct DecodeTables {
  char date_separator[16];
  char time_separator[16];
  char day_names[7][64];
  char day_abbrevs[7][64];
  char month_names[12][64];
  char month_abbrevs[12][64];
  char am[32];
  char pm[32];
};

void copy_upper(char* dst, std::size_t size, const std::string& s) {
  std::size_t n = s.size() < size - 1 ? s.size() : size - 1;
  for (std::size_t i = 0; i < n; ++i) dst[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[i])));
  dst[n] = '\0';
}

// A name as the value's tokens show it: upper case, without the full stops that split
// tokens ("sam." is read as "SAM").
void copy_name(char* dst, std::size_t size, const std::string& s) {
  std::string bare;
  for (char c : s)
    if (c != '.') bare += c;
  copy_upper(dst, size, bare);
}

DecodeTables* nelo_init_decode_tables() {
  nelo::datetime::LocaleInfo info;
  if (!nelo::datetime::process_locale(info)) return nullptr;
  auto* t = static_cast<DecodeTables*>(nelo_mem_get_nt(nullptr, sizeof(DecodeTables), nullptr, 0));
  if (t == nullptr) return nullptr;
  copy_upper(t->date_separator, sizeof t->date_separator, info.date_separator);
  copy_upper(t->time_separator, sizeof t->time_separator, info.time_separator);
  for (int i = 0; i < 7; ++i) {
    copy_name(t->day_names[i], sizeof t->day_names[i], info.texts.day_names[i]);
    copy_name(t->day_abbrevs[i], sizeof t->day_abbrevs[i], info.texts.day_abbrevs[i]);
  }
  for (int i = 0; i < 12; ++i) {
    copy_name(t->month_names[i], sizeof t->month_names[i], info.texts.month_names[i]);
    copy_name(t->month_abbrevs[i], sizeof t->month_abbrevs[i], info.texts.month_abbrevs[i]);
  }
  copy_name(t->am, sizeof t->am, info.texts.am);
  copy_name(t->pm, sizeof t->pm, info.texts.pm);
  return t;
}

void nelo_dealloc_decode_tables(DecodeTables* t) { nelo_mem_free(t, nullptr); }

// The literal runs of a picture outside quotes that are neither letters, digits nor one
// of the separators every text has (blank, apostrophe, full stop, comma): "-" in
// "dd-MM-yyyy", "年" and "月" in "yyyy年MM月dd日". They separate fields as the locale's
// separators do, so that a picture written with other separators than the locale's
// still reads field by field instead of matching nothing.
std::vector<std::string> picture_literals(std::string_view format) {
  std::vector<std::string> out;
  std::string cur;
  bool quoted = false;
  auto flush = [&] {
    if (!cur.empty()) out.push_back(cur), cur.clear();
  };
  for (char c : format) {
    if (c == '\'') {
      flush();
      quoted = !quoted;
      continue;
    }
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    bool plain = letter || (c >= '0' && c <= '9') || c == ' ' || c == '.' || c == ',';
    if (quoted || plain) flush();
    else cur += c;
  }
  flush();
  return out;
}

// Every separator (the locale's and the picture's literals, longest first), apostrophe,
// blank and full stop becomes a comma; the text is then split at commas (empty pieces
// dropped).
std::vector<std::string> tokens(std::string_view text, const std::vector<std::string>& separators) {
  std::string s;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t matched = 0;
    for (const std::string& sep : separators)
      if (sep.size() > matched && text.substr(i, sep.size()) == sep) matched = sep.size();
    if (matched != 0) {
      s += ',';
      i += matched;
    } else {
      s += text[i++];
    }
  }
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (c == ',' || c == '\'' || c == ' ' || c == '.') {
      if (!cur.empty()) out.push_back(cur), cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

bool number(const std::string& s, int& v) {
  if (s.empty() || s.size() > 9) return false;
  v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  return true;
}

int find_name(const std::string& upper, const char (*names)[64], int count) {
  for (int i = 0; i < count; ++i)
    if (names[i][0] != '\0' && upper == names[i]) return i;
  return -1;
}

bool single_letter_run(const std::string& s) {
  for (char c : s)
    if (c != s[0]) return false;
  return !s.empty();
}

cond_value read_by_picture(const DecodeTables& t, std::string_view format, std::string_view value,
                           nelo_systemtime* out) {
  nelo_systemtime st{1858, 11, 3, 17, 0, 0, 0, 0};
  // Milliseconds from the two digits after the full stop of the fraction: the last one
  // that a digit follows (an abbreviation such as "sam." has a full stop of its own).
  std::size_t dot = std::string_view::npos;
  for (std::size_t k = 0; k + 1 < value.size(); ++k)
    if (value[k] == '.' && value[k + 1] >= '0' && value[k + 1] <= '9') dot = k;
  if (dot != std::string_view::npos) {
    int ms = 0;
    for (std::size_t k = dot + 1; k < dot + 3; ++k) {
      int d = k < value.size() && value[k] >= '0' && value[k] <= '9' ? value[k] - '0' : 0;
      ms = ms * 10 + d;
    }
    st.milliseconds = static_cast<uint16_t>(ms * 10);
  }
  std::vector<std::string> separators = picture_literals(format);
  for (const char* sep : {t.date_separator, t.time_separator})
    if (sep[0] != '\0') separators.push_back(sep);
  std::vector<std::string> ft = tokens(format, separators), vt = tokens(value, separators);
  int marker = 0;  // 1 am, 2 pm
  for (std::size_t i = 0; i < ft.size() && i < vt.size(); ++i) {
    const std::string& f = ft[i];
    std::string v = vt[i];
    if (v.size() > 40) return NELO$_IVTIME;
    for (char& c : v) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (!single_letter_run(f)) continue;  // a literal of the picture: its value token is skipped
    std::size_t n = f.size();
    int num = 0;
    switch (f[0]) {
      case 'H': case 'h':
        if (!number(v, num) || num > 23) return NELO$_IVTIME;
        st.hour = static_cast<uint16_t>(num);
        break;
      case 'm':
        if (!number(v, num) || num > 59) return NELO$_IVTIME;
        st.minute = static_cast<uint16_t>(num);
        break;
      case 's':
        if (!number(v, num) || num > 59) return NELO$_IVTIME;
        st.second = static_cast<uint16_t>(num);
        break;
      case 'n':
        if (!number(v, num) || num > 99) return NELO$_IVTIME;
        st.milliseconds = static_cast<uint16_t>(num * 10);
        break;
      case 'M':
        if (n <= 2) {
          if (!number(v, num) || num < 1 || num > 12) return NELO$_IVTIME;
        } else {
          int k = find_name(v, n == 3 ? t.month_abbrevs : t.month_names, 12);
          if (k < 0) return NELO$_IVTIME;
          num = k + 1;
        }
        st.month = static_cast<uint16_t>(num);
        break;
      case 'd':
        if (n <= 2) {
          if (!number(v, num) || num < 1 || num > 31) return NELO$_IVTIME;
          st.day = static_cast<uint16_t>(num);
        } else {
          int k = find_name(v, n == 3 ? t.day_abbrevs : t.day_names, 7);
          if (k < 0) return NELO$_IVTIME;
          st.day_of_week = static_cast<uint16_t>((k + 1) % 7);  // Monday first to Sunday 0
        }
        break;
      case 'y':
        if (!number(v, num)) return NELO$_IVTIME;
        if (n <= 2) {
          if (num > 99) return NELO$_IVTIME;
          num += 1900;
        }
        if (num > 30827) return NELO$_IVTIME;
        st.year = static_cast<uint16_t>(num);
        break;
      case 't': {
        std::string_view pm(t.pm), am(t.am);
        bool is_pm = n == 1 ? (!pm.empty() && v.size() == 1 && v[0] == pm[0]) : (!pm.empty() && v == pm);
        bool is_am = n == 1 ? (!am.empty() && v.size() == 1 && v[0] == am[0]) : (!am.empty() && v == am);
        if (is_pm) marker = 2;
        else if (is_am) marker = 1;
        break;
      }
      default: break;
    }
  }
  if (marker == 2 && st.hour < 12) st.hour = static_cast<uint16_t>(st.hour + 12);
  // 12 AM is midnight.
  if (marker == 1 && st.hour == 12) st.hour = 0;
  if (st.hour > 23) return NELO$_IVTIME;
  *out = st;
  return 1;
}

}  // namespace

cond_value nelo_strtime_to_systime(const char* format, const char* value, nelo_systemtime* out) {
  if (format == nullptr || value == nullptr || out == nullptr) return NELO$_IVTIME;
  DecodeTables* t = nelo_init_decode_tables();
  if (t == nullptr) return NELO$_INSVIRMEM;
  cond_value st;
  try {
    st = read_by_picture(*t, format, value, out);
  } catch (const std::bad_alloc&) {
    st = NELO$_INSVIRMEM;
  }
  nelo_dealloc_decode_tables(t);
  return st;
}
