// The catalogue commands: .schema, .indexes, .dump and .import. Everything comes from the
// engine's catalogue relations through SQL on the bridge, names given as parameters.
#include "schema.h"

#include <quillon/sqlda.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>

#include "output.h"
#include "shell.h"

namespace zelsh {

namespace {

int toInt(const std::optional<std::string>& v) { return v ? std::atoi(v->c_str()) : 0; }

Param textParam(const std::string& t) {
  Param p;
  p.kind = Param::Text;
  p.text = t;
  return p;
}

const char kColumnsSql[] =
    "SELECT RF.ZEL$FIELD_NAME, F.ZEL$FIELD_TYPE, F.ZEL$FIELD_LENGTH, F.ZEL$FIELD_SCALE, F.ZEL$FIELD_PRECISION, "
    "F.ZEL$OCTET_LENGTH, F.ZEL$CHRONO_SCALE, F.ZEL$CHRONO_PRECISION, F.ZEL$CHARACTER_SET_NAME, RF.ZEL$NULL_FLAG, "
    "RF.ZEL$DEFAULT_SOURCE "
    "FROM ZEL$RELATION_FIELDS RF JOIN ZEL$FIELDS F ON F.ZEL$FIELD_NAME = RF.ZEL$FIELD_SOURCE "
    "WHERE RF.ZEL$RELATION_NAME = ? ORDER BY RF.ZEL$FIELD_POSITION";

struct TableColumn {
  Column c;
  bool notNull = false;
  std::optional<std::string> defaultSource;
};

struct Key {
  std::string name;
  int type = 0;  // 2 primary key, 4 unique
  std::vector<std::string> fields;
};

const char* intervalQualifier(int code) {
  switch (code) {
    case QUILLON_INTERVAL_YEAR: return "YEAR";
    case QUILLON_INTERVAL_MONTH: return "MONTH";
    case QUILLON_INTERVAL_DAY: return "DAY";
    case QUILLON_INTERVAL_HOUR: return "HOUR";
    case QUILLON_INTERVAL_MINUTE: return "MINUTE";
    case QUILLON_INTERVAL_SECOND: return "SECOND";
    case QUILLON_INTERVAL_YEAR_TO_MONTH: return "YEAR TO MONTH";
    case QUILLON_INTERVAL_DAY_TO_HOUR: return "DAY TO HOUR";
    case QUILLON_INTERVAL_DAY_TO_MINUTE: return "DAY TO MINUTE";
    case QUILLON_INTERVAL_DAY_TO_SECOND: return "DAY TO SECOND";
    case QUILLON_INTERVAL_HOUR_TO_MINUTE: return "HOUR TO MINUTE";
    case QUILLON_INTERVAL_HOUR_TO_SECOND: return "HOUR TO SECOND";
    case QUILLON_INTERVAL_MINUTE_TO_SECOND: return "MINUTE TO SECOND";
    default: return "DAY TO SECOND";
  }
}

}  // namespace

std::string tableNameOf(const std::string& given) {
  if (given.size() >= 2 && given.front() == '"' && given.back() == '"') return given.substr(1, given.size() - 2);
  std::string name;
  for (char c : given) name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

std::string sqlName(const std::string& name) {
  bool plain = !name.empty() && std::isupper(static_cast<unsigned char>(name[0]));
  for (char c : name)
    if (!(std::isupper(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) || c == '_' ||
          c == '$'))
      plain = false;
  if (plain) return name;
  std::string q = "\"";
  for (char c : name) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + "\"";
}

std::string ddlType(const Column& c) {
  auto set = [&](const std::string& t) { return c.charset.empty() ? t : t + " CHARACTER SET " + c.charset; };
  switch (c.type) {
    case SQLDA_CHAR: return set("CHAR(" + std::to_string(c.length) + ")");
    case SQLDA_VARCHAR:
    case QUILLON_VARCHAR: return set("VARCHAR(" + std::to_string(c.length) + ")");
    case SQLDA2_INTERVAL:
      return std::string("INTERVAL ") + intervalQualifier(c.chronoScale);
    default: return typeText(c);
  }
}

std::string sqlLiteral(const std::optional<std::string>& v, const Column& c) {
  if (!v) return "NULL";
  if (isNumberColumn(c)) return *v;
  std::string q = "'";
  for (char ch : *v) {
    if (ch == '\'') q += '\'';
    q += ch;
  }
  q += "'";
  if (c.type == SQLDA2_INTERVAL) return "INTERVAL " + q + " " + intervalQualifier(c.chronoScale);
  return q;
}

bool CsvReader::next(std::vector<std::optional<std::string>>& fields) {
  fields.clear();
  unclosed_ = false;
  std::string line;
  if (!std::getline(in_, line)) return false;
  start_ = ++line_;
  std::string field;
  bool quoted = false, inQuotes = false;
  size_t i = 0;
  while (true) {
    if (i >= line.size() || (!inQuotes && line[i] == '\r' && i + 1 == line.size())) {
      if (inQuotes) {
        std::string more;
        if (!std::getline(in_, more)) {
          unclosed_ = true;
          break;
        }
        ++line_;
        field += '\n';
        line = more;
        i = 0;
        continue;
      }
      break;
    }
    const char ch = line[i++];
    if (inQuotes) {
      if (ch == '"') {
        if (i < line.size() && line[i] == '"') {
          field += '"';
          ++i;
        } else {
          inQuotes = false;
        }
      } else {
        field += ch;
      }
    } else if (ch == '"' && field.empty() && !quoted) {
      inQuotes = quoted = true;
    } else if (ch == ',') {
      fields.push_back(quoted || !field.empty() ? std::optional<std::string>(field) : std::nullopt);
      field.clear();
      quoted = false;
    } else {
      field += ch;
    }
  }
  fields.push_back(quoted || !field.empty() ? std::optional<std::string>(field) : std::nullopt);
  return true;
}

namespace {

bool readColumns(Session& s, const std::string& table, std::vector<TableColumn>& out, std::vector<BridgeError>& errors) {
  Outcome o = s.run(kColumnsSql, {textParam(table)});
  if (!o.ok) {
    errors = o.errors;
    return false;
  }
  for (const auto& r : o.result.rows) {
    TableColumn t;
    t.c.name = r[0].value_or("");
    t.c.type = toInt(r[1]);
    t.c.length = toInt(r[2]);
    t.c.scale = toInt(r[3]);
    t.c.precision = toInt(r[4]);
    t.c.octets = toInt(r[5]);
    t.c.chronoScale = toInt(r[6]);
    t.c.chronoPrecision = toInt(r[7]);
    t.c.charset = r[8].value_or("");
    t.notNull = toInt(r[9]) != 0;
    t.defaultSource = r[10];
    out.push_back(std::move(t));
  }
  return true;
}

bool readKeys(Session& s, const std::string& table, std::vector<Key>& out, std::vector<BridgeError>& errors) {
  Outcome o = s.run(
      "SELECT C.ZEL$CONSTRAINT_NAME, C.ZEL$CONSTRAINT_TYPE, F.ZEL$FIELD_NAME FROM ZEL$RELATION_CONSTRAINTS C "
      "JOIN ZEL$RELATION_CONSTRAINT_FLDS F ON F.ZEL$CONSTRAINT_NAME = C.ZEL$CONSTRAINT_NAME "
      "WHERE C.ZEL$RELATION_NAME = ? AND C.ZEL$CONSTRAINT_TYPE IN (2, 4) ORDER BY C.ZEL$CONSTRAINT_NAME, F.ZEL$FIELD_POSITION",
      {textParam(table)});
  if (!o.ok) {
    errors = o.errors;
    return false;
  }
  for (const auto& r : o.result.rows) {
    const std::string name = r[0].value_or("");
    if (out.empty() || out.back().name != name) out.push_back(Key{name, toInt(r[1]), {}});
    out.back().fields.push_back(r[2].value_or(""));
  }
  return true;
}

std::string fieldList(const std::vector<std::string>& fields) {
  std::string t;
  for (size_t k = 0; k < fields.size(); ++k) t += (k ? ", " : "") + sqlName(fields[k]);
  return t;
}

// CREATE TABLE of one table, without its closing ';'.
std::string createTable(const std::string& table, const std::vector<TableColumn>& cols, const std::vector<Key>& keys) {
  std::string t = "CREATE TABLE " + sqlName(table) + " (";
  for (size_t k = 0; k < cols.size(); ++k) {
    const TableColumn& c = cols[k];
    t += (k ? ",\n  " : "\n  ") + sqlName(c.c.name) + " " + ddlType(c.c);
    if (c.defaultSource && !c.defaultSource->empty()) t += " DEFAULT " + *c.defaultSource;
    if (c.notNull) t += " NOT NULL";
  }
  for (const Key& key : keys) {
    if (key.type != 2 && key.type != 4) continue;
    t += ",\n  CONSTRAINT " + sqlName(key.name) + (key.type == 2 ? " PRIMARY KEY (" : " UNIQUE (") +
         fieldList(key.fields) + ")";
  }
  return t + "\n)";
}

}  // namespace

std::vector<std::string> Shell::tablesOf(const std::string& given, const std::string& where, int line, bool& ok) {
  ok = true;
  if (!given.empty()) return {tableNameOf(given)};
  return tableNames("", where, line, ok);
}

void Shell::showSchema(const std::string& given, const std::string& where, int line) {
  bool ok = true;
  const std::vector<std::string> tables = tablesOf(given, where, line, ok);
  if (!ok) return;
  for (const std::string& t : tables) {
    std::vector<TableColumn> cols;
    std::vector<Key> keys;
    std::vector<BridgeError> errors;
    if (!readColumns(session_, t, cols, errors) || !readKeys(session_, t, keys, errors)) return report(errors, where, line);
    if (cols.empty()) return fail("no table named " + t, where, line);
    out() << createTable(t, cols, keys) << ";\n";
  }
}

void Shell::showIndexes(const std::string& given, const std::string& where, int line) {
  bool ok = true;
  const std::vector<std::string> tables = tablesOf(given, where, line, ok);
  if (!ok) return;
  ResultSet r;
  for (const char* h : {"INDEX", "TABLE", "KIND", "COLUMNS"}) {
    Column c;
    c.name = h;
    c.type = SQLDA_VARCHAR;
    r.columns.push_back(c);
  }
  for (const std::string& t : tables) {
    std::vector<Key> keys;
    std::vector<BridgeError> errors;
    if (!readKeys(session_, t, keys, errors)) return report(errors, where, line);
    for (const Key& k : keys)
      r.rows.push_back({k.name, t, std::string(k.type == 2 ? "PRIMARY KEY" : k.type == 4 ? "UNIQUE" : "KEY"),
                        fieldList(k.fields)});
  }
  printResult(out(), settings_, r);
}

namespace {

// Writes the rows of a query as INSERT statements.
class InsertSink : public RowSink {
 public:
  InsertSink(std::ostream& out, const std::string& table, const std::vector<TableColumn>& cols) : out_(out) {
    head_ = "INSERT INTO " + sqlName(table) + " (";
    for (size_t k = 0; k < cols.size(); ++k) head_ += (k ? ", " : "") + sqlName(cols[k].c.name);
    head_ += ") VALUES (";
  }
  void columns(const std::vector<Column>& c) override { columns_ = c; }
  bool row(std::vector<std::optional<std::string>>&& v) override {
    out_ << head_;
    for (size_t k = 0; k < v.size() && k < columns_.size(); ++k) out_ << (k ? ", " : "") << sqlLiteral(v[k], columns_[k]);
    out_ << ");\n";
    return true;
  }

 private:
  std::ostream& out_;
  std::string head_;
  std::vector<Column> columns_;
};

}  // namespace

void Shell::dump(const std::string& given, const std::string& where, int line) {
  bool ok = true;
  const std::vector<std::string> tables = tablesOf(given, where, line, ok);
  if (!ok) return;
  std::ostream& o = out();
  o << "-- written by zelsh .dump: zelsh --create NEW.db -f THIS-FILE rebuilds it\n";
  for (const std::string& t : tables) {
    std::vector<TableColumn> cols;
    std::vector<Key> keys;
    std::vector<BridgeError> errors;
    if (!readColumns(session_, t, cols, errors) || !readKeys(session_, t, keys, errors)) return report(errors, where, line);
    if (cols.empty()) return fail("no table named " + t, where, line);
    o << createTable(t, cols, keys) << ";\n";
    std::string select = "SELECT ";
    for (size_t k = 0; k < cols.size(); ++k) select += (k ? ", " : "") + sqlName(cols[k].c.name);
    select += " FROM " + sqlName(t);
    InsertSink sink(o, t, cols);
    session_.setExactValues(true);
    Outcome r = session_.run(select, {}, &sink);
    session_.setExactValues(false);
    if (!r.ok) return report(r.errors, where, line);
  }
  o.flush();
  endOnce();
}

void Shell::import(const std::string& args, const std::string& where, int line) {
  // FILE TABLE: the file name may be in single quotes when it holds blanks.
  std::string path, rest;
  if (!args.empty() && args[0] == '\'') {
    const size_t close = args.find('\'', 1);
    if (close == std::string::npos) return fail(".import: the file name has no closing quote", where, line);
    path = args.substr(1, close - 1);
    rest = args.substr(close + 1);
  } else {
    const size_t sp = args.find_first_of(" \t");
    path = args.substr(0, sp);
    rest = sp == std::string::npos ? std::string() : args.substr(sp);
  }
  while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.front()))) rest.erase(0, 1);
  if (path.empty() || rest.empty()) return fail(".import needs a file and a table: .import FILE TABLE", where, line);
  const std::string table = tableNameOf(rest);
  std::ifstream in(path);
  if (!in.is_open()) return fail(".import: cannot read " + path + ": " + std::strerror(errno), where, line);
  CsvReader csv(in);
  std::vector<std::optional<std::string>> header;
  if (!csv.next(header) || header.empty()) return fail(".import: " + path + " has no header line", where, line);
  std::string sql = "INSERT INTO " + sqlName(table) + " (";
  for (size_t k = 0; k < header.size(); ++k) {
    if (!header[k] || header[k]->empty()) return fail(".import: " + path + ":1: a column name is empty", where, line);
    sql += (k ? ", " : "") + sqlName(tableNameOf(*header[k]));
  }
  sql += ") VALUES (";
  for (size_t k = 0; k < header.size(); ++k) sql += k ? ", ?" : "?";
  sql += ")";

  // One transaction: with auto-commit on it is the import's own; otherwise the rows join
  // the transaction that is open, which a bad row rolls back.
  std::vector<BridgeError> errors;
  const bool wasAuto = session_.autoCommit();
  if (wasAuto && !session_.setAutoCommit(false, errors)) return report(errors, where, line);
  auto restore = [&] {
    std::vector<BridgeError> e;
    if (wasAuto && !session_.setAutoCommit(true, e)) report(e, where, line);
  };
  auto stmt = session_.prepare(sql, errors);
  if (!stmt) {
    report(errors, where, line);
    session_.rollback(errors);
    return restore();
  }
  std::vector<std::optional<std::string>> fields;
  size_t rows = 0;
  std::string bad;
  while (csv.next(fields)) {
    if (csv.unclosed()) {
      bad = path + ":" + std::to_string(csv.line()) + ": a quoted field is not closed";
      break;
    }
    if (fields.size() == 1 && !fields[0]) continue;  // an empty line
    if (fields.size() != header.size()) {
      bad = path + ":" + std::to_string(csv.line()) + ": " + std::to_string(fields.size()) + " fields where the header has " +
            std::to_string(header.size());
      break;
    }
    std::vector<Param> values;
    for (const auto& f : fields) {
      Param p;
      if (f) {
        p.kind = Param::Text;
        p.text = *f;
      }
      values.push_back(std::move(p));
    }
    errors.clear();
    if (!stmt->execute(values, errors)) {
      bad = path + ":" + std::to_string(csv.line()) + ": " + (errors.empty() ? std::string("the row was refused")
                                                                              : errorText(errors.front(), verbose_));
      while (!bad.empty() && bad.back() == '\n') bad.pop_back();
      break;
    }
    ++rows;
  }
  stmt.reset();
  errors.clear();
  if (!bad.empty()) {
    session_.rollback(errors);
    restore();
    return fail(".import: " + bad + "; nothing was imported", where, line);
  }
  if (wasAuto && !session_.commit(errors)) {
    report(errors, where, line);
    session_.rollback(errors);
    return restore();
  }
  restore();
  if (!settings_.quiet) out() << rows << (rows == 1 ? " row imported\n" : " rows imported\n");
}

}  // namespace zelsh
