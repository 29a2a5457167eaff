// Query results as the shell prints them, in one of its output modes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "session.h"

namespace zelsh {

enum class Mode { aligned, csv, tsv, json, line, unaligned };

// The settings of the .mode, .headers and .nullvalue commands.
struct OutputSettings {
  Mode mode = Mode::aligned;
  bool headers = true;
  // What a null shows as; unset: "NULL" in aligned and line mode, nothing in csv, tsv and
  // unaligned mode. json always writes null.
  std::optional<std::string> nullValue;
  // Footers such as "(3 rows)" are left out.
  bool quiet = false;
};

// "aligned", "csv", ... to a mode (also the sqlite3 shell's "column", "tabs" and "list");
// false for any other word.
bool parseMode(const std::string& word, Mode& mode);
const char* modeName(Mode mode);

// Prints one result as its rows arrive.
//   aligned    a header of column names, a rule, one line per row (numbers right-aligned),
//              "(N rows)". Widths count terminal cells. The first rows are held to
//              measure the widths; a longer result goes on streaming with those widths
//              (a later, wider value takes the room it needs), so memory does not grow
//              with the result. A text that reads like the null display is shown in
//              single quotes, so a null and the text 'NULL' never look alike.
//   csv        RFC 4180: commas, fields with a comma, quote or line break in double
//              quotes (quotes doubled); an empty text is "" and a null is empty, so the
//              two stay apart; header line when headers are on.
//   tsv        tabs; a tab, line break or backslash in a value is written \t, \n, \\.
//   json       an array of objects, one a line; numbers as numbers, null as null.
//   line       "NAME = value" a column, a blank line between rows.
//   unaligned  values separated by '|', header line when headers are on.
class RowPrinter {
 public:
  RowPrinter(std::ostream& out, const OutputSettings& settings, std::vector<Column> columns);
  // One row; values may be refilled once the call returns (what aligned mode holds to
  // measure, it copies).
  void row(const RowValues& values);
  void row(const std::vector<std::optional<std::string>>& values);
  // Writes what is still held and the end of the result; returns the number of rows.
  size_t finish();

  static constexpr size_t kMeasureRows = 1000;

 private:
  void writeAlignedHeader();
  void writeAligned(const RowValues& r);
  void writeOther(const RowValues& r);
  // What the value at k shows as in aligned and line mode, and the null of the others.
  std::string shown(const RowValues& r, size_t k) const;
  // Writes the rows gathered in line_ (csv, tsv, unaligned).
  void writeLines();
  static constexpr size_t kWriteOctets = 16384;

  std::ostream& out_;
  OutputSettings s_;
  std::vector<Column> columns_;
  std::vector<std::string> names_;
  std::vector<size_t> width_;
  std::string null_;  // what a null shows as
  std::vector<uint8_t> bare_;  // 1: the column's texts never need CSV quotes
  std::vector<RowValues> held_;
  RowValues scratch_;  // a row given as owned values
  std::string line_ = std::string(2 * kWriteOctets, '\0');  // its first used_ octets are rows to write
  size_t used_ = 0;
  bool streaming_ = false;
  size_t rows_ = 0;
};

// A whole result at once (catalogue listings and the like).
void printResult(std::ostream& out, const OutputSettings& settings, const ResultSet& result);

// Whether the column holds a number (right-aligned; bare in json).
bool isNumberColumn(const Column& c);

}  // namespace zelsh
