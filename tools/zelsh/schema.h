// What the shell's catalogue commands share: table names as a person types them, the
// CREATE TABLE text of a table, SQL literals and a CSV reader.
#pragma once

#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "columns.h"

namespace zelsh {

// A table name as typed: in double quotes taken as it stands, otherwise upper-cased as
// SQL does with names.
std::string tableNameOf(const std::string& given);

// A name as SQL text: bare when it is a plain upper-case identifier, else in double
// quotes (doubled inside).
std::string sqlName(const std::string& name);

// A column's type as CREATE TABLE writes it, with its character set.
std::string ddlType(const Column& c);

// A printed value of the column as an SQL literal that reads back as the same value
// (null: NULL).
std::string sqlLiteral(const std::optional<std::string>& value, const Column& c);

// Reads CSV (RFC 4180): fields separated by commas, in double quotes when they hold a
// comma, quote or line break (quotes doubled). An unquoted empty field is a null, a
// quoted one an empty text.
class CsvReader {
 public:
  explicit CsvReader(std::istream& in) : in_(in) {}
  // The next record; false at the end of the input. line() is where it started.
  bool next(std::vector<std::optional<std::string>>& fields);
  int line() const { return start_; }
  // Set when the last record had a quote that was never closed.
  bool unclosed() const { return unclosed_; }

 private:
  std::istream& in_;
  int line_ = 0;
  int start_ = 0;
  bool unclosed_ = false;
};

}  // namespace zelsh
