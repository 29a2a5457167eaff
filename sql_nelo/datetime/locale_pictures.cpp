// Locale pictures from the process locale's strftime forms, and the picture writer.
#include "datetime/locale_pictures.h"

#include <cctype>
#include <vector>

namespace nelo::datetime {

namespace {

// Covers ASCII only and ignores the process locale, so the octets of a character such as "年" do
// not count as letters and append_literal leaves them unquoted.
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// One piece of a strftime form: a conversion letter (with any glibc flag characters
// dropped) or a literal run.
struct Piece {
  // Decides which other members hold data: letter and unpadded for a conversion, text for a
  // literal run.
  bool conversion;
  char letter;
  std::string text;
  bool unpadded = false;  // the glibc flag "-": no leading zero
};

// Neighbouring literals, "%%" and the blank from "%n" or "%t" included, are merged into one piece,
// so two literal pieces never stand side by side. first_separator and strftime_date_part depend on
// this when they take a single piece as the whole separator.
std::vector<Piece> split_strftime(std::string_view form) {
  std::vector<Piece> pieces;
  for (std::size_t i = 0; i < form.size();) {
    if (form[i] == '%' && i + 1 < form.size()) {
      std::size_t j = i + 1;
      bool unpadded = false;
      // Flags and the E and O modifiers are skipped, with only "-" remembered: "%Ey" reads as
      // "%y", while "%-d" keeps unpadded set.
      while (j < form.size() && (form[j] == '-' || form[j] == '_' || form[j] == '0' || form[j] == '^' ||
                                 form[j] == '#' || form[j] == 'E' || form[j] == 'O'))
        unpadded |= form[j++] == '-';
      // A form that ends inside a conversion, such as "%-", loses that unfinished piece; a lone
      // "%" at the end never gets here and stays literal.
      if (j >= form.size()) break;
      if (form[j] == '%' || form[j] == 'n' || form[j] == 't') {
        std::string lit = form[j] == '%' ? "%" : " ";
        if (!pieces.empty() && !pieces.back().conversion) pieces.back().text += lit;
        else pieces.push_back({false, 0, lit});
      } else {
        pieces.push_back({true, form[j], {}, unpadded});
      }
      i = j + 1;
    } else {
      if (!pieces.empty() && !pieces.back().conversion) pieces.back().text += form[i];
      else pieces.push_back({false, 0, std::string(1, form[i])});
      ++i;
    }
  }
  return pieces;
}

// Conversions that stand for several others.
std::string_view expansion(char c) {
  switch (c) {
    case 'D': return "%m/%d/%y";
    case 'F': return "%Y-%m-%d";
    case 'T': return "%H:%M:%S";
    case 'R': return "%H:%M";
    case 'r': return "%I:%M:%S %p";
    default: return {};
  }
}

// One pass is enough because no expansion contains another compound conversion. "%F %R" yields
// nine pieces: %Y, "-", %m, "-", %d, a blank, %H, ":" and %M.
std::vector<Piece> expanded(std::string_view form) {
  std::vector<Piece> out;
  for (Piece& p : split_strftime(form)) {
    std::string_view e = p.conversion ? expansion(p.letter) : std::string_view();
    if (e.empty()) {
      if (!p.conversion && !out.empty() && !out.back().conversion) out.back().text += p.text;
      else out.push_back(std::move(p));
      continue;
    }
    for (Piece& q : split_strftime(e)) {
      if (!q.conversion && !out.empty() && !out.back().conversion) out.back().text += q.text;
      else out.push_back(std::move(q));
    }
  }
  return out;
}

// Expects letters that have already been through expanded(), which is why D, F, T, R and r need no
// mention here.
bool is_time_conversion(char c) {
  return std::string_view("HIklMSpPZzXs").find(c) != std::string_view::npos;
}

// Letters without an unpadded variant fall through to the second switch, so "%-y" still gives
// "yy". An empty result means that a picture cannot show the conversion.
std::string_view picture_of(char c, bool unpadded) {
  if (unpadded) {
    switch (c) {
      case 'd': return "d";
      case 'm': return "M";
      case 'H': return "H";
      case 'I': return "h";
      case 'M': return "m";
      case 'S': return "s";
      default: break;
    }
  }
  switch (c) {
    case 'a': return "ddd";
    case 'A': return "dddd";
    case 'b': case 'h': return "MMM";
    case 'B': return "MMMM";
    case 'd': return "dd";
    case 'e': return "d";
    case 'm': return "MM";
    case 'y': return "yy";
    case 'Y': case 'G': return "yyyy";
    case 'H': return "HH";
    case 'k': return "H";
    case 'I': return "hh";
    case 'l': return "h";
    case 'M': return "mm";
    case 'S': return "ss";
    case 'p': case 'P': return "tt";
    default: return {};
  }
}

// Letters outside quotes would be read back as picture letters, so each stretch of them is quoted
// while blanks and punctuation stay bare: " de " becomes " 'de' ", and "o'c" becomes "'o''c'".
void append_literal(std::string& out, std::string_view text) {
  bool quoted = false;
  for (char c : text) {
    bool needs_quote = is_letter(c) || c == '\'';
    if (needs_quote && !quoted) out += '\'', quoted = true;
    if (!needs_quote && quoted) out += '\'', quoted = false;
    if (c == '\'') out += "''";
    else out += c;
  }
  if (quoted) out += '\'';
}

// The separator of a form: its first literal between two conversions, without blanks
// (a whole run, so that a multi-octet separator such as "年" stays whole).
std::string first_separator(std::string_view form, std::string_view fallback) {
  std::vector<Piece> pieces = expanded(form);
  // The bounds guarantee a neighbour on both sides. In "%a %d/%m" the first literal is only a
  // blank and leaves sep empty, so the search goes on to "/"; "%e %b %Y" has nothing but blanks
  // and ends in the fallback.
  for (std::size_t i = 1; i + 1 < pieces.size(); ++i) {
    if (pieces[i].conversion || !pieces[i - 1].conversion || !pieces[i + 1].conversion) continue;
    std::string sep;
    for (char c : pieces[i].text)
      if (c != ' ') sep += c;
    if (!sep.empty()) return sep;
  }
  return std::string(fallback);
}

void append_number(std::string& out, int v, int width) {
  char buf[16];
  int n = 0;
  // Negating in unsigned arithmetic also gives the right magnitude for the smallest int, where a
  // signed negation would overflow.
  unsigned u = v < 0 ? 0u - static_cast<unsigned>(v) : static_cast<unsigned>(v);
  // Digits come out lowest first and are reversed at the end. The do loop gives zero its one
  // digit, and the sign is not counted in width: -5 with width 2 is "-05".
  do buf[n++] = static_cast<char>('0' + u % 10), u /= 10;
  while (u != 0);
  while (n < width) buf[n++] = '0';
  if (v < 0) out += '-';
  while (n > 0) out += buf[--n];
}

}  // namespace

std::string picture_from_strftime(std::string_view form) {
  std::string out;
  // For example, "%a %-d de %B" becomes "ddd d 'de' MMMM".
  for (const Piece& p : expanded(form)) {
    if (p.conversion) out += picture_of(p.letter, p.unpadded);
    else append_literal(out, p.text);
  }
  return out;
}

std::string strftime_date_part(std::string_view form) {
  std::vector<Piece> pieces = expanded(form);
  // Each run of time conversions and literals between two kept conversions becomes the
  // literal that opened it (the separator before the time part) or, failing that, the
  // one that closed it; at either end of the form it goes away.
  std::string out;
  bool any_kept = false;
  // Each round takes either one date conversion or the longest run of literals and time
  // conversions. In "%a %b %e %H:%M:%S %Y" the run after %e shrinks to its opening blank, giving
  // "%a %b %e %Y".
  for (std::size_t i = 0; i < pieces.size();) {
    const Piece& p = pieces[i];
    if (p.conversion && !is_time_conversion(p.letter)) {
      out += '%', out += p.letter;
      any_kept = true;
      ++i;
      continue;
    }
    std::size_t j = i;
    bool has_time = false;
    while (j < pieces.size() && (!pieces[j].conversion || is_time_conversion(pieces[j].letter))) {
      has_time |= pieces[j].conversion;
      ++j;
    }
    bool at_end = j == pieces.size();
    // Without a time conversion the run is a single piece, since literals are merged, so copying
    // pieces[i] copies all of it. The percent sign is doubled because the result is parsed as a
    // strftime form again.
    if (!has_time) {
      for (char c : pieces[i].text) out += c == '%' ? std::string("%%") : std::string(1, c);
    } else if (any_kept) {
      // Between two parts of the date the opening literal separates them; at the end only
      // what it holds besides blanks belongs to the date (the "日" of "%d日 %H時").
      std::string lit;
      // The opening literal wins so that only one separator remains between the two date parts. A
      // run met before any date conversion is dropped whole: "%H:%M %d/%m" gives "%d/%m".
      if (!pieces[i].conversion) lit = pieces[i].text;
      else if (!at_end && !pieces[j - 1].conversion) lit = pieces[j - 1].text;
      if (at_end)
        while (!lit.empty() && lit.back() == ' ') lit.pop_back();
      for (char c : lit) out += c == '%' ? std::string("%%") : std::string(1, c);
    }
    i = j;
  }
  // Literals alone do not count as a date; the empty result makes process_locale fall back to the
  // plain date form.
  return any_kept ? out : std::string();
}

std::string picture_24_hour(std::string_view picture) {
  std::string out;
  bool quoted = false;
  for (std::size_t i = 0; i < picture.size(); ++i) {
    char c = picture[i];
    // A doubled apostrophe toggles twice and so leaves the state as it was.
    if (c == '\'') quoted = !quoted;
    // Blanks already written before the marker go with it: "hh:mm:ss tt" becomes "HH:mm:ss".
    if (!quoted && c == 't') {
      while (!out.empty() && out.back() == ' ') out.pop_back();
      continue;
    }
    out += (!quoted && c == 'h') ? 'H' : c;
  }
  // A marker at the front leaves its following blank behind, so "tt hh:mm" would otherwise start
  // with a blank.
  std::size_t lead = out.find_first_not_of(' ');
  return lead == std::string::npos ? std::string() : out.substr(lead);
}

bool process_locale(LocaleInfo& info) {
  // The texts must be filled first, as everything below is derived from them; on failure the
  // derived members are not touched.
  if (!platform::process_locale_date_texts(info.texts)) return false;
  info.date_separator = first_separator(info.texts.date_format, "/");
  info.time_separator = first_separator(info.texts.time_format, ":");
  std::string date_part = strftime_date_part(info.texts.date_time_format);
  if (date_part.empty()) date_part = info.texts.date_format;
  info.long_date_picture = picture_from_strftime(date_part);
  info.time_picture = picture_from_strftime(info.texts.time_format);
  // Converts the picture made on the line before, so the order of these two assignments matters.
  info.time24_picture = picture_24_hour(info.time_picture);
  return true;
}

void write_picture(std::string& out, std::string_view picture, const PictureFields& f,
                   const platform::LocaleDateTexts& texts) {
  // Each round consumes one quoted literal or one run of the same character, whose length n
  // selects the style of the field.
  for (std::size_t i = 0; i < picture.size();) {
    char c = picture[i];
    if (c == '\'') {
      // Quoted literal; '' inside or outside quotes is one apostrophe.
      std::size_t j = i + 1;
      if (j < picture.size() && picture[j] == '\'') {
        out += '\'';
        i = j + 1;
        continue;
      }
      while (j < picture.size()) {
        if (picture[j] == '\'') {
          if (j + 1 < picture.size() && picture[j + 1] == '\'') {
            out += '\'';
            j += 2;
            continue;
          }
          break;
        }
        out += picture[j++];
      }
      // Steps over the closing quote. If there is none, the literal runs to the end of the picture
      // and i passes the size, which ends the loop.
      i = j + 1;
      continue;
    }
    std::size_t n = 1;
    while (i + n < picture.size() && picture[i + n] == c) ++n;
    // Hours 0 and 12 both show as 12, and 13 shows as 1.
    int hour12 = f.hour % 12 == 0 ? 12 : f.hour % 12;
    const std::string& marker = f.hour < 12 ? texts.am : texts.pm;
    switch (c) {
      case 'd':
        // The run length doubles as the width: day 5 is "5" for "d" and "05" for "dd". Longer runs
        // are names, and a day_of_week outside 1 to 7 writes nothing instead of indexing outside
        // the table.
        if (n <= 2) append_number(out, f.day, static_cast<int>(n));
        else if (f.day_of_week >= 1 && f.day_of_week <= 7)
          out += n == 3 ? texts.day_abbrevs[f.day_of_week - 1] : texts.day_names[f.day_of_week - 1];
        break;
      case 'M':
        if (n <= 2) append_number(out, f.month, static_cast<int>(n));
        else if (f.month >= 1 && f.month <= 12)
          out += n == 3 ? texts.month_abbrevs[f.month - 1] : texts.month_names[f.month - 1];
        break;
      case 'y':
        // Year 2005 gives "5" for "y", "05" for "yy" and "2005" for three or more letters.
        if (n <= 2) append_number(out, f.year % 100, static_cast<int>(n));
        else append_number(out, f.year, 4);
        break;
      case 'H': append_number(out, f.hour, n >= 2 ? 2 : 1); break;
      case 'h': append_number(out, hour12, n >= 2 ? 2 : 1); break;
      case 'm': append_number(out, f.minute, n >= 2 ? 2 : 1); break;
      case 's': append_number(out, f.second, n >= 2 ? 2 : 1); break;
      case 'n': append_number(out, f.hundredths, 2); break;
      case 't':
        if (n == 1) {
          // The test keeps a NUL out of the text, since element 0 of an empty string is the
          // terminator.
          if (!marker.empty()) out += marker[0];
        } else {
          out += marker;
        }
        break;
      // Separators and unknown letters are copied with their full run length.
      default: out.append(n, c); break;
    }
    i += n;
  }
}

}  // namespace nelo::datetime
