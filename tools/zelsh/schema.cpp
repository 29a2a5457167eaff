// The catalogue commands: .schema, .indexes, .dump and .import. Everything comes from the
// engine's catalogue relations through SQL on the bridge, names given as parameters.
#include "schema.h"

#include <quillon/sqlda.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <set>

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
    "RF.ZEL$DEFAULT_SOURCE, F.ZEL$COMPUTED_SOURCE "
    "FROM ZEL$RELATION_FIELDS RF JOIN ZEL$FIELDS F ON F.ZEL$FIELD_NAME = RF.ZEL$FIELD_SOURCE "
    "WHERE RF.ZEL$RELATION_NAME = ? ORDER BY RF.ZEL$FIELD_POSITION";

struct TableColumn {
  Column c;
  bool notNull = false;
  std::optional<std::string> defaultSource;
  std::string computed;  // COMPUTED BY: its expression as recorded; "" for a stored column
};

// A constraint of a table as ZEL$RELATION_CONSTRAINTS and the relations beside it record it.
struct Constraint {
  std::string name;
  int type = 0;            // 1 check, 2 primary key, 3 foreign key, 4 unique
  std::string column;      // the column a column-level constraint stands with; "" table-level
  std::vector<std::string> fields;
  std::string referenced;  // a foreign key: the table it refers to
  std::optional<std::string> source;  // a check's condition, a foreign key's reference, as written
};

// An index made by CREATE INDEX: ZEL$INDICES and its ZEL$INDEX_SEGMENTS.
struct Index {
  std::string name;
  std::string table;
  bool unique = false;
  std::vector<std::string> segments;  // column names or expressions as written
  std::vector<bool> descending;       // per segment: DESC (ZEL$FLAGS bit 0)
};

// A view or trigger: its name, the table a trigger is on, its definition as written.
struct Definition {
  std::string name;
  std::string table;
  std::string source;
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

// A catalogue text without the blanks around it ("" for a null).
std::string trimmedText(const std::optional<std::string>& v) {
  std::string t = v.value_or("");
  while (!t.empty() && t.back() == ' ') t.pop_back();
  while (!t.empty() && t.front() == ' ') t.erase(0, 1);
  return t;
}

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
    t.computed = trimmedText(r[11]);
    out.push_back(std::move(t));
  }
  return true;
}

bool failed(const Outcome& o, std::vector<BridgeError>& errors) {
  errors = o.errors;
  return false;
}

std::vector<std::string> namesIn(const std::string& sql);

// The constraints of a table in name order, each with its columns in order.
bool readConstraints(Session& s, const std::string& table, std::vector<Constraint>& out, std::vector<BridgeError>& errors) {
  Outcome o = s.run(
      "SELECT C.ZEL$CONSTRAINT_NAME, C.ZEL$CONSTRAINT_TYPE, C.ZEL$FIELD_NAME, K.ZEL$CHECK_SOURCE, "
      "R.ZEL$REFERENCED_RELATION, R.ZEL$REFERENCED_SOURCE FROM ZEL$RELATION_CONSTRAINTS C "
      "LEFT JOIN ZEL$CHECK_CONSTRAINTS K ON K.ZEL$CONSTRAINT_NAME = C.ZEL$CONSTRAINT_NAME "
      "LEFT JOIN ZEL$REF_CONSTRAINTS R ON R.ZEL$CONSTRAINT_NAME = C.ZEL$CONSTRAINT_NAME "
      "WHERE C.ZEL$RELATION_NAME = ? ORDER BY C.ZEL$CONSTRAINT_NAME",
      {textParam(table)});
  if (!o.ok) return failed(o, errors);
  std::map<std::string, size_t> at;
  for (const auto& r : o.result.rows) {
    Constraint c;
    c.name = r[0].value_or("");
    c.type = toInt(r[1]);
    c.column = trimmedText(r[2]);
    c.source = c.type == 1 ? r[3] : r[5];
    // The table as the reference names it, read as SQL reads the name: files made before
    // ZEL$REFERENCED_RELATION held plain names kept a quoted one with its quotes (a name
    // with a blank only up to the blank).
    c.referenced = trimmedText(r[4]);
    if (c.type == 3 && c.source) {
      const std::vector<std::string> names = namesIn(*c.source);
      if (!names.empty()) c.referenced = names.front();
    }
    at[c.name] = out.size();
    out.push_back(std::move(c));
  }
  Outcome f = s.run(
      "SELECT F.ZEL$CONSTRAINT_NAME, F.ZEL$FIELD_NAME FROM ZEL$RELATION_CONSTRAINT_FLDS F "
      "JOIN ZEL$RELATION_CONSTRAINTS C ON C.ZEL$CONSTRAINT_NAME = F.ZEL$CONSTRAINT_NAME "
      "WHERE C.ZEL$RELATION_NAME = ? ORDER BY F.ZEL$CONSTRAINT_NAME, F.ZEL$FIELD_POSITION",
      {textParam(table)});
  if (!f.ok) return failed(f, errors);
  for (const auto& r : f.result.rows) {
    auto it = at.find(r[0].value_or(""));
    if (it != at.end()) out[it->second].fields.push_back(r[1].value_or(""));
  }
  return true;
}

// The indexes made by CREATE INDEX, of one table or (table "") of every table, in name
// order with their segments in order.
bool readIndexes(Session& s, const std::string& table, std::vector<Index>& out, std::vector<BridgeError>& errors) {
  std::string sql =
      "SELECT I.ZEL$INDEX_NAME, I.ZEL$RELATION_NAME, I.ZEL$UNIQUE_FLAG, S.ZEL$FIELD_NAME, S.ZEL$FLAGS FROM ZEL$INDICES I "
      "LEFT JOIN ZEL$INDEX_SEGMENTS S ON S.ZEL$INDEX_NAME = I.ZEL$INDEX_NAME";
  std::vector<Param> params;
  if (!table.empty()) {
    sql += " WHERE I.ZEL$RELATION_NAME = ?";
    params.push_back(textParam(table));
  }
  Outcome o = s.run(sql + " ORDER BY I.ZEL$INDEX_NAME, S.ZEL$FIELD_POSITION", params);
  if (!o.ok) return failed(o, errors);
  for (const auto& r : o.result.rows) {
    const std::string name = r[0].value_or("");
    if (out.empty() || out.back().name != name) out.push_back(Index{name, r[1].value_or(""), toInt(r[2]) != 0, {}, {}});
    if (!r[3]) continue;
    out.back().segments.push_back(*r[3]);
    out.back().descending.push_back((toInt(r[4]) & 1) != 0);
  }
  return true;
}

// Views (table "": all of them) or the triggers of a table (or of every table), in name order.
bool readDefinitions(Session& s, bool views, const std::string& table, std::vector<Definition>& out,
                     std::vector<BridgeError>& errors) {
  std::string sql = views ? "SELECT ZEL$VIEW_NAME, '', ZEL$VIEW_SOURCE FROM ZEL$VIEWS"
                          : "SELECT ZEL$TRIGGER_NAME, ZEL$RELATION_NAME, ZEL$TRIGGER_SOURCE FROM ZEL$TRIGGERS";
  std::vector<Param> params;
  if (!table.empty()) {
    sql += views ? " WHERE ZEL$VIEW_NAME = ?" : " WHERE ZEL$RELATION_NAME = ?";
    params.push_back(textParam(table));
  }
  Outcome o = s.run(sql + (views ? " ORDER BY ZEL$VIEW_NAME" : " ORDER BY ZEL$TRIGGER_NAME"), params);
  if (!o.ok) return failed(o, errors);
  for (const auto& r : o.result.rows) out.push_back(Definition{r[0].value_or(""), trimmedText(r[1]), r[2].value_or("")});
  return true;
}

std::string fieldList(const std::vector<std::string>& fields) {
  std::string t;
  for (size_t k = 0; k < fields.size(); ++k) t += (k ? ", " : "") + sqlName(fields[k]);
  return t;
}

// A constraint as CREATE TABLE writes it: "CONSTRAINT N CHECK (...)" and so on; a
// column-level one without its column list. "" when the catalogue lacks what it needs (a
// check or foreign key of a file made before their conditions were recorded).
std::string constraintText(const Constraint& c, bool columnLevel) {
  std::string t = "CONSTRAINT " + sqlName(c.name);
  switch (c.type) {
    case 1:
      if (!c.source) return "";
      return t + " CHECK " + *c.source;
    case 2:
    case 4:
      t += c.type == 2 ? " PRIMARY KEY" : " UNIQUE";
      return columnLevel ? t : t + " (" + fieldList(c.fields) + ")";
    case 3:
      if (!c.source) return "";
      return t + (columnLevel ? "" : " FOREIGN KEY (" + fieldList(c.fields) + ")") + " REFERENCES " + *c.source;
    default: return "";
  }
}

// CREATE TABLE of one table, without its closing ';'. A constraint made with a column
// stays with it, so that the table made again records it the same way.
std::string createTable(const std::string& table, const std::vector<TableColumn>& cols,
                        const std::vector<Constraint>& constraints) {
  std::string t = "CREATE TABLE " + sqlName(table) + " (";
  for (size_t k = 0; k < cols.size(); ++k) {
    const TableColumn& c = cols[k];
    t += (k ? ",\n  " : "\n  ") + sqlName(c.c.name) + " ";
    if (!c.computed.empty()) {
      t += "COMPUTED BY " + c.computed;
      continue;
    }
    t += ddlType(c.c);
    if (c.defaultSource && !c.defaultSource->empty()) t += " DEFAULT " + *c.defaultSource;
    if (c.notNull) t += " NOT NULL";
    for (const Constraint& x : constraints)
      if (x.column == c.c.name && x.fields.size() <= 1) {
        const std::string text = constraintText(x, true);
        if (!text.empty()) t += " " + text;
      }
  }
  for (const Constraint& x : constraints) {
    bool withColumn = false;
    for (const TableColumn& c : cols) withColumn = withColumn || (x.column == c.c.name && x.fields.size() <= 1);
    if (withColumn) continue;
    const std::string text = constraintText(x, false);
    if (!text.empty()) t += ",\n  " + text;
  }
  return t + "\n)";
}

// The segments of an index as CREATE INDEX lists them: a segment that is a column of the
// table is a name; any other is an expression, written as the catalogue has it.
std::string segmentList(const Index& x, const std::vector<TableColumn>& cols) {
  std::string t;
  for (size_t k = 0; k < x.segments.size(); ++k) {
    bool column = false;
    for (const TableColumn& c : cols) column = column || c.c.name == x.segments[k];
    t += (k ? ", " : "") + (column ? sqlName(x.segments[k]) : x.segments[k]);
    if (k < x.descending.size() && x.descending[k]) t += " DESC";
  }
  return t;
}

// CREATE INDEX of an index, without its ';'.
std::string createIndex(const Index& x, const std::vector<TableColumn>& cols) {
  return std::string("CREATE ") + (x.unique ? "UNIQUE " : "") + "INDEX " + sqlName(x.name) + " ON " + sqlName(x.table) +
         " (" + segmentList(x, cols) + ")";
}

// The names of a definition's text, as SQL reads them: unquoted words upper-cased, quoted
// ones as they stand; nothing inside string literals or comments.
std::vector<std::string> namesIn(const std::string& sql) {
  std::vector<std::string> names;
  for (size_t i = 0; i < sql.size();) {
    const unsigned char c = static_cast<unsigned char>(sql[i]);
    if (c == '\'' || c == '"') {
      std::string word;
      size_t j = i + 1;
      for (; j < sql.size(); ++j) {
        if (sql[j] == static_cast<char>(c)) {
          if (j + 1 < sql.size() && sql[j + 1] == static_cast<char>(c)) {
            word += sql[++j];
            continue;
          }
          break;
        }
        word += sql[j];
      }
      if (c == '"') names.push_back(word);
      i = j + 1;
    } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      i = sql.find('\n', i);
      if (i == std::string::npos) break;
    } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      i = sql.find("*/", i + 2);
      if (i == std::string::npos) break;
      i += 2;
    } else if (std::isalpha(c) || c == '_' || c >= 0x80) {
      std::string word;
      for (; i < sql.size(); ++i) {
        const unsigned char d = static_cast<unsigned char>(sql[i]);
        if (!(std::isalnum(d) || d == '_' || d == '$' || d >= 0x80)) break;
        word += static_cast<char>(std::toupper(d));
      }
      names.push_back(word);
    } else {
      ++i;
    }
  }
  return names;
}

// Names in an order where each comes after those it needs (needs[k]: indexes into names);
// among those free to go, name order. Names in a cycle go in name order, and are added to
// *ring when it is given.
std::vector<size_t> dependencyOrder(const std::vector<std::string>& names, const std::vector<std::vector<size_t>>& needs,
                                    std::vector<std::string>* ring = nullptr) {
  std::vector<size_t> order;
  std::vector<bool> done(names.size(), false);
  while (order.size() < names.size()) {
    size_t pick = names.size();
    for (size_t k = 0; k < names.size() && pick == names.size(); ++k) {
      if (done[k]) continue;
      bool free = true;
      for (size_t n : needs[k]) free = free && (done[n] || n == k);
      if (free) pick = k;
    }
    if (pick == names.size()) {
      for (size_t k = 0; k < names.size() && pick == names.size(); ++k)
        if (!done[k]) pick = k;
      if (ring) ring->push_back(names[pick]);
    }
    done[pick] = true;
    order.push_back(pick);
  }
  return order;
}

// Views in an order that loads: a view after the views its definition names.
std::vector<Definition> viewsInOrder(const std::vector<Definition>& views) {
  std::vector<std::string> names;
  for (const Definition& v : views) names.push_back(v.name);
  std::vector<std::vector<size_t>> needs(views.size());
  for (size_t k = 0; k < views.size(); ++k)
    for (const std::string& n : namesIn(views[k].source))
      for (size_t m = 0; m < views.size(); ++m)
        if (m != k && names[m] == n) needs[k].push_back(m);
  std::vector<Definition> out;
  for (size_t k : dependencyOrder(names, needs)) out.push_back(views[k]);
  return out;
}

// The views that read only what a dump of some tables writes (.dump TABLE): every table
// or view their definition names is one of `kept` or such a view, and they name one at
// least; `tables` are all the database's tables. The names of a definition are not told
// apart by their role, so a column or alias spelt as another table's name keeps a view
// out: the dump then lacks a view rather than holding one that does not load.
std::vector<Definition> viewsReading(const std::vector<Definition>& views, std::set<std::string> kept,
                                     const std::vector<std::string>& tables) {
  std::set<std::string> objects(tables.begin(), tables.end());
  for (const Definition& v : views) objects.insert(v.name);
  std::vector<bool> in(views.size(), false);
  for (bool grew = true; grew;) {
    grew = false;
    for (size_t k = 0; k < views.size(); ++k) {
      if (in[k]) continue;
      bool reads = false, other = false;
      for (const std::string& n : namesIn(views[k].source))
        if (n != views[k].name && objects.count(n)) (kept.count(n) ? reads : other) = true;
      if (reads && !other) {
        in[k] = grew = true;
        kept.insert(views[k].name);
      }
    }
  }
  std::vector<Definition> out;
  for (size_t k = 0; k < views.size(); ++k)
    if (in[k]) out.push_back(views[k]);
  return out;
}

// Writes the rows of a query as INSERT statements, or as one INSERT of all of them
// (oneStatement); the columns marked in nulled are written as NULL.
class InsertSink : public RowSink {
 public:
  // columns: the names the query reads, in its order
  InsertSink(std::ostream& out, const std::string& table, const std::string& columns, bool oneStatement,
             std::vector<bool> nulled = {})
      : out_(out), one_(oneStatement), nulled_(std::move(nulled)) {
    head_ = "INSERT INTO " + sqlName(table) + " (" + columns + ") VALUES";
  }
  void columns(const std::vector<Column>& c) override { columns_ = c; }
  bool row(std::vector<std::optional<std::string>>&& v) override {
    if (!one_) out_ << head_ << " (";
    else out_ << (rows_ ? ",\n  (" : head_ + "\n  (");
    for (size_t k = 0; k < v.size() && k < columns_.size(); ++k)
      out_ << (k ? ", " : "") << (k < nulled_.size() && nulled_[k] ? std::string("NULL") : sqlLiteral(v[k], columns_[k]));
    out_ << (one_ ? ")" : ");\n");
    ++rows_;
    return true;
  }
  void finish() {
    if (one_ && rows_) out_ << ";\n";
  }

 private:
  std::ostream& out_;
  bool one_;
  std::vector<bool> nulled_;
  std::string head_;
  std::vector<Column> columns_;
  size_t rows_ = 0;
};

// Writes "UPDATE T SET set... WHERE key... ;" for the rows of a query that reads the key
// columns, then the columns to set.
class UpdateSink : public RowSink {
 public:
  UpdateSink(std::ostream& out, const std::string& table, std::vector<std::string> key, std::vector<std::string> set)
      : out_(out), table_(table), key_(std::move(key)), set_(std::move(set)) {}
  void columns(const std::vector<Column>& c) override { columns_ = c; }
  bool row(std::vector<std::optional<std::string>>&& v) override {
    if (v.size() < key_.size() + set_.size() || columns_.size() < v.size()) return false;
    out_ << "UPDATE " << sqlName(table_) << " SET ";
    for (size_t k = 0; k < set_.size(); ++k)
      out_ << (k ? ", " : "") << sqlName(set_[k]) << " = " << sqlLiteral(v[key_.size() + k], columns_[key_.size() + k]);
    out_ << " WHERE ";
    for (size_t k = 0; k < key_.size(); ++k) out_ << (k ? " AND " : "") << sqlName(key_[k]) << " = " << sqlLiteral(v[k], columns_[k]);
    out_ << ";\n";
    return true;
  }

 private:
  std::ostream& out_;
  std::string table_;
  std::vector<std::string> key_, set_;
  std::vector<Column> columns_;
};

struct TableDef {
  std::string name;
  std::vector<TableColumn> cols;
  std::vector<Constraint> constraints;
};

// Writes the rows of a table as INSERT statements. A row may refer to one written after
// it through a foreign key of the table to itself: such columns are written NULL first
// and set by UPDATEs on the primary key once every row is there; where that cannot be (no
// primary key, a referring column in it, NOT NULL or named by a check) all rows go in one
// INSERT, as the engine checks references at the end of a statement (slower: SQLite looks
// for the rows that refer to each new one). Returns the outcome of the reading.
Outcome writeRows(Session& s, std::ostream& o, const TableDef& d) {
  bool self = false;
  std::vector<std::string> key, refer;
  for (const Constraint& c : d.constraints) {
    self = self || (c.type == 3 && c.referenced == d.name);
    if (c.type == 2) key = c.fields;
  }
  bool later = self && !key.empty();
  // the stored columns: a computed one is worked out again from them
  std::string columns;
  std::vector<bool> nulled;
  for (const TableColumn& c : d.cols) {
    if (!c.computed.empty()) continue;
    columns += (columns.empty() ? "" : ", ") + sqlName(c.c.name);
    bool refers = false;
    for (const Constraint& x : d.constraints)
      if (x.type == 3 && x.referenced == d.name)
        for (const std::string& f : x.fields) refers = refers || f == c.c.name;
    for (const std::string& k : key) later = later && !(refers && k == c.c.name);
    if (refers && c.notNull) later = false;
    // a check on a referring column might refuse the NULL
    for (const Constraint& x : d.constraints)
      if (refers && x.type == 1 && x.source)
        for (const std::string& n : namesIn(*x.source)) later = later && n != c.c.name;
    if (refers) refer.push_back(c.c.name);
    nulled.push_back(refers);
  }
  if (columns.empty()) return Outcome{};
  if (!later) nulled.clear();
  InsertSink sink(o, d.name, columns, self && !later, nulled);
  s.setExactValues(true);
  Outcome r = s.run("SELECT " + columns + " FROM " + sqlName(d.name), {}, &sink);
  sink.finish();
  if (r.ok && later) {
    std::string select = "SELECT " + fieldList(key) + ", " + fieldList(refer) + " FROM " + sqlName(d.name) + " WHERE ";
    for (size_t k = 0; k < refer.size(); ++k) select += (k ? " OR " : "") + sqlName(refer[k]) + " IS NOT NULL";
    UpdateSink updates(o, d.name, key, refer);
    r = s.run(select, {}, &updates);
  }
  s.setExactValues(false);
  return r;
}

}  // namespace

std::vector<std::string> Shell::tablesOf(const std::string& given, const std::string& where, int line, bool& ok) {
  ok = true;
  if (!given.empty()) return {tableNameOf(given)};
  return tableNames("", where, line, ok);
}

void Shell::writeDefinitions(const std::string& given, bool rows, const std::string& where, int line) {
  bool ok = true;
  const std::vector<std::string> names = tablesOf(given, where, line, ok);
  if (!ok) return;
  std::vector<BridgeError> errors;
  std::vector<TableDef> tables;
  std::vector<Definition> views, triggers;
  std::vector<Index> indexes;
  for (const std::string& t : names) {
    TableDef d{t, {}, {}};
    if (!readColumns(session_, t, d.cols, errors) || !readConstraints(session_, t, d.constraints, errors))
      return report(errors, where, line);
    if (d.cols.empty()) {
      // .schema NAME and .dump NAME of a view show the view (as the sqlite3 shell's do)
      if (!given.empty()) {
        if (!readDefinitions(session_, true, t, views, errors)) return report(errors, where, line);
        if (!views.empty()) break;
      }
      return fail("no table or view named " + t, where, line);
    }
    tables.push_back(std::move(d));
  }
  const std::string one = given.empty() ? std::string() : tables.empty() ? std::string("-") : tables[0].name;
  if (!tables.empty() && (!readIndexes(session_, one, indexes, errors) || !readDefinitions(session_, false, one, triggers, errors)))
    return report(errors, where, line);
  if (given.empty() && !readDefinitions(session_, true, "", views, errors)) return report(errors, where, line);
  if (!given.empty() && rows && !tables.empty()) {
    // .dump TABLE: with the views that read only that table (and such views)
    std::vector<Definition> all;
    if (!readDefinitions(session_, true, "", all, errors)) return report(errors, where, line);
    const std::vector<std::string> every = tableNames("", where, line, ok);
    if (!ok) return;
    views = viewsReading(all, {tables[0].name}, every);
  }

  // parents before the tables whose foreign keys refer to them
  std::vector<std::string> tableNamesSorted;
  for (const TableDef& d : tables) tableNamesSorted.push_back(d.name);
  std::vector<std::vector<size_t>> needs(tables.size());
  for (size_t k = 0; k < tables.size(); ++k)
    for (const Constraint& c : tables[k].constraints)
      for (size_t m = 0; m < tables.size(); ++m)
        if (c.type == 3 && m != k && tables[m].name == c.referenced) needs[k].push_back(m);

  std::ostream& o = out();
  if (rows) o << "-- written by zelsh .dump: zelsh --create NEW.db -f THIS-FILE rebuilds it\n";
  std::map<std::string, const TableDef*> byName;
  std::vector<std::string> ring;
  for (size_t k : dependencyOrder(tableNamesSorted, needs, &ring)) {
    const TableDef& d = tables[k];
    byName[d.name] = &d;
    if (rows)
      // (.dump TABLE: a parent it refers to is not written; the dump loads where it is)
      for (const Constraint& c : d.constraints)
        if (c.type == 3 && c.referenced != d.name &&
            std::find(tableNamesSorted.begin(), tableNamesSorted.end(), c.referenced) == tableNamesSorted.end())
          o << "-- " << sqlName(d.name) << " refers to " << sqlName(c.referenced)
            << ", which this dump does not hold: it loads into a database that has that table\n";
    o << createTable(d.name, d.cols, d.constraints) << ";\n";
    for (const Constraint& c : d.constraints)
      if ((c.type == 1 || c.type == 3) && !c.source)
        o << "-- " << (c.type == 1 ? "check " : "foreign key ") << sqlName(c.name)
          << ": the catalogue does not record its definition\n";
    if (!rows) continue;
    Outcome r = writeRows(session_, o, d);
    if (!r.ok) return report(r.errors, where, line);
  }
  static const std::vector<TableColumn> none;
  for (const Index& x : indexes) {
    auto it = byName.find(x.table);
    o << createIndex(x, it == byName.end() ? none : it->second->cols) << ";\n";
  }
  for (const Definition& v : viewsInOrder(views)) o << v.source << ";\n";
  for (const Definition& t : triggers) o << t.source << ";\n";
  o.flush();
  endOnce();
  if (rows && !ring.empty()) {
    // Such tables come only from dropping a table others referred to and making it again
    // with a reference back; the engine cannot make them in any order.
    std::string list;
    for (const std::string& n : ring) list += (list.empty() ? "" : ", ") + sqlName(n);
    fail(".dump: tables refer to each other round in a ring through their foreign keys (" + list +
             " among them); no order of CREATE TABLE makes them again, so the dump does not load as it stands",
         where, line);
  }
}

void Shell::showSchema(const std::string& given, const std::string& where, int line) {
  writeDefinitions(given, false, where, line);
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
    std::vector<Constraint> keys;
    std::vector<Index> indexes;
    std::vector<TableColumn> cols;
    std::vector<BridgeError> errors;
    if (!readConstraints(session_, t, keys, errors) || !readIndexes(session_, t, indexes, errors) ||
        !readColumns(session_, t, cols, errors))
      return report(errors, where, line);
    if (!given.empty() && cols.empty()) return fail("no table named " + t, where, line);
    for (const Constraint& k : keys)
      if (k.type == 2 || k.type == 4)
        r.rows.push_back({k.name, t, std::string(k.type == 2 ? "PRIMARY KEY" : "UNIQUE"), fieldList(k.fields)});
    for (const Index& x : indexes)
      r.rows.push_back({x.name, t, std::string(x.unique ? "UNIQUE INDEX" : "INDEX"), segmentList(x, cols)});
  }
  printResult(out(), settings_, r);
}

void Shell::dump(const std::string& given, const std::string& where, int line) {
  writeDefinitions(given, true, where, line);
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
    // the header names the columns: its line is where the error is
    std::string why = errors.empty() ? std::string("the table does not take these columns") : errorText(errors.front(), verbose_);
    while (!why.empty() && why.back() == '\n') why.pop_back();
    errors.clear();
    session_.rollback(errors);
    restore();
    return fail(".import: " + path + ":1: " + why + "; nothing was imported", where, line);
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
