/*
 * Turns the bridge's column descriptions into Column records and names their types in SQL.
 * describeColumns asks about one column at a time, copies the numbers and texts it needs, and
 * gives the bridge's block back before the next one. typeText and isListColumn work on a filled
 * Column alone, without context or statement.
 */
#include "columns.h"

#include <quillon/sqlda.h>

#include "text.h"

namespace zelsh {

bool isListColumn(const Column& c) { return c.type == SQLDA_SEGSTRING || c.type == QUILLON_LIST_VARBYTE; }

std::string typeText(const Column& c) {
  auto scaled = [&](const char* name) {
    // A scale of 0 leaves the bare name; with scale 2 an INTEGER reads "INTEGER(2)".
    return c.scale != 0 ? std::string(name) + "(" + std::to_string(c.scale) + ")" : std::string(name);
  };
  auto withSet = [&](const std::string& t) { return c.charset.empty() ? t : t + " " + c.charset; };
  switch (c.type) {
    case SQLDA_TINYINT: return scaled("TINYINT");
    case SQLDA_SMALLINT: return scaled("SMALLINT");
    case SQLDA_INTEGER: return scaled("INTEGER");
    case SQLDA_QUADWORD: return scaled("BIGINT");
    case SQLDA_DECIMAL: return "DECIMAL(" + std::to_string(c.precision) + "," + std::to_string(c.scale) + ")";
    case SQLDA_FLOAT: return c.length < 5 ? "REAL" : "DOUBLE PRECISION";
    case SQLDA_CHAR: return withSet("CHAR(" + std::to_string(c.length) + ")");
    case SQLDA_VARCHAR: return withSet("VARCHAR(" + std::to_string(c.length) + ")");
    case QUILLON_VARCHAR: return withSet("VARCHAR(" + std::to_string(c.length) + ")");
    // The size comes from octets here, not from length as in the other text types.
    case QUILLON_ASCII_STRING: return withSet("CHAR(" + std::to_string(c.octets) + ")");
    case SQLDA_VARBYTE:
    case QUILLON_VARBYTE: return "VARBYTE(" + std::to_string(c.length) + ")";
    case SQLDA_DATE: return "DATE VMS";
    case SQLDA2_DATETIME:
      if (c.chronoScale == QUILLON_CHRONO_DATE) return "DATE";
      if (c.chronoScale == QUILLON_CHRONO_TIME) return "TIME(" + std::to_string(c.chronoPrecision) + ")";
      // Any code other than DATE and TIME ends up here as a timestamp.
      return "TIMESTAMP(" + std::to_string(c.chronoPrecision) + ")";
    case SQLDA2_INTERVAL: return "INTERVAL";
    case SQLDA_SEGSTRING:
    case QUILLON_LIST_VARBYTE: return "LIST OF BYTE VARYING";
    case QUILLON_DBKEY: return "DBKEY";
    case QUILLON_GENERALIZED_NUMBER: return "NUMBER";
    case QUILLON_GENERALIZED_DATE: return "DATE-TIME";
    case SQLDA_ASCIZ: return "ASCIZ";
    // An unknown code is shown by its number, so describing a column never fails on its type.
    default: return "TYPE " + std::to_string(c.type);
  }
}

std::vector<Column> describeColumns(CCtx* ctx, Stmt* stmt, int32_t area, int32_t count) {
  std::vector<Column> out;
  for (int32_t i = 0; i < count; ++i) {
    // Zeroed for each column, so an entry the bridge leaves alone reads as 0, not as the previous
    // column's value.
    int32_t info[10] = {};
    char* block = GetAllColInfo(ctx, stmt, i, area, info);
    Column c;
    c.type = info[0];
    c.length = info[1];
    c.octets = info[2];
    c.chronoScale = info[5];
    c.chronoPrecision = info[6];
    c.scale = info[7];
    c.precision = info[8];
    // Without a block the column keeps its numbers, and its name and character set stay empty.
    if (block != nullptr) {
      // The block starts with two pointers: the name in UTF-16, then the character set in bytes.
      // Both are copied into strings before the block is released.
      const auto* const* texts = reinterpret_cast<const char* const*>(block);
      c.name = utf16ToUtf8(reinterpret_cast<const uint16_t*>(texts[0]));
      c.charset = texts[1];
      ReleaseMemory(ctx, block);
    }
    out.push_back(c);
  }
  return out;
}

}  // namespace zelsh
