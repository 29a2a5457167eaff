/*
 * Turns rows of values into text in one of six layouts and writes them to a stream. Constructing a
 * RowPrinter already writes output: the header line of csv, tsv and unaligned, or the opening
 * bracket of json. Then row() is called per row, and finish() once at the end. Three paths lead
 * from row(): aligned rows are held until widths are known, csv, tsv and unaligned rows gather in
 * line_, and json and line rows go straight to the stream. Since no destructor writes what is held
 * or gathered, leaving out finish() loses rows.
 */
#include "output.h"

#include <quillon/sqlda.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>

#include "text.h"

namespace zelsh {

namespace {

void pad(std::ostream& out, size_t n) {
  for (size_t k = 0; k < n; ++k) out << ' ';
}

// Writes a CSV field at p, which has room for 2 * v.size() + 2 octets; returns its end.
char* putCsvField(char* p, std::string_view v) {
  if (v.empty()) {
    *p++ = '"';
    *p++ = '"';
    return p;
  }
  // A plain loop over a table of the four octets that need quotes (find_first_of would
  // call memchr for every character).
  static constexpr auto quoted = [] {
    std::array<bool, 256> t{};
    t[','] = t['"'] = t['\r'] = t['\n'] = true;
    return t;
  }();
  // The cast to unsigned char maps octets from 0x80 up to indexes 128 to 255; where char is signed
  // they would otherwise index before the table.
  size_t i = 0;
  while (i < v.size() && !quoted[static_cast<unsigned char>(v[i])]) ++i;
  if (i == v.size()) return std::copy(v.begin(), v.end(), p);
  *p++ = '"';
  // The worst case is a value of quotes alone: two of them become four plus the enclosing pair,
  // six octets, exactly the 2 * 2 + 2 the caller must provide.
  for (const char d : v) {
    if (d == '"') *p++ = '"';
    *p++ = d;
  }
  *p++ = '"';
  return p;
}

// Writes a TSV field at p, which has room for 2 * v.size() octets; returns its end.
char* putTsvField(char* p, std::string_view v) {
  for (const char c : v) {
    // '\0' stands for "no escape", so a NUL octet in the value also takes the plain branch and is
    // copied as it is.
    const char escaped = c == '\t' ? 't' : c == '\n' ? 'n' : c == '\r' ? 'r' : c == '\\' ? '\\' : '\0';
    if (escaped) {
      *p++ = '\\';
      *p++ = escaped;
    } else {
      *p++ = c;
    }
  }
  return p;
}

// Makes room for the worst case of either writer, then cuts the string to what was written: a"b
// gets 8 octets and keeps 6, "a""b". Used for header names; row values are put straight into
// line_.
std::string field(std::string_view v, char* (*put)(char*, std::string_view)) {
  std::string o(2 * v.size() + 2, '\0');
  o.resize(static_cast<size_t>(put(o.data(), v) - o.data()));
  return o;
}

std::string csvField(const std::string& v) { return field(v, putCsvField); }
std::string tsvField(const std::string& v) { return field(v, putTsvField); }

std::string jsonString(std::string_view v) {
  std::string o = "\"";
  // The loop variable is unsigned so that octets from 0x80 up are not taken for control characters
  // by the test against 0x20; they pass through unchanged.
  for (unsigned char c : v) {
    switch (c) {
      case '"': o += "\\\""; break;
      case '\\': o += "\\\\"; break;
      case '\n': o += "\\n"; break;
      case '\r': o += "\\r"; break;
      case '\t': o += "\\t"; break;
      default:
        if (c < 0x20) {
          char b[8];
          std::snprintf(b, sizeof b, "\\u%04x", c);
          o += b;
        } else {
          o += static_cast<char>(c);
        }
    }
  }
  return o + "\"";
}

// A number column's text is bare JSON only when it is a JSON number.
bool jsonNumber(std::string_view v) {
  // Takes an optional minus, digits, an optional fraction and an optional exponent, each needing
  // at least one digit: -12.5e3 passes, while .5, 1. and #ERROR fail and are then written as JSON
  // strings.
  size_t i = 0;
  if (i < v.size() && v[i] == '-') ++i;
  const size_t digits = i;
  while (i < v.size() && v[i] >= '0' && v[i] <= '9') ++i;
  if (i == digits) return false;
  if (i < v.size() && v[i] == '.') {
    ++i;
    const size_t f = i;
    while (i < v.size() && v[i] >= '0' && v[i] <= '9') ++i;
    if (i == f) return false;
  }
  if (i < v.size() && (v[i] == 'e' || v[i] == 'E')) {
    ++i;
    if (i < v.size() && (v[i] == '+' || v[i] == '-')) ++i;
    const size_t e = i;
    while (i < v.size() && v[i] >= '0' && v[i] <= '9') ++i;
    if (i == e) return false;
  }
  return i == v.size();
}

}  // namespace

// The match is exact, case included, and m keeps its value when no name fits.
bool parseMode(const std::string& w, Mode& m) {
  static const struct {
    const char* name;
    Mode mode;
  } modes[] = {{"aligned", Mode::aligned}, {"csv", Mode::csv},   {"tsv", Mode::tsv},
               {"json", Mode::json},       {"line", Mode::line}, {"unaligned", Mode::unaligned},
               // the sqlite3 shell's names of the same modes
               {"column", Mode::aligned},  {"tabs", Mode::tsv},  {"list", Mode::unaligned}};
  for (const auto& x : modes)
    if (w == x.name) {
      m = x.mode;
      return true;
    }
  return false;
}

const char* modeName(Mode m) {
  switch (m) {
    case Mode::aligned: return "aligned";
    case Mode::csv: return "csv";
    case Mode::tsv: return "tsv";
    case Mode::json: return "json";
    case Mode::line: return "line";
    case Mode::unaligned: return "unaligned";
  }
  return "?";
}

bool isNumberColumn(const Column& c) {
  switch (c.type) {
    case SQLDA_TINYINT:
    case SQLDA_SMALLINT:
    case SQLDA_INTEGER:
    case SQLDA_QUADWORD:
    case SQLDA_DECIMAL:
    case SQLDA_FLOAT:
    case QUILLON_GENERALIZED_NUMBER:
      return true;
    default:
      return false;
  }
}

// The settings are copied, but the stream is held by reference and must outlive the printer.
RowPrinter::RowPrinter(std::ostream& out, const OutputSettings& settings, std::vector<Column> columns)
    : out_(out), s_(settings), columns_(std::move(columns)) {
  const bool lineLike = s_.mode == Mode::aligned || s_.mode == Mode::line;
  null_ = s_.nullValue ? *s_.nullValue : lineLike ? std::string("NULL") : std::string();
  // The texts of binary numbers are digits, signs, points and exponents (or "#ERROR"):
  // never anything that CSV quotes, so they are not looked through.
  for (const Column& c : columns_)
    bare_.push_back(c.type == SQLDA_TINYINT || c.type == SQLDA_SMALLINT || c.type == SQLDA_INTEGER ||
                    c.type == SQLDA_QUADWORD || c.type == SQLDA_DECIMAL || c.type == SQLDA_FLOAT);
  for (size_t k = 0; k < columns_.size(); ++k) {
    const std::string& n = columns_[k].name;
    // Unnamed columns are numbered by position from 1, so an unnamed third column is COLUMN3 even
    // when the first two have names.
    names_.push_back(n.empty() ? "COLUMN" + std::to_string(k + 1) : n);
  }
  if (s_.mode == Mode::aligned) {
    // Names are made printable before they are measured, so the widths are those of the text
    // really written.
    for (auto& n : names_) n = printable(n);
    for (const auto& n : names_) width_.push_back(s_.headers ? displayWidth(n) : 0);
  } else if ((s_.mode == Mode::csv || s_.mode == Mode::tsv || s_.mode == Mode::unaligned) && s_.headers) {
    for (size_t k = 0; k < names_.size(); ++k) {
      if (k) out_ << (s_.mode == Mode::csv ? "," : s_.mode == Mode::tsv ? "\t" : "|");
      out_ << (s_.mode == Mode::csv ? csvField(names_[k]) : s_.mode == Mode::tsv ? tsvField(names_[k]) : names_[k]);
    }
    out_ << '\n';
  } else if (s_.mode == Mode::line) {
    size_t w = 0;
    for (const auto& n : names_) w = std::max(w, displayWidth(n));
    // Line mode needs a single width, that of the longest name, to line up the equals signs.
    width_.assign(1, w);
  } else if (s_.mode == Mode::json) {
    out_ << '[';
  }
}

// Measuring and writing both go through here, so added quotes count towards the width: the text
// NULL takes six cells as 'NULL'. A row with fewer values than columns reads as null in the rest.
std::string RowPrinter::shown(const RowValues& r, size_t k) const {
  if (k >= r.size() || r.isNull(k)) return null_;
  if (s_.mode == Mode::aligned) {
    std::string p = printable(r.text(k));
    if (!null_.empty() && p == null_) return "'" + p + "'";
    return p;
  }
  return std::string(r.text(k));
}

void RowPrinter::writeAlignedHeader() {
  if (!s_.headers) return;
  const size_t n = names_.size();
  for (size_t k = 0; k < n; ++k) {
    out_ << (k == 0 ? " " : " | ") << names_[k];
    // This cannot go below zero: with headers on, each width starts at its name's width and only
    // grows.
    if (k + 1 < n) pad(out_, width_[k] - displayWidth(names_[k]));
  }
  out_ << '\n';
  for (size_t k = 0; k < n; ++k) out_ << (k == 0 ? "-" : "-+-") << std::string(width_[k], '-');
  out_ << "-\n";
}

void RowPrinter::writeAligned(const RowValues& r) {
  const size_t n = columns_.size();
  for (size_t k = 0; k < n; ++k) {
    const std::string v = shown(r, k);
    const size_t w = displayWidth(v);
    // Once rows stream, a value can be wider than its column; without the test the unsigned
    // subtraction would wrap to a huge padding.
    const size_t gap = w < width_[k] ? width_[k] - w : 0;
    out_ << (k == 0 ? " " : " | ");
    if (isNumberColumn(columns_[k])) {
      pad(out_, gap);
      out_ << v;
    } else {
      out_ << v;
      if (k + 1 < n) pad(out_, gap);
    }
  }
  out_ << '\n';
}

void RowPrinter::writeOther(const RowValues& r) {
  const size_t n = columns_.size();
  switch (s_.mode) {
    case Mode::csv:
    case Mode::tsv:
    case Mode::unaligned: {
      // Rows are gathered into one text whose room is kept, and written a few thousand
      // octets at a time (an ostream write costs more than the row's text). The row's
      // room is made once, for the most it can take (every octet doubled or escaped, two
      // quotes, a separator or the null's text a value), and filled through a pointer:
      // an append per piece cost more than the octets it copied.
      const char sep = s_.mode == Mode::csv ? ',' : s_.mode == Mode::tsv ? '\t' : '|';
      // For three columns, 10 octets of text and an empty null display this is 20 + 9 + 1 = 30.
      // The writes below check no bounds, so any change that adds octets to a row must be counted
      // here.
      const size_t need = 2 * r.octets() + n * (3 + null_.size()) + 1;
      if (used_ + need > line_.size()) {
        writeLines();
        if (need > line_.size()) line_.resize(need + kWriteOctets);
      }
      // Taken only after the resize, which may move the buffer.
      char* p = line_.data() + used_;
      for (size_t k = 0; k < n; ++k) {
        if (k) *p++ = sep;
        if (k >= r.size() || r.isNull(k)) {
          p = std::copy(null_.begin(), null_.end(), p);
          continue;
        }
        const std::string_view v = r.text(k);
        if (s_.mode == Mode::csv && !bare_[k]) p = putCsvField(p, v);
        else if (s_.mode == Mode::tsv) p = putTsvField(p, v);
        else p = std::copy(v.begin(), v.end(), p);
      }
      *p++ = '\n';
      used_ = static_cast<size_t>(p - line_.data());
      break;
    }
    case Mode::json:
      // row() has already counted this row, so 1 means the first. The comma goes before each later
      // object, as it is not known here whether another follows.
      out_ << (rows_ == 1 ? "\n{" : ",\n{");
      for (size_t k = 0; k < n; ++k) {
        if (k) out_ << ',';
        out_ << jsonString(names_[k]) << ':';
        if (k >= r.size() || r.isNull(k)) out_ << "null";
        else if (isNumberColumn(columns_[k]) && jsonNumber(r.text(k))) out_ << r.text(k);
        else out_ << jsonString(r.text(k));
      }
      out_ << '}';
      break;
    case Mode::line:
      if (rows_ > 1) out_ << '\n';
      for (size_t k = 0; k < n; ++k) {
        pad(out_, width_[0] - displayWidth(names_[k]));
        out_ << names_[k] << " = " << shown(r, k) << '\n';
      }
      break;
    case Mode::aligned:
      break;
  }
}

void RowPrinter::row(const RowValues& values) {
  ++rows_;
  if (s_.mode != Mode::aligned) return writeOther(values);
  if (streaming_) return writeAligned(values);
  // Widths are settled over all held rows before any is written; the header waits for them too.
  for (size_t k = 0; k < columns_.size(); ++k) {
    const size_t w = displayWidth(shown(values, k));
    if (w > width_[k]) width_[k] = w;
  }
  held_.push_back(values);
  if (held_.size() >= kMeasureRows) {
    writeAlignedHeader();
    for (const RowValues& h : held_) writeAligned(h);
    held_.clear();
    // clear() alone would keep the vector's storage for the rest of a long result.
    held_.shrink_to_fit();
    streaming_ = true;
  }
}

void RowPrinter::row(const std::vector<std::optional<std::string>>& values) {
  scratch_.assign(values);
  row(scratch_);
}

void RowPrinter::writeLines() {
  out_.write(line_.data(), static_cast<std::streamsize>(used_));
  // Only the count is reset; line_ keeps its size, so its room serves the next rows.
  used_ = 0;
}

size_t RowPrinter::finish() {
  writeLines();
  if (s_.mode == Mode::aligned) {
    // Reached with fewer than kMeasureRows rows, none included, so an empty result still shows its
    // header. From the 1000th row on, row() has written everything already.
    if (!streaming_) {
      writeAlignedHeader();
      for (const RowValues& h : held_) writeAligned(h);
      held_.clear();
    }
    if (!s_.quiet) out_ << '(' << rows_ << (rows_ == 1 ? " row)\n" : " rows)\n");
  } else if (s_.mode == Mode::json) {
    // With no rows this completes "[" to "[]"; otherwise the bracket goes on a line of its own
    // after the last object.
    out_ << (rows_ == 0 ? "]\n" : "\n]\n");
  }
  return rows_;
}

void printResult(std::ostream& out, const OutputSettings& settings, const ResultSet& result) {
  RowPrinter p(out, settings, result.columns);
  for (const auto& r : result.rows) p.row(r);
  p.finish();
}

}  // namespace zelsh
