// What the shell knows about one select-list column or parameter marker of a prepared
// statement: the SQLVAR fields that decide how its value is read and shown.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zelsh {

struct Column {
  int type = 0;            // SQLTYPE
  int length = 0;          // SQLLEN (octets; 4 or 8 for floating columns)
  int precision = 0;       // decimal precision, or the width of an integer type
  int scale = 0;           // decimal places of integer and decimal types
  int octets = 0;          // SQLOCTET_LEN
  int chronoScale = 0;     // date-time or interval code
  int chronoPrecision = 0; // fractional-seconds or leading-field precision
  std::string name;        // SQLNAME, cut at SQLNAME_LEN
  std::string charset;     // SQLCHAR_SET_NAME, empty for types without one
};

// The two descriptions of a statement, as the bridge wrote them when it described the
// statement at prepare time.
struct Description {
  std::vector<Column> columns;
  std::vector<Column> parameters;
  bool seenColumns = false;
  bool seenParameters = false;
};

// Reads the bridge's SQLDA trace ("zelDescribeSel  SQLDA2 ", "zelDescribeParam SQLDA2 "
// and the SQLVAR lines that follow each) one line at a time. The bridge offers no export
// that hands a provider a column's type, scale or name; its SQLDA trace is the one
// channel that carries them, so the shell switches that trace on around each prepare and
// keeps what it says. Lines that are not part of a description are ignored.
class DescriptionReader {
 public:
  // Starts a new description (for the next prepare).
  void reset();
  // Feeds one trace line; returns true when the line belonged to an SQLDA dump.
  bool feed(const std::string& line);
  const Description& description() const { return description_; }

 private:
  void finishVar();
  Description description_;
  std::vector<Column>* target_ = nullptr;
  bool inVar_ = false;
  bool inDump_ = false;
  Column current_;
  int nameLength_ = -1;
};

// The type as a person writes it in SQL ("INTEGER", "DECIMAL(9,2)", "VARCHAR(20)"),
// from a column description or catalogue row; lengths of text types are in octets.
std::string typeText(const Column& c);

// The shell marks a CHAR(8) without a character set as a segmented-string column, as
// the bridge's prepare does.
bool isListColumn(const Column& c);

}  // namespace zelsh
