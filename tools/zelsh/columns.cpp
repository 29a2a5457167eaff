#include "columns.h"

#include <quillon/sqlda.h>

#include <cstdlib>

namespace zelsh {

namespace {

// "SQLVAR SQLTYPE             : 497, (SQLDA_INTEGER)" -> key "SQLVAR SQLTYPE", value "497, (...)".
bool splitField(const std::string& line, std::string& key, std::string& value) {
  const size_t colon = line.find(" : ");
  if (colon == std::string::npos) return false;
  size_t end = colon;
  while (end > 0 && line[end - 1] == ' ') --end;
  key = line.substr(0, end);
  value = line.substr(colon + 3);
  return true;
}

int number(const std::string& value) { return static_cast<int>(std::strtol(value.c_str(), nullptr, 10)); }

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

void DescriptionReader::reset() {
  description_ = Description{};
  target_ = nullptr;
  inVar_ = false;
  inDump_ = false;
  nameLength_ = -1;
}

void DescriptionReader::finishVar() {
  if (!inVar_ || target_ == nullptr) return;
  if (nameLength_ >= 0 && static_cast<size_t>(nameLength_) < current_.name.size()) current_.name.resize(static_cast<size_t>(nameLength_));
  target_->push_back(current_);
  inVar_ = false;
}

bool DescriptionReader::feed(const std::string& line) {
  const bool select = startsWith(line, "zelDescribeSel  SQLDA2");
  if (select || startsWith(line, "zelDescribeParam SQLDA2")) {
    finishVar();
    target_ = select ? &description_.columns : &description_.parameters;
    target_->clear();
    (select ? description_.seenColumns : description_.seenParameters) = true;
    inDump_ = true;
    return true;
  }
  if (!inDump_) return false;
  if (startsWith(line, "----------------------------")) {
    finishVar();
    return true;
  }
  std::string key, value;
  if (!splitField(line, key, value)) {
    // Anything else ends the dump.
    finishVar();
    inDump_ = false;
    return false;
  }
  if (startsWith(key, "SQLDA2")) return true;
  if (!startsWith(key, "SQLVAR")) {
    finishVar();
    inDump_ = false;
    return false;
  }
  if (key == "SQLVAR") {
    finishVar();
    current_ = Column{};
    nameLength_ = -1;
    inVar_ = true;
    return true;
  }
  if (!inVar_) return true;
  if (key == "SQLVAR SQLTYPE") current_.type = number(value);
  else if (key == "SQLVAR SQLLEN") current_.length = number(value);
  else if (key == "SQLVAR SQLPRECISION" || key == "SQLVAR SQLLENGTH") current_.precision = number(value);
  else if (key == "SQLVAR SQLSCALE") current_.scale = number(value);
  else if (key == "SQLVAR SQLOCTET_LEN") current_.octets = number(value);
  else if (key == "SQLVAR SQLCHRONO_SCALE") current_.chronoScale = number(value);
  else if (key == "SQLVAR SQLCHRONO_PRECISION") current_.chronoPrecision = number(value);
  else if (key == "SQLVAR SQLNAME_LEN") nameLength_ = number(value);
  else if (key == "SQLVAR SQLNAME") current_.name = value;
  else if (key == "SQLVAR SQLSHAR_SET_NAME") current_.charset = value;
  // The integer and floating dumps carry no SQLLEN line: their octet size stands in.
  if (key == "SQLVAR SQLOCTET_LEN" && current_.type == SQLDA_FLOAT && current_.length == 0) current_.length = current_.octets;
  return true;
}

bool isListColumn(const Column& c) {
  if (c.type == SQLDA_SEGSTRING || c.type == QUILLON_LIST_VARBYTE) return true;
  return c.type == SQLDA_CHAR && c.length == 8 && c.charset.empty() && c.name != "DBKEY" && c.name != "dbkey";
}

std::string typeText(const Column& c) {
  auto scaled = [&](const char* name) {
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
    case SQLDA_CHAR:
      if (isListColumn(c)) return "LIST OF BYTE VARYING";
      return withSet("CHAR(" + std::to_string(c.length) + ")");
    case SQLDA_VARCHAR: return withSet("VARCHAR(" + std::to_string(c.length) + ")");
    case QUILLON_VARCHAR: return withSet("VARCHAR(" + std::to_string(c.length) + ")");
    case QUILLON_ASCII_STRING: return withSet("CHAR(" + std::to_string(c.octets) + ")");
    case SQLDA_VARBYTE:
    case QUILLON_VARBYTE: return "VARBYTE(" + std::to_string(c.length) + ")";
    case SQLDA_DATE: return "DATE VMS";
    case SQLDA2_DATETIME:
      if (c.chronoScale == QUILLON_CHRONO_DATE) return "DATE";
      if (c.chronoScale == QUILLON_CHRONO_TIME) return "TIME(" + std::to_string(c.chronoPrecision) + ")";
      return "TIMESTAMP(" + std::to_string(c.chronoPrecision) + ")";
    case SQLDA2_INTERVAL: return "INTERVAL";
    case SQLDA_SEGSTRING:
    case QUILLON_LIST_VARBYTE: return "LIST OF BYTE VARYING";
    case QUILLON_DBKEY: return "DBKEY";
    case QUILLON_GENERALIZED_NUMBER: return "NUMBER";
    case QUILLON_GENERALIZED_DATE: return "DATE-TIME";
    case SQLDA_ASCIZ: return "ASCIZ";
    default: return "TYPE " + std::to_string(c.type);
  }
}

}  // namespace zelsh
