#include "dialect.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <deque>
#include <set>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

namespace quillon {

namespace {

// The length of a VARCHAR that describes an expression whose type cannot be known.
constexpr int kUnknownLength = 1024;
// The longest left operand (in tokens) whose type an operator looks at.
constexpr size_t kTypedOperand = 256;
// The most terms of one flat chain of exact additions (SQLite takes 127 arguments).
constexpr size_t kChainTerms = 100;

const std::unordered_set<std::string_view> &keywords() {
  static const std::unordered_set<std::string_view> k = {
      "SELECT", "FROM", "WHERE", "AND", "OR", "NOT", "NULL", "IS", "IN", "EXISTS", "CASE", "WHEN", "THEN",
      "ELSE", "END", "AS", "JOIN", "ON", "LEFT", "RIGHT", "INNER", "OUTER", "CROSS", "FULL", "NATURAL",
      "USING", "GROUP", "BY", "ORDER", "HAVING", "ASC", "DESC", "DISTINCT", "ALL", "UNION", "EXCEPT",
      "INTERSECT", "INSERT", "INTO", "VALUES", "UPDATE", "SET", "DELETE", "LIKE", "ESCAPE", "BETWEEN", "CAST",
      "COLLATE", "DEFAULT", "LIMIT", "OFFSET", "CREATE", "DROP", "TABLE", "INDEX", "VIEW", "UNIQUE",
      "PRIMARY", "KEY", "FOREIGN", "REFERENCES", "CHECK", "CONSTRAINT", "IF", "NULLS", "FIRST", "LAST",
      "CASCADE", "RESTRICT", "ACTION", "NO",
      // windows, FETCH FIRST and WITH
      "OVER", "PARTITION", "ROWS", "RANGE", "GROUPS", "PRECEDING", "FOLLOWING", "UNBOUNDED", "CURRENT", "ROW",
      "FETCH", "NEXT", "ONLY", "WITH", "RECURSIVE", "FILTER", "WINDOW", "EXCLUDE", "TIES", "OTHERS", "MATERIALIZED",
      "TRUE", "FALSE"};
  return k;
}

// The words that begin a form the writer of a word turns into something else than the
// word itself (Translator::emit_word); any other word is a name or a plain keyword.
bool special_word(const std::string &w) {
  static const std::unordered_set<std::string_view> words = {
      "DBKEY", "LIMIT", "OFFSET", "FETCH", "CURRENT", "DATE", "TIME", "TIMESTAMP", "INTERVAL",
      "CURRENT_TIMESTAMP", "LOCALTIMESTAMP", "CURRENT_DATE", "CURRENT_TIME", "SUM", "MIN", "MAX", "X",
      "POSITION", "CONCAT", "OCTET_LENGTH", "LPAD", "RPAD", "CAST", "EXTRACT", "UPPER", "LOWER"};
  return words.count(w) != 0;
}

bool is_comparison(const Token &t) {
  return t.kind == Tok::punct && (t.text == "=" || t.text == "<" || t.text == ">" || t.text == "<=" ||
                                  t.text == ">=" || t.text == "<>" || t.text == "!=");
}

Status syntax_at(const Token &t, const std::string &what) {
  return fail(QUILLON_SYNTAX_ERROR, "syntax error at offset " + std::to_string(t.pos) +
                                        (t.text.empty() ? std::string(" (end of text)") : " near \"" + t.text + "\"") +
                                        ": " + what);
}

std::string quote_literal(const std::string &s) { return quoted(s, '\''); }

Status ok_status() { return ok(); }

// Text between two sets through UNICODE, which every set converts to and from.
Status translate_via_unicode(const std::string &in, const std::string &from, const std::string &to, std::string &out) {
  std::string wide;
  Status s = translate_text(in, from, "UNICODE", wide);
  if (s.ok()) s = translate_text(wide, "UNICODE", to, out);
  return s;
}


struct TableRef {
  std::string schema = "main", table, alias;
  const Relation *rel = nullptr;
  bool cte = false;  // a name the statement's WITH defines
  bool row = false;  // NEW or OLD in a trigger: named only with the qualifier
  bool derived = false;  // a subquery in FROM or a view read through the relation of its items
  size_t pos = 0;    // token of the name in the statement (0 when made up)
  // a system relation the file lacks or holds in an older shape: the query read for it
  std::string later_sql;
};

// How zel_x checks a value of exact type t: its digits (decimals) or octets (integers).
int exact_limit(const ColumnType &t) {
  if (t.sqltype == SQLDA_DECIMAL) return t.precision;
  switch (t.sqltype) {
    case SQLDA_TINYINT: return -1;
    case SQLDA_SMALLINT: return -2;
    case SQLDA_INTEGER: return -4;
    default: return -8;
  }
}

// A view made by this engine whose items give exact values scaled carries their
// relation in its SQLite text, as a comment after its name: "/*ZEL$SCALED " and per
// column its name in hexadecimal and, for a scaled one, ":sqltype:precision:sqllen:
// octet:stored scale", separated by spaces, then "*/". A view without it (made before,
// or with no such item) gives numbers.
const char kViewMarker[] = "/*ZEL$SCALED ";
std::string view_marker(const Relation &rel) {
  static const char hex[] = "0123456789ABCDEF";
  std::string m = kViewMarker;
  for (const Field &f : rel.fields) {
    for (unsigned char c : f.name) m += {hex[c >> 4], hex[c & 15]};
    if (f.type.stored_scale > 0)
      m += ":" + std::to_string(f.type.sqltype) + ":" + std::to_string(f.type.precision) + ":" + std::to_string(f.type.sqllen) +
           ":" + std::to_string(f.type.octet) + ":" + std::to_string(f.type.stored_scale);
    m += " ";
  }
  return m + "*/";
}
// Reads the marker from a view's SQLite text ("CREATE VIEW name ..." as SQLite keeps
// it, the name quoted as the dialect writes it); false when there is none.
bool parse_view_marker(const std::string &sql, Relation &out) {
  const std::string head = "CREATE VIEW ";
  if (sql.compare(0, head.size(), head) != 0) return false;
  // the name (quoted or not, with its schema) and its column list, up to the marker
  size_t i = head.size();
  int depth = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    if (c == '"') {
      for (++i; i < sql.size(); ++i)
        if (sql[i] == '"') {
          if (i + 1 < sql.size() && sql[i + 1] == '"') ++i;
          else break;
        }
      ++i;
    } else if (c == '(') {
      ++depth, ++i;
    } else if (c == ')' && depth > 0) {
      --depth, ++i;
    } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '.' || c == ' ' ||
               (c == ',' && depth > 0)) {
      ++i;
    } else {
      break;
    }
  }
  if (depth != 0) return false;
  if (sql.compare(i, sizeof kViewMarker - 1, kViewMarker) != 0) return false;
  const size_t close = sql.find("*/", i);
  if (close == std::string::npos) return false;
  std::vector<std::string> words;
  for (size_t w = i + sizeof kViewMarker - 1; w < close;) {
    size_t sp = sql.find(' ', w);
    if (sp == std::string::npos || sp > close) sp = close;
    if (sp > w) words.push_back(sql.substr(w, sp - w));
    w = sp + 1;
  }
  auto nibble = [](char c) { return c >= 'A' ? c - 'A' + 10 : c - '0'; };
  for (const std::string &w : words) {
    Field f;
    const size_t colon = w.find(':');
    const std::string name = w.substr(0, colon);
    if (name.size() % 2 || name.find_first_not_of("0123456789ABCDEF") != std::string::npos) return false;
    for (size_t k = 0; k < name.size(); k += 2) f.name += static_cast<char>(nibble(name[k]) * 16 + nibble(name[k + 1]));
    if (colon != std::string::npos) {
      long v[5];
      const char *p = w.c_str() + colon;
      for (long &x : v) {
        if (*p != ':') return false;
        char *next = nullptr;
        x = std::strtol(p + 1, &next, 10);
        p = next;
      }
      if (*p != 0 || v[4] <= 0 || v[4] > 18) return false;
      f.type.sqltype = static_cast<int16_t>(v[0]);
      f.type.precision = static_cast<int16_t>(v[1]);
      f.type.sqllen = static_cast<int32_t>(v[2]);
      f.type.octet = static_cast<int32_t>(v[3]);
      f.type.stored_scale = static_cast<int16_t>(v[4]);
      f.type.charset.clear();
    }
    out.fields.push_back(std::move(f));
  }
  return !out.fields.empty();
}

class Translator {
 public:
  Translator(const std::vector<Token> &t, const Resolver &r, Plan &p) : t_(t), r_(r), p_(p) {}

  const Token &at(size_t k) const { return t_[std::min(k, t_.size() - 1)]; }
  size_t end() const { return t_.size() - 1; }

  // A single-token value ends at token j: the text goes on with no operator.
  bool value_ends(size_t j) const {
    const Token &t = at(j);
    if (t.kind == Tok::end) return true;
    if (t.kind == Tok::punct) return t.text == ")" || t.text == "," || t.text == ";";
    return t.kind == Tok::word && keywords().count(t.text);
  }

  // The values compared with a column through [NOT] IN (v, ...), [NOT] BETWEEN v AND w
  // and CASE col WHEN v: each single-token value gets the column as its target, so that
  // a text is read as the column's type there as after "=".
  void collect_targets() {
    std::string qual, name;
    for (size_t k = 1; k < end(); ++k) {
      const bool in = at(k).is("IN") && at(k + 1).is_punct("(") && !at(k + 2).is("SELECT");
      const bool between = at(k).is("BETWEEN");
      if (in || between) {
        size_t e = at(k - 1).is("NOT") && k >= 2 ? k - 2 : k - 1;
        if (!column_ref_ending(e, nullptr, qual, name)) continue;
        if (in) {
          size_t close = matching(k + 1);
          for (auto [vb, ve] : split(k + 2, close))
            if (ve == vb + 1) value_targets_[vb] = {qual, name};
          k = close;
        } else {
          if (at(k + 2).is("AND")) value_targets_[k + 1] = {qual, name};
          if (at(k + 2).is("AND") && value_ends(k + 4)) value_targets_[k + 3] = {qual, name};
        }
        continue;
      }
      size_t ce = 0;
      if (at(k - 1).is("CASE") && column_ref_starting(k, &ce, qual, name) && at(ce + 1).is("WHEN")) {
        int depth = 0, cases = 0;
        for (size_t j = ce + 1; j < end(); ++j) {
          if (at(j).is_punct("(")) ++depth;
          else if (at(j).is_punct(")")) { if (--depth < 0) break; }
          else if (at(j).is("CASE")) ++cases;
          else if (at(j).is("END")) { if (cases-- == 0) break; }
          else if (depth == 0 && cases == 0 && at(j).is("WHEN") && at(j + 2).is("THEN")) value_targets_[j + 1] = {qual, name};
        }
      }
    }
  }

  // Collects the table references of every FROM clause and UPDATE/DELETE target.
  void collect_tables() {
    for (size_t k = 0; k < end(); ++k) {
      // FROM inside TRIM(... FROM x), SUBSTRING(x FROM n) and EXTRACT(f FROM x) is no table list
      if ((at(k).is("TRIM") || at(k).is("SUBSTRING") || at(k).is("EXTRACT")) && at(k + 1).is_punct("(")) {
        k = matching(k + 1);
        continue;
      }
      bool from = at(k).is("FROM") || at(k).is("JOIN");
      bool target = (at(k).is("UPDATE") && k == 0) || (at(k).is("INTO") && k >= 1 && at(k - 1).is("INSERT"));
      if (!from && !target) continue;
      if (target && at(k + 1).is("CURSOR")) continue;  // INSERT INTO CURSOR c: a list cursor
      if (from && at(k + 1).is_punct("(")) opaque_.insert(scope_of(k));  // a subquery in FROM
      size_t i = k + 1;
      while (true) {
        if (!at(i).is_name() || (at(i).kind == Tok::word && keywords().count(at(i).text))) break;
        TableRef ref;
        size_t before = i;
        if (!read_table_name(i, ref)) {
          i = before;
          break;
        }
        ref.pos = before;
        if (target && ref.derived) {  // a view written to is no relation of the dialect's
          ref.rel = nullptr;
          ref.derived = false;
        }
        for (size_t n = before; n < i; ++n) names_.insert(n);
        if (!ref.rel) opaque_.insert(scope_of(before));  // a view, a WITH name: columns the dialect does not know
        if (at(i).is("AS")) ++i;
        if (at(i).is_name() && !(at(i).kind == Tok::word && (keywords().count(at(i).text) || at(i).is("LIMIT")))) {
          ref.alias = at(i).text;
          names_.insert(i);
          ++i;
        }
        if (ref.rel && ref.rel->system && r_.table_exists) {
          // a catalogue relation this file was made without (read from the file's schema), or
          // one it holds without a column added since (read with that column's values)
          ref.later_sql = later_relation(ref.table, ref.schema);
          if (!ref.later_sql.empty() && r_.table_exists(ref.schema, ref.table)) ref.later_sql.clear();
          if (ref.later_sql.empty() && r_.older_shape) ref.later_sql = r_.older_shape(ref.schema, ref.table);
          if (!ref.later_sql.empty()) {
            later_refs_[before] = {ref.pos + (ref.table == at(before).text ? 1 : 3), ref.alias.empty()};
            if (ref.alias.empty()) ref.alias = ref.table;
          }
        }
        tables_.push_back(ref);
        if (from && at(i).is_punct(",")) {
          ++i;
          continue;
        }
        break;
      }
    }
  }

  // NEW and OLD of a trigger on table `table`: rows named only with the qualifier.
  void add_row_tables(const std::string &schema, const std::string &table) {
    for (const char *row : {"NEW", "OLD"}) {
      TableRef nr;
      nr.schema = schema;
      nr.table = table;
      nr.alias = row;
      nr.row = true;
      nr.rel = r_.relation ? r_.relation(schema, table) : nullptr;
      tables_.push_back(nr);
    }
  }

  bool read_table_name(size_t &i, TableRef &ref) {
    if (!at(i).is_name()) return false;
    std::string a = at(i).text;
    if (ctes_.count(a) && !at(i + 1).is_punct(".")) {
      ref.schema = r_.default_schema;
      ref.table = a;
      ref.cte = true;
      ++i;
      return true;
    }
    if (at(i + 1).is_punct(".") && at(i + 2).is_name()) {
      ref.schema = a;
      ref.table = at(i + 2).text;
      i += 3;
    } else {
      ref.schema = r_.default_schema;
      ref.table = a;
      if (ref.schema != "main") qualify_.insert(i);
      ++i;
    }
    if (r_.relation) ref.rel = r_.relation(ref.schema, ref.table);
    if (!ref.rel && (ref.rel = view_relation(ref.schema, ref.table))) ref.derived = true;
    return true;
  }

  // The relation of a view whose SQLite text carries its scaled items (view_marker);
  // null for other views (made before, or with no such item) and for other names.
  const Relation *view_relation(const std::string &schema, const std::string &name) {
    if (!r_.view_sql) return nullptr;
    const std::string key = schema + "." + name;
    if (auto v = views_.find(key); v != views_.end()) return v->second;
    const Relation *&kept = views_[key];
    Relation rel;
    if (parse_view_marker(r_.view_sql(schema, name), rel)) kept = keep_derived(std::move(rel));
    return kept;
  }

  // Statements with many table references (deeply nested subqueries) find names through
  // an index of the references, so that preparing stays linear; short lists are scanned.
  static constexpr size_t kIndexFrom = 8;
  void index_tables() const {
    for (; indexed_ < tables_.size(); ++indexed_) {
      const TableRef &ref = tables_[indexed_];
      by_name_[ref.alias.empty() ? ref.table : ref.alias].push_back(indexed_);
      if (!ref.rel) continue;
      for (const Field &f : ref.rel->fields) {
        first_with_.emplace(f.name, indexed_);
        exact_names_.insert(f.name);
        folded_names_.insert(fold(f.name));
      }
    }
  }
  static std::string fold(const std::string &n) {
    std::string f = n;
    for (char &c : f) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return f;
  }

  const Field *resolve(const std::string &qual, const std::string &name, const TableRef **which = nullptr) const {
    if (tables_.size() >= kIndexFrom) {
      index_tables();
      auto found = [&](size_t k) -> const Field * {
        const TableRef &ref = tables_[k];
        const Field *f = ref.rel ? ref.rel->find(name) : nullptr;
        if (f && hidden_.count(f)) f = nullptr;
        if (f && which) *which = &ref;
        return f;
      };
      if (qual.empty()) {
        auto it = first_with_.find(name);
        return it == first_with_.end() ? nullptr : found(it->second);
      }
      auto it = by_name_.find(qual);
      if (it == by_name_.end()) return nullptr;
      for (size_t k : it->second)
        if (const Field *f = found(k)) return f;
      return nullptr;
    }
    for (const TableRef &ref : tables_) {
      if (!qual.empty() && qual != ref.alias && (qual != ref.table || !ref.alias.empty())) continue;
      if (!ref.rel) continue;
      if (const Field *f = ref.rel->find(name)) {
        if (hidden_.count(f)) continue;
        if (which) *which = &ref;
        return f;
      }
    }
    return nullptr;
  }

  // A column reference (name, q.name or s.q.name) that ends at token e; start in *b.
  bool column_ref_ending(size_t e, size_t *b, std::string &qual, std::string &name) const {
    if (e >= end() || !at(e).is_name()) return false;
    if (at(e).kind == Tok::word && keywords().count(at(e).text)) return false;
    name = at(e).text;
    qual.clear();
    size_t s = e;
    if (e >= 2 && at(e - 1).is_punct(".") && at(e - 2).is_name()) {
      qual = at(e - 2).text;
      s = e - 2;
      if (s >= 2 && at(s - 1).is_punct(".") && at(s - 2).is_name()) s -= 2;
    }
    if (b) *b = s;
    return true;
  }
  bool column_ref_starting(size_t s, size_t *e, std::string &qual, std::string &name) const {
    if (!at(s).is_name() || (at(s).kind == Tok::word && keywords().count(at(s).text))) return false;
    size_t k = s;
    while (at(k + 1).is_punct(".") && at(k + 2).is_name()) k += 2;
    if (at(k + 1).is_punct("(")) return false;
    name = at(k).text;
    qual = k >= s + 2 ? at(k - 2).text : std::string();
    if (e) *e = k;
    return true;
  }

  Marker marker_for_column(const std::string &qual, const std::string &name) const {
    Marker m;
    if (name == "DBKEY" && !resolve(qual, name)) {
      m.role = Marker::dbkey;
      m.type = dbkey_param_type();
      m.has_target = true;
      m.target = dbkey_type();
      m.name = "DBKEY";
      return m;
    }
    if (const Field *f = resolve(qual, name)) {
      m.type = param_type_for(f->type);
      m.name = f->name;
      m.has_target = true;
      m.target = f->type;
      return m;
    }
    m.type = varchar_type(QUILLON_VARCHAR, 252, default_charset());
    return m;
  }

  std::string default_charset() const {
    if (!r_.charsets) return "UTF8";
    return r_.charsets(tables_.empty() ? "main" : tables_.front().schema).default_set;
  }

  // The column that the value at token k is compared with or assigned to, if any.
  bool target_at(size_t k, std::string &qual, std::string &name) const {
    if (auto it = value_targets_.find(k); it != value_targets_.end()) {
      qual = it->second.first;
      name = it->second.second;
      return true;
    }
    if (auto it = insert_columns_.find(k); it != insert_columns_.end()) {
      qual.clear();
      name = it->second;
      return true;
    }
    if (k >= 2 && is_comparison(at(k - 1)) && column_ref_ending(k - 2, nullptr, qual, name)) return true;
    return is_comparison(at(k + 1)) && column_ref_starting(k + 2, nullptr, qual, name);
  }

  Marker marker_at(size_t k) const {
    std::string qual, name;
    if (target_at(k, qual, name)) {
      Marker m = marker_for_column(qual, name);
      // a marker beside a column that is read as its number is bound as a number
      if (m.has_target && !raw_values_.count(k)) m.target.stored_scale = 0;
      return m;
    }
    if (k >= 2 && at(k - 1).is("TO") && at(k - 2).is("LIMIT")) {
      Marker m;
      m.type = generalized_number(24);
      return m;
    }
    Marker m;
    m.type = varchar_type(QUILLON_VARCHAR, 252, default_charset());
    return m;
  }

  std::string qualifier_sql(const std::string &qual) const {
    if (tables_.size() >= kIndexFrom) {
      index_tables();
      auto it = by_name_.find(qual);
      if (it != by_name_.end()) {
        const TableRef &ref = tables_[it->second.front()];
        if (!ref.alias.empty()) return quote_ident(ref.alias);
        return quote_ident(ref.schema) + "." + quote_ident(ref.table);
      }
      return quote_ident(qual);
    }
    for (const TableRef &ref : tables_) {
      if (!ref.alias.empty() && ref.alias == qual) return quote_ident(ref.alias);
      if (ref.alias.empty() && ref.table == qual) return quote_ident(ref.schema) + "." + quote_ident(ref.table);
    }
    return quote_ident(qual);
  }

  std::string base_qualifier() const {
    if (tables_.empty()) return "";
    const TableRef &ref = base_ ? *base_ : tables_.front();
    if (!ref.alias.empty()) return quote_ident(ref.alias);
    return quote_ident(ref.schema) + "." + quote_ident(ref.table);
  }

  // A literal in a column's character set: bound as a parameter when the statement
  // allows it, else written as the octets' hexadecimal form (never as quoted text).
  void emit_converted_literal(const std::string &bytes, std::string &out) {
    if (bind_literals_) {
      BoundLiteral l;
      l.index = literal_base() + static_cast<int>(p_.literals.size());
      l.bytes = bytes;
      p_.literals.push_back(std::move(l));
      out += "?" + std::to_string(p_.literals.back().index);
      return;
    }
    static const char hex[] = "0123456789ABCDEF";
    out += "CAST(X'";
    for (unsigned char c : bytes) {
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
    out += "' AS TEXT)";
  }
  // Bound literals follow the statement's markers.
  int literal_base() const {
    if (literal_base_ == 0) {
      literal_base_ = 1;
      for (const Token &t : t_) literal_base_ += t.kind == Tok::param;
    }
    return literal_base_;
  }

  Status emit_string(size_t k, std::string &out) {
    const Token &tk = at(k);
    if (auto rv = raw_values_.find(k); rv != raw_values_.end()) {
      int64_t x = 0;
      if (scaled_literal(k, rv->second->type.stored_scale, x)) {
        out += std::to_string(x);
        return ok_status();
      }
    }
    std::string qual, name;
    const Field *f = target_at(k, qual, name) ? resolve(qual, name) : nullptr;
    if (f) {
      ColumnLiteral cl;
      Status s = column_literal(tk.text, f->type, f->name, cl);
      if (!s.ok()) return s;
      if (cl.form == ColumnLiteral::time_value) {
        out += std::to_string(cl.time);
        return ok_status();
      }
      if (cl.form == ColumnLiteral::converted) {
        emit_converted_literal(cl.bytes, out);
        return ok_status();
      }
    }
    out += quote_literal(tk.text);
    return ok_status();
  }

  // An integer literal must be a value of some integer type.
  Status check_number(size_t k) const {
    const std::string &n = at(k).text;
    if (n.find_first_of(".eE") != std::string::npos) return ok_status();
    size_t digits = n.find_first_not_of('0');
    std::string d = digits == std::string::npos ? "0" : n.substr(digits);
    static const std::string max = "9223372036854775807", min = "9223372036854775808";
    const bool negative = k > 0 && at(k - 1).is_punct("-") && !ends_operand(k - 2);
    const std::string &lim = negative ? min : max;
    if (d.size() > lim.size() || (d.size() == lim.size() && d > lim))
      return fail(QUILLON_VALUE_TOO_LARGE, "A data value exceeded the maximum allowed for the data type: " + std::string(negative ? "-" : "") + n);
    return ok_status();
  }

  // Binary + and - with a date-time operand, and /: SQLite's operators would count
  // months in units, days in units, and give NULL for a zero divisor. k is the
  // operator; starts holds where each token of [b, ...) began in out. Returns true in
  // *done when the operator and its right operand were written (k at its last token).
  Status emit_operator(size_t b, size_t e, size_t &k, std::vector<size_t> &starts, std::string &out, bool &done) {
    done = false;
    const Token &tk = at(k);
    const bool additive = tk.is_punct("+") || tk.is_punct("-");
    if (k == b || !ends_operand(k - 1)) return ok_status();
    const size_t lb = operand_start(k, b, additive);
    const size_t re = operand_end(k + 1, e, additive);
    if (lb >= k || re <= k + 1 || starts[lb - b] == std::string::npos) return ok_status();
    // a long left operand (a chain of many terms) is not typed again at every operator:
    // only the right operand then decides
    const bool long_left = k - lb > kTypedOperand;
    const ColumnType lt = long_left ? unknown_type() : type_of(lb, k), rt = type_of(k + 1, re);
    std::string right;
    auto emit_right = [&]() { return emit(k + 1, re, right); };
    // the scale of an exact result with a fraction, for the arithmetic functions
    const ColumnType result = arithmetic_type(lt, tk.text, rt);
    const std::string scale =
        exact_operands(lt, rt) && result.scale() > 0 ? ", " + std::to_string(result.scale()) : std::string();
    auto wrap = [&](const std::string &head, const std::string &tail) {
      std::string left = out.substr(starts[lb - b]);
      out.resize(starts[lb - b]);
      out += head + left + tail;
    };
    if (additive) {
      Status st;
      if ((is_datetime(lt) || long_left) && is_month_interval(rt)) {
        if (!(st = emit_right()).ok()) return st;
        wrap("zel_add_months(", std::string(", ") + (tk.is_punct("-") ? "-(" + right + "))" : right + ")"));
      } else if (tk.is_punct("+") && is_month_interval(lt) && is_datetime(rt)) {
        if (!(st = emit_right()).ok()) return st;
        wrap("zel_add_months(" + right + ", ", ")");
      } else if (is_datetime(lt) && is_number_type(rt) && !is_datetime(rt)) {
        // a number added to a date-time counts days
        if (!(st = emit_right()).ok()) return st;
        out += " " + tk.text + " (" + right + ") * 864000000000";
      } else if (!long_left && exact_operands(lt, rt)) {
        // a chain of exact additions and subtractions, as one flat call: integers stay
        // exact, an overflow fails
        std::string ops = tk.text;
        std::vector<std::pair<size_t, size_t>> terms = {{k + 1, re}};
        ColumnType sum = arithmetic_type(lt, tk.text, rt);
        for (size_t j = re; terms.size() < kChainTerms && (at(j).is_punct("+") || at(j).is_punct("-")) && j < e;) {
          const size_t te = operand_end(j + 1, e, true);
          if (te <= j + 1) break;
          const ColumnType t = type_of(j + 1, te);
          if (!exact_operands(sum, t)) break;
          sum = arithmetic_type(sum, at(j).text, t);
          ops += at(j).text;
          terms.emplace_back(j + 1, te);
          j = te;
        }
        std::string args;
        for (auto [tb, te] : terms) {
          std::string term;
          if (!(st = emit(tb, te, term)).ok()) return st;
          args += ", " + term;
        }
        const int chain_scale = sum.scale() > 0 ? sum.scale() : -1;
        wrap("zel_chain(" + quote_literal(ops) + ", " + std::to_string(chain_scale) + ", ", args + ")");
        k = terms.back().second - 1;
        done = true;
        return ok_status();
      } else {
        return ok_status();
      }
    } else if (tk.is_punct("/")) {
      if (lt.sqltype == SQLDA2_INTERVAL) return ok_status();
      Status st = emit_right();
      if (!st.ok()) return st;
      wrap("zel_div(", ", " + right + scale + ")");
    } else if (tk.is_punct("*") && exact_operands(lt, rt)) {
      Status st = emit_right();
      if (!st.ok()) return st;
      wrap("zel_mul(", ", " + right + scale + ")");
    } else {
      return ok_status();
    }
    k = re - 1;
    done = true;
    return ok_status();
  }

  // Operands that SQL's exact arithmetic takes: exact numbers, or an exact number and a
  // text (which must then be a number).
  static bool exact_operands(const ColumnType &l, const ColumnType &r) {
    auto exact = [](const ColumnType &t) { return t.is_integer() || t.sqltype == QUILLON_GENERALIZED_NUMBER; };
    auto text = [](const ColumnType &t) { return t.is_text(); };
    return (exact(l) && (exact(r) || text(r))) || (text(l) && exact(r));
  }

  // Whether [b, e) is one literal or marker, which follows its column by itself.
  bool is_value_token(size_t b, size_t e) const {
    return e == b + 1 && (at(b).kind == Tok::string || at(b).kind == Tok::number || at(b).kind == Tok::param || at(b).is("NULL") ||
                          at(b).is("DEFAULT"));
  }

  // An expression [k, e) assigned to column f: converted as CAST converts (rounded to
  // the column's scale, a timestamp cut to a date), so that the stored value is the one
  // read back and compared; exactly, and scaled, for a column that keeps its values so.
  Status emit_assigned(size_t k, size_t e, const Field &f, std::string &out) {
    std::string expr;
    Status st;
    if (f.type.stored_scale > 0) {
      st = emit_exact(k, e, f.type.stored_scale, 1, exact_limit(f.type), f.name, expr);
      if (!st.ok()) return st;
      out += f.checked ? expr : unchecked_sql(expr, f);
      return ok_status();
    }
    if (!(st = emit(k, e, expr)).ok()) return st;
    out += assigned_sql(expr, -1, f);
    return ok_status();
  }

  // ---- exact columns that keep their values scaled ----
  // A column of this engine's tables with an exact type and a scale holds value * 10^s
  // (catalog.h). The dialect writes such a column's value as it is ("raw") where the SQL
  // around it is written for scaled values: a select item the engine reads, comparisons
  // with a literal, a marker or a column of the same scale, ORDER BY and GROUP BY, the
  // exact arithmetic, aggregates and casts of emit_exact. Everywhere else it reads as
  // the number itself, zel_num(column, s), which the rest of SQL takes as any number.

  // Whether a table reference of the statement holds a column that keeps its values
  // scaled.
  bool any_scaled() const {
    if (scaled_checked_ != tables_.size()) {
      scaled_checked_ = tables_.size();
      any_scaled_ = false;
      for (const TableRef &ref : tables_)
        if (ref.rel)
          for (const Field &f : ref.rel->fields) any_scaled_ = any_scaled_ || f.type.stored_scale > 0;
    }
    return any_scaled_;
  }

  // The scope of token k: the '(' that opens the innermost query holding it, or npos
  // for the statement's own.
  size_t scope_of(size_t k) const {
    if (scopes_.size() != t_.size()) {
      scopes_.assign(t_.size(), std::string::npos);
      std::vector<std::pair<size_t, bool>> open;  // '(' and whether it opens a query
      size_t current = std::string::npos;
      for (size_t j = 0; j < t_.size(); ++j) {
        scopes_[j] = current;
        if (t_[j].is_punct("(")) {
          const bool query = j + 1 < t_.size() && (t_[j + 1].is("SELECT") || t_[j + 1].is("WITH") || t_[j + 1].is("VALUES"));
          open.emplace_back(current, query);
          if (query) current = j;
        } else if (t_[j].is_punct(")") && !open.empty()) {
          current = open.back().first;
          open.pop_back();
          scopes_[j] = current;
        }
      }
    }
    return k < scopes_.size() ? scopes_[k] : std::string::npos;
  }

  // The field a column reference at token k names when it keeps its values scaled,
  // decided as SQL finds names: in the innermost query that has a table giving it, then
  // outwards. All the tables of that query that could give the name must agree, and a
  // name that a view, a WITH name or a subquery in FROM of a nearer query might give is
  // not trusted. out is null for every other reference; a failure when the name could
  // stand for a scaled and an unscaled value.
  Status scaled_field(const std::string &qual, const std::string &name, const Field *&out, size_t k) const {
    out = nullptr;
    if (!any_scaled()) return ok();
    bool uncertain = false;
    for (size_t scope = scope_of(k);; scope = scope_of(scope)) {
      const Field *first = nullptr;
      bool scaled = false, mixed = false, unknown = false, named = false;
      for (const TableRef &ref : tables_) {
        if (scope_of(ref.pos) != scope && !(ref.row && scope == std::string::npos)) continue;
        if (qual.empty() ? ref.row : (qual != ref.alias && (qual != ref.table || !ref.alias.empty()))) continue;
        named = true;
        const Field *f = ref.rel ? ref.rel->find(name) : nullptr;
        if (!f) {
          if (!ref.rel) unknown = true;
          continue;
        }
        if (!first) first = f;
        else if (f->type.stored_scale != first->type.stored_scale) mixed = true;
        scaled = scaled || f->type.stored_scale > 0;
      }
      if (qual.empty() && opaque_.count(scope)) unknown = true;
      if (first || (!qual.empty() && named)) {
        if (!scaled) return ok();
        if (mixed || unknown || uncertain)
          return fail(QUILLON_SYNTAX_ERROR, "column " + name + " is ambiguous in this statement: name it with its table (T." + name + ")");
        out = first;
        return ok();
      }
      uncertain = uncertain || unknown;
      if (scope == std::string::npos) return ok();
    }
  }

  // Whether token k stands where a select list's item starts (after SELECT, DISTINCT,
  // ALL or a comma of that list).
  bool in_select_list(size_t k) const {
    int depth = 0;
    for (size_t j = k; j-- > 0;) {
      const Token &t = at(j);
      if (t.is_punct(")")) ++depth;
      else if (t.is_punct("(")) { if (depth-- == 0) return false; }
      else if (depth == 0 && t.is("SELECT")) return true;
      else if (depth == 0 && t.kind == Tok::word && keywords().count(t.text) && !t.is("DISTINCT") && !t.is("ALL") &&
               !t.is("AS") && !t.is("CASE") && !t.is("WHEN") && !t.is("THEN") && !t.is("ELSE") && !t.is("END") &&
               !t.is("AND") && !t.is("OR") && !t.is("NOT") && !t.is("NULL") && !t.is("IS") && !t.is("IN") &&
               !t.is("LIKE") && !t.is("BETWEEN") && !t.is("CAST") && !t.is("OVER") && !t.is("PARTITION") && !t.is("BY") &&
               !t.is("ORDER") && !t.is("ROWS") && !t.is("RANGE") && !t.is("PRECEDING") && !t.is("FOLLOWING") &&
               !t.is("UNBOUNDED") && !t.is("CURRENT") && !t.is("ROW") && !t.is("FILTER") && !t.is("WHERE") && !t.is("EXISTS"))
        return false;
      else if (depth == 0 && (t.is("FROM") || t.is("WHERE") || t.is("BY") || t.is("ON") || t.is("SET") || t.is("VALUES")))
        return false;
    }
    return false;
  }
  // Whether [b, e] (a column reference) is a whole select item without an alias.
  bool whole_item(size_t b, size_t e) const {
    if (b == 0) return false;
    const Token &before = at(b - 1), &after = at(e + 1);
    const bool first = before.is("SELECT") || ((before.is("DISTINCT") || before.is("ALL")) && b >= 2 && at(b - 2).is("SELECT"));
    if (!first && !before.is_punct(",")) return false;
    if (!(after.is_punct(",") || after.is("FROM") || after.is("INTO") || after.is_punct(")") || after.kind == Tok::end ||
          after.is("WHERE") || after.is("UNION") || after.is("EXCEPT") || after.is("INTERSECT") || after.is("ORDER") ||
          after.is("GROUP") || after.is("LIMIT")))
      return false;
    return first || in_select_list(b);
  }

  // A column reference starting at token k, in a place where it names a value: not a
  // table name, an alias or a name after a dot.
  bool value_ref_at(size_t k, size_t &ce, std::string &qual, std::string &name) const {
    if (names_.count(k) || no_wrap_.count(k)) return false;
    if (k > 0 && (at(k - 1).is("AS") || at(k - 1).is_punct(".") || ends_operand(k - 1))) return false;
    return column_ref_starting(k, &ce, qual, name);
  }
  // The token before [b, ...) and the one after [..., e) leave it a whole operand of a
  // comparison (no operator binds it tighter).
  bool bare_before(size_t b) const {
    if (b == 0) return true;
    const Token &t = at(b - 1);
    if (t.kind == Tok::punct) return t.text == "(" || t.text == "," || is_comparison(t);
    return t.kind == Tok::word && keywords().count(t.text) && !t.is("COLLATE") && !t.is("ESCAPE");
  }
  bool bare_after(size_t e) const {
    const Token &t = at(e + 1);
    if (t.kind == Tok::end) return true;
    if (t.kind == Tok::punct) return t.text == ")" || t.text == "," || t.text == ";" || is_comparison(t);
    return t.kind == Tok::word && keywords().count(t.text) && !t.is("COLLATE") && !t.is("IS");
  }
  // The exact value of literal token k (after an optional sign at k - 1) at scale s,
  // when it has no more digits in its fraction than s.
  bool scaled_literal(size_t k, int s, int64_t &x) const {
    const Token &t = at(k);
    if (t.kind != Tok::number && t.kind != Tok::string) return false;
    std::string text = t.text;
    while (!text.empty() && text.back() == ' ') text.pop_back();
    while (!text.empty() && text.front() == ' ') text.erase(0, 1);
    if (text.empty() || text.find_first_of("eE") != std::string::npos) return false;
    size_t dot = text.find('.');
    if (dot != std::string::npos && text.size() - dot - 1 > static_cast<size_t>(s)) return false;
    if (!parse_decimal(text, s, x)) return false;
    return true;
  }

  // Marks the comparisons, IN lists, BETWEENs, ORDER BY and GROUP BY terms whose columns
  // are written raw, and the literals and markers written scaled beside them.
  Status collect_raw() {
    scaled_checked_ = SIZE_MAX;  // the tables' fields may have grown (CREATE TABLE)
    if (!any_scaled()) return ok();
    auto ref_ending = [&](size_t e, size_t &b, const Field *&f) -> Status {
      f = nullptr;
      std::string qual, name;
      if (!column_ref_ending(e, &b, qual, name) || names_.count(b) || !bare_before(b)) return ok();
      if (b > 0 && at(b - 1).is_punct(".")) return ok();
      return scaled_field(qual, name, f, b);
    };
    auto ref_starting = [&](size_t b, size_t &e, const Field *&f) -> Status {
      f = nullptr;
      std::string qual, name;
      if (!value_ref_at(b, e, qual, name) || !bare_after(e)) return ok();
      return scaled_field(qual, name, f, b);
    };
    // a single value [v] (or a sign and a value) beside a column of scale s
    auto value_fits = [&](size_t v, int scale, size_t &last) -> bool {
      size_t k = v;
      if ((at(k).is_punct("-") || at(k).is_punct("+")) && at(k + 1).kind == Tok::number) ++k;
      last = k;
      if (!value_ends(k + 1) && !is_comparison(at(k + 1))) return false;
      if (at(k).kind == Tok::param) return k == v;
      int64_t x;
      return scaled_literal(k, scale, x);
    };
    for (size_t k = 1; k < end(); ++k) {
      const Token &tk = at(k);
      if (is_comparison(tk)) {
        size_t lb = 0, re = 0, last = 0;
        const Field *lf = nullptr, *rf = nullptr;
        Status st = ref_ending(k - 1, lb, lf);
        if (st.ok()) st = ref_starting(k + 1, re, rf);
        if (!st.ok()) return st;
        if (lf && rf && lf->type.stored_scale == rf->type.stored_scale) {
          raw_refs_.insert(lb);
          raw_refs_.insert(k + 1);
        } else if (lf && !rf && value_fits(k + 1, lf->type.stored_scale, last) && bare_after(last)) {
          raw_refs_.insert(lb);
          raw_values_[last] = lf;
        } else if (lf && !rf) {
          // column op expression: compared exactly, the column as it is stored
          const size_t ee = comparison_operand_end(k + 1);
          if (ee > k + 1) compared_[lb] = {k, ee};
        } else if (rf && !lf && k >= 1) {
          size_t v = k - 1, vb = v;
          if (v >= 1 && (at(v - 1).is_punct("-") || at(v - 1).is_punct("+")) && at(v).kind == Tok::number && v >= 1 &&
              !ends_operand(v - 2))
            vb = v - 1;
          int64_t x;
          if (bare_before(vb) && (at(v).kind == Tok::param ? vb == v : scaled_literal(v, rf->type.stored_scale, x))) {
            raw_refs_.insert(k + 1);
            raw_values_[v] = rf;
          }
        }
        continue;
      }
      const bool in = tk.is("IN") && at(k + 1).is_punct("(") && !at(k + 2).is("SELECT");
      if (in || tk.is("BETWEEN")) {
        size_t e = at(k - 1).is("NOT") && k >= 2 ? k - 2 : k - 1, lb = 0;
        const Field *f = nullptr;
        Status st = ref_ending(e, lb, f);
        if (!st.ok()) return st;
        if (!f) continue;
        std::vector<size_t> values;
        bool all = true;
        if (in) {
          const size_t close = matching(k + 1);
          for (auto [vb, ve] : split(k + 2, close)) {
            size_t last = 0;
            all = all && value_fits(vb, f->type.stored_scale, last) && last + 1 == ve;
            values.push_back(last);
          }
        } else {
          size_t last = 0;
          all = value_fits(k + 1, f->type.stored_scale, last) && at(last + 1).is("AND");
          values.push_back(last);
          size_t last2 = 0;
          all = all && value_fits(last + 2, f->type.stored_scale, last2) && bare_after(last2);
          values.push_back(last2);
        }
        if (!all) continue;
        raw_refs_.insert(lb);
        for (size_t v : values) raw_values_[v] = f;
        continue;
      }
      // ORDER BY, GROUP BY, PARTITION BY: a term that is one column orders by its value
      // as stored (the same order)
      if (tk.is("BY") && (at(k - 1).is("ORDER") || at(k - 1).is("GROUP") || at(k - 1).is("PARTITION"))) {
        for (size_t j = k + 1; j < end();) {
          size_t ce = 0;
          std::string qual, name;
          const Field *f = nullptr;
          if (column_ref_starting(j, &ce, qual, name) && !names_.count(j)) {
            const Token &after = at(ce + 1);
            if (after.is_punct(",") || after.is("ASC") || after.is("DESC") || after.is("NULLS") || after.is_punct(")") ||
                after.kind == Tok::end || (after.kind == Tok::word && keywords().count(after.text))) {
              Status st = scaled_field(qual, name, f, j);
              if (!st.ok()) return st;
              if (f) raw_refs_.insert(j);
            }
          }
          // the next term of this list
          int depth = 0;
          size_t q = j;
          for (; q < end(); ++q) {
            if (at(q).is_punct("(")) ++depth;
            else if (at(q).is_punct(")")) { if (depth-- == 0) break; }
            else if (depth == 0 && at(q).is_punct(",")) break;
            else if (depth == 0 && (at(q).is("HAVING") || at(q).is("LIMIT") || at(q).is("ORDER") || at(q).is("UNION") ||
                                    at(q).is("EXCEPT") || at(q).is("INTERSECT") || at(q).is("WINDOW") || at(q).is("OFFSET") ||
                                    at(q).is("FETCH") || at(q).is("ROWS") || at(q).is("RANGE") || at(q).is("GROUPS")))
              break;
          }
          if (!at(q).is_punct(",")) break;
          j = q + 1;
        }
        continue;
      }
      // COUNT([DISTINCT] column) counts the values as stored (the same ones)
      if (tk.is("COUNT") && at(k + 1).is_punct("(")) {
        const size_t a = at(k + 2).is("DISTINCT") || at(k + 2).is("ALL") ? k + 3 : k + 2;
        size_t ce = 0;
        std::string qual, name;
        const Field *f = nullptr;
        if (column_ref_starting(a, &ce, qual, name) && at(ce + 1).is_punct(")")) {
          Status st = scaled_field(qual, name, f, a);
          if (!st.ok()) return st;
          if (f) raw_refs_.insert(a);
        }
        continue;
      }
      // JOIN ... USING (a, b): names of columns, not values
      if (tk.is("USING") && at(k + 1).is_punct("(")) {
        const size_t close = matching(k + 1);
        for (size_t j = k + 2; j < close; ++j) no_wrap_.insert(j);
        k = close;
      }
    }
    return ok();
  }

  // The end of the right operand of a comparison that starts at token b: the token at its
  // depth that ends it (AND, OR, THEN, a closing parenthesis, a comma, a clause); b when
  // the operand is of a form not compared exactly (another comparison, IN, LIKE, ...).
  size_t comparison_operand_end(size_t b) const {
    int depth = 0, cases = 0;
    for (size_t j = b; j < end(); ++j) {
      const Token &t = at(j);
      if (t.is_punct("(")) ++depth;
      else if (t.is_punct(")")) { if (depth-- == 0) return j; }
      else if (t.is("CASE")) ++cases;
      else if (t.is("END") && cases > 0) --cases;
      else if (depth > 0 || cases > 0) continue;
      else if (t.is_punct(",") || t.is_punct(";")) return j;
      else if (is_comparison(t) || t.is("IN") || t.is("LIKE") || t.is("BETWEEN") || t.is("IS") || t.is("NOT") ||
               t.is("ESCAPE") || t.is("COLLATE"))
        return b;
      else if (t.kind == Tok::word && keywords().count(t.text) && !t.is("NULL") && !t.is("CAST") && !t.is("SELECT"))
        return j;
    }
    return end();
  }

  // An operand of the engine's exact functions: SQL and the scale of its value (-1 for a
  // number as SQL holds it).
  struct ExactOperand {
    std::string sql;
    int scale = -1;
  };
  // The scale an exact expression [b, e) has by the typing rules; -1 when its type is
  // not exact.
  int exact_scale(size_t b, size_t e) const {
    const ColumnType t = type_of(b, e);
    if (!t.is_integer() && t.sqltype != QUILLON_GENERALIZED_NUMBER) return -1;
    return std::max(0, t.scale());
  }
  // [b, e) as an exact operand: a column, a literal, a marker, NULL, a sign, parentheses,
  // + - * / of such operands, SUM, AVG, MIN and MAX of one, and CAST to an exact type.
  // False (with st ok) for any other form.
  bool exact_operand(size_t b, size_t e, ExactOperand &out, Status &st) {
    if (b >= e) return false;
    for (const char *level : {"+-", "*/"}) {
      std::vector<size_t> ops;
      int depth = 0;
      for (size_t k = b; k < e; ++k) {
        const Token &t = at(k);
        if (depth == 0 && t.is("CASE")) {  // an operand
          k = case_end(k) - 1;
          continue;
        }
        if (t.is_punct("(")) ++depth;
        else if (t.is_punct(")")) --depth;
        else if (depth == 0 && t.kind == Tok::punct && t.text.size() == 1 && std::string(level).find(t.text[0]) != std::string::npos &&
                 k > b && ends_operand(k - 1))
          ops.push_back(k);
        else if (depth == 0 && t.kind == Tok::word && keywords().count(t.text) && !t.is("NULL") && !t.is("CAST"))
          return false;
        else if (depth == 0 && t.kind == Tok::punct && t.text != "+" && t.text != "-" && t.text != "*" && t.text != "/" &&
                 t.text != ".")
          return false;
      }
      if (ops.empty()) continue;
      const int scale = exact_scale(b, e);
      if (scale < 0) return false;
      std::string opstr, args;
      size_t from = b;
      for (size_t n = 0; n <= ops.size(); ++n) {
        const size_t te = n < ops.size() ? ops[n] : e;
        ExactOperand o;
        if (!exact_operand(from, te, o, st)) return false;
        args += ", " + o.sql + ", " + std::to_string(o.scale);
        if (n < ops.size()) {
          opstr += at(ops[n]).text;
          from = ops[n] + 1;
        }
      }
      // integers divide to the truncated quotient
      const bool truncating = scale == 0 && opstr.find('/') != std::string::npos;
      out.sql = "zel_x(" + quote_literal(opstr) + ", " + std::to_string(truncating ? -1 : scale) + ", 1, 0, ''" + args + ")";
      out.scale = scale;
      return true;
    }
    if (at(b).is_punct("-") || at(b).is_punct("+")) {
      if (!exact_operand(b + 1, e, out, st)) return false;
      if (at(b).is_punct("-")) out.sql = "(-" + out.sql + ")";
      return true;
    }
    if (at(b).is_punct("(") && matching(b) == e - 1) {
      if (at(b + 1).is("SELECT")) return false;
      if (!exact_operand(b + 1, e - 1, out, st)) return false;
      out.sql = "(" + out.sql + ")";
      return true;
    }
    if (e == b + 1) {
      const Token &t = at(b);
      if (t.kind == Tok::number) {
        if (!(st = check_number(b)).ok()) return false;
        out.sql = quote_literal(t.text);
        return true;
      }
      if (t.kind == Tok::string || t.kind == Tok::param || t.is("NULL")) {
        if (!(st = emit(b, e, out.sql)).ok()) return false;
        return true;
      }
    }
    // a column
    size_t ce = 0;
    std::string qual, name;
    if (column_ref_starting(b, &ce, qual, name) && ce + 1 == e) {
      const Field *f = nullptr;
      if (!(st = scaled_field(qual, name, f, b)).ok()) return false;
      const Field *plain = f ? f : resolve(qual, name);
      if (!plain || !(plain->type.is_integer() || plain->type.sqltype == QUILLON_GENERALIZED_NUMBER)) return false;
      in_ref_ = true;
      st = emit(b, e, out.sql);
      in_ref_ = false;
      if (!st.ok()) return false;
      out.scale = f ? f->type.stored_scale : -1;
      return true;
    }
    if (at(b).is("CASE") && case_end(b) == e) return exact_choice(b, e, out, st);
    // SUM, AVG, MIN, MAX of one operand; CAST to an exact type
    if (at(b).kind == Tok::word && at(b + 1).is_punct("(") && matching(b + 1) == e - 1) {
      const std::string &w = at(b).text;
      const size_t close = e - 1;
      if (w == "COALESCE" || w == "IFNULL" || w == "NVL" || w == "NULLIF") return exact_choice(b, e, out, st);
      if (w == "SUM" || w == "AVG" || w == "MIN" || w == "MAX") {
        if (at(b + 2).is("DISTINCT") || at(b + 2).is("ALL")) return false;
        const int scale = exact_scale(b, e);
        ExactOperand arg;
        if (scale < 0 || !exact_operand(b + 2, close, arg, st)) return false;
        if (w == "MIN" || w == "MAX") {
          if (arg.scale >= 0 && arg.scale != scale) return false;
          out.sql = (w == "MIN" ? "min(" : "max(") + arg.sql + ")";
          out.scale = arg.scale;
        } else {
          out.sql = std::string(w == "SUM" ? "zel_xsum(" : "zel_xavg(") + arg.sql + ", " + std::to_string(arg.scale) + ", 1, " +
                    std::to_string(scale) + ")";
          out.scale = scale;
        }
        return true;
      }
      if (w == "CAST") {
        const size_t as = cast_as(b, close);
        if (as == close) return false;
        ColumnType t;
        size_t i = as + 1;
        if (!parse_type(t_, i, default_charset(), default_charset(), t).ok() || i != close || !t.is_integer()) return false;
        ExactOperand arg;
        if (!exact_operand(b + 2, as, arg, st)) return false;
        out.sql = "zel_x('', " + std::to_string(t.scale()) + ", 1, " + std::to_string(exact_limit(t)) + ", '', " + arg.sql + ", " +
                  std::to_string(arg.scale) + ")";
        out.scale = t.scale();
        return true;
      }
    }
    return false;
  }
  // CASE ... END, COALESCE, IFNULL, NVL and NULLIF of exact values at [b, e): each value
  // (a THEN or ELSE value, an argument) written scaled at the scale of the expression's
  // type, which none of them exceeds (a CASE takes its largest branch's), and the rest
  // (conditions, a CASE's operand) as they are. False, with nothing written, when a
  // value is not exact or has a larger scale.
  // With exact_values false, a simple CASE on such a column whose values are written as
  // they are (any type).
  bool exact_choice(size_t b, size_t e, ExactOperand &out, Status &st, bool exact_values = true) {
    const int scale = exact_values ? exact_scale(b, e) : -1;
    if (exact_values && scale < 0) return false;
    const bool is_case = at(b).is("CASE");
    // the parts: [from, to) and whether it is a value
    std::vector<std::tuple<size_t, size_t, bool>> parts;
    if (is_case) {
      int depth = 0, cases = 0;
      size_t from = b + 1;
      bool value = false;
      for (size_t k = b + 1; k < e; ++k) {
        const Token &t = at(k);
        if (t.is_punct("(")) ++depth;
        else if (t.is_punct(")")) --depth;
        else if (t.is("CASE")) ++cases;
        else if (t.is("END") && k != e - 1) --cases;
        if (depth || cases) continue;
        if (t.is("WHEN") || t.is("THEN") || t.is("ELSE") || k == e - 1) {
          parts.emplace_back(from, k, value);
          value = t.is("THEN") || t.is("ELSE");
          from = k + 1;
        }
      }
    } else {
      for (auto [ab, ae] : split(b + 2, e - 1)) parts.emplace_back(ab, ae, true);
    }
    for (auto [vb, ve, value] : parts) {
      if (!exact_values || !value || (ve == vb + 1 && at(vb).is("NULL"))) continue;
      const ColumnType t = type_of(vb, ve);
      if (ve == vb + 1 && at(vb).kind == Tok::param) continue;
      if (!exact_type(t) || t.scale() > scale) return false;
    }
    std::string sql = is_case ? "CASE" : "";
    if (!is_case) sql = at(b).is("NULLIF") ? "nullif(" : at(b).is("COALESCE") ? "coalesce(" : "ifnull(";
    // CASE column WHEN v ...: a column kept scaled is compared exactly with each value,
    // as CASE WHEN zel_cmp(column, s, v, its scale) = 0 ...
    ExactOperand subject;
    if (is_case && std::get<0>(parts[0]) < std::get<1>(parts[0])) {
      auto [ob, oe, v0] = parts[0];
      size_t ce = 0;
      std::string qual, name;
      const Field *f = nullptr;
      if (column_ref_starting(ob, &ce, qual, name) && ce + 1 == oe && (st = scaled_field(qual, name, f, ob)).ok() && f &&
          !exact_operand(ob, oe, subject, st))
        return false;
      if (!st.ok()) return false;
      if (subject.scale <= 0) subject = ExactOperand{};
    }
    if (!exact_values && subject.sql.empty()) return false;
    size_t n = 0;
    for (auto [vb, ve, value] : parts) {
      std::string piece;
      if (!subject.sql.empty() && !value) {
        if (vb == b + 1) {  // the subject itself: written in each WHEN
          sql += " " + at(ve).text;
          continue;
        }
        ExactOperand other;
        if (!exact_operand(vb, ve, other, st)) {
          if (!st.ok()) return false;
          other = ExactOperand{};
          if (!(st = emit(vb, ve, other.sql)).ok()) return false;
        }
        sql += " zel_cmp(" + subject.sql + ", " + std::to_string(subject.scale) + ", " + other.sql + ", " + std::to_string(other.scale) +
               ") = 0 " + at(ve).text;
        continue;
      }
      if (vb < ve) {
        if (!exact_values || !value || (ve == vb + 1 && at(vb).is("NULL"))) st = emit(vb, ve, piece);
        else st = emit_exact(vb, ve, scale, 1, 0, std::string(), piece);
        if (!st.ok()) return false;
      }
      if (is_case) sql += (piece.empty() ? "" : " " + piece) + " " + at(ve).text;
      else sql += (n++ ? ", " : "") + piece;
    }
    out.sql = is_case ? sql : sql + ")";
    out.scale = scale;
    return true;
  }
  // [b, e) written to give its value scaled at `scale` (mode 1) or as the number (mode
  // 0), exactly where exact_operand knows its form, else from the number SQL computes;
  // checked by limit (as zel_x), a failure naming column.
  Status emit_exact(size_t b, size_t e, int scale, int mode, int limit, const std::string &column, std::string &out) {
    ExactOperand o;
    Status st;
    if (exact_operand(b, e, o, st)) {
      if (o.scale == scale && mode == 1 && limit == 0 && column.empty()) out += o.sql;
      else
        out += "zel_x('', " + std::to_string(scale) + ", " + std::to_string(mode) + ", " + std::to_string(limit) + ", " +
               quote_literal(column) + ", " + o.sql + ", " + std::to_string(o.scale) + ")";
      return ok();
    }
    if (!st.ok()) return st;
    std::string plain;
    if (!(st = emit(b, e, plain)).ok()) return st;
    out += "zel_x('', " + std::to_string(scale) + ", " + std::to_string(mode) + ", " + std::to_string(limit) + ", " +
           quote_literal(column) + ", " + plain + ", -1)";
    return ok();
  }

  // The SQL that writes operand `value` (of scale `scale`, -1 for a plain number) into
  // field f: converted to the column's form and type, checked where the table does not
  // check it.
  std::string assigned_sql(const std::string &value, int scale, const Field &f) const {
    const ColumnType &t = f.type;
    std::string sql;
    if (t.stored_scale > 0) {
      sql = "zel_x('', " + std::to_string(t.stored_scale) + ", 1, " + std::to_string(exact_limit(t)) + ", " + quote_literal(f.name) +
            ", " + value + ", " + std::to_string(scale) + ")";
    } else {
      const std::string plain = scale >= 0 ? "zel_x('', -1, 0, 0, '', " + value + ", " + std::to_string(scale) + ")" : value;
      if (t.is_integer() || (t.is_time() && t.sqltype != SQLDA2_INTERVAL)) {
        int a = 0, b = 0;
        if (t.sqltype == SQLDA_DECIMAL) { a = t.precision; b = t.scale(); }
        else if (t.is_integer()) { a = t.octet; b = t.scale(); }
        else a = t.chrono_scale;
        sql = "zel_cast(" + plain + ", " + std::to_string(t.sqltype) + ", " + std::to_string(a) + ", " + std::to_string(b) + ", " +
              quote_literal(f.name) + ")";
      } else {
        sql = plain;
      }
    }
    return f.checked ? sql : unchecked_sql(sql, f);
  }
  // The check of zel_check around a value written into a column made before the tables
  // carried it.
  static std::string unchecked_sql(const std::string &value, const Field &f) {
    const ColumnType &t = f.type;
    int a = 0, b = 0;
    if (t.is_text()) {
      const bool counted = t.sqltype == SQLDA_VARCHAR || t.sqltype == QUILLON_VARCHAR || t.sqltype == SQLDA_VARBYTE ||
                           t.sqltype == QUILLON_VARBYTE;
      a = counted ? t.octet - 4 : t.octet;
    } else if (t.sqltype == SQLDA_DECIMAL) {
      a = t.precision;
      b = t.scale();
    } else if (t.is_integer() || t.is_float()) {
      a = t.octet;
      b = t.scale();
    } else if (!t.is_time()) {
      return value;
    }
    return "zel_put(" + value + ", " + std::to_string(t.sqltype) + ", " + std::to_string(a) + ", " + std::to_string(b) + ", " +
           quote_literal(f.name) + ")";
  }

  // SELECT * and q.* at token k in a select list the engine does not read itself: the
  // columns of the tables it stands for, each that keeps its values scaled read as its
  // number. False in *done when the star can stay (no such column behind it); a failure
  // when the tables are not known well enough to list their columns.
  Status expand_star(size_t k, std::string &out, bool &done) {
    done = false;
    if (!any_scaled()) return ok();
    std::string qual;
    if (k >= 2 && at(k - 1).is_punct(".") && at(k - 2).is_name()) qual = at(k - 2).text;
    const std::vector<const TableRef *> refs = star_tables(k, qual);
    bool scaled = false, known = true;
    for (const TableRef *ref : refs) {
      if (!ref) { known = false; continue; }
      if (ref->rel)
        for (const Field &f : ref->rel->fields) scaled = scaled || f.type.stored_scale > 0;
      else known = false;
    }
    if (!scaled) return ok();
    if (!known || refs.empty())
      return fail(QUILLON_UNSUPPORTED, "SELECT * here needs its columns named: a table of the query keeps exact values that the "
                                       "star cannot list beside a view, a subquery or a join by USING");
    if (!qual.empty()) {
      // q.* : the qualifier and its dot are already written
      const size_t cut = out.rfind(quote_ident(qual));
      if (cut != std::string::npos) out.resize(cut);
      else if (!out.empty() && out.back() == '.') out.pop_back();
    }
    std::string list;
    for (const TableRef *ref : refs) {
      const std::string q = !ref->alias.empty() ? quote_ident(ref->alias) : quote_ident(ref->schema) + "." + quote_ident(ref->table);
      for (const Field &f : ref->rel->fields) {
        list += list.empty() ? "" : ", ";
        if (f.type.stored_scale > 0)
          list += "zel_num(" + q + "." + quote_ident(f.name) + ", " + std::to_string(f.type.stored_scale) + ") AS " + quote_ident(f.name);
        else
          list += q + "." + quote_ident(f.name);
      }
    }
    out += list;
    done = true;
    return ok();
  }
  // The table references a star at token k stands for (those of its select's FROM
  // clause, or the one named qual); a null entry for a source that is not a table.
  std::vector<const TableRef *> star_tables(size_t k, const std::string &qual) const {
    std::vector<const TableRef *> refs;
    // the FROM of this select: forward at the same depth
    int depth = 0;
    size_t from = end();
    for (size_t j = k + 1; j < end(); ++j) {
      if (at(j).is_punct("(")) ++depth;
      else if (at(j).is_punct(")")) { if (depth-- == 0) break; }
      else if (depth == 0 && at(j).is("FROM")) { from = j; break; }
    }
    if (from == end()) return refs;
    size_t stop = from + 1;
    depth = 0;
    for (; stop < end(); ++stop) {
      const Token &t = at(stop);
      if (t.is_punct("(")) {
        if (depth == 0 && (at(stop - 1).is("FROM") || at(stop - 1).is("JOIN") || at(stop - 1).is_punct(","))) refs.push_back(nullptr);
        ++depth;
      } else if (t.is_punct(")")) { if (depth-- == 0) break; }
      else if (depth == 0 && (t.is("WHERE") || t.is("GROUP") || t.is("ORDER") || t.is("LIMIT") || t.is("HAVING") || t.is("UNION") ||
                              t.is("EXCEPT") || t.is("INTERSECT") || t.is("WINDOW") || t.is("OFFSET") || t.is("FETCH") ||
                              t.is("RETURNING")))
        break;
      else if (depth == 0 && (t.is("USING") || t.is("NATURAL"))) refs.push_back(nullptr);
    }
    for (const TableRef &ref : tables_) {
      if (ref.row || ref.pos <= from || ref.pos >= stop) continue;
      int d = 0;
      for (size_t j = from + 1; j < ref.pos; ++j) d += at(j).is_punct("(") ? 1 : at(j).is_punct(")") ? -1 : 0;
      if (d != 0) continue;
      if (!qual.empty() && qual != ref.alias && (qual != ref.table || !ref.alias.empty())) continue;
      refs.push_back(ref.cte ? nullptr : &ref);
    }
    if (!qual.empty()) refs.erase(std::remove(refs.begin(), refs.end(), nullptr), refs.end());
    return refs;
  }

  // Emits tokens [b, e) as SQLite SQL.
  Status emit(size_t b, size_t e, std::string &out) {
    std::vector<size_t> starts(e > b ? e - b : 0, std::string::npos);
    for (size_t k = b; k < e && k < end(); ++k) {
      const Token &tk = at(k);
      if (!out.empty() && out.back() != ' ' && out.back() != '(') out.push_back(' ');
      starts[k - b] = out.size();
      if (auto as = assignments_.find(k); as != assignments_.end() && as->second.first <= e) {
        const Field &f = *as->second.second;
        const size_t ae = as->second.first;
        assignments_.erase(as);  // the expression itself is written plainly inside
        Status st = emit_assigned(k, ae, f, out);
        if (!st.ok()) return st;
        k = ae - 1;
        continue;
      }
      if (auto lr = later_refs_.find(k); lr != later_refs_.end()) {
        const TableRef *ref = nullptr;
        for (const TableRef &t : tables_)
          if (t.pos == k && !t.row) ref = &t;
        if (ref) {
          out += "(" + ref->later_sql + ")";
          if (lr->second.second) out += " AS " + quote_ident(ref->table);
          k = lr->second.first - 1;
          continue;
        }
      }
      if (auto ex = exact_items_.find(k); ex != exact_items_.end() && ex->second.first <= e) {
        // a select item the engine reads: its value scaled at its type's scale
        const size_t xe = ex->second.first;
        const int scale = ex->second.second;
        exact_items_.erase(ex);
        Status st = emit_exact(k, xe, scale, 1, 0, std::string(), out);
        if (!st.ok()) return st;
        if (auto nm = exact_names_of_.find(k); nm != exact_names_of_.end()) out += " AS " + quote_ident(nm->second);
        k = xe - 1;
        continue;
      }
      if (tk.is("CASE") && wrap_refs_ && !in_ref_ && any_scaled() && at(k + 1).kind != Tok::end && !at(k + 1).is("WHEN")) {
        // CASE column WHEN ...: the column compared exactly
        ExactOperand choice;
        Status st;
        const size_t ce = case_end(k);
        if (ce <= e && exact_choice(k, ce, choice, st, false)) {
          out += choice.sql;
          k = ce - 1;
          continue;
        }
        if (!st.ok()) return st;
      }
      if ((tk.kind == Tok::ident || tk.kind == Tok::word) && !emit_after_dot_ && wrap_refs_ && !in_ref_ && any_scaled()) {
        size_t ce = 0;
        std::string qual, name;
        if (value_ref_at(k, ce, qual, name) && ce < e) {
          const Field *f = nullptr;
          Status st = scaled_field(qual, name, f, k);
          if (!st.ok()) return st;
          if (f) {
            std::string ref;
            in_ref_ = true;
            st = emit(k, ce + 1, ref);
            in_ref_ = false;
            if (!st.ok()) return st;
            if (auto cmp = compared_.find(k); cmp != compared_.end() && cmp->second.second <= e && cmp->second.first == ce + 1) {
              // column op expression, exactly: zel_cmp(column, its scale, expression, -1) op 0
              const size_t op = cmp->second.first, oe = cmp->second.second;
              compared_.erase(cmp);
              ExactOperand other;
              if (!exact_operand(op + 1, oe, other, st)) {
                if (!st.ok()) return st;
                other = ExactOperand{};
                if (!(st = emit(op + 1, oe, other.sql)).ok()) return st;
              }
              out += "zel_cmp(" + ref + ", " + std::to_string(f->type.stored_scale) + ", " + other.sql + ", " + std::to_string(other.scale) +
                     ") " + at(op).text + " 0";
              k = oe - 1;
              emit_after_dot_ = false;
              continue;
            }
            if (raw_refs_.count(k)) {
              out += ref;
            } else {
              out += "zel_num(" + ref + ", " + std::to_string(f->type.stored_scale) + ")";
              if (whole_item(k, ce)) out += " AS " + quote_ident(name);
            }
            k = ce;
            emit_after_dot_ = false;
            continue;
          }
        }
      }
      if (auto ss = star_sql_.find(k); ss != star_sql_.end() && tk.is_punct("*")) {
        if (k >= 2 && at(k - 1).is_punct(".")) {
          // q.* : the qualifier and its dot are written already
          const size_t cut = out.rfind(quote_ident(at(k - 2).text));
          if (cut != std::string::npos) out.resize(cut);
        }
        out += ss->second;
        continue;
      }
      if (tk.is_punct("*") && !in_ref_ && !raw_stars_.count(k) && any_scaled() &&
          ((k >= 1 && (at(k - 1).is("SELECT") || at(k - 1).is("DISTINCT") || at(k - 1).is("ALL") ||
                       (at(k - 1).is_punct(",") && in_select_list(k)))) ||
           (k >= 2 && at(k - 1).is_punct(".") && at(k - 2).is_name() && (at(k + 1).is_punct(",") || at(k + 1).is("FROM")))) &&
          !(k >= 3 && at(k - 1).is("SELECT") && at(k - 2).is_punct("(") && at(k - 3).is("EXISTS"))) {
        bool done = false;
        Status st = expand_star(k, out, done);
        if (!st.ok()) return st;
        if (done) {
          emit_after_dot_ = false;
          continue;
        }
      }
      switch (tk.kind) {
        case Tok::string: {
          Status s = emit_string(k, out);
          if (!s.ok()) return s;
          break;
        }
        case Tok::number: {
          Status s = check_number(k);
          if (!s.ok()) return s;
          int64_t x = 0;
          if (auto rv = raw_values_.find(k); rv != raw_values_.end() && scaled_literal(k, rv->second->type.stored_scale, x))
            out += std::to_string(x);  // beside a column that is written raw: the scaled value
          else
            out += tk.text;
          break;
        }
        case Tok::ident:
          if (at(k + 1).is_punct(".") && at(k + 2).is("DBKEY")) {
            out += qualifier_sql(tk.text) + ".rowid";
            k += 2;
          } else {
            if (!name_matches(tk.text)) return mismatch(tk);
            out += quote_ident(tk.text);
          }
          break;
        case Tok::param: {
          Marker m = marker_at(k);
          p_.markers.push_back(m);
          out += "?" + std::to_string(p_.markers.size());
          break;
        }
        case Tok::punct:
          if (tk.text == ";") return syntax_at(tk, "one statement expected");
          if (tk.text == "+" || tk.text == "-" || tk.text == "/" || tk.text == "*") {
            bool done = false;
            Status s = emit_operator(b, e, k, starts, out, done);
            if (!s.ok()) return s;
            if (done) break;
          }
          if (tk.text == ")" || tk.text == "," || tk.text == ".") {
            if (!out.empty() && out.back() == ' ') out.pop_back();
          }
          out += tk.text;
          if (tk.text == ".") { emit_after_dot_ = true; continue; }
          break;
        case Tok::word: {
          Status s = emit_word(k, e, out);
          if (!s.ok()) return s;
          break;
        }
        case Tok::end: break;
      }
      emit_after_dot_ = false;
    }
    return ok_status();
  }

  Status emit_word(size_t &k, size_t e, std::string &out) {
    const Token &tk = at(k);
    const std::string &w = tk.text;
    bool after_dot = emit_after_dot_;
    emit_after_dot_ = false;
    if (after_dot) {
      if (w != "DBKEY" && !name_matches(w)) return mismatch(tk);
      out += w == "DBKEY" ? std::string("rowid") : quote_ident(w);
      return ok();
    }
    if (at(k + 1).is_punct(".") && at(k + 2).is("DBKEY")) {
      out += qualifier_sql(w) + ".rowid";
      k += 2;
      return ok();
    }
    if (qualify_.count(k)) {
      out += quote_ident(r_.default_schema) + "." + quote_ident(w);
      return ok();
    }
    // Most words are names and plain keywords: the forms below are tried only for the
    // words that begin one (a long query has thousands of words to write).
    const bool special = special_word(w);
    if (special && w == "DBKEY" && !resolve("", w)) {
      std::string q = base_qualifier();
      out += q.empty() ? "rowid" : q + ".rowid";
      return ok();
    }
    if (special && w == "LIMIT" && at(k + 1).is("TO")) {
      size_t j = k + 2, stop = j;
      int depth = 0;
      while (stop < e && stop < end()) {
        if (at(stop).is_punct("(")) ++depth;
        if (at(stop).is_punct(")")) { if (depth == 0) break; --depth; }
        if (depth == 0 && (at(stop).is("ROW") || at(stop).is("ROWS"))) break;
        ++stop;
      }
      if (!(at(stop).is("ROW") || at(stop).is("ROWS")) || stop == j) return syntax_at(at(stop), "LIMIT TO n ROWS expected");
      out += "LIMIT ";
      Status s = emit(j, stop, out);
      if (!s.ok()) return s;
      k = stop;
      return ok();
    }
    // OFFSET n ROW[S] [FETCH FIRST|NEXT [n] ROW[S] ONLY] and FETCH FIRST ... ONLY alone
    if (special && ((w == "OFFSET" && rows_after(k + 1) < e) || (w == "FETCH" && (at(k + 1).is("FIRST") || at(k + 1).is("NEXT"))))) {
      std::string offset, count = "-1";
      size_t j = k;
      if (w == "OFFSET") {
        size_t rows = rows_after(k + 1);
        Status st = emit(k + 1, rows, offset);
        if (!st.ok()) return st;
        j = rows + 1;
      }
      if (at(j).is("FETCH") && (at(j + 1).is("FIRST") || at(j + 1).is("NEXT"))) {
        size_t rows = rows_after(j + 2);
        if (rows >= e || !at(rows + 1).is("ONLY")) return syntax_at(at(j), "FETCH FIRST n ROWS ONLY expected");
        count = "1";
        if (rows > j + 2) {
          count.clear();
          Status st = emit(j + 2, rows, count);
          if (!st.ok()) return st;
        }
        j = rows + 2;
      }
      out += "LIMIT " + count + (offset.empty() ? std::string() : " OFFSET " + offset);
      k = j - 1;
      return ok();
    }
    if (special && w == "CURRENT" && at(k + 1).is("OF") && at(k + 2).is_name()) {
      p_.current_of = at(k + 2).text;
      std::string q = base_qualifier();
      out += (q.empty() ? std::string("rowid") : q + ".rowid") + " = :zel_current_of";
      k += 2;
      return ok();
    }
    // DATE 'text', DATE VMS 'text', TIME 'text', TIMESTAMP 'text': binary times
    if (special && (w == "DATE" || w == "TIME" || w == "TIMESTAMP") &&
        (at(k + 1).kind == Tok::string || (w == "DATE" && (at(k + 1).is("VMS") || at(k + 1).is("ANSI")) && at(k + 2).kind == Tok::string))) {
      size_t lit = at(k + 1).kind == Tok::string ? k + 1 : k + 2;
      int64_t t;
      if (!parse_timestamp_text(at(lit).text, t)) return fail(QUILLON_BAD_VALUE, "not a date-time: '" + at(lit).text + "'");
      out += std::to_string(t);
      k = lit;
      return ok();
    }
    // INTERVAL 'text' qualifier: its value (months for YEAR and MONTH, else 100 ns units)
    if (special && w == "INTERVAL" && at(k + 1).kind == Tok::string) {
      ColumnType t;
      size_t q = 0;
      Status st = interval_qualifier(k + 2, t, q);
      if (!st.ok()) return st;
      int64_t v;
      if (!parse_interval_text(at(k + 1).text, t.chrono_scale, v)) return fail(QUILLON_BAD_VALUE, "not an interval: '" + at(k + 1).text + "'");
      out += std::to_string(v);
      k = q - 1;
      return ok();
    }
    // the current date and time, by the runtime's clock; an optional precision
    if (special && (w == "CURRENT_TIMESTAMP" || w == "LOCALTIMESTAMP" || w == "CURRENT_DATE" || w == "CURRENT_TIME")) {
      int code = w == "CURRENT_DATE" ? QUILLON_CHRONO_DATE : w == "CURRENT_TIME" ? QUILLON_CHRONO_TIME : QUILLON_CHRONO_TIMESTAMP;
      out += "zel_now(" + std::to_string(code) + ")";
      if (w != "CURRENT_DATE" && at(k + 1).is_punct("(") && at(k + 2).kind == Tok::number && at(k + 3).is_punct(")")) k += 3;
      return ok();
    }
    // an alias that is a word of the dialect: AS FIRST, AS LAST
    if (k > 0 && at(k - 1).is("AS") && keywords().count(w) && alias_follows(k + 1)) {
      out += quote_ident(w);
      return ok();
    }
    // SUM of an exact number with a scale adds decimally (also over a window), its
    // operand exact where its form is known
    if (special && w == "SUM" && at(k + 1).is_punct("(") && !at(k + 2).is("DISTINCT") && !at(k + 2).is("ALL")) {
      size_t close = matching(k + 1);
      ColumnType t = close < end() ? type_of(k + 2, close) : ColumnType{};
      if (close < end() && (t.is_integer() || t.sqltype == QUILLON_GENERALIZED_NUMBER) && t.scale() > 0) {
        ExactOperand o;
        Status st;
        if (!exact_operand(k + 2, close, o, st)) {
          if (!st.ok()) return st;
          o = ExactOperand{};
          if (!(st = emit(k + 2, close, o.sql)).ok()) return st;
        }
        out += "zel_xsum(" + o.sql + ", " + std::to_string(o.scale) + ", 0, " + std::to_string(t.scale()) + ")";
        k = close;
        return ok();
      }
    }
    // MIN and MAX of a column that keeps its values scaled: of the values as stored
    if (special && (w == "MIN" || w == "MAX") && at(k + 1).is_punct("(") && any_scaled()) {
      const size_t close = matching(k + 1);
      ExactOperand o;
      Status st;
      if (close < end() && !at(close + 1).is("OVER") && exact_operand(k, close + 1, o, st) && o.scale > 0) {
        out += "zel_num(" + o.sql + ", " + std::to_string(o.scale) + ")";
        k = close;
        return ok();
      }
      if (!st.ok()) return st;
    }
    // X'4142': a binary literal, its hexadecimal digits checked
    if (special && w == "X" && at(k + 1).kind == Tok::string && at(k + 1).pos == tk.pos + 1) {
      const std::string &hex = at(k + 1).text;
      if (hex.size() % 2 || hex.find_first_not_of("0123456789ABCDEFabcdef") != std::string::npos)
        return fail(QUILLON_BAD_VALUE, "not a binary literal: X'" + hex + "'");
      out += "X'" + hex + "'";
      ++k;
      return ok();
    }
    if (special && at(k + 1).is_punct("(") && (w == "POSITION" || w == "CONCAT" || w == "OCTET_LENGTH" || w == "LPAD" || w == "RPAD")) {
      size_t close = matching(k + 1);
      if (close >= end()) return syntax_at(at(k + 1), "unbalanced parenthesis");
      std::vector<std::string> args;
      if (w == "POSITION") {
        // POSITION(a IN b): where a starts in b, 0 when it does not
        size_t in = close;
        for (size_t j = k + 2; j < close && in == close; ++j)
          if (at(j).is("IN")) in = j;
        if (in == close) return syntax_at(at(k + 2), "POSITION(a IN b) expected");
        args.resize(2);
        Status st = emit(k + 2, in, args[0]);
        if (st.ok()) st = emit(in + 1, close, args[1]);
        if (!st.ok()) return st;
        out += "instr(" + args[1] + ", " + args[0] + ")";
      } else {
        for (auto [ab, ae] : split(k + 2, close)) {
          args.emplace_back();
          Status st = emit(ab, ae, args.back());
          if (!st.ok()) return st;
        }
        if (args.empty()) return syntax_at(at(close), "an argument expected");
        if (w == "CONCAT") {
          // the standard concatenation: null when any argument is null
          out += "(";
          for (size_t a = 0; a < args.size(); ++a) out += (a ? " || " : "") + args[a];
          out += ")";
        } else if (w == "OCTET_LENGTH") {
          if (args.size() != 1) return syntax_at(at(close), "OCTET_LENGTH takes one argument");
          out += "length(CAST(" + args[0] + " AS BLOB))";
        } else {
          if (args.size() < 2 || args.size() > 3) return syntax_at(at(close), w + "(text, length[, fill]) expected");
          out += std::string(w == "LPAD" ? "zel_lpad(" : "zel_rpad(") + args[0] + ", " + args[1] + ", " +
                 (args.size() == 3 ? args[2] : std::string("' '")) + ")";
        }
      }
      k = close;
      return ok();
    }
    if (special && at(k + 1).is_punct("(") && (w == "CAST" || w == "EXTRACT" || w == "UPPER" || w == "LOWER")) {
      size_t close = matching(k + 1);
      if (close >= end()) return syntax_at(at(k + 1), "unbalanced parenthesis");
      if (w == "CAST") return emit_cast(k, close, out);
      if (w == "EXTRACT") return emit_extract(k, close, out);
      std::string arg;
      Status st = emit(k + 2, close, arg);
      if (!st.ok()) return st;
      ColumnType t = type_of(k + 2, close);
      const std::string cs = t.is_text() && !t.charset.empty() ? t.charset : default_charset();
      out += std::string(w == "UPPER" ? "zel_upper(" : "zel_lower(") + arg + ", " + quote_literal(cs) + ")";
      k = close;
      return ok();
    }
    if (at(k + 1).is_punct("(")) {
      size_t close = matching(k + 1);
      if (close >= end()) return syntax_at(at(k + 1), "unbalanced parenthesis");
      if (w == "TRIM") return emit_trim(k, close, out);
      if (w == "SUBSTRING") return emit_substring(k, close, out);
      static const std::set<std::string> passthrough_kw = {"EXISTS", "IN", "VALUES", "AS", "ON", "USING", "AND", "OR", "NOT",
                                                           "KEY", "UNIQUE", "CHECK", "REFERENCES", "INTO", "SELECT", "WHEN",
                                                           "THEN", "ELSE", "FROM", "WHERE", "BY", "TABLE", "INDEX"};
      if (!passthrough_kw.count(w) && !keywords().count(w)) {
        if (w == "CHAR_LENGTH" || w == "CHARACTER_LENGTH") out += "length";
        else if (w == "OCTET_LENGTH") out += "octet_length";
        else out += w;
        return ok();
      }
    }
    if (keywords().count(w)) {
      out += w;
      return ok();
    }
    if (!name_matches(w)) return mismatch(tk);
    out += quote_ident(w);
    return ok();
  }

  // Names match byte for byte. SQLite alone would take NAME for a column "Name": a name
  // that matches a field of the statement's tables only when case is ignored is unknown.
  bool name_matches(const std::string &name) const {
    if (tables_.size() >= kIndexFrom) {
      index_tables();
      return exact_names_.count(name) || !folded_names_.count(fold(name));
    }
    bool folded = false;
    for (const TableRef &ref : tables_) {
      if (!ref.rel) continue;
      for (const Field &f : ref.rel->fields) {
        if (f.name == name) return true;
        folded = folded || (f.name.size() == name.size() &&
                            std::equal(f.name.begin(), f.name.end(), name.begin(), [](char x, char y) {
                              return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
                            }));
      }
    }
    return !folded;
  }
  Status mismatch(const Token &tk) const {
    return fail(QUILLON_NO_SUCH_OBJECT, "no such column: " + tk.text + " (names match in case too)");
  }

  size_t matching(size_t open) const {
    int depth = 0;
    for (size_t k = open; k < end(); ++k) {
      if (at(k).is_punct("(")) ++depth;
      else if (at(k).is_punct(")") && --depth == 0) return k;
    }
    return end();
  }

  // The ROW or ROWS that ends the count of OFFSET or FETCH starting at token k (at the
  // same depth, before any other word of the dialect); end() when there is none.
  size_t rows_after(size_t k) const {
    int depth = 0;
    for (size_t j = k; j < end(); ++j) {
      if (at(j).is_punct("(")) ++depth;
      else if (at(j).is_punct(")")) { if (--depth < 0) return end(); }
      else if (depth == 0 && (at(j).is("ROW") || at(j).is("ROWS"))) return j;
      else if (depth == 0 && at(j).kind == Tok::word && keywords().count(at(j).text)) return end();
    }
    return end();
  }

  // Whether the text after an alias at token k goes on as a select list does.
  bool alias_follows(size_t k) const {
    const Token &t = at(k);
    return t.kind == Tok::end || t.is_punct(",") || t.is_punct(")") || t.is("FROM") || t.is("WHERE") || t.is("ORDER") ||
           t.is("GROUP") || t.is("HAVING") || t.is("UNION") || t.is("EXCEPT") || t.is("INTERSECT") || t.is("LIMIT") ||
           t.is("INTO");
  }

  // CAST(x AS type): to a number or date-time type through zel_cast, which refuses a
  // value that is not one of the type; to a text type as SQLite's CAST to TEXT or BLOB.
  // The AS of CAST(x AS type) whose CAST is at token k and closes at `close`; close when
  // there is none.
  size_t cast_as(size_t k, size_t close) const {
    size_t as = close;
    int depth = 0;
    for (size_t j = k + 2; j < close; ++j) {
      if (at(j).is_punct("(")) ++depth;
      else if (at(j).is_punct(")")) --depth;
      else if (depth == 0 && at(j).is("AS")) as = j;
    }
    return as;
  }
  Status emit_cast(size_t &k, size_t close, std::string &out) {
    const size_t as = cast_as(k, close);
    if (as == close) return syntax_at(at(close), "CAST(value AS type) expected");
    ColumnType t;
    size_t i = as + 1;
    Status st = parse_type(t_, i, default_charset(), default_charset(), t);
    if (!st.ok()) return st;
    if (i != close) return syntax_at(at(i), ") expected after the data type");
    std::string arg;
    if (t.is_text() && t.sqltype != SQLDA_VARBYTE && t.sqltype != QUILLON_VARBYTE) {
      // an exact value's text, at its scale
      ExactOperand o;
      if (exact_operand(k + 2, as, o, st) && o.scale >= 0) {
        out += "zel_x('', " + std::to_string(o.scale) + ", 2, 0, '', " + o.sql + ", " + std::to_string(o.scale) + ")";
        k = close;
        return ok();
      }
      if (!st.ok()) return st;
    }
    st = emit(k + 2, as, arg);
    if (!st.ok()) return st;
    int a = 0, b = 0;
    if (t.is_integer() && t.sqltype != SQLDA_DECIMAL) { a = t.octet; b = t.scale(); }
    else if (t.sqltype == SQLDA_DECIMAL) { a = t.precision; b = t.scale(); }
    else if (t.is_float()) a = t.octet;
    else if (t.is_time()) a = t.chrono_scale;
    if (t.is_integer() || t.is_float() || t.is_time())
      out += "zel_cast(" + arg + ", " + std::to_string(t.sqltype) + ", " + std::to_string(a) + ", " + std::to_string(b) + ")";
    else if (t.sqltype == SQLDA_VARBYTE || t.sqltype == QUILLON_VARBYTE)
      out += "CAST(" + arg + " AS BLOB)";
    else
      out += "CAST(" + arg + " AS TEXT)";
    k = close;
    return ok();
  }

  // EXTRACT(field FROM x)
  Status emit_extract(size_t &k, size_t close, std::string &out) {
    static const std::set<std::string> fields = {"YEAR", "MONTH", "DAY", "HOUR", "MINUTE", "SECOND", "WEEKDAY"};
    if (!at(k + 2).is_name() || !fields.count(at(k + 2).text) || !at(k + 3).is("FROM") || k + 4 >= close)
      return syntax_at(at(k + 2), "EXTRACT(YEAR|MONTH|DAY|HOUR|MINUTE|SECOND|WEEKDAY FROM value) expected");
    ColumnType t = type_of(k + 4, close);
    if (!t.is_time()) return fail(QUILLON_INCOMPATIBLE_TYPE, "EXTRACT needs a date-time or interval value");
    std::string arg;
    Status st = emit(k + 4, close, arg);
    if (!st.ok()) return st;
    out += "zel_extract(" + quote_literal(at(k + 2).text) + ", " + arg + ", " + std::to_string(t.sqltype) + ", " +
           std::to_string(t.chrono_scale) + ")";
    k = close;
    return ok();
  }

  // TRIM([LEADING|TRAILING|BOTH] [chars] FROM x) and TRIM(x)
  Status emit_trim(size_t &k, size_t close, std::string &out) {
    size_t i = k + 2;
    std::string fn = "trim";
    if (at(i).is("LEADING")) { fn = "ltrim"; ++i; }
    else if (at(i).is("TRAILING")) { fn = "rtrim"; ++i; }
    else if (at(i).is("BOTH")) { ++i; }
    size_t from = i;
    int depth = 0;
    for (; from < close; ++from) {
      if (at(from).is_punct("(")) ++depth;
      if (at(from).is_punct(")")) --depth;
      if (depth == 0 && at(from).is("FROM")) break;
    }
    std::string chars, arg;
    Status s;
    if (from < close) {
      if (from > i) { s = emit(i, from, chars); if (!s.ok()) return s; }
      s = emit(from + 1, close, arg);
    } else {
      s = emit(i, close, arg);
    }
    if (!s.ok()) return s;
    if (arg.empty()) return syntax_at(at(close), "TRIM needs a value");
    out += fn + "(" + arg + (chars.empty() ? std::string() : ", " + chars) + ")";
    k = close;
    return ok();
  }

  // SUBSTRING(x FROM a [FOR b]) and SUBSTRING(x, a[, b])
  Status emit_substring(size_t &k, size_t close, std::string &out) {
    size_t from = close, forp = close;
    int depth = 0;
    for (size_t j = k + 2; j < close; ++j) {
      if (at(j).is_punct("(")) ++depth;
      if (at(j).is_punct(")")) --depth;
      if (depth == 0 && at(j).is("FROM") && from == close) from = j;
      if (depth == 0 && at(j).is("FOR")) forp = j;
    }
    if (from == close) {
      out += "substr(";
      Status s = emit(k + 2, close, out);
      if (!s.ok()) return s;
      out += ")";
      k = close;
      return ok();
    }
    std::string x, a, b;
    Status s = emit(k + 2, from, x);
    if (s.ok()) s = emit(from + 1, forp, a);
    if (s.ok() && forp < close) s = emit(forp + 1, close, b);
    if (!s.ok()) return s;
    out += "substr(" + x + ", " + a + (b.empty() ? std::string() : ", " + b) + ")";
    k = close;
    return ok();
  }

  // ---- select lists ----
  // Splits [b, e) at top-level commas.
  std::vector<std::pair<size_t, size_t>> split(size_t b, size_t e) const {
    std::vector<std::pair<size_t, size_t>> parts;
    int depth = 0;
    size_t s = b;
    for (size_t k = b; k < e; ++k) {
      if (at(k).is_punct("(")) ++depth;
      else if (at(k).is_punct(")")) --depth;
      else if (depth == 0 && at(k).is_punct(",")) {
        parts.emplace_back(s, k);
        s = k + 1;
      }
    }
    if (s < e) parts.emplace_back(s, e);
    return parts;
  }

  Item analyse_item(size_t b, size_t e) const {
    Item it;
    size_t last = e - 1;
    bool interval_literal = false;  // INTERVAL 'x' YEAR TO MONTH: MONTH is no alias
    for (size_t k = b; k + 1 < e; ++k) interval_literal = interval_literal || (at(k).is("INTERVAL") && at(k + 1).kind == Tok::string);
    if (interval_literal && !at(last - 1).is("AS")) {
      // no alias
    } else if (e - b >= 3 && at(last - 1).is("AS") && at(last).is_name()) {
      // "expr AS alias": any word, a word of the dialect too
      it.alias = at(last).text;
      e = last - 1;
    } else if (e - b >= 2 && at(last).is_name() && !(at(last).kind == Tok::word && keywords().count(at(last).text)) &&
        (at(last - 1).is("AS") || at(last - 1).is_name() || at(last - 1).is_punct(")") ||
         at(last - 1).kind == Tok::number || at(last - 1).kind == Tok::string) &&
        !at(last - 1).is_punct(".")) {
      // "expr AS alias" or "expr alias" (but not "q.name")
      if (!(at(last - 1).is_name() && e - b == 2 && false)) {
        it.alias = at(last).text;
        e = at(last - 1).is("AS") ? last - 1 : last;
      }
    }
    std::string qual, name;
    size_t ce = 0;
    if (e - b == 1 && at(b).is_punct("*")) { it.source = Item::star; return it; }
    if (e - b == 3 && at(b + 2).is_punct("*")) { it.source = Item::star; return it; }
    if (column_ref_starting(b, &ce, qual, name) && ce + 1 == e) {
      if (name == "DBKEY" && !resolve(qual, name)) {
        it.source = Item::dbkey;
        it.typed = true;
        it.type = dbkey_type();
        if (it.alias.empty()) it.alias = "DBKEY";
        return it;
      }
      it.source = Item::column;
      if (const Field *f = resolve(qual, name)) {
        it.typed = true;
        it.type = f->type;
      } else if (qual.empty() && (name == "CURRENT_DATE" || name == "CURRENT_TIME" || name == "CURRENT_TIMESTAMP" ||
                                  name == "LOCALTIMESTAMP")) {
        it.source = Item::expression;
        it.typed = true;
        it.type = atom_type(b, e);
      }
      if (it.alias.empty()) it.alias = name;
      return it;
    }
    it.source = Item::expression;
    it.typed = true;
    it.type = expression_type(b, e);
    return it;
  }

  // ---- types of expressions ----
  ColumnType unknown_type() const { return varchar_type(QUILLON_VARCHAR, kUnknownLength, default_charset()); }
  static bool is_number_type(const ColumnType &t) {
    return t.is_integer() || t.is_float() || t.sqltype == QUILLON_GENERALIZED_NUMBER;
  }
  static bool is_datetime(const ColumnType &t) { return t.sqltype == SQLDA_DATE || t.sqltype == SQLDA2_DATETIME; }
  static bool is_month_interval(const ColumnType &t) {
    return t.sqltype == SQLDA2_INTERVAL && (t.chrono_scale == QUILLON_INTERVAL_YEAR || t.chrono_scale == QUILLON_INTERVAL_MONTH ||
                                            t.chrono_scale == QUILLON_INTERVAL_YEAR_TO_MONTH);
  }
  static ColumnType chrono_type(int16_t sqltype, int code, int precision) {
    ColumnType t = fixed_type(sqltype, 8, 8);
    t.chrono_scale = code;
    t.chrono_precision = precision;
    return t;
  }
  // A number as the engine describes computed numbers: a number text with a scale.
  static ColumnType number_type(const ColumnType &t) {
    if (t.is_float()) return fixed_type(SQLDA_FLOAT, 8, 8);
    return generalized_number(24, std::min(18, std::max(0, t.scale())));
  }

  // Whether token k closes an operand (so that a + or - after it is binary).
  bool ends_operand(size_t k) const {
    const Token &t = at(k);
    switch (t.kind) {
      case Tok::number: case Tok::string: case Tok::param: case Tok::ident: return true;
      case Tok::punct: return t.text == ")";
      case Tok::word: return t.is("END") || t.is("NULL") || !keywords().count(t.text);
      default: return false;
    }
  }
  // The token after the END that closes the CASE at token k.
  size_t case_end(size_t k) const {
    int cases = 0;
    for (size_t j = k; j < end(); ++j) {
      if (at(j).is("CASE")) ++cases;
      else if (at(j).is("END") && --cases == 0) return j + 1;
    }
    return end();
  }
  // The end of the operand that starts at token k: at the additive level it runs over
  // * and /, at the multiplicative level it is one (signed) primary.
  size_t operand_end(size_t k, size_t limit, bool additive) const {
    size_t j = k;
    while (j < limit && (at(j).is_punct("-") || at(j).is_punct("+"))) ++j;
    while (j < limit) {
      const Token &t = at(j);
      if (t.is_punct("(")) j = matching(j) + 1;
      else if (t.is("CASE")) j = case_end(j);
      else if ((t.is("DATE") || t.is("TIME") || t.is("TIMESTAMP") || t.is("INTERVAL")) && at(j + 1).kind == Tok::string) {
        j += 2;
        while (j < limit && at(j).kind == Tok::word && !keywords().count(at(j).text) && !at(j + 1).is_punct(".")) ++j;
        if (at(j).is_punct("(")) j = matching(j) + 1;
      } else if (t.kind == Tok::word && at(j + 1).is_punct("(") && (!keywords().count(t.text) || t.is("CAST")))
        j = matching(j + 1) + 1;
      else if (t.is_name() && at(j + 1).is_punct(".")) j += 2;
      else if (t.kind != Tok::punct && (t.kind != Tok::word || !keywords().count(t.text) || t.is("NULL"))) ++j;
      else return j;
      if (!additive) return j;
      if (!(at(j).is_punct("*") || at(j).is_punct("/"))) return j;
      ++j;
      while (j < limit && (at(j).is_punct("-") || at(j).is_punct("+"))) ++j;
    }
    return std::min(j, limit);
  }
  // The start of the operand that ends just before token k, down to `floor`: at the
  // additive level it runs back over + and -, at the multiplicative level over * and /.
  size_t operand_start(size_t k, size_t floor, bool additive) const {
    size_t j = k;
    while (j > floor) {
      const Token &t = at(j - 1);
      // Back over a bracketed run: ( ... ) or CASE ... END, nested; the operand starts
      // at j when its opening lies below floor.
      auto opening = [&](auto closes, auto opens, size_t &q) {
        int depth = 0;
        for (q = j - 1;; --q) {
          if (closes(at(q))) ++depth;
          else if (opens(at(q)) && --depth == 0) return true;
          if (q == floor) return false;
        }
      };
      if (t.is_punct(")") || t.is("END")) {
        const bool paren = t.is_punct(")");
        size_t q = 0;
        const bool found = paren ? opening([](const Token &x) { return x.is_punct(")"); },
                                           [](const Token &x) { return x.is_punct("("); }, q)
                                 : opening([](const Token &x) { return x.is("END"); },
                                           [](const Token &x) { return x.is("CASE"); }, q);
        if (!found) return j;
        j = q;
        if (paren && j > floor && at(j - 1).kind == Tok::word && (!keywords().count(at(j - 1).text) || at(j - 1).is("CAST")))
          --j;
        continue;
      }
      if (t.is_punct("*") || t.is_punct("/") || t.is_punct(".") ||
          (additive && (t.is_punct("+") || t.is_punct("-")))) {
        --j;
        continue;
      }
      if (t.kind == Tok::punct) return j;
      if (t.kind == Tok::word && keywords().count(t.text) && !t.is("NULL")) return j;
      --j;
    }
    return j;
  }

  // The type of the expression [b, e), from its operators and operands; an expression
  // whose type cannot be known is a VARCHAR long enough for the values it may give.
  ColumnType type_of(size_t b, size_t e) const {
    if (b >= e) return unknown_type();
    if (at(b).is_punct("(") && matching(b) == e - 1) {
      if (at(b + 1).is("SELECT")) return subquery_type(b + 1, e - 1);
      return type_of(b + 1, e - 1);
    }
    int depth = 0, cases = 0;
    std::vector<size_t> adds, muls;  // the top-level operators, in order
    bool boolean = false;
    std::vector<size_t> concat;
    for (size_t k = b; k < e; ++k) {
      const Token &t = at(k);
      if (t.is_punct("(")) { ++depth; continue; }
      if (t.is_punct(")")) { --depth; continue; }
      if (depth) continue;
      if (t.is("CASE")) { ++cases; continue; }
      if (t.is("END")) { --cases; continue; }
      if (cases) continue;
      if (is_comparison(t) || t.is("OR") || t.is("AND") || t.is("NOT") || t.is("IS") || t.is("LIKE") || t.is("BETWEEN") ||
          t.is("IN") || t.is("EXISTS"))
        boolean = true;
      else if (t.is_punct("||")) concat.push_back(k);
      else if ((t.is_punct("+") || t.is_punct("-")) && k > b && ends_operand(k - 1)) adds.push_back(k);
      else if ((t.is_punct("*") || t.is_punct("/")) && k > b) muls.push_back(k);
    }
    if (boolean) return generalized_number(24);
    if (!concat.empty()) {
      int len = 0;
      std::string cs;
      size_t from = b;
      concat.push_back(e);
      for (size_t c : concat) {
        ColumnType t = type_of(from, c);
        if (t.is_text() && cs.empty()) cs = t.charset;
        len += t.is_text() ? t.sqllen : 40;
        from = c + 1;
      }
      return varchar_type(QUILLON_VARCHAR, std::min(len, 65000), cs.empty() ? default_charset() : cs);
    }
    // a chain of operators of one level, folded from the left in one pass (each operand
    // is typed once, so that long chains stay linear)
    auto fold = [&](const std::vector<size_t> &ops) {
      ColumnType t = type_of(b, ops[0]);
      for (size_t n = 0; n < ops.size(); ++n)
        t = arithmetic_type(t, at(ops[n]).text, type_of(ops[n] + 1, n + 1 < ops.size() ? ops[n + 1] : e));
      return t;
    };
    if (!adds.empty()) return fold(adds);
    if (!muls.empty()) return fold(muls);
    if (at(b).is_punct("-") || at(b).is_punct("+")) return type_of(b + 1, e);
    return atom_type(b, e);
  }

  // The rules of SQL's arithmetic on the engine's types.
  ColumnType arithmetic_type(const ColumnType &l, const std::string &op, const ColumnType &r) const {
    const bool additive = op == "+" || op == "-";
    if (additive && is_datetime(l) && (r.sqltype == SQLDA2_INTERVAL || is_number_type(r))) return l;
    if (op == "+" && is_datetime(r) && (l.sqltype == SQLDA2_INTERVAL || is_number_type(l))) return r;
    if (op == "-" && is_datetime(l) && is_datetime(r)) {
      const bool dates = l.sqltype == SQLDA2_DATETIME && l.chrono_scale == QUILLON_CHRONO_DATE;
      return chrono_type(SQLDA2_INTERVAL, dates ? QUILLON_INTERVAL_DAY : QUILLON_INTERVAL_DAY_TO_SECOND, 9);
    }
    if (l.sqltype == SQLDA2_INTERVAL && (r.sqltype == SQLDA2_INTERVAL || !additive)) return l;
    if (op == "*" && r.sqltype == SQLDA2_INTERVAL) return r;
    if (l.is_float() || r.is_float()) return fixed_type(SQLDA_FLOAT, 8, 8);
    if (!is_number_type(l) || !is_number_type(r)) return generalized_number(24);
    const int sl = std::max(0, l.scale()), sr = std::max(0, r.scale());
    if (additive) return generalized_number(24, std::max(sl, sr));
    if (op == "*") return generalized_number(24, std::min(18, sl + sr));
    // exact quotients: integers divide to an integer; others to the larger scale + 4
    return generalized_number(24, sl == 0 && sr == 0 ? 0 : std::min(18, std::max(sl, sr) + 4));
  }

  ColumnType atom_type(size_t b, size_t e) const {
    const Token &first = at(b);
    if (e == b + 1) {
      switch (first.kind) {
        case Tok::number: {
          if (first.text.find_first_of("eE") != std::string::npos) return fixed_type(SQLDA_FLOAT, 8, 8);
          size_t dot = first.text.find('.');
          return generalized_number(24, dot == std::string::npos ? 0 : static_cast<int>(first.text.size() - dot - 1));
        }
        case Tok::string: return varchar_type(QUILLON_VARCHAR, std::max<int>(1, static_cast<int>(first.text.size())), default_charset());
        case Tok::param: return unknown_type();
        default: break;
      }
      if (first.is("TRUE") || first.is("FALSE")) return generalized_number(8);
      if (first.is("CURRENT_DATE")) return chrono_type(SQLDA2_DATETIME, QUILLON_CHRONO_DATE, 0);
      if (first.is("CURRENT_TIME")) return chrono_type(SQLDA2_DATETIME, QUILLON_CHRONO_TIME, 0);
      if (first.is("CURRENT_TIMESTAMP") || first.is("LOCALTIMESTAMP")) return chrono_type(SQLDA2_DATETIME, QUILLON_CHRONO_TIMESTAMP, 2);
    }
    if ((first.is("CURRENT_TIME") || first.is("CURRENT_TIMESTAMP") || first.is("LOCALTIMESTAMP")) && at(b + 1).is_punct("(") &&
        at(b + 2).kind == Tok::number && e == b + 4) {
      ColumnType t = atom_type(b, b + 1);
      t.chrono_precision = std::atoi(at(b + 2).text.c_str());
      return t;
    }
    std::string qual, name;
    size_t ce = 0;
    if (column_ref_starting(b, &ce, qual, name) && ce + 1 == e) {
      if (name == "DBKEY" && !resolve(qual, name)) return dbkey_type();
      if (const Field *f = resolve(qual, name)) return f->type;
      return unknown_type();
    }
    if ((first.is("DATE") || first.is("TIME") || first.is("TIMESTAMP")) && at(b + 1).kind == Tok::string && e == b + 2) {
      if (first.is("DATE")) return chrono_type(SQLDA2_DATETIME, QUILLON_CHRONO_DATE, 0);
      return chrono_type(SQLDA2_DATETIME, first.is("TIME") ? QUILLON_CHRONO_TIME : QUILLON_CHRONO_TIMESTAMP, first.is("TIME") ? 0 : 2);
    }
    if (first.is("DATE") && at(b + 1).is("VMS") && at(b + 2).kind == Tok::string) return fixed_type(SQLDA_DATE, 8, 8);
    if (first.is("X") && at(b + 1).kind == Tok::string && e == b + 2)
      return varchar_type(SQLDA_VARBYTE, std::max<int>(1, static_cast<int>(at(b + 1).text.size() / 2)), "");
    if (first.is("INTERVAL") && at(b + 1).kind == Tok::string) {
      ColumnType t;
      size_t end_q = 0;
      if (interval_qualifier(b + 2, t, end_q).ok()) return t;
      return unknown_type();
    }
    if (first.is("CASE") && case_end(b) == e) return case_type(b, e);
    if (first.kind == Tok::word && at(b + 1).is_punct("(") && matching(b + 1) == e - 1) return function_type(b, e - 1);
    // a window function: f(...) [FILTER (...)] OVER (...) or OVER name
    if (first.kind == Tok::word && at(b + 1).is_punct("(")) {
      size_t close = matching(b + 1), j = close + 1;
      if (at(j).is("FILTER") && at(j + 1).is_punct("(")) j = matching(j + 1) + 1;
      if (at(j).is("OVER") && ((at(j + 1).is_punct("(") && matching(j + 1) == e - 1) || (at(j + 1).is_name() && j + 2 == e)))
        return function_type(b, close);
    }
    return unknown_type();
  }

  // The type of a subquery (SELECT ...): its first item's.
  ColumnType subquery_type(size_t b, size_t e) const {
    size_t k = b + 1;
    if (at(k).is("DISTINCT") || at(k).is("ALL")) ++k;
    size_t ie = k;
    int depth = 0;
    for (; ie < e; ++ie) {
      if (at(ie).is_punct("(")) ++depth;
      else if (at(ie).is_punct(")")) --depth;
      else if (depth == 0 && (at(ie).is_punct(",") || at(ie).is("FROM"))) break;
    }
    if (ie >= k + 2 && at(ie - 2).is("AS")) ie -= 2;
    return type_of(k, ie);
  }

  // The type of CASE ... END: the first branch whose type is known; texts as long as
  // the longest.
  static bool exact_type(const ColumnType &t) { return t.is_integer() || t.sqltype == QUILLON_GENERALIZED_NUMBER; }
  ColumnType case_type(size_t b, size_t e) const {
    ColumnType out;
    bool known = false;
    int longest = 0;
    int depth = 0, cases = 0;
    size_t from = e;
    bool small_integers = true;  // every branch an integer literal: a short number
    ColumnType widest;           // the exact branch of the largest scale: exact branches keep every digit
    widest.sqltype = 0;
    auto take = [&](size_t vb, size_t ve) {
      if (vb >= ve || (ve == vb + 1 && at(vb).is("NULL"))) return;
      small_integers = small_integers && ve == vb + 1 && at(vb).kind == Tok::number && at(vb).text.size() < 7 &&
                       at(vb).text.find_first_of(".eE") == std::string::npos;
      ColumnType t = type_of(vb, ve);
      if (t.is_text()) longest = std::max(longest, t.sqllen);
      if (!known) { out = t; known = true; }
      if (exact_type(t) && t.scale() > std::max(0, widest.scale())) widest = t;
    };
    for (size_t k = b + 1; k < e - 1; ++k) {
      const Token &t = at(k);
      if (t.is_punct("(")) ++depth;
      else if (t.is_punct(")")) --depth;
      else if (t.is("CASE")) ++cases;
      else if (t.is("END")) --cases;
      if (depth || cases || (t.is("CASE") && k > b)) continue;
      if (t.is("THEN") || t.is("ELSE")) {
        if (from < k) take(from, k);
        from = k + 1;
      } else if (t.is("WHEN")) {
        if (from < k) take(from, k);
        from = e;
      }
    }
    if (from < e - 1) take(from, e - 1);
    if (!known) return unknown_type();
    if (small_integers) return generalized_number(8);
    if (exact_type(out) && widest.sqltype != 0 && widest.scale() > out.scale()) out = widest;
    if (out.is_text()) return varchar_type(QUILLON_VARCHAR, std::max(1, longest), out.charset);
    if (out.is_integer()) return number_type(out);
    return out;
  }

  // The type of a function call [b, close] (name at b, its parentheses at b+1 and close).
  ColumnType function_type(size_t b, size_t close) const {
    const std::string &fn = at(b).text;
    auto args = split(b + 2, close);
    if (fn == "COUNT") return generalized_number(21);
    if (fn == "CAST") {
      for (size_t k = b + 2; k < close; ++k)
        if (at(k).is("AS")) {
          ColumnType t;
          size_t i = k + 1;
          if (parse_type(t_, i, default_charset(), default_charset(), t).ok()) return t;
        }
      return unknown_type();
    }
    if (fn == "EXTRACT") return generalized_number(24);
    if (fn == "SUM" || fn == "AVG" || fn == "ABS" || fn == "ROUND" || fn == "TRUNC") {
      size_t from = b + 2;
      if (at(from).is("DISTINCT") || at(from).is("ALL")) ++from;
      ColumnType t = type_of(from, args.empty() ? close : args[0].second);
      if (t.sqltype == SQLDA2_INTERVAL) return t;
      if (!is_number_type(t)) return generalized_number(24);
      if (fn == "AVG" && !t.is_float()) return generalized_number(24, std::min(18, std::max(0, t.scale()) + 4));
      if (fn == "ROUND" && !t.is_float()) return generalized_number(24, std::max(0, t.scale()));
      return number_type(t);
    }
    if (fn == "MIN" || fn == "MAX" || fn == "COALESCE" || fn == "IFNULL" || fn == "NULLIF" || fn == "NVL") {
      // the first argument whose type is known; texts as long as the longest argument
      ColumnType out;
      bool known = false;
      int longest = 0;
      size_t n = fn == "NULLIF" ? std::min<size_t>(1, args.size()) : args.size();
      for (size_t k = 0; k < n; ++k) {
        size_t from = args[k].first;
        if (k == 0 && (at(from).is("DISTINCT") || at(from).is("ALL"))) ++from;
        if (args[k].second == from + 1 && at(from).is("NULL")) continue;
        ColumnType t = type_of(from, args[k].second);
        if (t.is_text()) longest = std::max(longest, t.sqllen);
        if (!known && !(t.is_text() && at(from).kind == Tok::param)) { out = t; known = true; }
      }
      if (!known) return unknown_type();
      if (out.is_text()) return varchar_type(QUILLON_VARCHAR, std::max(1, longest), out.charset);
      if (out.is_integer()) return number_type(out);
      return out;
    }
    static const std::set<std::string> same_text = {"TRIM", "SUBSTRING", "SUBSTR", "UPPER", "LOWER", "RTRIM", "LTRIM"};
    if (same_text.count(fn)) {
      // TRIM(x) and TRIM(... FROM x): the text after the last FROM
      size_t from = b + 2;
      if (fn == "TRIM")
        for (size_t k = b + 2; k < close; ++k)
          if (at(k).is("FROM")) from = k + 1;
      size_t to = close;
      if (fn != "TRIM") {
        to = args.empty() ? close : args[0].second;
        for (size_t k = from; k < to; ++k)
          if (at(k).is("FROM")) { to = k; break; }
      }
      ColumnType t = type_of(from, to);
      if (t.is_text()) return varchar_type(QUILLON_VARCHAR, t.sqllen, t.charset);
      return unknown_type();
    }
    if (fn == "LAG" || fn == "LEAD" || fn == "FIRST_VALUE" || fn == "LAST_VALUE" || fn == "NTH_VALUE") {
      ColumnType t = args.empty() ? unknown_type() : type_of(args[0].first, args[0].second);
      return t.is_integer() ? number_type(t) : t;
    }
    if (fn == "PERCENT_RANK" || fn == "CUME_DIST") return fixed_type(SQLDA_FLOAT, 8, 8);
    if (fn == "CONCAT") {
      int len = 0;
      std::string cs;
      for (auto [ab, ae] : args) {
        ColumnType t = type_of(ab, ae);
        if (t.is_text() && cs.empty()) cs = t.charset;
        len += t.is_text() ? t.sqllen : 40;
      }
      return varchar_type(QUILLON_VARCHAR, std::max(1, std::min(len, 65000)), cs.empty() ? default_charset() : cs);
    }
    if ((fn == "LPAD" || fn == "RPAD") && args.size() >= 2 && at(args[1].first).kind == Tok::number && args[1].second == args[1].first + 1) {
      ColumnType t = type_of(args[0].first, args[0].second);
      const int n = std::max(1, std::min(65000, std::atoi(at(args[1].first).text.c_str()) * 4));
      return varchar_type(QUILLON_VARCHAR, n, t.is_text() ? t.charset : default_charset());
    }
    static const std::set<std::string> numbers = {"CHAR_LENGTH", "CHARACTER_LENGTH", "OCTET_LENGTH", "LENGTH", "POSITION",
                                                  "INSTR", "SIGN", "MOD", "RANDOM", "CEILING", "FLOOR",
                                                  "ROW_NUMBER", "RANK", "DENSE_RANK", "NTILE"};
    if (numbers.count(fn)) return generalized_number(24);
    return unknown_type();
  }

  // An interval qualifier at token q (YEAR[(p)] [TO MONTH] ...): its type; end_q is
  // the token after it.
  Status interval_qualifier(size_t q, ColumnType &t, size_t &end_q) const {
    std::vector<Token> qualifier = {Token{Tok::word, "INTERVAL", 0}};
    while (q < end()) {
      if (at(q).is_punct("(") && at(q + 1).kind == Tok::number && at(q + 2).is_punct(")")) {
        qualifier.insert(qualifier.end(), {at(q), at(q + 1), at(q + 2)});  // a precision
        q += 3;
        continue;
      }
      if (!at(q).is("YEAR") && !at(q).is("MONTH") && !at(q).is("DAY") && !at(q).is("HOUR") && !at(q).is("MINUTE") &&
          !at(q).is("SECOND") && !at(q).is("TO"))
        break;
      qualifier.push_back(at(q++));
    }
    qualifier.push_back(Token{Tok::end, {}, 0});
    size_t i = 0;
    Status st = parse_type(qualifier, i, "", "", t);
    if (!st.ok() || i + 1 != qualifier.size()) return syntax_at(at(q), "interval qualifier expected");
    end_q = q;
    return ok();
  }

  ColumnType expression_type(size_t b, size_t e) const { return type_of(b, e); }

  // ---- statements ----
  Status select(size_t b) {
    // a WITH before the query: its definitions first (their markers come first)
    std::string prefix;
    if (b > 0) {
      Status s = emit(0, b, prefix);
      if (!s.ok()) return s;
    }
    // top-level clause positions
    size_t from = end(), list_end = end();
    int depth = 0;
    size_t list_b = b + 1;
    if (at(list_b).is("DISTINCT") || at(list_b).is("ALL")) ++list_b;
    bool aggregate = at(b + 1).is("DISTINCT"), grouped = false;
    for (size_t k = b + 1; k < end(); ++k) {
      if (at(k).is_punct("(")) ++depth;
      else if (at(k).is_punct(")")) --depth;
      else if (depth == 0) {
        if (at(k).is("FROM") && from == end()) { from = k; list_end = std::min(list_end, k); }
        if ((at(k).is("WHERE") || at(k).is("ORDER") || at(k).is("LIMIT") || at(k).is("UNION") || at(k).is("EXCEPT") ||
             at(k).is("INTERSECT")) &&
            list_end == end())
          list_end = k;
        if (at(k).is("GROUP") || at(k).is("UNION") || at(k).is("EXCEPT") || at(k).is("INTERSECT") || at(k).is("HAVING")) grouped = true;
      }
      if (at(k).kind == Tok::word && at(k + 1).is_punct("(") && k < list_end &&
          (at(k).is("COUNT") || at(k).is("SUM") || at(k).is("AVG") || at(k).is("MIN") || at(k).is("MAX")))
        aggregate = true;
    }
    if (list_end <= list_b) return syntax_at(at(list_b), "select list expected");
    for (auto [ib, ie] : split(list_b, list_end)) p_.items.push_back(analyse_item(ib, ie));
    {
      Status rs = read_items_raw(b, list_b, list_end);
      if (!rs.ok()) return rs;
    }
    if (from == end()) {
      // SELECT items WHERE CURRENT OF c: the cursor's row
      size_t w = list_end;
      if (at(w).is("WHERE") && at(w + 1).is("CURRENT") && at(w + 2).is("OF") && at(w + 3).is_name()) {
        std::string cursor = at(w + 3).text;
        TableRef ref;
        if (!r_.cursor_table || !r_.cursor_table(cursor, ref.schema, ref.table))
          return fail(QUILLON_INVALID_CURSOR, "Invalid cursor name: " + cursor);
        if (r_.relation) ref.rel = r_.relation(ref.schema, ref.table);
        tables_.push_back(ref);
        p_.items.clear();
        for (auto [ib, ie] : split(list_b, list_end)) p_.items.push_back(analyse_item(ib, ie));
        raw_refs_.clear();
        exact_items_.clear();
        scaled_checked_ = SIZE_MAX;
        if (Status rs = read_items_raw(b, list_b, list_end); !rs.ok()) return rs;
        p_.schema = ref.schema;
        p_.table = ref.table;
        if (p_.items.size() == 1 && p_.items[0].source == Item::column && p_.items[0].typed && p_.items[0].type.is_list()) {
          p_.kind = Kind::list_select;
          p_.list_column = p_.items[0].alias;
          std::string qual, name;
          size_t ce;
          if (column_ref_starting(list_b, &ce, qual, name)) p_.list_column = name;
          p_.cursor = cursor;
          return ok();
        }
        std::string sql = "SELECT ";
        Status s = emit(b + 1, list_end, sql);
        if (!s.ok()) return s;
        sql += " FROM " + quote_ident(ref.schema) + "." + quote_ident(ref.table) + " WHERE rowid = :zel_current_of";
        p_.current_of = cursor;
        p_.sql = sql;
        p_.kind = Kind::query;
        return ok();
      }
    }
    // The base table is the first of the top-level FROM list.
    if (from != end()) {
      for (const TableRef &ref : tables_) {
        size_t i = from + 1;
        TableRef probe;
        if (read_table_name(i, probe) && probe.schema == ref.schema && probe.table == ref.table) {
          base_ = &ref;
          break;
        }
      }
    }
    if (base_) {
      p_.schema = base_->schema;
      p_.table = base_->table;
    }
    bool single = p_.rowid_wanted && base_ && !aggregate && !grouped && base_->rel && !base_->rel->system && !base_->derived && !base_->cte;
    // more than one FROM table at top level?
    if (single) {
      int d = 0;
      for (size_t k = from + 1; k < end(); ++k) {
        if (at(k).is_punct("(")) ++d;
        else if (at(k).is_punct(")")) --d;
        else if (d == 0 && (at(k).is_punct(",") || at(k).is("JOIN"))) single = false;
        if (d == 0 && (at(k).is("WHERE") || at(k).is("ORDER") || at(k).is("LIMIT"))) break;
      }
    }
    std::string sql;
    Status s = emit(b, from, sql);
    if (!s.ok()) return s;
    if (single) {
      sql += ", " + base_qualifier() + ".rowid";
      p_.hidden_rowid = true;
    }
    s = emit(from, end(), sql);
    if (!s.ok()) return s;
    p_.sql = prefix.empty() ? sql : prefix + " " + sql;
    p_.kind = Kind::query;
    return ok();
  }

  // The items of a query's select list [list_b, list_end) that the engine reads: a column
  // that keeps its values scaled is read raw, an exact expression with a scale is
  // written to give its value scaled (the item's type says so). Not in a compound query,
  // and not where the plan's rows go elsewhere than to the engine's reader.
  Status read_items_raw(size_t b, size_t list_b, size_t list_end) {
    ItemMarks marks;
    const bool compound = compound_at(b, end());
    if (compound && p_.raw_items) return compound_items(b, end(), p_.items);
    Status st = scale_items(list_b, list_end, p_.items, p_.raw_items && !compound, marks);
    if (st.ok()) apply(marks);
    return st;
  }
  // Whether the query [b, e) is a compound one (UNION, EXCEPT, INTERSECT at its level).
  bool compound_at(size_t b, size_t e) const {
    int depth = 0;
    for (size_t k = b; k < e; ++k) {
      if (at(k).is_punct("(")) ++depth;
      else if (at(k).is_punct(")")) { if (--depth < 0) return false; }
      else if (depth == 0 && (at(k).is("UNION") || at(k).is("EXCEPT") || at(k).is("INTERSECT"))) return true;
    }
    return false;
  }
  // What scale_items marks: column references written raw, exact expressions written
  // scaled (first token: end, scale), stars written as they are.
  struct ItemMarks {
    std::vector<size_t> refs, stars;
    std::vector<std::pair<size_t, std::pair<size_t, int>>> exprs;
  };
  void apply(const ItemMarks &m) {
    raw_refs_.insert(m.refs.begin(), m.refs.end());
    raw_stars_.insert(m.stars.begin(), m.stars.end());
    for (const auto &x : m.exprs) exact_items_[x.first] = x.second;
  }
  // Sets the stored scale of items (of the select list [list_b, list_end)) that give
  // their values scaled when raw, and what to write so in marks; none when not raw.
  Status scale_items(size_t list_b, size_t list_end, std::vector<Item> &items, bool raw, ItemMarks &marks) {
    auto parts = split(list_b, list_end);
    for (size_t n = 0; n < parts.size() && n < items.size(); ++n) {
      Item &it = items[n];
      auto [ib, ie] = parts[n];
      size_t ce = 0;
      std::string qual, name;
      if (it.source == Item::star) {
        if (raw) marks.stars.push_back(ie - 1);
        continue;
      }
      if (it.source == Item::column && column_ref_starting(ib, &ce, qual, name)) {
        const Field *f = nullptr;
        Status st = scaled_field(qual, name, f, ib);
        if (!st.ok()) return st;
        if (f && raw) {
          marks.refs.push_back(ib);
          it.type = f->type;
          it.typed = true;
        } else {
          it.type.stored_scale = 0;
        }
        continue;
      }
      it.type.stored_scale = 0;
      if (!raw || it.source != Item::expression || !(it.type.is_integer() || it.type.sqltype == QUILLON_GENERALIZED_NUMBER) ||
          it.type.scale() <= 0)
        continue;
      marks.exprs.push_back({ib, {value_end(ib, ie, it), it.type.scale()}});
      it.type.stored_scale = static_cast<int16_t>(it.type.scale());
    }
    return ok();
  }

  // The end of item [ib, ie)'s value: before its alias.
  size_t value_end(size_t ib, size_t ie, const Item &it) const {
    if (ie >= ib + 3 && at(ie - 2).is("AS")) return ie - 2;
    if (!it.alias.empty() && ie >= ib + 2 && at(ie - 1).is_name() && at(ie - 1).text == it.alias) return ie - 1;
    return ie;
  }
  // The select lists of the parts of the compound query at b (each a SELECT); empty
  // when a part is of another form (a parenthesised query, VALUES).
  std::vector<std::pair<size_t, size_t>> compound_lists(size_t b, size_t qe) const {
    std::vector<std::pair<size_t, size_t>> lists;
    for (size_t k = b;;) {
      if (!at(k).is("SELECT")) return {};
      size_t lb = k + 1;
      if (at(lb).is("DISTINCT") || at(lb).is("ALL")) ++lb;
      size_t le = std::string::npos, next = std::string::npos;
      int depth = 0;
      for (size_t j = lb; j < qe; ++j) {
        if (at(j).is_punct("(")) ++depth;
        else if (at(j).is_punct(")") && --depth < 0) break;
        else if (depth == 0 && le == std::string::npos &&
                 (at(j).is("FROM") || at(j).is("WHERE") || at(j).is("GROUP") || at(j).is("HAVING") || at(j).is("ORDER") ||
                  at(j).is("LIMIT") || at(j).is("WINDOW") || at(j).is("OFFSET") || at(j).is("FETCH") || at(j).is("INTO")))
          le = j;
        else if (depth == 0 && (at(j).is("UNION") || at(j).is("EXCEPT") || at(j).is("INTERSECT"))) {
          next = j;
          break;
        }
      }
      if (le == std::string::npos) le = next == std::string::npos ? qe : next;
      if (le <= lb) return {};
      lists.emplace_back(lb, le);
      if (next == std::string::npos) return lists;
      k = next + 1;
      if (at(k).is("ALL") || at(k).is("DISTINCT")) ++k;
    }
  }
  // The items of a compound query the engine reads: a column whose item is exact in
  // every part and kept scaled in one at least is given scaled at the largest scale of
  // its parts (the others rescaled exactly, a value that does not fit refused); other
  // columns read as numbers.
  Status compound_items(size_t b, size_t qe, std::vector<Item> &items) {
    for (Item &it : items) it.type.stored_scale = 0;  // but those given scaled below
    if (!any_scaled()) return ok();
    const auto lists = compound_lists(b, qe);
    if (lists.empty()) return ok();
    struct Part { size_t ib, ie; Item it; int scale; bool ref; };
    std::vector<std::vector<Part>> columns(items.size());
    for (auto [lb, le] : lists) {
      auto parts = split(lb, le);
      if (parts.size() != items.size()) return ok();
      for (size_t n = 0; n < parts.size(); ++n) {
        auto [ib, ie] = parts[n];
        Part part{ib, ie, analyse_item(ib, ie), 0, false};
        const Item &it = part.it;
        size_t ce = 0;
        std::string qual, name;
        if (it.source == Item::column && column_ref_starting(ib, &ce, qual, name)) {
          const Field *f = nullptr;
          if (Status st = scaled_field(qual, name, f, ib); !st.ok()) return st;
          part.ref = f != nullptr;
          part.scale = f ? f->type.stored_scale : 0;
        } else if (it.source == Item::expression && (it.type.is_integer() || it.type.sqltype == QUILLON_GENERALIZED_NUMBER) &&
                   it.type.scale() > 0) {
          part.scale = it.type.scale();
        }
        columns[n].push_back(part);
      }
    }
    for (size_t n = 0; n < columns.size(); ++n) {
      int scale = 0;
      const Part *widest = nullptr;
      bool exact = true;
      int precision = 0;
      for (const Part &part : columns[n]) {
        const ColumnType &t = part.it.type;
        if (at(part.ib).is("NULL") && value_end(part.ib, part.ie, part.it) == part.ib + 1) continue;  // a null of any type
        exact = exact && part.it.source != Item::star && part.it.typed && (t.is_integer() || t.sqltype == QUILLON_GENERALIZED_NUMBER);
        if (part.scale > scale) { scale = part.scale; widest = &part; }
        if (t.sqltype == SQLDA_DECIMAL) precision = std::max<int>(precision, t.precision);
      }
      if (!exact || !widest) continue;
      for (const Part &part : columns[n]) {
        if (part.ref && part.scale == scale) {
          raw_refs_.insert(part.ib);
          continue;
        }
        const size_t ve = value_end(part.ib, part.ie, part.it);
        exact_items_[part.ib] = {ve, scale};
        // the first part names the columns: a column rescaled keeps its name
        if (&part == &columns[n].front() && ve == part.ie && !part.it.alias.empty()) exact_names_of_[part.ib] = part.it.alias;
      }
      Item &it = items[n];
      it.typed = true;
      it.type = widest->it.type;
      if (it.type.sqltype == SQLDA_DECIMAL) it.type.precision = static_cast<int16_t>(std::min(18, std::max<int>(precision, it.type.precision)));
      it.type.stored_scale = static_cast<int16_t>(scale);
    }
    return ok();
  }

  // ---- queries read by queries: subqueries in FROM, WITH queries, views ----
  // A query whose items another query reads gives its exact items with a scale scaled
  // (as the columns that keep their values so), and the query around it reads them
  // through a relation made of the items: their names, and the type of each scaled
  // one. Its other columns are not typed by it (resolve passes them by), as before.
  // A query whose columns cannot all be named (a compound query, an unnamed item, a
  // star over what is not known) or that gives no scaled item stays unread: its items
  // read as numbers and the names it gives are not trusted (scaled_field).
  bool derive_query(size_t qb, size_t qe, const std::vector<std::string> &names, Relation &out, Status &st) {
    if (!at(qb).is("SELECT") || !any_scaled()) return false;
    if (compound_at(qb, qe)) return derive_compound(qb, qe, names, out, st);
    size_t list_b = qb + 1, list_end = qe;
    if (at(list_b).is("DISTINCT") || at(list_b).is("ALL")) ++list_b;
    int depth = 0;
    for (size_t k = list_b; k < qe; ++k) {
      if (at(k).is_punct("(")) ++depth;
      else if (at(k).is_punct(")")) --depth;
      else if (depth == 0 && (at(k).is("FROM") || at(k).is("WHERE") || at(k).is("GROUP") || at(k).is("HAVING") ||
                              at(k).is("ORDER") || at(k).is("LIMIT") || at(k).is("WINDOW") || at(k).is("OFFSET") ||
                              at(k).is("FETCH") || at(k).is("INTO"))) {
        list_end = k;
        break;
      }
    }
    if (list_end <= list_b) return false;
    std::vector<Item> items;
    for (auto [ib, ie] : split(list_b, list_end)) items.push_back(analyse_item(ib, ie));
    ItemMarks marks;
    if (!(st = scale_items(list_b, list_end, items, true, marks)).ok()) return false;
    Relation rel;
    bool scaled = false;
    auto parts = split(list_b, list_end);
    for (size_t n = 0; n < items.size(); ++n) {
      const Item &it = items[n];
      if (it.source == Item::star) {
        const size_t k = parts[n].second - 1;
        std::string qual;
        if (k >= 2 && at(k - 1).is_punct(".") && at(k - 2).is_name()) qual = at(k - 2).text;
        const std::vector<const TableRef *> refs = star_tables(k, qual);
        if (refs.empty()) return false;
        for (const TableRef *ref : refs) {
          if (!ref || !ref->rel) return false;
          for (const Field &f : ref->rel->fields) {
            rel.fields.push_back(f);
            if (hidden_.count(&f)) rel.fields.back().type.stored_scale = 0;
          }
        }
        continue;
      }
      if (it.alias.empty() && names.empty()) return false;
      Field f;
      f.name = it.alias;
      f.type = it.type;
      if (!it.typed) f.type.stored_scale = 0;
      rel.fields.push_back(f);
    }
    if (!names.empty()) {
      if (names.size() != rel.fields.size()) return false;
      for (size_t n = 0; n < names.size(); ++n) rel.fields[n].name = names[n];
    }
    for (const Field &f : rel.fields) scaled = scaled || f.type.stored_scale > 0;
    if (!scaled) return false;
    apply(marks);
    rel.name = "";
    out = std::move(rel);
    return true;
  }
  // derive_query of a compound query: its columns named by its first part (or names),
  // given as compound_items gives them.
  bool derive_compound(size_t qb, size_t qe, const std::vector<std::string> &names, Relation &out, Status &st) {
    const auto lists = compound_lists(qb, qe);
    if (lists.empty()) return false;
    std::vector<Item> items;
    for (auto [ib, ie] : split(lists[0].first, lists[0].second)) {
      items.push_back(analyse_item(ib, ie));
      if (items.back().source == Item::star || (items.back().alias.empty() && names.empty())) return false;
    }
    if (!names.empty() && names.size() != items.size()) return false;
    // (it marks only columns that are scaled in a part: the relation then has one)
    if (!(st = compound_items(qb, qe, items)).ok()) return false;
    Relation rel;
    bool scaled = false;
    for (size_t n = 0; n < items.size(); ++n) {
      Field f;
      f.name = names.empty() ? items[n].alias : names[n];
      f.type = items[n].type;
      if (!items[n].typed || !exact_type(f.type)) f.type.stored_scale = 0;
      scaled = scaled || f.type.stored_scale > 0;
      rel.fields.push_back(f);
    }
    if (!scaled) return false;
    out = std::move(rel);
    return true;
  }
  // Keeps a relation derive_query made; its unscaled fields pass resolve by.
  const Relation *keep_derived(Relation &&rel) {
    derived_.push_back(std::move(rel));
    for (const Field &f : derived_.back().fields)
      if (f.type.stored_scale == 0) hidden_.insert(&f);
    // the index of the references and the scaled check see the new fields
    indexed_ = 0;
    by_name_.clear();
    first_with_.clear();
    exact_names_.clear();
    folded_names_.clear();
    scaled_checked_ = SIZE_MAX;
    return &derived_.back();
  }
  // The names of a column list ( a, b ) at open; empty when there is none.
  // Its names are no values (no_wrap_).
  std::vector<std::string> column_list(size_t open) {
    std::vector<std::string> names;
    if (!at(open).is_punct("(")) return names;
    for (size_t j = open; j <= matching(open); ++j) no_wrap_.insert(j);
    for (auto [nb, ne] : split(open + 1, matching(open))) {
      if (ne != nb + 1 || !at(nb).is_name()) return {};
      names.push_back(at(nb).text);
    }
    return names;
  }
  // The subqueries in FROM and the WITH queries of the statement, made relations where
  // derive_query can (each after the queries it holds or reads: by where it ends).
  Status derive_relations() {
    struct Source { size_t open, close; size_t alias; std::string cte; std::vector<std::string> names; };
    std::vector<Source> sources;
    if (at(0).is("WITH")) {
      size_t i = at(1).is("RECURSIVE") ? 2 : 1;
      while (at(i).is_name()) {
        Source s;
        s.cte = at(i).text;
        ++i;
        if (at(i).is_punct("(")) { s.names = column_list(i); if (s.names.empty()) s.cte.clear(); i = matching(i) + 1; }
        if (!at(i).is("AS")) break;
        ++i;
        if (at(i).is("NOT") && at(i + 1).is("MATERIALIZED")) i += 2;
        else if (at(i).is("MATERIALIZED")) ++i;
        if (!at(i).is_punct("(")) break;
        s.open = i;
        s.close = matching(i);
        i = s.close + 1;
        if (!s.cte.empty()) sources.push_back(s);
        if (!at(i).is_punct(",")) break;
        ++i;
      }
    }
    for (size_t k = 0; k + 1 < end(); ++k) {
      if (!(at(k).is("FROM") || at(k).is("JOIN")) || !at(k + 1).is_punct("(") || !at(k + 2).is("SELECT")) continue;
      Source s;
      s.open = k + 1;
      s.close = matching(k + 1);
      size_t a = s.close + 1;
      if (at(a).is("AS")) ++a;
      if (at(a).is_name() && !(at(a).kind == Tok::word && keywords().count(at(a).text))) {
        s.alias = a;
        s.names = column_list(a + 1);
      } else {
        s.alias = s.close;  // no alias: its columns are named only without a qualifier
      }
      sources.push_back(s);
    }
    std::sort(sources.begin(), sources.end(), [](const Source &x, const Source &y) { return x.close < y.close; });
    for (const Source &s : sources) {
      Relation rel;
      Status st;
      if (!derive_query(s.open + 1, s.close, s.names, rel, st)) {
        if (!st.ok()) return st;
        continue;
      }
      const Relation *kept = keep_derived(std::move(rel));
      if (!s.cte.empty()) {
        for (TableRef &ref : tables_)
          if (ref.cte && !ref.rel && ref.table == s.cte && ref.pos > s.close) {
            ref.rel = kept;
            if (auto o = opaque_.find(scope_of(ref.pos)); o != opaque_.end()) opaque_.erase(o);
          }
        continue;
      }
      TableRef ref;
      ref.schema = r_.default_schema;
      if (s.alias != s.close) ref.table = ref.alias = at(s.alias).text;
      ref.rel = kept;
      ref.derived = true;
      ref.pos = s.alias;
      tables_.push_back(ref);
      // its query's scope no longer reads an unknown source
      if (auto o = opaque_.find(scope_of(s.open - 1)); o != opaque_.end()) opaque_.erase(o);
    }
    return ok();
  }

  // VALUES (a, b), (c, d) as a query: its items are the first row's
  Status values_query() {
    if (!at(1).is_punct("(")) return syntax_at(at(1), "( expected after VALUES");
    size_t close = matching(1);
    if (close >= end()) return syntax_at(at(1), "unbalanced parenthesis");
    for (auto [ib, ie] : split(2, close)) {
      Item it;
      it.source = Item::expression;
      it.typed = true;
      it.type = type_of(ib, ie);
      if (it.type.is_integer()) it.type = number_type(it.type);
      p_.items.push_back(it);
    }
    std::string sql;
    Status s = emit(0, end(), sql);
    if (!s.ok()) return s;
    p_.sql = sql;
    p_.kind = Kind::query;
    return ok();
  }

  // The names WITH [RECURSIVE] defines, and the token of the statement after them.
  Status with_clause(size_t &main) {
    size_t i = 1;
    if (at(i).is("RECURSIVE")) ++i;
    while (true) {
      if (!at(i).is_name()) return syntax_at(at(i), "a name expected in WITH");
      ctes_.insert(at(i).text);
      ++i;
      if (at(i).is_punct("(")) i = matching(i) + 1;
      if (!at(i).is("AS")) return syntax_at(at(i), "AS expected in WITH");
      ++i;
      if (at(i).is("NOT") && at(i + 1).is("MATERIALIZED")) i += 2;
      else if (at(i).is("MATERIALIZED")) ++i;
      if (!at(i).is_punct("(")) return syntax_at(at(i), "( expected in WITH");
      i = matching(i) + 1;
      if (i >= end()) return syntax_at(at(i), "a query expected after WITH");
      if (!at(i).is_punct(",")) break;
      ++i;
    }
    if (!at(i).is("SELECT")) return fail(QUILLON_UNSUPPORTED, "WITH is supported before SELECT");
    main = i;
    return ok();
  }

  Status insert(size_t b) {
    size_t i = b + 1;
    if (!at(i).is("INTO")) return syntax_at(at(i), "INTO expected");
    ++i;
    if (at(i).is("CURSOR") && at(i + 1).is_name() && at(i + 2).is("VALUES")) {
      p_.kind = Kind::list_insert;
      p_.cursor = at(i + 1).text;
      if (!at(i + 3).is_punct("(") || at(i + 4).kind != Tok::param || !at(i + 5).is_punct(")") || at(i + 6).kind != Tok::end)
        return syntax_at(at(i + 3), "VALUES (?) expected");
      Marker m;
      m.type.sqltype = QUILLON_VARBYTE;
      m.type.sqllen = 32000;
      m.type.octet = 32004;
      p_.markers.push_back(m);
      return ok();
    }
    TableRef ref;
    if (!read_table_name(i, ref)) return syntax_at(at(i), "table name expected");
    p_.schema = ref.schema;
    p_.table = ref.table;
    std::vector<std::string> cols;
    if (at(i).is_punct("(")) {
      size_t close = matching(i);
      std::set<std::string> seen;
      for (auto [cb, ce] : split(i + 1, close)) {
        if (ce != cb + 1 || !at(cb).is_name()) return syntax_at(at(cb), "column name expected");
        if (!seen.insert(at(cb).text).second)
          return syntax_at(at(cb), "column " + at(cb).text + " is named twice in the column list");
        cols.push_back(at(cb).text);
      }
      i = close + 1;
    } else if (ref.rel) {
      for (const Field &f : ref.rel->fields)
        if (f.computed_source.empty()) cols.push_back(f.name);
    }
    // RETURNING DBKEY INTO ?
    size_t stop = end();
    for (size_t k = i; k < end(); ++k)
      if (at(k).is("RETURNING")) {
        if (!at(k + 1).is("DBKEY") || !at(k + 2).is("INTO") || at(k + 3).kind != Tok::param || at(k + 4).kind != Tok::end)
          return syntax_at(at(k), "RETURNING DBKEY INTO ? expected");
        stop = k;
        p_.returning_dbkey = true;
        break;
      }
    // INSERT ... WITH ... SELECT and INSERT ... SELECT ... UNION ...: the query's rows are
    // read as numbers and each value converted to its column (the items of one select
    // list cannot stand for every row)
    bool whole_query = at(i).is("WITH");
    if (at(i).is("SELECT")) {
      int depth = 0;
      for (size_t k = i; k < stop; ++k) {
        if (at(k).is_punct("(")) ++depth;
        else if (at(k).is_punct(")")) --depth;
        else if (depth == 0 && (at(k).is("UNION") || at(k).is("EXCEPT") || at(k).is("INTERSECT"))) whole_query = true;
      }
    }
    if (whole_query && ref.rel && !cols.empty()) {
      std::vector<const Field *> targets;
      for (const std::string &c : cols) targets.push_back(ref.rel->find(c));
      std::string names, values;
      for (size_t c = 0; c < cols.size(); ++c) {
        const std::string q = quote_ident("ZEL$Q" + std::to_string(c + 1));
        names += (c ? ", " : "") + q;
        values += (c ? ", " : "") + (targets[c] ? assigned_sql(q, -1, *targets[c]) : q);
      }
      std::string query;
      Status s = emit(i, stop, query);
      if (!s.ok()) return s;
      std::string sql = "INSERT INTO " + (p_.bare_target ? std::string() : quote_ident(ref.schema) + ".") + quote_ident(ref.table) + " (";
      for (size_t c = 0; c < cols.size(); ++c) sql += (c ? ", " : "") + quote_ident(cols[c]);
      p_.sql = sql + ") WITH \"ZEL$Q\" (" + names + ") AS (" + query + ") SELECT " + values + " FROM \"ZEL$Q\"";
      if (p_.returning_dbkey) return fail(QUILLON_UNSUPPORTED, "RETURNING DBKEY takes one row: INSERT ... VALUES");
      p_.kind = Kind::insert;
      return ok();
    }
    if (at(i).is("SELECT")) {
      // INSERT ... SELECT: the first select list's items are assigned to the columns
      size_t list = i + 1;
      if (at(list).is("DISTINCT") || at(list).is("ALL")) ++list;
      size_t list_end = list;
      int depth = 0;
      for (; list_end < stop; ++list_end) {
        if (at(list_end).is_punct("(")) ++depth;
        else if (at(list_end).is_punct(")")) --depth;
        else if (depth == 0 && at(list_end).kind == Tok::word && keywords().count(at(list_end).text) &&
                 !at(list_end).is("CASE") && !at(list_end).is("END") && !at(list_end).is("WHEN") && !at(list_end).is("THEN") &&
                 !at(list_end).is("ELSE") && !at(list_end).is("AND") && !at(list_end).is("OR") && !at(list_end).is("NOT") &&
                 !at(list_end).is("NULL") && !at(list_end).is("CAST") && !at(list_end).is("AS") && !at(list_end).is("IS") &&
                 !at(list_end).is("IN") && !at(list_end).is("LIKE") && !at(list_end).is("BETWEEN"))
          break;
      }
      auto items = split(list, list_end);
      for (size_t v = 0; v < items.size() && v < cols.size(); ++v) {
        auto [ib, ie] = items[v];
        if (ie >= ib + 2 && at(ie - 2).is("AS")) ie -= 2;  // an alias of the item
        if (at(ie - 1).is_punct("*") && (ie == ib + 1 || (ie == ib + 3 && at(ib + 1).is_punct(".")))) {
          Status st = insert_star(ie - 1, ref, cols, items.size() == 1);
          if (!st.ok()) return st;
          continue;
        }
        const Field *f = ref.rel ? ref.rel->find(cols[v]) : nullptr;
        if (!f || at(ib).is("DEFAULT") || (ie == ib + 1 && at(ib).is("NULL"))) continue;
        if (is_value_token(ib, ie) && f->type.stored_scale == 0 && f->checked && at(ib).kind != Tok::param) continue;
        assignments_[ib] = {ie, f};
      }
    }
    if (at(i).is("VALUES") && at(i + 1).is_punct("(")) {
      // every row of VALUES (a, b), (c, d): a single-token value follows its column, an
      // expression is assigned as the column's type
      for (size_t row = i + 1; row < stop && at(row).is_punct("(");) {
        size_t close = matching(row);
        auto vals = split(row + 1, close);
        for (size_t v = 0; v < vals.size() && v < cols.size(); ++v) {
          if (vals[v].second == vals[v].first + 1) insert_columns_[vals[v].first] = cols[v];
          const Field *f = ref.rel ? ref.rel->find(cols[v]) : nullptr;
          if (is_value_token(vals[v].first, vals[v].second)) {
            // a single value follows its column by itself: a marker is bound as the
            // column holds it, a literal is converted where the column keeps its values
            // scaled, and checked where the table does not check it
            const Token &tv = at(vals[v].first);
            if (!f || tv.is("NULL") || tv.is("DEFAULT")) continue;
            if (tv.kind == Tok::param && f->type.stored_scale > 0) raw_values_[vals[v].first] = f;
            if ((tv.kind != Tok::param && f->type.stored_scale > 0) || !f->checked)
              assignments_[vals[v].first] = {vals[v].second, f};
            continue;
          }
          if (f) assignments_[vals[v].first] = {vals[v].second, f};
        }
        row = close + 1;
        if (!at(row).is_punct(",")) break;
        ++row;
      }
    }
    std::string sql = "INSERT INTO " + (p_.bare_target ? std::string() : quote_ident(ref.schema) + ".") + quote_ident(ref.table);
    if (!cols.empty()) {
      sql += " (";
      for (size_t c = 0; c < cols.size(); ++c) sql += (c ? ", " : "") + quote_ident(cols[c]);
      sql += ")";
    }
    sql += " ";
    Status s = emit(i, stop, sql);
    if (!s.ok()) return s;
    if (p_.returning_dbkey) {
      Marker m;
      m.role = Marker::returning;
      m.type = dbkey_param_type();
      m.name = "DBKEY";
      p_.markers.push_back(m);
    }
    p_.sql = sql;
    p_.kind = Kind::insert;
    return ok();
  }

  // INSERT ... SELECT * (or q.*) at token k into table ref's columns cols: each column
  // of the tables behind the star is assigned to its target column as the target's type
  // (converted, rounded to its scale, checked), so the star is written as that list.
  // Where the tables cannot be listed, a target that keeps its values scaled refuses.
  Status insert_star(size_t k, const TableRef &ref, const std::vector<std::string> &cols, bool alone) {
    std::string qual;
    if (k >= 2 && at(k - 1).is_punct(".")) qual = at(k - 2).text;
    const std::vector<const TableRef *> refs = star_tables(k, qual);
    std::vector<std::pair<const TableRef *, const Field *>> sources;
    bool known = alone && !refs.empty();
    for (const TableRef *src : refs) {
      if (!src || !src->rel) { known = false; break; }
      for (const Field &f : src->rel->fields) sources.emplace_back(src, &f);
    }
    if (known && sources.size() == cols.size() && ref.rel) {
      std::string list;
      for (size_t n = 0; n < sources.size(); ++n) {
        const TableRef &src = *sources[n].first;
        const Field &from = *sources[n].second;
        const Field *to = ref.rel->find(cols[n]);
        const std::string q = !src.alias.empty() ? quote_ident(src.alias) : quote_ident(src.schema) + "." + quote_ident(src.table);
        const std::string value = q + "." + quote_ident(from.name);
        list += list.empty() ? "" : ", ";
        list += to ? assigned_sql(value, from.type.stored_scale > 0 ? from.type.stored_scale : -1, *to) : value;
      }
      star_sql_[k] = list;
      return ok();
    }
    if (ref.rel)
      for (const Field &f : ref.rel->fields)
        if (f.type.stored_scale > 0 || !f.checked || (f.type.is_integer() && f.type.scale() > 0))
          return fail(QUILLON_UNSUPPORTED, "INSERT ... SELECT * into " + ref.table +
                                               " needs the columns of the query named: its values are converted to the columns' types "
                                               "one by one");
    return ok();
  }

  Status update_or_delete(size_t b, bool update) {
    if (!tables_.empty()) {
      p_.schema = tables_.front().schema;
      p_.table = tables_.front().table;
    }
    // UPDATE t [alias] SET ... : a marker after "col =" in SET follows col (handled by
    // the comparison rule, since "=" precedes it); an expression is assigned as the
    // column's type.
    if (update) {
      size_t set = b, stop = end();
      int depth = 0;
      for (size_t k = b; k < end(); ++k) {
        if (at(k).is_punct("(")) ++depth;
        else if (at(k).is_punct(")")) --depth;
        else if (depth == 0 && at(k).is("SET") && set == b) set = k;
        else if (depth == 0 && at(k).is("WHERE") && set != b) { stop = k; break; }
      }
      if (set != b)
        for (auto [ab, ae] : split(set + 1, stop)) {
          std::string qual, name;
          size_t ce = 0;
          if (!column_ref_starting(ab, &ce, qual, name) || !at(ce + 1).is_punct("=") || ae <= ce + 2) continue;
          for (size_t n = ab; n <= ce; ++n) no_wrap_.insert(n);  // the target is a name, not a value
          const Field *f = resolve(qual, name);
          if (!f) continue;
          if (is_value_token(ce + 2, ae)) {
            const Token &tv = at(ce + 2);
            if (tv.is("NULL") || tv.is("DEFAULT")) continue;
            if (tv.kind == Tok::param && f->type.stored_scale > 0) raw_values_[ce + 2] = f;
            if ((tv.kind != Tok::param && f->type.stored_scale > 0) || !f->checked) assignments_[ce + 2] = {ae, f};
            continue;
          }
          assignments_[ce + 2] = {ae, f};
        }
    }
    std::string sql;
    Status s = emit(b, end(), sql);
    if (!s.ok()) return s;
    p_.sql = sql;
    p_.kind = update ? Kind::update : Kind::remove;
    return ok();
  }

  std::vector<TableRef> tables_;
  std::set<std::string> ctes_;       // the names WITH defines
  const TableRef *base_ = nullptr;  // a query's first top-level table
  std::set<size_t> qualify_;         // unqualified table names that take the default schema
  std::map<size_t, std::string> insert_columns_;  // a single-token value of INSERT ... VALUES: its column
  std::map<size_t, std::pair<std::string, std::string>> value_targets_;  // IN, BETWEEN, CASE values: their column
  bool bind_literals_ = false;  // converted literals may be bound (not in DDL)
  // expressions of INSERT VALUES and UPDATE SET, by their first token: their end and
  // the column they are assigned to
  std::map<size_t, std::pair<size_t, const Field *>> assignments_;
  // columns that keep their values scaled: references written raw (by their first
  // token), literals and markers written scaled beside them (with their column), names
  // that are no values (SET targets, USING lists), select items the engine reads scaled
  // (first token: end, scale), stars the engine reads itself
  std::set<size_t> raw_refs_, no_wrap_, raw_stars_;
  std::map<size_t, const Field *> raw_values_;
  // column op expression: by the column's first token, the operator and the expression's end
  std::map<size_t, std::pair<size_t, size_t>> compared_;
  std::map<size_t, std::string> star_sql_;
  // catalogue relations the file lacks, by their name's first token: the token after the
  // name, and whether the name is its own alias
  std::map<size_t, std::pair<size_t, bool>> later_refs_;  // INSERT ... SELECT *: the star written as its assigned columns
  std::map<size_t, std::pair<size_t, int>> exact_items_;
  std::map<size_t, std::string> exact_names_of_;  // exact_items_ written with this name (AS)
  bool wrap_refs_ = true;  // false where column names are no values (CREATE INDEX)
  std::multiset<size_t> opaque_;  // the scopes that read a view, a WITH name or a subquery in FROM (once each)
  std::deque<Relation> derived_;  // relations of queries read by queries (derive_relations)
  std::set<const Field *> hidden_;  // their fields that no item of theirs types
  std::map<std::string, const Relation *> views_;  // view_relation's, by schema.name
  mutable std::vector<size_t> scopes_;  // scope_of each token, made on first use
  std::set<size_t> names_;  // tokens of table names and their aliases

 private:
  const std::vector<Token> &t_;
  const Resolver &r_;
  Plan &p_;
  bool emit_after_dot_ = false;
  bool in_ref_ = false;  // writing a column reference as it is
  mutable size_t scaled_checked_ = SIZE_MAX;
  mutable bool any_scaled_ = false;
  mutable int literal_base_ = 0;
  // the index of tables_ (index_tables): references by alias or name, the first
  // reference with a field of each name, and every field name exactly and case-folded
  mutable size_t indexed_ = 0;
  mutable std::unordered_map<std::string, std::vector<size_t>> by_name_;
  mutable std::unordered_map<std::string, size_t> first_with_;
  mutable std::unordered_set<std::string> exact_names_, folded_names_;
};

std::string setting_value(const Token &t) { return t.kind == Tok::string || t.is_name() ? t.text : std::string(); }

std::string upper(std::string s) {
  for (char &c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

Status create_database(const std::vector<Token> &t, Plan &p) {
  size_t i = 2;
  auto at = [&](size_t k) -> const Token & { return t[std::min(k, t.size() - 1)]; };
  p.kind = Kind::create_database;
  while (at(i).kind != Tok::end) {
    if (at(i).is("ALIAS") && at(i + 1).is_name()) { p.alias = at(i + 1).text; i += 2; continue; }
    if (at(i).is("FILENAME") && (at(i + 1).kind == Tok::string || at(i + 1).is_name())) {
      p.path = at(i + 1).text;
      i += 2;
      continue;
    }
    if ((at(i).is("IDENTIFIER") || at(i).is("DEFAULT") || at(i).is("NATIONAL")) && at(i + 1).is("CHARACTER") &&
        at(i + 2).is("SET") && (at(i + 3).is_name() || at(i + 3).kind == Tok::string)) {
      std::string &dst = at(i).is("IDENTIFIER") ? p.charsets.identifier
                         : at(i).is("DEFAULT")  ? p.charsets.default_set
                                                : p.charsets.national;
      dst = upper(at(i + 3).text);
      i += 4;
      continue;
    }
    return fail(QUILLON_UNSUPPORTED, "CREATE DATABASE option not supported at offset " + std::to_string(at(i).pos) +
                                         ": \"" + at(i).text + "\"");
  }
  if (p.path.empty()) return fail(QUILLON_SYNTAX_ERROR, "CREATE DATABASE needs FILENAME 'path'");
  return ok();
}

// 'filename path' or 'alias a filename path', keywords in any case
Status attach_text(const std::string &spec, Plan &p) {
  std::vector<std::string> words;
  size_t k = 0;
  auto next = [&]() {
    while (k < spec.size() && spec[k] == ' ') ++k;
    size_t b = k;
    while (k < spec.size() && spec[k] != ' ') ++k;
    return spec.substr(b, k - b);
  };
  p.kind = Kind::attach;
  while (k < spec.size()) {
    std::string w = upper(next());
    if (w.empty()) break;
    if (w == "ALIAS") {
      p.alias = upper(next());
      if (p.alias.empty()) return fail(QUILLON_SYNTAX_ERROR, "ATTACH: alias name expected");
    } else if (w == "FILENAME") {
      while (k < spec.size() && spec[k] == ' ') ++k;
      p.path = spec.substr(k);
      while (!p.path.empty() && p.path.back() == ' ') p.path.pop_back();
      k = spec.size();
    } else {
      return fail(QUILLON_SYNTAX_ERROR, "ATTACH: 'filename <path>' or 'alias <name> filename <path>' expected");
    }
  }
  if (p.path.empty()) return fail(QUILLON_SYNTAX_ERROR, "ATTACH: filename expected");
  return ok();
}

Status analyse_tokens(const std::vector<Token> &t, const Resolver &r, Plan &p);

Status compound(const std::vector<Token> &t, const Resolver &r, Plan &p) {
  auto at = [&](size_t k) -> const Token & { return t[std::min(k, t.size() - 1)]; };
  size_t i = 1;
  if (at(i).is("ON") && at(i + 1).is("ALIAS") && at(i + 2).is_name()) {
    p.alias = at(i + 2).text;
    i += 3;
  }
  p.kind = Kind::compound;
  while (!at(i).is("END")) {
    if (at(i).kind == Tok::end) return syntax_at(at(i), "END expected");
    size_t e = i;
    while (at(e).kind != Tok::end && !at(e).is_punct(";") && !at(e).is("END")) ++e;
    CompoundPart part;
    if (at(i).is("GET") && at(i + 1).is("DIAGNOSTICS")) {
      if (at(i + 2).kind != Tok::param || !at(i + 3).is_punct("=") || !at(i + 4).is_name() || i + 5 != e)
        return syntax_at(at(i + 2), "GET DIAGNOSTICS ? = item expected");
      part.diagnostic = at(i + 4).text;
      if (part.diagnostic != "SERVER_IDENTIFICATION" && part.diagnostic != "ROW_COUNT")
        return fail(QUILLON_UNSUPPORTED, "diagnostics item not supported: " + part.diagnostic);
      part.outputs = 1;
    } else if (at(i).is("SELECT")) {
      std::vector<Token> sub;
      if (!select_into_part(t, i, e, sub, part.outputs))
        return syntax_at(at(i), "SELECT ... INTO expected in a compound statement");
      sub.push_back(Token{Tok::end, {}, at(e).pos});
      Plan sp;
      sp.inline_literals = true;  // the parts run without the plan's bound values
      sp.raw_items = false;       // the engine describes a part's row by its own rules
      Resolver on_alias = r;
      if (!p.alias.empty()) on_alias.default_schema = p.alias;
      Status s = analyse_tokens(sub, on_alias, sp);
      if (!s.ok()) return s;
      if (sp.kind != Kind::query || !sp.markers.empty()) return syntax_at(at(i), "a query without parameters expected");
      if (static_cast<int>(sp.items.size()) != part.outputs)
        return fail(QUILLON_INVALID_SELECT_LIST, "Invalid select list: INTO needs one marker per item");
      part.sql = sp.sql;
      part.items = sp.items;  // a row id the query carries behind its items is not read
    } else {
      return syntax_at(at(i), "SELECT ... INTO or GET DIAGNOSTICS expected");
    }
    p.parts.push_back(std::move(part));
    i = at(e).is_punct(";") ? e + 1 : e;
  }
  if (at(i + 1).kind != Tok::end && !(at(i + 1).is_punct(";") && at(i + 2).kind == Tok::end))
    return syntax_at(at(i + 1), "end of text expected after END");
  return ok();
}

// Tokens [b, e) of t as SQL text, as written up to spacing and the case of words: the
// definitions the catalogue keeps.
std::string written(const std::vector<Token> &t, size_t b, size_t e) {
  std::string out;
  for (size_t k = b; k < e && k + 1 < t.size(); ++k) {
    const Token &tk = t[k];
    const bool tight = tk.is_punct(",") || tk.is_punct(")") || tk.is_punct(".") || tk.is_punct(";");
    if (!out.empty() && !tight && out.back() != '(' && out.back() != '.') out.push_back(' ');
    if (tk.kind == Tok::string) out += quoted(tk.text, '\'');
    else if (tk.kind == Tok::ident) out += quote_ident(tk.text);
    else out += tk.text;
  }
  return out;
}

// A column this engine makes with an exact type and a scale keeps its values as scaled
// integers (catalog.h, types.h).
void keep_scaled(ColumnType &t) {
  if (t.is_integer() && t.scale() > 0) t.stored_scale = static_cast<int16_t>(t.scale());
}

// The check that keeps a column's values values of its type, in every way of writing
// them (literals, parameters, INSERT ... SELECT, UPDATE expressions): zel_check refuses
// the statement with the column's name. A text may not pass the column's octets.
std::string value_check(const Field &f) {
  const ColumnType &t = f.type;
  int a = 0, b = 0;
  if (t.is_text()) {
    const bool counted = t.sqltype == SQLDA_VARCHAR || t.sqltype == QUILLON_VARCHAR || t.sqltype == SQLDA_VARBYTE ||
                         t.sqltype == QUILLON_VARBYTE;
    a = counted ? t.octet - 4 : t.octet;
    if (a <= 0) return {};
  } else if (t.sqltype == SQLDA_DECIMAL) {
    a = t.precision;
    b = t.scale();
  } else if (t.is_integer()) {
    a = t.octet;
    b = t.scale();
  } else if (t.is_float()) {
    a = t.octet;
  } else if (!t.is_time()) {
    return {};
  }
  return " CONSTRAINT " + quote_ident("ZEL$VALUE_" + f.name) + " CHECK (zel_check(" + quote_ident(f.name) + ", " +
         std::to_string(t.sqltype) + ", " + std::to_string(a) + ", " + std::to_string(b) + ", " + quote_literal(f.name) +
         (t.stored_scale > 0 ? ", 1" : "") + "))";
}

Status analyse_tokens(const std::vector<Token> &t, const Resolver &r, Plan &p);
Status create_table(const std::vector<Token> &t, const Resolver &r, Plan &p);

// The tokens [b, e) of t as a statement of their own.
std::vector<Token> sub_statement(const std::vector<Token> &t, size_t b, size_t e) {
  std::vector<Token> sub(t.begin() + static_cast<long>(b), t.begin() + static_cast<long>(std::min(e, t.size() - 1)));
  sub.push_back(Token{Tok::end, {}, t[std::min(e, t.size() - 1)].pos});
  return sub;
}

// A column type for a query item's described type: computed numbers become DECIMAL
// (with a scale) or BIGINT, computed texts VARCHAR.
ColumnType stored_type(const ColumnType &t) {
  if (t.sqltype == QUILLON_GENERALIZED_NUMBER) {
    ColumnType out;
    out.sqltype = t.scale() > 0 ? SQLDA_DECIMAL : SQLDA_QUADWORD;
    out.precision = t.scale() > 0 ? 18 : 8;
    out.sqllen = t.scale() & 0xffff;
    out.octet = 8;
    return out;
  }
  if (t.sqltype == QUILLON_VARCHAR) return varchar_type(SQLDA_VARCHAR, t.sqllen, t.charset);
  if (t.sqltype == QUILLON_DBKEY) return fixed_type(SQLDA_QUADWORD, 0, 8);
  return t;
}

// CREATE TABLE t AS SELECT ... | AS (SELECT ...): a table of the query's columns, with
// their names and types, filled with its rows.
Status create_table_as(const std::vector<Token> &t, size_t q, const TableRef &ref, const Resolver &r, Plan &p) {
  size_t e = t.size() - 1;
  if (t[q].is_punct("(") && t[e - 1].is_punct(")")) { ++q; --e; }
  if (!t[q].is("SELECT") && !t[q].is("WITH") && !t[q].is("VALUES")) return syntax_at(t[q], "a query expected after AS");
  Plan query;
  query.rowid_wanted = false;
  query.inline_literals = true;
  Status s = analyse_tokens(sub_statement(t, q, e), r, query);
  if (!s.ok()) return s;
  if (query.kind != Kind::query || !query.markers.empty())
    return fail(QUILLON_SYNTAX_ERROR, "CREATE TABLE ... AS needs a query without parameters");
  std::vector<std::pair<std::string, ColumnType>> columns;
  for (size_t k = 0; k < query.items.size(); ++k) {
    const Item &it = query.items[k];
    if (it.source == Item::star) {
      const Relation *rel = r.relation ? r.relation(query.schema, query.table) : nullptr;
      if (!rel || query.items.size() != 1) return fail(QUILLON_UNSUPPORTED, "CREATE TABLE ... AS SELECT * needs a query of one table");
      for (const Field &f : rel->fields) columns.emplace_back(f.name, f.type);
      continue;
    }
    if (it.alias.empty()) return fail(QUILLON_SYNTAX_ERROR, "CREATE TABLE ... AS: column " + std::to_string(k + 1) + " needs a name (AS name)");
    columns.emplace_back(it.alias, it.typed ? it.type : varchar_type(SQLDA_VARCHAR, kUnknownLength, "UTF8"));
  }
  Plan made;
  made.kind = Kind::create_table;
  made.schema = ref.schema;
  made.table = ref.table;
  made.relation.name = ref.table;
  std::string body;
  // the query's rows as the engine would read them, each value converted to its column
  std::string fill;
  for (size_t n = 0; n < columns.size(); ++n) {
    const auto &[name, type] = columns[n];
    Field f;
    f.name = name;
    f.type = stored_type(type);
    f.type.stored_scale = 0;
    keep_scaled(f.type);
    if (made.relation.find(name)) return fail(QUILLON_OBJECT_EXISTS, "column " + name + " is defined twice");
    body += (body.empty() ? "" : ", ") + quote_ident(name) + " " + f.type.storage() + value_check(f);
    made.relation.fields.push_back(f);
  }
  for (size_t n = 0; n < columns.size(); ++n) {
    const Field &f = made.relation.fields[n];
    const std::string value = "q" + std::to_string(n + 1);
    const int scale = columns[n].second.stored_scale > 0 ? columns[n].second.stored_scale : -1;
    std::string sql = quote_ident(value);
    if (f.type.stored_scale > 0)
      sql = "zel_x('', " + std::to_string(f.type.stored_scale) + ", 1, " + std::to_string(exact_limit(f.type)) + ", " + quote_literal(f.name) +
            ", " + quote_ident(value) + ", " + std::to_string(scale) + ")";
    else if (scale > 0)
      sql = "zel_num(" + quote_ident(value) + ", " + std::to_string(scale) + ")";
    fill += (fill.empty() ? "" : ", ") + sql;
  }
  std::string names;
  for (size_t n = 0; n < columns.size(); ++n) names += (n ? ", " : "") + quote_ident("q" + std::to_string(n + 1));
  made.sql = "CREATE TABLE " + quote_ident(ref.schema) + "." + quote_ident(ref.table) + " (" + body + ")";
  made.fill_sql = "INSERT INTO " + quote_ident(ref.schema) + "." + quote_ident(ref.table) + " WITH zel_q(" + names + ") AS (" + query.sql +
                  ") SELECT " + fill + " FROM zel_q";
  p = std::move(made);
  return ok();
}

// A column type as the dialect writes it (parse_type reads it back).
std::string type_text(const ColumnType &t) {
  const std::string scale = t.scale() > 0 ? "(" + std::to_string(t.scale()) + ")" : std::string();
  const std::string set = t.charset.empty() ? std::string() : " CHARACTER SET " + t.charset;
  switch (t.sqltype) {
    case SQLDA_TINYINT: return "TINYINT" + scale;
    case SQLDA_SMALLINT: return "SMALLINT" + scale;
    case SQLDA_INTEGER: return "INTEGER" + scale;
    case SQLDA_QUADWORD: return "BIGINT" + scale;
    case SQLDA_DECIMAL: return "DECIMAL(" + std::to_string(t.precision) + "," + std::to_string(t.scale()) + ")";
    case SQLDA_FLOAT: return t.octet == 4 ? "REAL" : "DOUBLE PRECISION";
    case SQLDA_CHAR: return "CHAR(" + std::to_string(t.sqllen) + ")" + set;
    case SQLDA_VARCHAR: case QUILLON_VARCHAR: return "VARCHAR(" + std::to_string(t.sqllen) + ")" + set;
    case SQLDA_VARBYTE: case QUILLON_VARBYTE: return "VARBINARY(" + std::to_string(t.sqllen) + ")";
    case SQLDA_DATE: return "DATE VMS";
    case SQLDA_SEGSTRING: case QUILLON_LIST_VARBYTE: return "LIST OF BYTE VARYING";
    case SQLDA2_DATETIME:
      if (t.chrono_scale == QUILLON_CHRONO_DATE) return "DATE";
      return std::string(t.chrono_scale == QUILLON_CHRONO_TIME ? "TIME(" : "TIMESTAMP(") + std::to_string(t.chrono_precision) + ")";
    case SQLDA2_INTERVAL: {
      static const char *const q[] = {"", "YEAR", "MONTH", "DAY", "HOUR", "MINUTE", "SECOND", "YEAR TO MONTH", "DAY TO HOUR",
                                      "DAY TO MINUTE", "DAY TO SECOND", "HOUR TO MINUTE", "HOUR TO SECOND", "MINUTE TO SECOND"};
      const int code = t.chrono_scale >= 1 && t.chrono_scale <= 13 ? t.chrono_scale : 3;
      std::string text = q[code];
      const size_t sp = text.find(' ');
      const std::string lead = "(" + std::to_string(t.chrono_precision > 0 ? t.chrono_precision : 2) + ")";
      return "INTERVAL " + (sp == std::string::npos ? text + lead : text.substr(0, sp) + lead + text.substr(sp));
    }
    default: return "VARCHAR(" + std::to_string(std::max(1, t.sqllen)) + ")";
  }
}

// ALTER TABLE t ALTER [COLUMN] c [SET DATA] TYPE type | SET DEFAULT v | DROP DEFAULT |
// SET NOT NULL | DROP NOT NULL, ADD [CONSTRAINT n] PRIMARY KEY|UNIQUE|CHECK|FOREIGN KEY
// ..., DROP CONSTRAINT n: SQLite changes none of these in place, so the table is made
// again (Catalog::rebuild) from its definition in the catalogue with the change, its rows
// converted to the new types (a value that does not convert refuses the change, and
// nothing is changed). Columns whose type stays keep the storage of their values; a
// column whose storage changes (a new scale, or a table made before the current engine)
// refuses the change while a view or trigger reads the table (their SQL was written for
// the old storage).
Status rebuild_table(const std::vector<Token> &t, size_t i, const TableRef &ref, const Relation &rel, const Resolver &r, Plan &p) {
  auto at = [&](size_t k) -> const Token & { return t[std::min(k, t.size() - 1)]; };
  const size_t end = t.size() - 1;
  std::vector<Field> fields = rel.fields;
  std::vector<Constraint> constraints = rel.constraints;
  std::string added;  // ADD CONSTRAINT: its definition as written
  std::string changed;  // ALTER COLUMN: the column
  if (at(i).is("ALTER")) {
    const size_t c = at(i + 1).is("COLUMN") ? i + 2 : i + 1;
    if (!at(c).is_name()) return syntax_at(at(c), "a column name expected");
    Field *f = nullptr;
    for (Field &x : fields)
      if (x.name == at(c).text) f = &x;
    if (!f) return fail(QUILLON_NO_SUCH_OBJECT, "no such column: " + at(c).text);
    if (!f->computed_source.empty()) return fail(QUILLON_UNSUPPORTED, "a computed column cannot be altered: drop it and add it again");
    changed = f->name;
    size_t k = c + 1;
    if (at(k).is("SET") && at(k + 1).is("NOT") && at(k + 2).is("NULL") && k + 3 == end) {
      f->not_null = true;
    } else if (at(k).is("DROP") && at(k + 1).is("NOT") && at(k + 2).is("NULL") && k + 3 == end) {
      for (const Constraint &x : constraints)
        if (x.type == 2 && std::find(x.fields.begin(), x.fields.end(), f->name) != x.fields.end())
          return fail(QUILLON_UNSUPPORTED, "a column of the primary key is never null");
      f->not_null = false;
    } else if (at(k).is("DROP") && at(k + 1).is("DEFAULT") && k + 2 == end) {
      f->default_text.clear();
    } else if (at(k).is("SET") && at(k + 1).is("DEFAULT") && k + 2 < end) {
      f->default_text = written(t, k + 2, end);
    } else {
      if (at(k).is("SET") && at(k + 1).is("DATA")) k += 2;
      if (at(k).is("TYPE")) ++k;
      ColumnType type;
      const DatabaseCharsets cs = r.charsets ? r.charsets(ref.schema) : DatabaseCharsets{};
      size_t e = k;
      Status s = parse_type(t, e, cs.default_set, cs.national, type);
      if (!s.ok()) return s;
      if (e != end) return syntax_at(at(e), "end of ALTER COLUMN expected");
      f->type = type;
    }
  } else if (at(i).is("ADD")) {
    size_t d = i + 1;
    std::string name;
    if (at(d).is("CONSTRAINT") && at(d + 1).is_name()) {
      name = at(d + 1).text;
      d += 2;
    }
    if (!(at(d).is("PRIMARY") || at(d).is("UNIQUE") || at(d).is("CHECK") || at(d).is("FOREIGN")))
      return syntax_at(at(d), "PRIMARY KEY, UNIQUE, CHECK or FOREIGN KEY expected");
    const char *kind = at(d).is("CHECK") ? "_CHECK_" : at(d).is("FOREIGN") ? "_FOREIGN_" : at(d).is("PRIMARY") ? "_PRIMARY_" : "_UNIQUE_";
    for (int n = 1; name.empty(); ++n) {
      name = ref.table + kind + std::to_string(n);
      for (const Constraint &x : constraints)
        if (x.name == name) name.clear();
    }
    for (const Constraint &x : constraints)
      if (x.name == name) return fail(QUILLON_OBJECT_EXISTS, "constraint " + name + " already exists");
    added = "CONSTRAINT " + quote_ident(name) + " " + written(t, d, end);
  } else {  // DROP CONSTRAINT n
    if (!at(i + 2).is_name() || i + 3 != end) return syntax_at(at(i + 2), "ALTER TABLE ... DROP CONSTRAINT name expected");
    auto it = std::find_if(constraints.begin(), constraints.end(), [&](const Constraint &x) { return x.name == at(i + 2).text; });
    if (it == constraints.end()) return fail(QUILLON_NO_SUCH_OBJECT, "no such constraint: " + at(i + 2).text);
    constraints.erase(it);
  }
  // the table's definition, with the change, as the dialect reads it
  std::string def = "CREATE TABLE " + quote_ident(ref.schema) + "." + quote_ident(ref.table) + " (";
  Plan made;
  for (size_t k = 0; k < fields.size(); ++k) {
    const Field &f = fields[k];
    def += (k ? ", " : "") + quote_ident(f.name) + " ";
    if (!f.computed_source.empty()) {
      def += "COMPUTED BY " + f.computed_source;
      continue;
    }
    def += type_text(f.type);
    if (!f.default_text.empty()) def += " DEFAULT " + f.default_text;
    if (f.not_null) def += " NOT NULL";
    // a column whose type stays keeps the storage of its values
    const Field *old = rel.find(f.name);
    if (old && f.name != changed) made.stored_scales[f.name] = old->type.stored_scale;
  }
  for (const Constraint &c : constraints) {
    std::string cols;
    for (const std::string &n : c.fields) cols += (cols.empty() ? "" : ", ") + quote_ident(n);
    def += ", CONSTRAINT " + quote_ident(c.name) + " ";
    if (c.type == 1) def += "CHECK " + c.source;
    else if (c.type == 3) def += "FOREIGN KEY (" + cols + ") REFERENCES " + c.referenced;
    else def += std::string(c.type == 2 ? "PRIMARY KEY (" : "UNIQUE (") + cols + ")";
  }
  if (!added.empty()) def += ", " + added;
  def += ")";
  std::vector<Token> tokens;
  size_t err = 0;
  if (!lex(def, tokens, &err)) return fail(QUILLON_ENGINE_ERROR, "the table's definition cannot be read back: " + def);
  Resolver self = r;
  self.table_exists = [&](const std::string &schema, const std::string &name) {
    return (schema == ref.schema && name == ref.table) || !r.table_exists || r.table_exists(schema, name);
  };
  Status s = create_table(tokens, self, made);
  if (!s.ok()) return s;
  // each field's value from the old row, converted to the new field
  Translator tr(t, r, p);
  AlterTable &a = p.alter;
  a.action = AlterTable::rebuild;
  a.table = ref.table;
  a.sqlite_ddl = made.sql;
  a.relation = made.relation;
  a.relation.constraints = made.constraints;
  bool storage = false;
  for (const Field &f : made.relation.fields) {
    const Field *old = rel.find(f.name);
    if (!f.computed_source.empty() || !old) {
      a.copy.emplace_back();
      continue;
    }
    storage = storage || old->type.stored_scale != f.type.stored_scale;
    a.copy.push_back(tr.assigned_sql(quote_ident("ZEL$OLD") + "." + quote_ident(old->name), old->type.stored_scale > 0 ? old->type.stored_scale : -1, f));
  }
  a.storage_changed = storage;
  p.kind = Kind::alter_table;
  p.schema = ref.schema;
  p.table = ref.table;
  return ok();
}

// ALTER TABLE t ADD [COLUMN] definition | DROP [COLUMN] c | RENAME TO n |
// RENAME [COLUMN] a TO b. A new column is defined as in CREATE TABLE (its checks too);
// the engine's catalogue follows every change.
Status alter_table(const std::vector<Token> &t, const Resolver &r, Plan &p) {
  auto at = [&](size_t k) -> const Token & { return t[std::min(k, t.size() - 1)]; };
  size_t i = 2;
  TableRef ref;
  if (!at(i).is_name()) return syntax_at(at(i), "table name expected");
  if (at(i + 1).is_punct(".") && at(i + 2).is_name()) { ref.schema = at(i).text; ref.table = at(i + 2).text; i += 3; }
  else { ref.schema = r.default_schema; ref.table = at(i).text; ++i; }
  const Relation *rel = r.relation ? r.relation(ref.schema, ref.table) : nullptr;
  if (!rel) return fail(QUILLON_NO_SUCH_OBJECT, "no such table: " + ref.table);
  p.kind = Kind::alter_table;
  p.schema = ref.schema;
  p.table = ref.table;
  AlterTable &a = p.alter;
  a.table = ref.table;
  const std::string target = "ALTER TABLE " + quote_ident(ref.schema) + "." + quote_ident(ref.table);
  if (at(i).is("ALTER") || (at(i).is("DROP") && at(i + 1).is("CONSTRAINT")) ||
      (at(i).is("ADD") && (at(i + 1).is("CONSTRAINT") || at(i + 1).is("PRIMARY") || at(i + 1).is("UNIQUE") ||
                           at(i + 1).is("FOREIGN") || at(i + 1).is("CHECK"))))
    return rebuild_table(t, i, ref, *rel, r, p);
  if (at(i).is("ADD")) {
    size_t d = at(i + 1).is("COLUMN") ? i + 2 : i + 1;
    // CREATE TABLE t (definition): the column as a table of its own gives its SQL
    std::vector<Token> def = {Token{Tok::word, "CREATE", 0}, Token{Tok::word, "TABLE", 0}, Token{Tok::ident, ref.table, 0},
                              Token{Tok::punct, "(", 0}};
    def.insert(def.end(), t.begin() + static_cast<long>(d), t.end() - 1);
    def.push_back(Token{Tok::punct, ")", at(t.size() - 1).pos});
    def.push_back(Token{Tok::end, {}, at(t.size() - 1).pos});
    Resolver self = r;
    self.default_schema = ref.schema;
    Plan column;
    Status s = create_table(def, self, column);
    if (!s.ok()) return s;
    if (column.relation.fields.size() != 1) return syntax_at(at(d), "one column definition expected");
    for (const Constraint &c : column.constraints)
      if (c.type == 2 || c.type == 4) return fail(QUILLON_UNSUPPORTED, "a column added by ALTER TABLE cannot be a key");
    if (rel->find(column.relation.fields[0].name))
      return fail(QUILLON_OBJECT_EXISTS, "column " + column.relation.fields[0].name + " already exists");
    const std::string head = "CREATE TABLE " + quote_ident(ref.schema) + "." + quote_ident(ref.table) + " (";
    a.action = AlterTable::add_column;
    a.field = column.relation.fields[0];
    a.relation.constraints = column.constraints;  // its check and foreign key (no keys)
    for (Constraint &c : a.relation.constraints)  // named apart from the table's own
      for (int n = 2; std::any_of(rel->constraints.begin(), rel->constraints.end(), [&](const Constraint &x) { return x.name == c.name; }); ++n)
        c.name = ref.table + (c.type == 1 ? "_CHECK_" : "_FOREIGN_") + std::to_string(n);
    a.sqlite_ddl = target + " ADD COLUMN " + column.sql.substr(head.size(), column.sql.size() - head.size() - 1);
    return ok();
  }
  if (at(i).is("DROP")) {
    size_t c = at(i + 1).is("COLUMN") ? i + 2 : i + 1;
    if (!at(c).is_name() || at(c + 1).kind != Tok::end) return syntax_at(at(c), "ALTER TABLE ... DROP [COLUMN] name expected");
    if (!rel->find(at(c).text)) return fail(QUILLON_NO_SUCH_OBJECT, "no such column: " + at(c).text);
    a.action = AlterTable::drop_column;
    a.name = at(c).text;
    a.sqlite_ddl = target + " DROP COLUMN " + quote_ident(a.name);
    return ok();
  }
  if (at(i).is("RENAME") && at(i + 1).is("TO")) {
    if (!at(i + 2).is_name() || at(i + 3).kind != Tok::end) return syntax_at(at(i + 2), "ALTER TABLE ... RENAME TO name expected");
    if (r.table_exists && r.table_exists(ref.schema, at(i + 2).text)) return fail(QUILLON_OBJECT_EXISTS, "table " + at(i + 2).text + " already exists");
    a.action = AlterTable::rename_table;
    a.new_name = at(i + 2).text;
    a.sqlite_ddl = target + " RENAME TO " + quote_ident(a.new_name);
    return ok();
  }
  if (at(i).is("RENAME")) {
    size_t c = at(i + 1).is("COLUMN") ? i + 2 : i + 1;
    if (!at(c).is_name() || !at(c + 1).is("TO") || !at(c + 2).is_name() || at(c + 3).kind != Tok::end)
      return syntax_at(at(c), "ALTER TABLE ... RENAME [COLUMN] a TO b expected");
    if (!rel->find(at(c).text)) return fail(QUILLON_NO_SUCH_OBJECT, "no such column: " + at(c).text);
    if (rel->find(at(c + 2).text)) return fail(QUILLON_OBJECT_EXISTS, "column " + at(c + 2).text + " already exists");
    a.action = AlterTable::rename_column;
    a.name = at(c).text;
    a.new_name = at(c + 2).text;
    a.sqlite_ddl = target + " RENAME COLUMN " + quote_ident(a.name) + " TO " + quote_ident(a.new_name);
    return ok();
  }
  return fail(QUILLON_UNSUPPORTED, "this ALTER TABLE is not supported by the engine: " + at(i).text);
}

// CREATE TRIGGER name BEFORE|AFTER INSERT|DELETE|UPDATE [OF c, ...] ON t
//   [FOR EACH ROW] [WHEN (condition)] statement | BEGIN statement; ... END   (standard)
//   [WHEN (condition)] (statement, ...) FOR EACH ROW                       (the product's)
// Each statement of the body is read as any statement is (NEW.c and OLD.c name the row);
// only row triggers exist; CREATE TRIGGER IF NOT EXISTS name ... too. DROP TRIGGER [IF EXISTS] name.
Status create_trigger(const std::vector<Token> &t, const Resolver &r, Plan &p) {
  auto at = [&](size_t k) -> const Token & { return t[std::min(k, t.size() - 1)]; };
  const size_t end = t.size() - 1;
  // CREATE TRIGGER IF NOT EXISTS keeps a trigger of that name as it is (the catalogue's
  // row too: it is written only when missing).
  const bool if_not_exists = at(2).is("IF") && at(3).is("NOT") && at(4).is("EXISTS");
  size_t i = if_not_exists ? 5 : 2;
  if (!at(i).is_name()) return syntax_at(at(i), "trigger name expected");
  const std::string name = at(i++).text;
  if (!at(i).is("BEFORE") && !at(i).is("AFTER")) return syntax_at(at(i), "BEFORE or AFTER expected");
  const std::string kind = at(i).text + " " + at(i + 1).text;
  std::string sql = std::string("CREATE TRIGGER ") + (if_not_exists ? "IF NOT EXISTS " : "") + quote_ident(name) + " " +
                    at(i++).text + " ";
  if (at(i).is("INSERT") || at(i).is("DELETE")) {
    sql += at(i++).text;
  } else if (at(i).is("UPDATE")) {
    sql += "UPDATE";
    ++i;
    if (at(i).is("OF")) {
      sql += " OF ";
      ++i;
      while (at(i).is_name()) {  // the column list: names separated by commas
        sql += quote_ident(at(i).text);
        ++i;
        if (!at(i).is_punct(",")) break;
        sql += ", ";
        ++i;
      }
    }
  } else {
    return syntax_at(at(i), "INSERT, UPDATE or DELETE expected");
  }
  if (!at(i).is("ON") || !at(i + 1).is_name()) return syntax_at(at(i), "ON table expected");
  TableRef ref;
  ref.schema = r.default_schema;
  ref.table = at(i + 1).text;
  i += 2;
  if (r.table_exists && !r.table_exists(ref.schema, ref.table)) return fail(QUILLON_NO_SUCH_OBJECT, "no such table: " + ref.table);
  sql += " ON " + quote_ident(ref.schema) + "." + quote_ident(ref.table) + " FOR EACH ROW";
  auto each_row = [&]() -> Status {
    if (!at(i).is("FOR")) return ok();
    if (!at(i + 1).is("EACH") || !(at(i + 2).is("ROW") || at(i + 2).is("STATEMENT"))) return syntax_at(at(i), "FOR EACH ROW expected");
    if (at(i + 2).is("STATEMENT")) return fail(QUILLON_UNSUPPORTED, "the engine has row triggers only (FOR EACH ROW)");
    i += 3;
    return ok();
  };
  Status s = each_row();
  if (!s.ok()) return s;
  Translator tr(t, r, p);
  if (r.relation) tr.add_row_tables(ref.schema, ref.table);
  if (at(i).is("WHEN")) {
    if (!at(i + 1).is_punct("(")) return syntax_at(at(i + 1), "WHEN (condition) expected");
    size_t close = tr.matching(i + 1);
    std::string cond;
    s = tr.emit(i + 1, close + 1, cond);
    if (!s.ok()) return s;
    sql += " WHEN " + cond;
    i = close + 1;
  }
  // the body's statements: [b, e) ranges
  std::vector<std::pair<size_t, size_t>> body;
  if (at(i).is_punct("(")) {
    size_t close = tr.matching(i);
    body = tr.split(i + 1, close);
    i = close + 1;
    s = each_row();
    if (!s.ok()) return s;
    if (i != end) return syntax_at(at(i), "end of CREATE TRIGGER expected");
  } else if (at(i).is("BEGIN")) {
    size_t k = i + 1;
    while (k < end && !at(k).is("END")) {
      size_t e = k;
      int depth = 0, cases = 0;
      for (; e < end; ++e) {
        if (at(e).is_punct("(")) ++depth;
        else if (at(e).is_punct(")")) --depth;
        else if (at(e).is("CASE")) ++cases;
        else if (at(e).is("END") && cases > 0) --cases;
        else if (depth == 0 && (at(e).is_punct(";") || at(e).is("END"))) break;
      }
      if (e > k) body.emplace_back(k, e);
      k = at(e).is_punct(";") ? e + 1 : e;
    }
    if (!at(k).is("END") || k + 1 != end) return syntax_at(at(k), "END expected at the end of the trigger");
  } else {
    body.emplace_back(i, end);
  }
  if (body.empty()) return syntax_at(at(i), "the trigger needs a statement");
  sql += " BEGIN ";
  Resolver rows = r;
  rows.row_table = ref.table;
  rows.default_schema = ref.schema;
  for (auto [b, e] : body) {
    Plan sp;
    sp.inline_literals = true;
    sp.bare_target = true;
    sp.rowid_wanted = false;
    sp.raw_items = false;
    s = analyse_tokens(sub_statement(t, b, e), rows, sp);
    if (!s.ok()) return s;
    if (sp.kind != Kind::insert && sp.kind != Kind::update && sp.kind != Kind::remove && sp.kind != Kind::query)
      return syntax_at(at(b), "INSERT, UPDATE, DELETE or SELECT expected in a trigger");
    if (!sp.markers.empty()) return fail(QUILLON_SYNTAX_ERROR, "parameter markers are not allowed in a trigger");
    sql += sp.sql + "; ";
  }
  sql += "END";
  p = Plan{};
  p.kind = Kind::alter_table;
  p.schema = ref.schema;
  p.alter.action = AlterTable::create_trigger;
  p.alter.name = name;
  p.alter.table = ref.table;
  p.alter.trigger_kind = kind;
  p.alter.source = written(t, 0, end);
  p.alter.sqlite_ddl = sql;
  return ok();
}

// GRANT privileges ON [TABLE] t TO grantee, ... [WITH GRANT OPTION];
// REVOKE [GRANT OPTION FOR] privileges ON [TABLE] t FROM grantee, ...
//   privileges: ALL [PRIVILEGES] | p [(column, ...)], ...  (p one of the access-control
//   lists' names: SELECT, INSERT, UPDATE, DELETE, REFERENCES, SHOW, CREATE, ALTER, DROP,
//   DBCTRL, OPERATOR, DBADM, SECURITY, DISTRIBTRAN)
//   grantee: PUBLIC | [group, member] (octal, as the lists show them) | a name
// The catalogue records them (ZEL$GRANTS); the embedded engine keeps no users, so nothing
// checks them.
Status grant_revoke(const std::vector<Token> &t, const Resolver &r, Plan &p) {
  auto at = [&](size_t k) -> const Token & { return t[std::min(k, t.size() - 1)]; };
  const size_t end = t.size() - 1;
  const bool grant = at(0).is("GRANT");
  AlterTable &a = p.alter;
  a.action = grant ? AlterTable::grant : AlterTable::revoke;
  size_t i = 1;
  if (!grant && at(1).is("GRANT") && at(2).is("OPTION") && at(3).is("FOR")) {
    a.grant_option = true;
    i = 4;
  }
  const std::vector<std::string> &names = privilege_names();
  std::set<std::string> columns;
  if (at(i).is("ALL")) {
    for (const char *n : {"SELECT", "INSERT", "UPDATE", "DELETE", "SHOW", "CREATE", "ALTER", "DROP", "REFERENCES"})
      a.privileges |= 1u << (std::find(names.begin(), names.end(), n) - names.begin());
    i += at(i + 1).is("PRIVILEGES") ? 2 : 1;
  } else {
    while (true) {
      const auto it = std::find(names.begin(), names.end(), at(i).text);
      if (at(i).kind != Tok::word || it == names.end() || at(i).is("GRANT") || at(i).is("ALL"))
        return syntax_at(at(i), "a privilege expected (SELECT, INSERT, UPDATE, DELETE, REFERENCES, ...)");
      a.privileges |= 1u << (it - names.begin());
      ++i;
      if (at(i).is_punct("(")) {
        for (++i; at(i).is_name(); i += at(i + 1).is_punct(",") ? 2 : 1) {
          columns.insert(at(i).text);
          if (!at(i + 1).is_punct(",")) { ++i; break; }
        }
        if (!at(i).is_punct(")")) return syntax_at(at(i), ") expected after the columns");
        ++i;
      }
      if (!at(i).is_punct(",")) break;
      ++i;
    }
  }
  if (a.grant_option && !grant) a.privileges = 0;  // GRANT OPTION FOR takes the option alone
  if (!at(i).is("ON")) return syntax_at(at(i), "ON table expected");
  ++i;
  if (at(i).is("TABLE")) ++i;
  if (!at(i).is_name()) return syntax_at(at(i), "a table name expected");
  std::string schema = r.default_schema, table = at(i).text;
  if (at(i + 1).is_punct(".") && at(i + 2).is_name()) { schema = table; table = at(i + 2).text; i += 2; }
  ++i;
  const Relation *rel = r.relation ? r.relation(schema, table) : nullptr;
  if (!rel || rel->system) return fail(QUILLON_NO_SUCH_OBJECT, "no such table: " + table);
  for (const std::string &c : columns) {
    if (!rel->find(c)) return fail(QUILLON_NO_SUCH_OBJECT, "no such column: " + c);
    a.segments.push_back(c);
  }
  if (!at(i).is(grant ? "TO" : "FROM")) return syntax_at(at(i), grant ? "TO expected" : "FROM expected");
  ++i;
  while (true) {
    if (at(i).is_punct("[")) {
      // [group, member] in octal
      if (at(i + 1).kind != Tok::number || !at(i + 2).is_punct(",") || at(i + 3).kind != Tok::number || !at(i + 4).is_punct("]"))
        return syntax_at(at(i), "[group, member] expected");
      for (size_t n : {i + 1, i + 3})
        if (at(n).text.find_first_not_of("01234567") != std::string::npos || at(n).text.size() > 6)
          return fail(QUILLON_BAD_VALUE, "the group and member of an identifier are octal numbers: " + at(n).text);
      a.grantees.push_back("[" + at(i + 1).text + ", " + at(i + 3).text + "]");
      i += 5;
    } else if (at(i).is_name()) {
      a.grantees.push_back(at(i).text);
      ++i;
    } else {
      return syntax_at(at(i), "a grantee expected (PUBLIC, [group, member] or a name)");
    }
    if (!at(i).is_punct(",")) break;
    ++i;
  }
  if (grant && at(i).is("WITH") && at(i + 1).is("GRANT") && at(i + 2).is("OPTION")) {
    a.grant_option = true;
    i += 3;
  }
  if (i != end) return syntax_at(at(i), "end of statement expected");
  a.table = table;
  a.sqlite_ddl = "SELECT 1";
  p.kind = Kind::alter_table;
  p.schema = schema;
  p.table = table;
  return ok();
}

// IF [NOT] EXISTS found nothing to do: a statement that does nothing.
Status nothing_to_do(Plan &p) {
  p = Plan{};
  p.kind = Kind::ddl;
  p.sql = "SELECT 0 WHERE 0";
  return ok();
}

Status create_table(const std::vector<Token> &t, const Resolver &r, Plan &p) {
  auto at = [&](size_t k) -> const Token & { return t[std::min(k, t.size() - 1)]; };
  Translator tr(t, r, p);
  size_t i = 2;
  const bool if_not_exists = at(2).is("IF") && at(3).is("NOT") && at(4).is("EXISTS");
  if (if_not_exists) i = 5;
  TableRef ref;
  if (!tr.read_table_name(i, ref)) return syntax_at(at(i), "table name expected");
  if (ref.schema != "main" && r.is_schema && !r.is_schema(ref.schema))
    return fail(QUILLON_NO_SUCH_OBJECT, "no database is attached with the alias " + ref.schema);
  if (if_not_exists && r.table_exists && r.table_exists(ref.schema, ref.table)) return nothing_to_do(p);
  if (at(i).is("AS")) return create_table_as(t, i + 1, ref, r, p);
  if (!at(i).is_punct("(")) return syntax_at(at(i), "( expected");
  size_t close = tr.matching(i);
  if (close >= tr.end() || at(close + 1).kind != Tok::end) return syntax_at(at(close), "end of CREATE TABLE expected");
  p.kind = Kind::create_table;
  p.schema = ref.schema;
  p.table = ref.table;
  p.relation.name = ref.table;
  DatabaseCharsets cs = r.charsets ? r.charsets(ref.schema) : DatabaseCharsets{};
  TableRef self;
  self.schema = ref.schema;
  self.table = ref.table;
  self.rel = &p.relation;
  tr.tables_.push_back(self);
  std::vector<std::string> columns;  // each field's SQL, in the order of p.relation.fields
  std::vector<std::string> table_constraints;
  // a reference names a table that exists (or the table itself)
  auto check_reference = [&](size_t k) -> Status {
    size_t q = k + 1;
    if (!at(q).is_name()) return syntax_at(at(q), "table name expected after REFERENCES");
    std::string schema = ref.schema, table = at(q).text;
    if (at(q + 1).is_punct(".") && at(q + 2).is_name()) { schema = table; table = at(q + 2).text; }
    if (schema == ref.schema && table == ref.table) return ok();
    if (r.table_exists && !r.table_exists(schema, table))
      return fail(QUILLON_NO_SUCH_OBJECT, "the foreign key references a table that does not exist: " + table);
    return ok();
  };
  int ncons = 0;
  auto constraint_name = [&](const std::string &given, int type) {
    if (!given.empty()) return given;
    return ref.table + (type == 1 ? "_CHECK_" : type == 2 ? "_PRIMARY_" : type == 3 ? "_FOREIGN_" : "_UNIQUE_") + std::to_string(++ncons);
  };
  for (auto [b, e] : tr.split(i + 1, close)) {
    size_t k = b;
    std::string cname;
    if (at(k).is("CONSTRAINT") && at(k + 1).is_name()) { cname = at(k + 1).text; k += 2; }
    if (at(k).is("PRIMARY") || at(k).is("UNIQUE")) {
      int type = at(k).is("PRIMARY") ? 2 : 4;
      k += type == 2 ? 2 : 1;
      if (type == 2 && !at(k - 1).is("KEY")) return syntax_at(at(k - 1), "KEY expected");
      if (!at(k).is_punct("(")) return syntax_at(at(k), "( expected");
      size_t c2 = tr.matching(k);
      Constraint c;
      c.type = type;
      c.name = constraint_name(cname, type);
      c.field = " ";
      std::string cols;
      for (auto [fb, fe] : tr.split(k + 1, c2)) {
        if (fe != fb + 1 || !at(fb).is_name() || !p.relation.find(at(fb).text))
          return fail(QUILLON_NO_SUCH_OBJECT, "constraint names an unknown column");
        c.fields.push_back(at(fb).text);
        cols += (cols.empty() ? "" : ", ") + quote_ident(at(fb).text);
      }
      table_constraints.push_back(std::string(type == 2 ? "PRIMARY KEY (" : "UNIQUE (") + cols + ")");
      if (type == 2)
        for (const std::string &name : c.fields)
          for (size_t n = 0; n < p.relation.fields.size(); ++n)
            if (p.relation.fields[n].name == name && !p.relation.fields[n].not_null) {
              // a primary key is never null (SQLite would number a null row-id alias)
              p.relation.fields[n].not_null = true;
              columns[n] += " NOT NULL";
            }
      p.constraints.push_back(c);
      continue;
    }
    if (at(k).is("FOREIGN") || at(k).is("CHECK")) {
      Constraint c;
      c.type = at(k).is("CHECK") ? 1 : 3;
      c.name = constraint_name(cname, c.type);
      c.field = " ";
      for (size_t q = k; q < e; ++q)
        if (at(q).is("REFERENCES")) {
          if (Status rs = check_reference(q); !rs.ok()) return rs;
          c.referenced = written(t, q + 1, e);
        }
      if (c.type == 1) {
        c.source = written(t, k + 1, e);
      } else if (at(k + 1).is("KEY") && at(k + 2).is_punct("(")) {
        for (auto [fb, fe] : tr.split(k + 3, tr.matching(k + 2)))
          if (fe == fb + 1 && at(fb).is_name()) c.fields.push_back(at(fb).text);
      }
      p.constraints.push_back(c);
      std::string sql;
      tr.wrap_refs_ = at(k).is("CHECK");  // a foreign key's columns are names
      if (Status cr = tr.collect_raw(); !cr.ok()) return cr;
      Status s = tr.emit(k, e, sql);
      tr.wrap_refs_ = true;
      if (!s.ok()) return s;
      table_constraints.push_back(sql);
      continue;
    }
    if (!cname.empty()) return syntax_at(at(k), "constraint expected");
    // a column
    if (!at(k).is_name()) return syntax_at(at(k), "column name expected");
    Field f;
    f.name = at(k).text;
    if (p.relation.find(f.name)) return fail(QUILLON_OBJECT_EXISTS, "column " + f.name + " is defined twice");
    ++k;
    std::string col = quote_ident(f.name);
    if (at(k).is("COMPUTED") && at(k + 1).is("BY")) {
      k += 2;
      size_t eb = k;
      // the expression runs to the end of the element
      std::string expr;
      if (Status cr = tr.collect_raw(); !cr.ok()) return cr;
      Status s = tr.emit(eb, e, expr);
      if (!s.ok()) return s;
      for (size_t q = eb; q < e; ++q) f.computed_source += (q > eb ? " " : "") + (at(q).kind == Tok::string ? "'" + at(q).text + "'" : at(q).text);
      f.type = tr.expression_type(eb, e);
      if (f.type.sqltype == QUILLON_GENERALIZED_NUMBER) {
        f.type = ColumnType{};
        f.type.sqltype = SQLDA_FLOAT;
        f.type.sqllen = f.type.octet = 8;
      } else if (f.type.sqltype == QUILLON_VARCHAR) {
        f.type = varchar_type(SQLDA_VARCHAR, f.type.sqllen, f.type.charset);
      }
      f.update_flag = 0;
      col += " AS (" + expr + ") VIRTUAL";
      p.relation.fields.push_back(f);
      columns.push_back(col);
      continue;
    }
    Status s = parse_type(t, k, cs.default_set, cs.national, f.type);
    if (!s.ok()) return s;
    keep_scaled(f.type);
    if (auto kept = p.stored_scales.find(f.name); kept != p.stored_scales.end()) f.type.stored_scale = static_cast<int16_t>(kept->second);
    col += std::string(" ") + f.type.storage();
    col += value_check(f);
    while (k < e) {
      std::string ccname;
      if (at(k).is("CONSTRAINT") && at(k + 1).is_name()) { ccname = at(k + 1).text; k += 2; }
      if (at(k).is("NOT") && at(k + 1).is("NULL")) { f.not_null = true; col += " NOT NULL"; k += 2; continue; }
      if (at(k).is("NULL")) { ++k; continue; }
      bool primary = at(k).is("PRIMARY") && at(k + 1).is("KEY");
      if (primary && !f.not_null) {
        // a primary key is never null (SQLite would number a null row-id alias)
        f.not_null = true;
        col += " NOT NULL";
      }
      if (primary || at(k).is("UNIQUE")) {
        Constraint c;
        c.type = primary ? 2 : 4;
        c.name = constraint_name(ccname, c.type);
        c.field = f.name;
        c.fields = {f.name};
        p.constraints.push_back(c);
        if (primary) table_constraints.push_back("PRIMARY KEY (" + quote_ident(f.name) + ")");
        else col += " UNIQUE";
        k += primary ? 2 : 1;
        continue;
      }
      if (at(k).is("DEFAULT")) {
        const Token &v = at(k + 1);
        bool neg = v.is_punct("-") && at(k + 2).kind == Tok::number;
        const Token &lit = neg ? at(k + 2) : v;
        std::string text = (neg ? "-" : "") + lit.text;
        if (lit.is("NULL")) {
          col += " DEFAULT NULL";
        } else if ((lit.is("CURRENT_DATE") || lit.is("CURRENT_TIME") || lit.is("CURRENT_TIMESTAMP") || lit.is("LOCALTIMESTAMP")) &&
                   f.type.is_time() && f.type.sqltype != SQLDA2_INTERVAL) {
          // the runtime's clock when the row is written
          const int code = lit.is("CURRENT_DATE") ? QUILLON_CHRONO_DATE : lit.is("CURRENT_TIME") ? QUILLON_CHRONO_TIME : QUILLON_CHRONO_TIMESTAMP;
          col += " DEFAULT (zel_now(" + std::to_string(code) + "))";
        } else if (lit.kind == Tok::number && f.type.is_integer()) {
          int64_t x;
          if (!parse_decimal(text, f.type.scale(), x)) return fail(QUILLON_BAD_VALUE, "default does not fit the column");
          col += " DEFAULT " + (f.type.stored_scale > 0 ? std::to_string(x) : text);
        } else if (lit.kind == Tok::number && f.type.is_float()) {
          col += " DEFAULT " + text;
        } else if (lit.kind == Tok::string && f.type.is_text()) {
          col += " DEFAULT " + quote_literal(lit.text);
        } else if (lit.kind == Tok::string && f.type.is_time()) {
          int64_t x;
          if (!parse_timestamp_text(lit.text, x)) return fail(QUILLON_BAD_VALUE, "default is not a date-time");
          col += " DEFAULT " + std::to_string(x);
        } else {
          return fail(QUILLON_UNSUPPORTED, "this DEFAULT is not supported: " + lit.text);
        }
        f.default_text = lit.kind == Tok::string ? "'" + lit.text + "'" : text;
        k += neg ? 3 : 2;
        continue;
      }
      if (at(k).is("REFERENCES") || at(k).is("CHECK")) {
        if (at(k).is("REFERENCES"))
          if (Status rs = check_reference(k); !rs.ok()) return rs;
        size_t q = k + 1;
        if (at(k).is("REFERENCES")) {
          while (q < e && at(q).is_name()) ++q;
          while (q < e && at(q).is_punct(".") ) q += 2;
        }
        if (at(q).is_punct("(")) q = tr.matching(q) + 1;
        {
          Constraint c;
          c.type = at(k).is("CHECK") ? 1 : 3;
          c.name = constraint_name(ccname, c.type);
          c.field = f.name;
          c.fields = {f.name};
          (c.type == 1 ? c.source : c.referenced) = written(t, k + 1, q);
          p.constraints.push_back(c);
        }
        std::string sql;
        tr.wrap_refs_ = at(k).is("CHECK");  // a reference's columns are names
        if (Status cr = tr.collect_raw(); !cr.ok()) return cr;
        Status s2 = tr.emit(k, q, sql);
        tr.wrap_refs_ = true;
        if (!s2.ok()) return s2;
        col += " " + sql;
        k = q;
        continue;
      }
      return syntax_at(at(k), "column attribute expected");
    }
    p.relation.fields.push_back(f);
    columns.push_back(col);
  }
  if (p.relation.fields.empty()) return syntax_at(at(close), "a table needs a column");
  int primaries = 0;
  for (const Constraint &c : p.constraints) primaries += c.type == 2;  // (checks and foreign keys are types 1 and 3)
  if (primaries > 1) return fail(QUILLON_SYNTAX_ERROR, "a table has at most one primary key");
  // A one-column INTEGER primary key would be SQLite's row-id alias, which numbers a
  // null instead of refusing it: such a column is declared INT (the same affinity).
  for (const Constraint &c : p.constraints)
    if (c.type == 2 && c.fields.size() == 1)
      for (size_t n = 0; n < p.relation.fields.size(); ++n) {
        const std::string alias_form = quote_ident(c.fields[0]) + " INTEGER";
        if (p.relation.fields[n].name == c.fields[0] && columns[n].compare(0, alias_form.size(), alias_form) == 0)
          columns[n] = quote_ident(c.fields[0]) + " INT" + columns[n].substr(alias_form.size());
      }
  std::string body;
  for (const std::string &c : columns) body += (body.empty() ? "" : ", ") + c;
  for (const std::string &c : table_constraints) body += ", " + c;
  p.sql = "CREATE TABLE " + quote_ident(ref.schema) + "." + quote_ident(ref.table) + " (" + body + ")";
  if (!p.markers.empty()) return fail(QUILLON_SYNTAX_ERROR, "parameter markers are not allowed in DDL");
  return ok();
}

Status analyse_tokens(const std::vector<Token> &t, const Resolver &r, Plan &p) {
  auto at = [&](size_t k) -> const Token & { return t[std::min(k, t.size() - 1)]; };
  const Token &first = at(0);
  // a trailing semicolon is accepted everywhere but in compound statements' parts
  if (first.kind == Tok::end) return fail(QUILLON_SYNTAX_ERROR, "empty statement");
  if (first.is("SELECT") || first.is("INSERT") || first.is("UPDATE") || first.is("DELETE") || first.is("WITH") ||
      first.is("VALUES")) {
    Translator tr(t, r, p);
    size_t main = 0;
    if (first.is("WITH")) {
      Status w = tr.with_clause(main);
      if (!w.ok()) return w;
    }
    tr.collect_tables();
    if (Status d = tr.derive_relations(); !d.ok()) return d;
    if (!r.row_table.empty() && r.relation) tr.add_row_tables(r.default_schema, r.row_table);
    tr.collect_targets();
    if (Status cr = tr.collect_raw(); !cr.ok()) return cr;
    tr.bind_literals_ = !p.inline_literals;
    for (const TableRef &ref : tr.tables_) {
      if (ref.schema != "main" && r.is_schema && !r.is_schema(ref.schema))
        return fail(QUILLON_NO_SUCH_OBJECT, "no database is attached with the alias " + ref.schema);
      // names match byte for byte: SQLite alone would find "Mixed" for MIXED
      if (!ref.rel && !ref.cte && r.table_exists && !r.table_exists(ref.schema, ref.table))
        return fail(QUILLON_NO_SUCH_OBJECT, "no such table: " + ref.table);
    }
    if (first.is("WITH")) return tr.select(main);
    if (first.is("VALUES")) return tr.values_query();
    if (first.is("SELECT")) return tr.select(0);
    if (first.is("INSERT")) return tr.insert(0);
    return tr.update_or_delete(0, first.is("UPDATE"));
  }
  if (first.is("BEGIN")) return compound(t, r, p);
  // SAVEPOINT s; ROLLBACK [WORK] TO [SAVEPOINT] s; RELEASE [SAVEPOINT] s: inside the
  // transaction (a statement outside one starts the default transaction, as any does)
  {
    size_t name = 0;
    std::string verb;
    if (first.is("SAVEPOINT")) { verb = "SAVEPOINT "; name = 1; }
    else if (first.is("RELEASE")) { verb = "RELEASE SAVEPOINT "; name = at(1).is("SAVEPOINT") ? 2 : 1; }
    else if (first.is("ROLLBACK") && (at(1).is("TO") || (at(1).is("WORK") && at(2).is("TO")))) {
      size_t to = at(1).is("TO") ? 1 : 2;
      verb = "ROLLBACK TO SAVEPOINT ";
      name = at(to + 1).is("SAVEPOINT") ? to + 2 : to + 1;
    }
    if (name) {
      if (!at(name).is_name() || at(name + 1).kind != Tok::end) return syntax_at(at(name), "a savepoint name expected");
      p.kind = Kind::ddl;
      p.sql = verb + quote_ident(at(name).text);
      return ok();
    }
  }
  if (first.is("COMMIT") || first.is("ROLLBACK")) {
    size_t i = 1;
    if (at(i).is("WORK")) ++i;
    if (at(i).kind != Tok::end) return syntax_at(at(i), "end of statement expected");
    p.kind = first.is("COMMIT") ? Kind::commit : Kind::rollback;
    return ok();
  }
  if ((first.is("SET") || first.is("START")) && at(1).is("TRANSACTION")) {
    size_t i = 2;
    p.kind = Kind::set_transaction;
    return parse_tx_options(t, i, t.size() - 1, p.tx);
  }
  if (first.is("DECLARE") && at(1).is("TRANSACTION")) {
    size_t i = 2;
    p.kind = Kind::declare_transaction;
    return parse_tx_options(t, i, t.size() - 1, p.tx);
  }
  if (first.is("SET")) {
    p.kind = Kind::setting;
    size_t i = 1;
    std::string name;
    if (at(1).is("DIALECT")) { name = "DIALECT"; i = 2; }
    else if (at(1).is("HOLD") && at(2).is("CURSORS")) { name = "HOLD CURSORS"; i = 3; }
    else if (at(1).is("PREPARE") && at(2).is("TRANSACTIONS")) { name = "PREPARE TRANSACTIONS"; i = 3; }
    else if ((at(1).is("LITERAL") || at(1).is("IDENTIFIER") || at(1).is("DEFAULT") || at(1).is("NATIONAL")) &&
             at(2).is("CHARACTER") && at(3).is("SET")) {
      name = at(1).text + " CHARACTER SET";
      i = 4;
    } else {
      return fail(QUILLON_UNSUPPORTED, "setting statement not supported: SET " + at(1).text);
    }
    std::string v = setting_value(at(i));
    if (v.empty() || at(i + 1).kind != Tok::end) return syntax_at(at(i), "a quoted value expected");
    p.setting = name;
    p.value = v;
    return ok();
  }
  if (first.is("CREATE") && at(1).is("DATABASE")) return create_database(t, p);
  if (first.is("ATTACH")) {
    if (at(1).kind != Tok::string || at(2).kind != Tok::end) return syntax_at(at(1), "ATTACH 'filename path' expected");
    return attach_text(at(1).text, p);
  }
  if (first.is("DISCONNECT")) {
    p.kind = Kind::disconnect;
    if (at(1).is("DEFAULT") || at(1).is("ALL") || at(1).is("CURRENT")) p.alias.clear();
    else if (at(1).kind == Tok::string || at(1).is_name()) p.alias = upper(at(1).text);
    else return syntax_at(at(1), "DISCONNECT DEFAULT expected");
    if (at(2).kind != Tok::end) return syntax_at(at(2), "end of statement expected");
    return ok();
  }
  if (first.is("CREATE") && at(1).is("TABLE")) return create_table(t, r, p);
  if (first.is("DROP") && at(1).is("TABLE")) {
    Translator tr(t, r, p);
    size_t i = 2;
    const bool if_exists = at(2).is("IF") && at(3).is("EXISTS");
    if (if_exists) i = 4;
    TableRef ref;
    if (!tr.read_table_name(i, ref)) return syntax_at(at(i), "table name expected");
    if (at(i).is("CASCADE") || at(i).is("RESTRICT")) ++i;
    if (at(i).kind != Tok::end) return syntax_at(at(i), "end of statement expected");
    if (if_exists && r.table_exists && !r.table_exists(ref.schema, ref.table)) return nothing_to_do(p);
    p.kind = Kind::drop_table;
    p.schema = ref.schema;
    p.table = ref.table;
    return ok();
  }
  if ((first.is("CREATE") && (at(1).is("INDEX") || (at(1).is("UNIQUE") && at(2).is("INDEX")) || at(1).is("VIEW"))) ||
      (first.is("DROP") && (at(1).is("INDEX") || at(1).is("VIEW")))) {
    Translator tr(t, r, p);
    tr.collect_tables();
    if (Status d = tr.derive_relations(); !d.ok()) return d;
    // an index keeps the column's values as they are stored; a view reads them as a
    // query does (its rows go to other queries, never to the engine's reader directly)
    tr.wrap_refs_ = !at(1).is("INDEX") && !at(2).is("INDEX");
    p.raw_items = false;
    if (Status cr = tr.collect_raw(); !cr.ok()) return cr;
    // the object's name, and what the catalogue keeps of it
    const bool create = first.is("CREATE"), view = at(1).is("VIEW");
    size_t n = create && at(1).is("UNIQUE") ? 3 : 2;
    const bool if_exists = create ? at(n).is("IF") && at(n + 1).is("NOT") && at(n + 2).is("EXISTS") : at(n).is("IF") && at(n + 1).is("EXISTS");
    if (if_exists) n += create ? 3 : 2;
    std::string schema = r.default_schema, name;
    if (!at(n).is_name()) return syntax_at(at(n), std::string(view ? "a view" : "an index") + " name expected");
    name = at(n).text;
    if (at(n + 1).is_punct(".") && at(n + 2).is_name()) {
      schema = name;
      name = at(n + 2).text;
    }
    if (view && if_exists && r.table_exists && r.table_exists(schema, name) == create) return nothing_to_do(p);
    size_t as = 0;
    std::string marker;
    if (view && create) {
      // CREATE VIEW v (a, b): the view's column names are no values
      const size_t list = at(n + 1).is_punct("(") ? n + 1 : at(n + 3).is_punct("(") && at(n + 1).is_punct(".") ? n + 3 : 0;
      if (list)
        for (size_t j = list; j <= tr.matching(list); ++j) tr.no_wrap_.insert(j);
      // its exact items with a scale give their values scaled, and its text says so
      as = (list ? tr.matching(list) : at(n + 1).is_punct(".") ? n + 2 : n) + 1;
      Relation rel;
      Status ds;
      if (at(as).is("AS") && tr.derive_query(as + 1, t.size() - 1, list ? tr.column_list(list) : std::vector<std::string>(), rel, ds))
        marker = view_marker(rel);
      else if (!ds.ok()) return ds;
    }
    std::string sql;
    Status s = marker.empty() ? tr.emit(0, t.size() - 1, sql) : tr.emit(0, as, sql);
    if (s.ok() && !marker.empty()) {
      sql += " " + marker + " ";
      s = tr.emit(as, t.size() - 1, sql);
    }
    if (!s.ok()) return s;
    if (!p.markers.empty()) return fail(QUILLON_SYNTAX_ERROR, "parameter markers are not allowed in DDL");
    p.kind = Kind::alter_table;
    p.schema = schema;
    AlterTable &a = p.alter;
    a.sqlite_ddl = sql;
    if (view) {
      a.action = create ? AlterTable::create_view : AlterTable::drop_view;
      a.table = name;
      if (create) a.source = written(t, 0, t.size() - 1);
      return ok();
    }
    a.action = create ? AlterTable::create_index : AlterTable::drop_index;
    a.name = name;
    if (create) {
      size_t on = n;
      while (on < t.size() - 1 && !at(on).is("ON")) ++on;
      if (!at(on + 1).is_name()) return syntax_at(at(on), "ON table expected");
      a.table = at(on + 1).text;
      size_t open = on + 2;
      if (at(open).is_punct(".") && at(open + 1).is_name()) { a.table = at(open + 1).text; open += 2; }
      if (!at(open).is_punct("(")) return syntax_at(at(open), "( expected");
      for (auto [sb, se] : tr.split(open + 1, tr.matching(open))) {
        size_t ve = se;
        if (ve > sb + 1 && (at(ve - 1).is("ASC") || at(ve - 1).is("DESC"))) --ve;
        a.segments.push_back(ve == sb + 1 && at(sb).is_name() ? at(sb).text : written(t, sb, ve));
        a.descending.push_back(ve < se && at(ve).is("DESC"));
      }
      a.unique = at(1).is("UNIQUE");
      a.source = written(t, 0, t.size() - 1);
    }
    return ok();
  }
  if (first.is("ALTER") && at(1).is("TABLE")) return alter_table(t, r, p);
  if (first.is("CREATE") && at(1).is("TRIGGER")) return create_trigger(t, r, p);
  if (first.is("DROP") && at(1).is("TRIGGER")) {
    const bool if_exists = at(2).is("IF") && at(3).is("EXISTS");
    const size_t n = if_exists ? 4 : 2;
    if (!at(n).is_name() || at(n + 1).kind != Tok::end) return syntax_at(at(n), "DROP TRIGGER name expected");
    p.kind = Kind::alter_table;
    p.schema = r.default_schema;
    p.alter.action = AlterTable::drop_trigger;
    p.alter.name = at(n).text;
    p.alter.sqlite_ddl = std::string("DROP TRIGGER ") + (if_exists ? "IF EXISTS " : "") + quote_ident(r.default_schema) + "." + quote_ident(at(n).text);
    return ok();
  }
  if (first.is("GRANT") || first.is("REVOKE")) return grant_revoke(t, r, p);
  if (first.is("ALTER") || first.is("CREATE") || first.is("DROP"))
    return fail(QUILLON_UNSUPPORTED, "statement not supported by the engine: " + first.text + " " + at(1).text);
  return syntax_at(first, "statement expected");
}

}  // namespace

Status parse_tx_options(const std::vector<Token> &t, size_t &i, size_t end, TxOptions &tx) {
  auto at = [&](size_t k) -> const Token & { return t[std::min(k, t.size() - 1)]; };
  tx = TxOptions{};
  while (i < end) {
    if (at(i).is("READ") && at(i + 1).is("ONLY")) { tx.read_only = true; i += 2; }
    else if (at(i).is("READ") && at(i + 1).is("WRITE")) { tx.read_only = false; i += 2; }
    else if (at(i).is("ISOLATION") && at(i + 1).is("LEVEL")) {
      i += 2;
      if (at(i).is("READ") && at(i + 1).is("COMMITTED")) { tx.isolation = "READ COMMITTED"; i += 2; }
      else if (at(i).is("REPEATABLE") && at(i + 1).is("READ")) { tx.isolation = "REPEATABLE READ"; i += 2; }
      else if (at(i).is("SERIALIZABLE")) { tx.isolation = "SERIALIZABLE"; ++i; }
      else return syntax_at(at(i), "isolation level expected");
    } else if (at(i).is("NOWAIT")) { tx.wait_ms = 0; ++i; }
    else if (at(i).is("WAIT")) {
      ++i;
      bool neg = at(i).is_punct("-") && at(i + 1).kind == Tok::number;
      if (neg || at(i).kind == Tok::number) {
        long n = std::atol(at(i + (neg ? 1 : 0)).text.c_str());
        tx.wait_ms = neg || n < 0 ? -1 : static_cast<int>(std::min<long>(n, 2000000) * 1000);
        i += neg ? 2 : 1;
      } else {
        tx.wait_ms = -1;
      }
    } else if (at(i).is("ON")) {
      // ON handle[, alias ...] USING ( options )
      ++i;
      while (i < end && !at(i).is("USING")) ++i;
      if (!at(i).is("USING") || !at(i + 1).is_punct("(")) return syntax_at(at(i), "USING ( expected");
      size_t close = i + 1;
      int depth = 0;
      for (; close < end; ++close) {
        if (at(close).is_punct("(")) ++depth;
        if (at(close).is_punct(")") && --depth == 0) break;
      }
      if (close >= end) return syntax_at(at(i + 1), "unbalanced parenthesis");
      size_t k = i + 2;
      Status s = parse_tx_options(t, k, close, tx);
      if (!s.ok()) return s;
      i = close + 1;
      if (at(i).is("AND")) ++i;
    } else if (at(i).is_punct(",")) { ++i; }
    else {
      return fail(QUILLON_UNSUPPORTED, "transaction option not supported: " + at(i).text);
    }
  }
  return ok();
}

Status column_literal(const std::string &text, const ColumnType &type, const std::string &column, ColumnLiteral &out) {
  out = ColumnLiteral{};
  if (type.is_time()) {
    // a date-time or interval text for such a column is its value
    bool read = type.sqltype == SQLDA2_INTERVAL ? parse_interval_text(text, type.chrono_scale, out.time)
                                              : parse_timestamp_text(text, out.time);
    if (!read)
      return fail(QUILLON_BAD_VALUE, std::string(type.sqltype == SQLDA2_INTERVAL ? "not an interval" : "not a date-time") +
                                         " of column " + column + ": '" + text + "'");
    out.form = ColumnLiteral::time_value;
    return ok();
  }
  if (type.is_text() && type.sqltype != SQLDA_VARBYTE && type.sqltype != QUILLON_VARBYTE) {
    if (!valid_utf8(text)) return fail(QUILLON_BAD_VALUE, "the text for column " + column + " is not valid UTF-8");
    if (!type.charset.empty() && type.charset != "UTF8" && !text.empty()) {
      // a text literal (decoded from the session's literal set into UTF8 by the lexer)
      // for a column of another character set is stored in the column's set, as a
      // parameter's text is; a text the set cannot hold whole is refused
      std::string back;
      Status ts = translate_via_unicode(text, "UTF8", type.charset, out.bytes);
      if (ts.ok()) ts = translate_via_unicode(out.bytes, type.charset, "UTF8", back);
      if (ts.ok() && back != text)
        ts = fail(QUILLON_BAD_VALUE, "the text for column " + column + " cannot be held in character set " + type.charset);
      if (!ts.ok()) return ts;
      out.form = ColumnLiteral::converted;
    }
  }
  return ok();
}

Status bind_literals(const Plan &plan, sqlite3_stmt *st) {
  for (const BoundLiteral &l : plan.literals)
    if (sqlite3_bind_text(st, l.index, l.bytes.data(), static_cast<int>(l.bytes.size()), SQLITE_TRANSIENT) != SQLITE_OK)
      return fail(QUILLON_ENGINE_ERROR, "binding a literal failed");
  return ok();
}

bool select_into_part(const std::vector<Token> &t, size_t i, size_t e, std::vector<Token> &query, int &outputs) {
  auto at = [&](size_t k) -> const Token & { return t[std::min(k, t.size() - 1)]; };
  size_t into = i;
  while (into < e && !at(into).is("INTO")) ++into;
  if (into == e) return false;
  size_t k = into + 1;
  while (k < e && at(k).kind == Tok::param) {
    ++outputs;
    if (at(k + 1).is_punct(",")) k += 2;
    else { ++k; break; }
  }
  query.assign(t.begin() + static_cast<long>(i), t.begin() + static_cast<long>(into));
  query.insert(query.end(), t.begin() + static_cast<long>(k), t.begin() + static_cast<long>(e));
  return true;
}

Status analyse(const std::string &text, const Resolver &resolver, Plan &plan) {
  std::vector<Token> tokens;
  size_t err = 0;
  if (!lex(text, tokens, &err))
    return fail(QUILLON_SYNTAX_ERROR, "syntax error at offset " + std::to_string(err) + ": unterminated quote or comment");
  // nesting past the limit is refused before any work that grows with it
  int depth = 0;
  for (const Token &t : tokens) {
    if (t.is_punct("(") && ++depth > kMaxNesting)
      return fail(QUILLON_SYNTAX_ERROR, "syntax error at offset " + std::to_string(t.pos) + ": the statement is nested deeper than " +
                                            std::to_string(kMaxNesting) + " levels");
    if (t.is_punct(")")) --depth;
  }
  // one trailing semicolon is allowed
  if (tokens.size() >= 2 && tokens[tokens.size() - 2].is_punct(";")) tokens.erase(tokens.end() - 2);
  // Literals and names are decoded from the session's sets into the database's.
  if (resolver.charsets) {
    DatabaseCharsets db = resolver.charsets("main");
    for (Token &t : tokens) {
      bool literal = t.kind == Tok::string;
      if (!literal && !t.is_name()) continue;
      const std::string &from = literal ? resolver.literal_cs : resolver.identifier_cs;
      const std::string &to = literal ? db.default_set : db.identifier;
      if (from == to || t.text.empty()) continue;
      bool ascii = true;
      for (char c : t.text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
      if (ascii) continue;
      std::string out;
      Status s = translate_text(t.text, from, to, out);
      if (!s.ok()) return s;
      t.text = std::move(out);
    }
  }
  plan = Plan{};
  return analyse_tokens(tokens, resolver, plan);
}

}  // namespace quillon
