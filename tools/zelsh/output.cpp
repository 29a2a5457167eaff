#include "output.h"

#include <quillon/sqlda.h>

#include <array>
#include <cstdio>

#include "text.h"

namespace zelsh {

namespace {

void pad(std::ostream& out, size_t n) {
  for (size_t k = 0; k < n; ++k) out << ' ';
}

void appendCsvField(std::string& out, const std::string& v) {
  if (v.empty()) {
    out += "\"\"";
    return;
  }
  // A plain loop over a table of the four octets that need quotes (find_first_of would
  // call memchr for every character).
  static constexpr auto quoted = [] {
    std::array<bool, 256> t{};
    t[','] = t['"'] = t['\r'] = t['\n'] = true;
    return t;
  }();
  bool plain = true;
  for (char c : v) plain &= !quoted[static_cast<unsigned char>(c)];
  if (plain) {
    out += v;
    return;
  }
  out += '"';
  for (char c : v) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

std::string csvField(const std::string& v) {
  std::string o;
  appendCsvField(o, v);
  return o;
}

void appendTsvField(std::string& o, const std::string& v) {
  for (char c : v) {
    if (c == '\t') o += "\\t";
    else if (c == '\n') o += "\\n";
    else if (c == '\r') o += "\\r";
    else if (c == '\\') o += "\\\\";
    else o += c;
  }
}

std::string tsvField(const std::string& v) {
  std::string o;
  appendTsvField(o, v);
  return o;
}

std::string jsonString(const std::string& v) {
  std::string o = "\"";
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
bool jsonNumber(const std::string& v) {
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

bool parseMode(const std::string& w, Mode& m) {
  static const struct {
    const char* name;
    Mode mode;
  } modes[] = {{"aligned", Mode::aligned}, {"csv", Mode::csv},   {"tsv", Mode::tsv},
               {"json", Mode::json},       {"line", Mode::line}, {"unaligned", Mode::unaligned}};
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

RowPrinter::RowPrinter(std::ostream& out, const OutputSettings& settings, std::vector<Column> columns)
    : out_(out), s_(settings), columns_(std::move(columns)) {
  for (size_t k = 0; k < columns_.size(); ++k) {
    const std::string& n = columns_[k].name;
    names_.push_back(n.empty() ? "COLUMN" + std::to_string(k + 1) : n);
  }
  if (s_.mode == Mode::aligned) {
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
    width_.assign(1, w);
  } else if (s_.mode == Mode::json) {
    out_ << '[';
  }
}

std::string RowPrinter::shown(const std::optional<std::string>& v) const {
  const bool lineLike = s_.mode == Mode::aligned || s_.mode == Mode::line;
  const std::string nul = s_.nullValue ? *s_.nullValue : lineLike ? std::string("NULL") : std::string();
  if (!v) return nul;
  if (s_.mode == Mode::aligned) {
    std::string p = printable(*v);
    if (!nul.empty() && p == nul) return "'" + p + "'";
    return p;
  }
  return *v;
}

void RowPrinter::writeAlignedHeader() {
  if (!s_.headers) return;
  const size_t n = names_.size();
  for (size_t k = 0; k < n; ++k) {
    out_ << (k == 0 ? " " : " | ") << names_[k];
    if (k + 1 < n) pad(out_, width_[k] - displayWidth(names_[k]));
  }
  out_ << '\n';
  for (size_t k = 0; k < n; ++k) out_ << (k == 0 ? "-" : "-+-") << std::string(width_[k], '-');
  out_ << "-\n";
}

void RowPrinter::writeAligned(const Row& r) {
  const size_t n = columns_.size();
  for (size_t k = 0; k < n; ++k) {
    const std::string v = shown(k < r.size() ? r[k] : std::nullopt);
    const size_t w = displayWidth(v);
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

void RowPrinter::writeOther(const Row& r) {
  const size_t n = columns_.size();
  switch (s_.mode) {
    case Mode::csv:
    case Mode::tsv:
    case Mode::unaligned: {
      // One write a row, into a line whose room is kept from row to row.
      line_.clear();
      const char sep = s_.mode == Mode::csv ? ',' : s_.mode == Mode::tsv ? '\t' : '|';
      for (size_t k = 0; k < n; ++k) {
        if (k) line_ += sep;
        const auto& v = k < r.size() ? r[k] : std::nullopt;
        if (!v) line_ += shown(v);
        else if (s_.mode == Mode::csv) appendCsvField(line_, *v);
        else if (s_.mode == Mode::tsv) appendTsvField(line_, *v);
        else line_ += *v;
      }
      line_ += '\n';
      out_.write(line_.data(), static_cast<std::streamsize>(line_.size()));
      break;
    }
    case Mode::json:
      out_ << (rows_ == 1 ? "\n{" : ",\n{");
      for (size_t k = 0; k < n; ++k) {
        if (k) out_ << ',';
        out_ << jsonString(names_[k]) << ':';
        const auto& v = k < r.size() ? r[k] : std::nullopt;
        if (!v) out_ << "null";
        else if (isNumberColumn(columns_[k]) && jsonNumber(*v)) out_ << *v;
        else out_ << jsonString(*v);
      }
      out_ << '}';
      break;
    case Mode::line:
      if (rows_ > 1) out_ << '\n';
      for (size_t k = 0; k < n; ++k) {
        pad(out_, width_[0] - displayWidth(names_[k]));
        out_ << names_[k] << " = " << shown(k < r.size() ? r[k] : std::nullopt) << '\n';
      }
      break;
    case Mode::aligned:
      break;
  }
}

void RowPrinter::row(Row values) {
  ++rows_;
  if (s_.mode != Mode::aligned) return writeOther(values);
  if (streaming_) return writeAligned(values);
  for (size_t k = 0; k < columns_.size(); ++k) {
    const size_t w = displayWidth(shown(k < values.size() ? values[k] : std::nullopt));
    if (w > width_[k]) width_[k] = w;
  }
  held_.push_back(std::move(values));
  if (held_.size() >= kMeasureRows) {
    writeAlignedHeader();
    for (const Row& h : held_) writeAligned(h);
    held_.clear();
    held_.shrink_to_fit();
    streaming_ = true;
  }
}

size_t RowPrinter::finish() {
  if (s_.mode == Mode::aligned) {
    if (!streaming_) {
      writeAlignedHeader();
      for (const Row& h : held_) writeAligned(h);
      held_.clear();
    }
    if (!s_.quiet) out_ << '(' << rows_ << (rows_ == 1 ? " row)\n" : " rows)\n");
  } else if (s_.mode == Mode::json) {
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
