/*
 * Lays a result out in two passes, since a column's width is known only once its values have been
 * seen. The first pass finds the widest of header and values for each column, the second writes
 * header, rule and rows padded to those widths. Both measure with displayWidth, because byte
 * counts would misalign text outside ASCII.
 */
#include "table.h"

#include <quillon/sqlda.h>

#include "text.h"

namespace zelsh {

namespace {

bool rightAligned(const Column& c) {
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

void pad(std::ostream& out, size_t n) {
  for (size_t k = 0; k < n; ++k) out << ' ';
}

}  // namespace

void printTable(std::ostream& out, const ResultSet& r) {
  const size_t n = r.columns.size();
  std::vector<std::string> names(n);
  std::vector<size_t> width(n);
  for (size_t k = 0; k < n; ++k) {
    names[k] = r.columns[k].name.empty() ? "COLUMN" + std::to_string(k + 1) : printable(r.columns[k].name);
    width[k] = displayWidth(names[k]);
  }
  static const std::string kNull = "NULL";
  for (const auto& row : r.rows)
    for (size_t k = 0; k < n && k < row.size(); ++k) {
      const size_t w = row[k] ? displayWidth(*row[k]) : kNull.size();
      if (w > width[k]) width[k] = w;
    }
  for (size_t k = 0; k < n; ++k) {
    out << (k == 0 ? " " : " | ") << names[k];
    // The last column is not padded, as that would only add trailing blanks.
    if (k + 1 < n) pad(out, width[k] - displayWidth(names[k]));
  }
  out << '\n';
  for (size_t k = 0; k < n; ++k) {
    out << (k == 0 ? "-" : "-+-") << std::string(width[k], '-');
  }
  out << "-\n";
  for (const auto& row : r.rows) {
    for (size_t k = 0; k < n; ++k) {
      const std::string& v = k < row.size() && row[k] ? *row[k] : kNull;
      const size_t gap = width[k] - displayWidth(v);
      out << (k == 0 ? " " : " | ");
      // Numbers are padded in front, even in the last column: where the width is 5, the value 42
      // gets 3 blanks before it.
      if (rightAligned(r.columns[k])) {
        pad(out, gap);
        out << v;
      } else {
        out << v;
        if (k + 1 < n) pad(out, gap);
      }
    }
    out << '\n';
  }
  out << '(' << r.rows.size() << (r.rows.size() == 1 ? " row)\n" : " rows)\n");
}

}  // namespace zelsh
