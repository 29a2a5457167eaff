// What the shell knows about one select-list column or parameter marker of a prepared
// statement: the SQLVAR fields that decide how its value is read and shown, as the
// bridge's GetAllColInfo reports them.
#pragma once

#include <cstdint>
#include <zelnet/zelnet.h>

#include <string>
#include <vector>

namespace zelsh {

struct Column {
  int type = 0;            // SQLTYPE
  int length = 0;          // SQLLEN (octets; 4 or 8 for floating columns; number texts:
                           // octets in the low half, scale in the high half)
  int precision = 0;       // decimal precision, or the width of an integer type
  int scale = 0;           // decimal places of integer and decimal types
  int octets = 0;          // SQLOCTET_LEN
  int chronoScale = 0;     // date-time or interval code
  int chronoPrecision = 0; // fractional-seconds or leading-field precision
  std::string name;        // SQLNAME, cut at SQLNAME_LEN
  std::string charset;     // SQLCHAR_SET_NAME, empty for types without one
};

// The type as a person writes it in SQL ("INTEGER", "DECIMAL(9,2)", "VARCHAR(20)"),
// from a column description or catalogue row; lengths of text types are in octets.
std::string typeText(const Column& c);

// A segmented-string column (the bridge's prepare turns a CHAR(8) without a character
// set into one).
bool isListColumn(const Column& c);

// The select-list columns (area 0) or parameter markers (area 1) of a prepared statement,
// count of them, as the bridge's GetAllColInfo describes them.
std::vector<Column> describeColumns(CCtx* ctx, Stmt* stmt, int32_t area, int32_t count);

}  // namespace zelsh
