/*
 * Writes and reads date and time texts by walking a strftime-style form from left to right. The
 * writer appends PictureFields as text; the reader advances one position through the text in step
 * with the form and fills a local nelo_systemtime, which reaches the caller only once the whole
 * text has matched. Names and time markers come from the LocaleDateTexts passed in, and nothing is
 * kept between calls. The two records number weekdays differently: PictureFields runs from 1
 * Monday to 7 Sunday, while nelo_systemtime has 0 for Sunday.
 */
#include "datetime/strftime_forms.h"

#include <cctype>

namespace nelo::datetime {

namespace {

// A negative value is written as 0. Padding goes straight to out, so buf only has to hold the
// digits: 5 with width 2 and a blank fill gives " 5".
void append_number(std::string& out, int v, int width, char fill) {
  char buf[12];
  int n = 0;
  unsigned u = static_cast<unsigned>(v < 0 ? 0 : v);
  do buf[n++] = static_cast<char>('0' + u % 10), u /= 10;
  while (u != 0);
  for (int i = n; i < width; ++i) out += fill;
  while (n > 0) out += buf[--n];
}

char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// The name without its full stops (full stops are removed from the text being read).
std::string without_stops(const std::string& s) {
  std::string out;
  for (char c : s)
    if (c != '.') out += c;
  return out;
}

// Matches the longest of names at text[pos...] (case-insensitive); returns its index.
int match_name(std::string_view text, std::size_t& pos, const std::string* names, int count) {
  int best = -1;
  std::size_t best_len = 0;
  for (int i = 0; i < count; ++i) {
    std::string n = without_stops(names[i]);
    // Empty names never match, and of two names equally long the first one stays.
    if (n.empty() || n.size() <= best_len || text.size() - pos < n.size()) continue;
    bool same = true;
    for (std::size_t k = 0; k < n.size() && same; ++k) same = upper(text[pos + k]) == upper(n[k]);
    if (same) best = i, best_len = n.size();
  }
  // pos moves only on a match, so after a failure the caller can try another table at the same
  // place.
  if (best >= 0) pos += best_len;
  return best;
}

// The digit limit separates fields that touch: "%Y%m%d" reads "20240305" as 2024, 3 and 5. Callers
// pass at most 4, so v cannot overflow.
bool read_digits(std::string_view text, std::size_t& pos, int max_digits, int& v) {
  int n = 0;
  v = 0;
  while (pos < text.size() && n < max_digits && text[pos] >= '0' && text[pos] <= '9') v = v * 10 + (text[pos++] - '0'), ++n;
  return n > 0;
}

}  // namespace

void write_strftime_form(std::string& out, std::string_view form, const PictureFields& f,
                         const platform::LocaleDateTexts& texts) {
  for (std::size_t i = 0; i < form.size(); ++i) {
    // A single "%" at the very end has no conversion letter and is copied as it is.
    if (form[i] != '%' || i + 1 == form.size()) {
      out += form[i];
      continue;
    }
    int hour12 = f.hour % 12 == 0 ? 12 : f.hour % 12;
    // A month or weekday out of range writes no name, which keeps the table lookups below within
    // bounds.
    bool month_ok = f.month >= 1 && f.month <= 12, day_ok = f.day_of_week >= 1 && f.day_of_week <= 7;
    switch (form[++i]) {
      case 'd': append_number(out, f.day, 2, '0'); break;
      case 'e': append_number(out, f.day, 2, ' '); break;
      case 'm': append_number(out, f.month, 2, '0'); break;
      case 'y': append_number(out, f.year % 100, 2, '0'); break;
      case 'Y': append_number(out, f.year, 4, '0'); break;
      case 'b': case 'h': if (month_ok) out += texts.month_abbrevs[f.month - 1]; break;
      case 'B': if (month_ok) out += texts.month_names[f.month - 1]; break;
      case 'a': if (day_ok) out += texts.day_abbrevs[f.day_of_week - 1]; break;
      case 'A': if (day_ok) out += texts.day_names[f.day_of_week - 1]; break;
      case 'H': append_number(out, f.hour, 2, '0'); break;
      case 'I': append_number(out, hour12, 2, '0'); break;
      case 'M': append_number(out, f.minute, 2, '0'); break;
      case 'S': append_number(out, f.second, 2, '0'); break;
      case 'p': out += f.hour < 12 ? texts.am : texts.pm; break;
      case '%': out += '%'; break;
      default: out += '%', out += form[i]; break;
    }
  }
}

cond_value read_strftime_form(std::string_view form, std::string_view text, const platform::LocaleDateTexts& texts,
                              nelo_systemtime* out) {
  // Starting from the caller's record is what preserves fields the form does not mention, so *out
  // must hold valid values on entry.
  nelo_systemtime st = *out;
  std::size_t pos = 0;
  while (pos < text.size() && text[pos] == ' ') ++pos;
  int marker = 0;  // 1 am, 2 pm
  int v = 0;
  for (std::size_t i = 0; i < form.size(); ++i) {
    char c = form[i];
    if (c == ' ') {
      // At least one blank is required here, though any number is accepted.
      if (pos >= text.size() || text[pos] != ' ') return NELO$_IVTIME;
      while (pos < text.size() && text[pos] == ' ') ++pos;
      continue;
    }
    if (c != '%' || i + 1 == form.size() || form[i + 1] == '%') {
      // For "%%" the second sign is skipped and c, still "%", is compared with the text.
      if (c == '%') ++i;
      if (pos >= text.size() || upper(text[pos]) != upper(c)) return NELO$_IVTIME;
      ++pos;
      continue;
    }
    char conv = form[++i];
    // Accepts the blank with which the writer pads a one-digit day.
    if (conv == 'e' && pos < text.size() && text[pos] == ' ') ++pos;
    switch (conv) {
      case 'd': case 'e':
        if (!read_digits(text, pos, 2, v) || v < 1 || v > 31) return NELO$_IVTIME;
        st.day = static_cast<uint16_t>(v);
        break;
      case 'm':
        if (!read_digits(text, pos, 2, v) || v < 1 || v > 12) return NELO$_IVTIME;
        st.month = static_cast<uint16_t>(v);
        break;
      case 'y':
        if (!read_digits(text, pos, 2, v)) return NELO$_IVTIME;
        // Two-digit years always fall in the 1900s: "24" becomes 1924.
        st.year = static_cast<uint16_t>(1900 + v);
        break;
      case 'Y':
        if (!read_digits(text, pos, 4, v)) return NELO$_IVTIME;
        st.year = static_cast<uint16_t>(v);
        break;
      case 'b': case 'h': case 'B': {
        // Full names go first: if the abbreviation "Mar" were tried on "March", the rest "ch"
        // would fail against the form.
        int k = match_name(text, pos, texts.month_names, 12);
        if (k < 0) k = match_name(text, pos, texts.month_abbrevs, 12);
        if (k < 0) return NELO$_IVTIME;
        st.month = static_cast<uint16_t>(k + 1);
        break;
      }
      case 'a': case 'A': {
        int k = match_name(text, pos, texts.day_names, 7);
        if (k < 0) k = match_name(text, pos, texts.day_abbrevs, 7);
        if (k < 0) return NELO$_IVTIME;
        // The table starts with Monday, so index 0 becomes 1 and index 6, Sunday, becomes 0.
        st.day_of_week = static_cast<uint16_t>((k + 1) % 7);
        break;
      }
      case 'H': case 'I':
        if (!read_digits(text, pos, 2, v) || v > 23) return NELO$_IVTIME;
        st.hour = static_cast<uint16_t>(v);
        break;
      case 'M':
        if (!read_digits(text, pos, 2, v) || v > 59) return NELO$_IVTIME;
        st.minute = static_cast<uint16_t>(v);
        break;
      case 'S': {
        if (!read_digits(text, pos, 2, v) || v > 59) return NELO$_IVTIME;
        st.second = static_cast<uint16_t>(v);
        int cc = 0;
        std::size_t before = pos;
        // A single digit counts as tenths: "5" gives 500 ms and "25" gives 250 ms. Further digits
        // are passed over without rounding.
        if (read_digits(text, pos, 2, cc)) st.milliseconds = static_cast<uint16_t>((pos - before == 1 ? cc * 10 : cc) * 10);
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
        break;
      }
      case 'p': {
        const std::string markers[2] = {texts.am, texts.pm};
        int k = match_name(text, pos, markers, 2);
        if (k < 0) return NELO$_IVTIME;
        marker = k + 1;
        break;
      }
      default:
        return NELO$_IVTIME;
    }
  }
  while (pos < text.size() && text[pos] == ' ') ++pos;
  if (pos != text.size()) return NELO$_IVTIME;
  // Applied after the loop because the marker may come before the hour in the form. 12 PM stays 12
  // and 12 AM becomes 0.
  if (marker == 2 && st.hour < 12) st.hour = static_cast<uint16_t>(st.hour + 12);
  if (marker == 1 && st.hour == 12) st.hour = 0;
  *out = st;
  return 1;
}

}  // namespace nelo::datetime
