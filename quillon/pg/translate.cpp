#include "translate.h"

#include <algorithm>

#include "../catalog.h"
#include "../lexer.h"

namespace quillon::pg {

namespace {

bool is_upper_plain(const std::string &s) {
  if (s.empty() || !(s[0] >= 'A' && s[0] <= 'Z')) return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$'; });
}

std::string lower(std::string s) {
  for (char &c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

Status not_yet(const std::string &what) {
  return fail(QUILLON_NOT_SUPPORTED_REQUEST, what + " is not supported on a PostgreSQL server yet");
}

std::string defined_table(const std::vector<Token> &t);

// The one row of ZEL$DATABASE for a server: no flags, UTF8 for every character set.
std::string database_row() {
  const std::string id = std::to_string(charset_id("UTF8"));
  // numbers as the embedded engine's catalogue gives them: exact decimal texts
  return "(SELECT 0::numeric AS zel$flags, " + id + "::numeric AS zelvms$character_set_id, " + id +
         "::numeric AS zelvms$character_set_default, " + id + "::numeric AS zelvms$character_set_national, 'UTF8'::varchar(31) AS zel$identifier_character_set, "
              "'UTF8'::varchar(31) AS zel$default_character_set, 'UTF8'::varchar(31) AS zel$national_character_set)";
}

// Statement forms that the dialect reads itself (no tables involved).
bool control_form(const std::vector<Token> &t) {
  const Token &f = t[0];
  const Token &s = t.size() > 1 ? t[1] : t[0];
  return f.is("COMMIT") || f.is("ROLLBACK") || (f.is("SET")) || (f.is("START") && s.is("TRANSACTION")) ||
         (f.is("DECLARE") && s.is("TRANSACTION")) || f.is("ATTACH") || f.is("DISCONNECT") || f.is("SAVEPOINT") ||
         f.is("RELEASE");
}

Status emit_range(const std::vector<Token> &t, size_t b, size_t e, std::string &sql, int &params,
                  Translation *into = nullptr);

class Emitter {
 public:
  Emitter(const std::vector<Token> &t, size_t end) : t_(t), end_(end) {}

  Status emit(int &params) {
    const bool create_table = at(0).is("CREATE") && at(1).is("TABLE");
    const bool dml = at(0).is("SELECT") || at(0).is("INSERT") || at(0).is("UPDATE") || at(0).is("DELETE");
    std::vector<bool> cast_paren;  // for each open parenthesis: whether it is CAST's
    std::vector<bool> select_list{false};  // for each depth: between its SELECT and FROM
    bool star = false, merging = false;    // at depth 0: a select-list *; DISTINCT or a set operation
    bool column_start = false;     // the next name begins a column definition
    bool insert_query = false;     // past the first SELECT at depth 0
    // the query of INSERT ... SELECT or CREATE TABLE ... AS SELECT: where it begins and ends in out_
    size_t query_begin = std::string::npos, query_end = std::string::npos;
    bool in_foreign = false;       // in a FOREIGN KEY element of CREATE TABLE
    int unnamed = 0;               // constraints of CREATE TABLE named here
    std::vector<bool> derived;     // for each open parenthesis: whether it holds a subquery in FROM
    int derived_names = 0;
    size_t i = 0;
    starts_.assign(t_.size() + 1, 0);
    // for each depth: in an ORDER BY (a key of no direction yet, DESC, or with NULLS)
    std::vector<Order> order_by{Order::none};
    while (i < end_) {
      const Token &k = at(i);
      size_t depth = cast_paren.size();
      order_key(order_by[depth], k);
      starts_[i] = out_.size();
      if (k.is("RETURNING") && depth == 0 && query_begin != std::string::npos && query_end == std::string::npos)
        query_end = out_.size();
      if (k.is("BY") && i > 0 && at(i - 1).is("ORDER")) order_by[depth] = Order::ascending;
      if ((k.is_punct("+") || k.is_punct("-")) && calendar_step(i)) continue;
      if (k.kind == Tok::word) {
        if (k.is("X") && at(i + 1).kind == Tok::string && at(i + 1).pos == k.pos + 1) {
          // a binary literal X'0AFF': the server's bytea in its hex form
          const std::string &hex = at(i + 1).text;
          bool digits = hex.size() % 2 == 0 && std::all_of(hex.begin(), hex.end(), [](char c) {
            return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
          });
          if (!digits) return fail(QUILLON_BAD_VALUE, "not a binary literal: X'" + hex + "'");
          put("'\\x" + hex + "'::bytea");
          i += 2;
          continue;
        }
        if (k.is("DBKEY") && dml && !at(i + 1).is_punct("(")) {
          put(kKeyColumn);
          // a select-list item of its own keeps its name
          if (select_list.back() && (at(i + 1).is_punct(",") || at(i + 1).is("FROM") || i + 1 >= end_)) put("AS dbkey");
          ++i;
          continue;
        }
        if (k.is("RETURNING") && at(i + 1).is("DBKEY") && at(i + 2).is("INTO") && at(i + 3).kind == Tok::param) {
          put(std::string("RETURNING ") + kKeyColumn);
          keys.returning_key = true;
          i += 4;
          continue;
        }
        if (k.is("CURRENT") && at(i + 1).is("OF")) {
          if (!(at(0).is("UPDATE") || at(0).is("DELETE")) || !at(i + 2).is_name()) return not_yet("SELECT ... WHERE CURRENT OF");
          put(std::string(kKeyColumn) + " = $" + std::to_string(++params));
          keys.current_of = at(i + 2).text;
          size_t q = at(0).is("DELETE") ? 2 : 1;
          keys.current_table = table_at(q);
          i += 3;
          continue;
        }
        if (k.is("SELECT") && depth == 0 && at(0).is("INSERT") && !insert_query && at(i - 1).is_name() &&
            !at(i - 1).is("INTO")) {
          // INSERT INTO t SELECT ... without a column list fills t's columns in order, its
          // hidden key last: the key takes its own next value whatever the query gives
          // there (the key of a table read by SELECT *)
          put("OVERRIDING USER VALUE");
        }
        if (k.is("SELECT") && depth == 0 && !insert_query && (at(0).is("INSERT") || (create_table && at(i - 1).is("AS"))))
          query_begin = out_.size();
        if (k.is("SELECT") && depth == 0) insert_query = true;
        if (k.is("SELECT")) select_list.back() = true;
        else if (k.is("FROM")) select_list.back() = false;
        if (depth == 0 && (k.is("DISTINCT") || k.is("UNION") || k.is("EXCEPT") || k.is("INTERSECT"))) merging = true;
        if (k.is("ZEL$DATABASE") && !at(i + 1).is_punct("(")) {
          put(database_row() + " AS zel$database");
          ++i;
          continue;
        }
        if (k.is("LIMIT") && at(i + 1).is("TO")) {
          put("LIMIT");
          i += 2;
          if (at(i).kind == Tok::number || at(i).kind == Tok::param) {
            emit_token(at(i), params);
            ++i;
          }
          if (at(i).is("ROW") || at(i).is("ROWS")) ++i;
          continue;
        }
        // a data type: after AS inside CAST( ), after a column's name in CREATE TABLE,
        // after ADD [COLUMN] name in ALTER TABLE
        bool type_here = (k.is("AS") && !cast_paren.empty() && cast_paren.back()) ;
        if (type_here) {
          put("AS");
          ++i;
          if (!type_at(i)) return fail(QUILLON_SYNTAX_ERROR, "data type expected after AS at offset " + std::to_string(k.pos));
          continue;
        }
        if (at(0).is("ALTER") && at(1).is("TABLE") && k.is("ADD") && !at(i + 1).is("CONSTRAINT") &&
            !at(i + 1).is("PRIMARY") && !at(i + 1).is("UNIQUE") && !at(i + 1).is("FOREIGN") && !at(i + 1).is("CHECK")) {
          put("ADD");
          ++i;
          if (at(i).is("COLUMN")) { put("COLUMN"); ++i; }
          if (at(i).is_name()) {
            const std::string name = at(i).text;
            emit_token(at(i), params);
            ++i;
            column_type(name, i);
          }
          continue;
        }
      }
      if (create_table && depth == 1 && k.kind == Tok::word) {
        // a constraint without a name gets the embedded engine's: TABLE_PRIMARY_n,
        // TABLE_FOREIGN_n, TABLE_CHECK_n, TABLE_UNIQUE_n, n counting them in order
        const bool named = i >= 2 && at(i - 2).is("CONSTRAINT");
        const char *kind = k.is("CHECK")                          ? "_CHECK_"
                           : k.is("PRIMARY") && at(i + 1).is("KEY") ? "_PRIMARY_"
                           : k.is("FOREIGN") || (k.is("REFERENCES") && !in_foreign) ? "_FOREIGN_"
                           : k.is("UNIQUE")                         ? "_UNIQUE_"
                                                                    : nullptr;
        if (kind && !named) put("CONSTRAINT " + server_name(created_table() + kind + std::to_string(++unnamed)));
        if (k.is("FOREIGN")) in_foreign = true;
      }
      if (create_table && depth == 1 && k.is_punct(",")) in_foreign = false;
      if (create_table && column_start && depth == 1 && k.is_name() && !k.is("CONSTRAINT") && !k.is("PRIMARY") &&
          !k.is("UNIQUE") && !k.is("FOREIGN") && !k.is("CHECK") && !k.is("LIKE")) {
        emit_token(k, params);
        ++i;
        if (at(i).is("COMPUTED") && at(i + 1).is("BY")) {
          // a stored generated column of the type the session finds for the expression
          size_t e = i + 2;
          for (int open = 0; e < end_ && !(open == 0 && (at(e).is_punct(",") || at(e).is_punct(")"))); ++e)
            open += at(e).is_punct("(") ? 1 : at(e).is_punct(")") ? -1 : 0;
          std::string expr;
          int none = 0;
          Status st = emit_range(t_, i + 2, e, expr, none);
          if (!st.ok()) return st;
          if (none != 0) return fail(QUILLON_SYNTAX_ERROR, "a parameter marker in COMPUTED BY");
          put(computed_placeholder(computed.size()) + " GENERATED ALWAYS AS (" + expr + ") STORED");
          computed.push_back(expr);
          i = e;
          column_start = false;
          continue;
        }
        column_type(k.text, i);
        column_start = false;
        continue;
      }
      column_start = false;
      if (depth == 0 && k.is_punct("*") && select_list.back() && i > 0 &&
          (at(i - 1).is("SELECT") || at(i - 1).is("DISTINCT") || at(i - 1).is("ALL") || at(i - 1).is_punct(",") ||
           at(i - 1).is_punct(".")))
        star = true;
      bool name_derived = false;
      if (k.is_punct("(")) {
        cast_paren.push_back(i > 0 && at(i - 1).is("CAST"));
        select_list.push_back(false);
        order_by.push_back(Order::none);
        derived.push_back(i > 0 && (at(i - 1).is("FROM") || at(i - 1).is("JOIN")) && (at(i + 1).is("SELECT") || at(i + 1).is("WITH")));
        column_start = create_table && cast_paren.size() == 1;
      } else if (k.is_punct(")")) {
        if (create_table && depth == 1 && !columns.empty() && !key_defined) {
          // the hidden key, after the caller's columns
          put(std::string(", ") + kKeyDefinition);
          columns.emplace_back(kKeyColumn, dbkey_type());
          key_defined = true;
        }
        if (!cast_paren.empty()) cast_paren.pop_back();
        if (select_list.size() > 1) select_list.pop_back();
        if (order_by.size() > 1) order_by.pop_back();
        if (!derived.empty()) {
          name_derived = derived.back() && !alias_follows(i + 1);
          derived.pop_back();
        }
      } else if (k.is_punct(",")) {
        column_start = create_table && depth == 1;
      }
      emit_token(k, params);
      // the server (before version 16) wants a name for a subquery in FROM
      if (name_derived) put("AS zq_derived" + std::to_string(++derived_names));
      ++i;
    }
    order_key(order_by[0], at(end_));
    if (at(0).is("SELECT")) add_key();
    keys.star_merges = star && merging;
    if (star && query_begin != std::string::npos) {
      keys.star_query_begin = query_begin;
      keys.star_query_end = query_end == std::string::npos ? out_.size() : query_end;
    }
    return ok();
  }

  // Database keys of the statement (Translation).
  struct Keys {
    std::vector<bool> markers;
    bool returning_key = false, key_added = false;
    std::string plain_sql, current_of, key_table, current_table;
    bool star_merges = false;
    size_t star_query_begin = 0, star_query_end = 0;
  } keys;

 private:
  const Token &at(size_t k) const { return t_[std::min(k, t_.size() - 1)]; }

  // The product name of the table CREATE TABLE [IF NOT EXISTS] [schema.]name makes.
  std::string created_table() const {
    size_t q = at(2).is("IF") && at(3).is("NOT") && at(4).is("EXISTS") ? 5 : 2;
    if (at(q + 1).is_punct(".") && at(q + 2).is_name()) q += 2;
    return at(q).text;
  }

  // Whether the token at k begins the name of what comes before it ([AS] name).
  bool alias_follows(size_t k) const {
    const Token &n = at(k);
    if (n.kind == Tok::ident || n.is("AS")) return true;
    if (n.kind != Tok::word) return false;
    static const char *const clause[] = {"WHERE", "GROUP", "ORDER", "HAVING", "UNION", "EXCEPT", "INTERSECT", "LIMIT",
                                         "OFFSET", "FETCH", "JOIN", "INNER", "LEFT", "RIGHT", "FULL", "CROSS", "NATURAL",
                                         "ON", "USING", "WINDOW", "FOR"};
    return std::none_of(std::begin(clause), std::end(clause), [&](const char *w) { return n.is(w); });
  }

  // Nulls sort as on the embedded engine: before every value in an ascending order, after
  // every value in a descending one (the server's default is the other way round). Each
  // key of an ORDER BY that does not say NULLS FIRST or LAST gets what the engine does.
  enum class Order { none, ascending, descending, nulls_given };
  void order_key(Order &o, const Token &k) {
    if (o == Order::none) return;
    const bool ends = k.is_punct(",") || k.is_punct(")") || k.is_punct(";") || k.kind == Tok::end || k.is("LIMIT") ||
                      k.is("OFFSET") || k.is("FETCH") || k.is("FOR") || k.is("UNION") || k.is("EXCEPT") ||
                      k.is("INTERSECT") || k.is("ROWS") || k.is("RANGE") || k.is("GROUPS");
    if (ends) {
      if (o == Order::ascending) put("NULLS FIRST");
      else if (o == Order::descending) put("NULLS LAST");
      o = k.is_punct(",") ? Order::ascending : Order::none;
    } else if (k.is("DESC") && o != Order::nulls_given) {
      o = Order::descending;
    } else if (k.is("NULLS")) {
      o = Order::nulls_given;
    }
  }

  void put(const std::string &s) {
    if (!out_.empty() && !join_) out_ += ' ';
    out_ += s;
    join_ = false;
  }

  // d + INTERVAL 'n' YEAR|MONTH|YEAR TO MONTH (or -): the product's calendar step, which
  // fails (-302) when the day of the month does not exist in the month reached, where the
  // server's would move to the month's last day. The left operand is the primary before
  // the operator (a name, a typed literal, a parenthesized expression or a call), already
  // written: it is taken back and handed to the session's function zel_add_months
  // (session.cpp). False, with nothing done, for any other form.
  bool calendar_step(size_t &i) {
    if (!at(i + 1).is("INTERVAL") || at(i + 2).kind != Tok::string || i == 0) return false;
    size_t q = i + 3;
    int code = 0;
    if (at(q).is("YEAR")) {
      code = QUILLON_INTERVAL_YEAR;
      ++q;
      if (at(q).is_punct("(") && at(q + 2).is_punct(")")) q += 3;
      if (at(q).is("TO") && at(q + 1).is("MONTH")) { code = QUILLON_INTERVAL_YEAR_TO_MONTH; q += 2; }
    } else if (at(q).is("MONTH")) {
      code = QUILLON_INTERVAL_MONTH;
      ++q;
      if (at(q).is_punct("(") && at(q + 2).is_punct(")")) q += 3;
    } else {
      return false;
    }
    int64_t months = 0;
    if (!parse_interval_text(at(i + 2).text, code, months)) return false;
    // the primary before the operator
    size_t p = i - 1, j = p;
    static const char *const not_calls[] = {"AND", "OR", "NOT", "SELECT", "WHERE", "ON", "WHEN", "THEN", "ELSE",
                                            "IN", "BY", "VALUES", "SET", "RETURNING", "AS", "FROM", "HAVING"};
    if (at(p).is_punct(")")) {
      int depth = 0;
      size_t k = p;
      for (;; --k) {
        if (at(k).is_punct(")")) ++depth;
        else if (at(k).is_punct("(") && --depth == 0) break;
        if (k == 0) return false;
      }
      j = k;
      if (k > 0 && at(k - 1).kind == Tok::word &&
          std::none_of(std::begin(not_calls), std::end(not_calls), [&](const char *w) { return at(k - 1).is(w); }))
        j = k - 1;
    } else if (at(p).kind == Tok::string && p > 0 && (at(p - 1).is("DATE") || at(p - 1).is("TIMESTAMP"))) {
      j = p - 1;
    } else if (at(p).is_name()) {
      while (j >= 2 && at(j - 1).is_punct(".") && at(j - 2).is_name()) j -= 2;
    } else {
      return false;
    }
    if (j > 0 && (at(j - 1).is_punct("*") || at(j - 1).is_punct("/") || at(j - 1).is_punct("+") ||
                  at(j - 1).is_punct("-") || at(j - 1).is_punct("||")))
      return false;
    std::string left = out_.substr(starts_[j]);
    out_.resize(starts_[j]);
    while (!left.empty() && left[0] == ' ') left.erase(0, 1);
    if (at(i).is_punct("-")) months = -months;
    put("pg_temp.zel_add_months(" + left + ", " + std::to_string(months) + ")");
    i = q;
    return true;
  }

  // A type at i (advancing i) written as the server's; false, with i unmoved, when the
  // tokens there are not a type the dialect knows (they are then written as they are).
  bool type_at(size_t &i) {
    size_t j = i;
    ColumnType ct;
    if (!parse_type(t_, j, "UTF8", "UTF8", ct).ok() || j > end_) return false;
    put(server_type(ct));
    i = j;
    return true;
  }

  // A column's type at i: written as the server's, and kept with the column's name;
  // a VARBYTE(n) gets the check of its length.
  void column_type(const std::string &name, size_t &i) {
    size_t j = i;
    ColumnType ct;
    if (!parse_type(t_, j, "UTF8", "UTF8", ct).ok() || j > end_) return;
    type_at(i);
    columns.emplace_back(name, ct);
    if ((ct.sqltype == SQLDA_VARBYTE || ct.sqltype == QUILLON_VARBYTE) && ct.sqllen < 65000)
      put("CONSTRAINT " + quote_ident(std::string(kLengthConstraint) + name) + " CHECK (octet_length(" + server_name(name) +
          ") <= " + std::to_string(ct.sqllen) + ")");
  }

 public:
  std::vector<std::pair<std::string, ColumnType>> columns;  // defined by the statement
  std::vector<std::string> computed;  // the expressions of its COMPUTED BY columns

 private:
  void emit_token(const Token &k, int &params) {
    switch (k.kind) {
      case Tok::word:
        // the product's CURRENT_TIMESTAMP has two fractional digits, as its TIMESTAMP
        if (k.is("CURRENT_TIMESTAMP")) put(&k != &t_.back() && (&k)[1].is_punct("(") ? "LOCALTIMESTAMP" : "LOCALTIMESTAMP(2)");
        else if (k.is("CURRENT_TIME")) put("LOCALTIME");
        else if (k.is("IFNULL") && &k != &t_.back() && (&k)[1].is_punct("(")) put("COALESCE");
        // the product's BOOLEAN is a TINYINT: TRUE 1, FALSE 0
        else if (k.is("TRUE")) put("1");
        else if (k.is("FALSE")) put("0");
        else put(k.text);
        break;
      case Tok::ident: put(server_name(k.text)); break;
      case Tok::string: put(server_literal(k.text)); break;
      case Tok::number: put(k.text); break;
      case Tok::param:
        put("$" + std::to_string(++params));
        keys.markers.push_back(key_marker(static_cast<size_t>(&k - t_.data())));
        break;
      case Tok::punct:
        if (k.text == ".") {
          out_ += '.';
          join_ = true;
        } else {
          put(k.text);
        }
        break;
      case Tok::end: break;
    }
  }

 public:
  std::string out_;

 private:
  // Whether the marker at k is compared with DBKEY or x.DBKEY.
  bool key_marker(size_t k) const {
    auto comparison = [](const Token &x) {
      return x.is_punct("=") || x.is_punct("<>") || x.is_punct("!=") || x.is_punct("<") || x.is_punct(">") ||
             x.is_punct("<=") || x.is_punct(">=");
    };
    if (k >= 2 && comparison(at(k - 1)) && at(k - 2).is("DBKEY")) return true;
    if (!comparison(at(k + 1))) return false;
    size_t n = k + 2;
    while (at(n).is_name() && at(n + 1).is_punct(".")) n += 2;
    return at(n).is("DBKEY") && !at(n + 1).is_punct("(");
  }

  // A SELECT of one table reads its key as a hidden last column (see translate.h): the
  // query stays as it is for any other form.
  void add_key() {
    static const char *const aggregates[] = {"COUNT", "SUM", "AVG", "MIN", "MAX"};
    static const char *const ends[] = {"WHERE", "ORDER", "LIMIT", "FOR", "OFFSET", "FETCH"};
    auto one_of = [](const Token &x, const auto &words) {
      return std::any_of(std::begin(words), std::end(words), [&](const char *w) { return x.is(w); });
    };
    int depth = 0;
    size_t from = 0, table_end = 0;
    bool in_from = false;
    for (size_t k = 1; k < end_; ++k) {
      const Token &x = at(k);
      if (!from && x.kind == Tok::word && one_of(x, aggregates) && at(k + 1).is_punct("(")) return;
      if (x.is_punct("(")) ++depth;
      else if (x.is_punct(")")) --depth;
      if (depth != 0) continue;
      if (x.is("DISTINCT") || x.is("GROUP") || x.is("HAVING") || x.is("UNION") || x.is("EXCEPT") || x.is("INTERSECT") ||
          x.is("JOIN") || (in_from && x.is_punct(",")))
        return;
      if (x.is("FROM") && !from) {
        from = k;
        in_from = true;
      } else if (in_from && one_of(x, ends)) {
        in_from = false;
      }
    }
    // the system relations (system.h) are views without the key
    if (!from || !at(from + 1).is_name() || at(from + 1).text.rfind("ZEL$", 0) == 0) return;
    // the table [AS] [alias]: the alias qualifies the key when there is one
    std::string table;
    size_t q = from + 1;
    while (q < end_ && at(q).is_name()) {
      table += at(q).kind == Tok::ident ? server_name(at(q).text) : at(q).text;
      ++q;
      if (!at(q).is_punct(".")) break;
      table += '.';
      ++q;
    }
    if (at(q).is_punct("(")) return;  // a function's rows
    size_t named = from + 1;
    keys.key_table = table_at(named);
    table_end = q;
    if (at(table_end).is("AS")) ++table_end;
    if (table_end < end_ && at(table_end).is_name() && !one_of(at(table_end), ends))
      table = at(table_end).kind == Tok::ident ? server_name(at(table_end).text) : at(table_end).text;
    keys.plain_sql = out_;
    out_.insert(starts_[from], ", " + table + "." + kKeyColumn);
    keys.key_added = true;
  }

  // The table name [schema.]name at k, advancing k, each part in the server's form quoted
  // (so that T, t and "T" are one text).
  std::string table_at(size_t &k) const {
    std::string table;
    while (k < end_ && at(k).is_name()) {
      table += server_name(at(k).text);
      ++k;
      if (!at(k).is_punct(".")) break;
      table += '.';
      ++k;
    }
    return table;
  }

  const std::vector<Token> &t_;
  size_t end_;
  bool join_ = false;
  bool key_defined = false;
  std::vector<size_t> starts_;  // where each token's text begins in out_
};

// The table of an INSERT or UPDATE and the columns its plain markers stand for (see
// Translation::marker_columns).
void marker_targets(const std::vector<Token> &t, size_t end, Translation &out) {
  auto at = [&](size_t k) -> const Token & { return t[std::min(k, t.size() - 1)]; };
  size_t i = 0;
  if (at(0).is("INSERT") && at(1).is("INTO")) i = 2;
  else if (at(0).is("UPDATE")) i = 1;
  else return;
  // name [. name]
  std::string table;
  while (i < end && at(i).is_name()) {
    const Token &k = at(i);
    table += k.kind == Tok::ident ? server_name(k.text) : k.text;
    ++i;
    if (!at(i).is_punct(".")) break;
    table += '.';
    ++i;
  }
  if (table.empty()) return;
  std::vector<int> param_at(t.size(), 0);  // the marker number of each ? token
  int n = 0;
  for (size_t k = 0; k < end; ++k)
    if (t[k].kind == Tok::param) param_at[k] = ++n;
  out.marker_columns.assign(static_cast<size_t>(n), {});
  auto plain_marker = [&](size_t k) {
    return at(k).kind == Tok::param && (at(k - 1).is_punct("(") || at(k - 1).is_punct(",") || at(k - 1).is_punct("=")) &&
           (at(k + 1).is_punct(",") || at(k + 1).is_punct(")") || at(k + 1).is("WHERE") || k + 1 >= end);
  };
  auto plain_literal = [&](size_t k) {
    return at(k).kind == Tok::string && (at(k - 1).is_punct("(") || at(k - 1).is_punct(",") || at(k - 1).is_punct("=")) &&
           (at(k + 1).is_punct(",") || at(k + 1).is_punct(")") || at(k + 1).is("WHERE") || k + 1 >= end);
  };
  if (at(0).is("INSERT")) {
    std::vector<std::string> cols;
    if (at(i).is_punct("(")) {
      for (++i; i < end && !at(i).is_punct(")"); ++i)
        if (at(i).is_name()) cols.push_back(at(i).text);
      ++i;
    }
    if (!at(i).is("VALUES")) return;
    ++i;
    while (i < end && at(i).is_punct("(")) {
      size_t col = 0;
      int depth = 0;
      for (; i < end; ++i) {
        if (at(i).is_punct("(")) ++depth;
        else if (at(i).is_punct(")") && --depth == 0) break;
        else if (depth == 1 && at(i).is_punct(",")) ++col;
        else if (depth == 1 && (plain_marker(i) || plain_literal(i))) {
          std::string target = cols.empty() ? "#" + std::to_string(col) : col < cols.size() ? cols[col] : std::string();
          if (at(i).kind == Tok::param) out.marker_columns[static_cast<size_t>(param_at[i] - 1)] = target;
          else if (!target.empty()) out.literal_columns.emplace_back(target, at(i).text);
        }
      }
      ++i;
      if (at(i).is_punct(",")) ++i;
    }
  } else {
    if (!at(i).is("SET")) return;
    int depth = 0;
    for (++i; i < end && !(depth == 0 && at(i).is("WHERE")); ++i) {
      if (at(i).is_punct("(")) ++depth;
      else if (at(i).is_punct(")")) --depth;
      else if (depth == 0 && plain_marker(i) && at(i - 1).is_punct("=") && at(i - 2).is_name())
        out.marker_columns[static_cast<size_t>(param_at[i] - 1)] = at(i - 2).text;
      else if (depth == 0 && plain_literal(i) && at(i - 1).is_punct("=") && at(i - 2).is_name())
        out.literal_columns.emplace_back(at(i - 2).text, at(i).text);
    }
  }
  out.target_table = table;
}

Status emit_range(const std::vector<Token> &t, size_t b, size_t e, std::string &sql, int &params, Translation *into) {
  std::vector<Token> sub(t.begin() + static_cast<long>(b), t.begin() + static_cast<long>(e));
  sub.push_back(Token{Tok::end, {}, e < t.size() ? t[e].pos : 0});
  Emitter em(sub, sub.size() - 1);
  Status s = em.emit(params);
  sql = em.out_;
  if (into) {
    into->defined_columns = std::move(em.columns);
    into->key_markers = std::move(em.keys.markers);
    into->returning_key = em.keys.returning_key;
    into->key_added = em.keys.key_added;
    into->plain_sql = std::move(em.keys.plain_sql);
    into->current_of = std::move(em.keys.current_of);
    into->key_table = std::move(em.keys.key_table);
    into->current_table = std::move(em.keys.current_table);
    into->star_merges = em.keys.star_merges;
    into->star_query_begin = em.keys.star_query_begin;
    into->star_query_end = em.keys.star_query_end;
    if (!em.computed.empty()) {
      // the probe: the expressions' types over a row of nulls of the table's columns
      std::string row;
      for (const auto &c : into->defined_columns)
        if (c.first != kKeyColumn) row += (row.empty() ? "SELECT NULL::" : ", NULL::") + server_type(c.second) + " AS " + server_name(c.first);
      if (row.empty()) row = "SELECT";
      into->computed_probe = "SELECT ";
      for (size_t k = 0; k < em.computed.size(); ++k)
        into->computed_probe += (k ? ", " : "") + std::string("pg_typeof((") + em.computed[k] + "))::text";
      const std::string table = defined_table(t);
      into->computed_probe += " FROM (" + row + ") AS " + table.substr(table.rfind('.') + 1);
    }
  }
  return s;
}

// The table that CREATE TABLE or ALTER TABLE names, as the server's text.
std::string defined_table(const std::vector<Token> &t) {
  size_t i = 0;
  if (t[0].is("CREATE") && t.size() > 1 && t[1].is("TABLE")) i = 2;
  else if (t[0].is("ALTER") && t.size() > 1 && t[1].is("TABLE")) i = 2;
  else return {};
  if (i + 2 < t.size() && t[i].is("IF") && t[i + 1].is("NOT") && t[i + 2].is("EXISTS")) i += 3;
  std::string table;
  while (i < t.size() && t[i].is_name()) {
    table += t[i].kind == Tok::ident ? server_name(t[i].text) : t[i].text;
    if (++i >= t.size() || !t[i].is_punct(".")) break;
    table += '.';
    ++i;
  }
  return table;
}

// The list cursors' statements (Translation::Form::list); false for any other text.
bool list_form(const std::vector<Token> &t, Translation &out) {
  auto at = [&](size_t k) -> const Token & { return t[std::min(k, t.size() - 1)]; };
  auto ends_at = [&](size_t k) { return at(k).kind == Tok::end || (at(k).is_punct(";") && at(k + 1).kind == Tok::end); };
  if (at(0).is("SELECT") && at(1).is_name() && at(2).is("WHERE") && at(3).is("CURRENT") && at(4).is("OF") &&
      at(5).is_name() && ends_at(6)) {
    out.list_column = stored_name(at(1).text);
    out.list_cursor = at(5).text;
  } else if (at(0).is("INSERT") && at(1).is("INTO") && at(2).is("CURSOR") && at(3).is_name() && at(4).is("VALUES") &&
             at(5).is_punct("(") && at(6).kind == Tok::param && at(7).is_punct(")") && ends_at(8)) {
    out.list_insert = true;
    out.list_cursor = at(3).text;
    out.params = 1;
  } else {
    return false;
  }
  out.form = Translation::Form::list;
  return true;
}

// BEGIN [ON ALIAS a] SELECT ... INTO ?, ... FROM ...; GET DIAGNOSTICS ? = item; END
Status compound(const std::vector<Token> &t, Translation &out) {
  auto at = [&](size_t k) -> const Token & { return t[std::min(k, t.size() - 1)]; };
  out.form = Translation::Form::compound;
  size_t i = 1;
  if (at(i).is("ON") && at(i + 1).is("ALIAS")) return not_yet("ON ALIAS");
  while (!at(i).is("END")) {
    if (at(i).kind == Tok::end) return fail(QUILLON_SYNTAX_ERROR, "END expected");
    size_t e = i;
    while (at(e).kind != Tok::end && !at(e).is_punct(";") && !at(e).is("END")) ++e;
    Translation::Part part;
    if (at(i).is("GET") && at(i + 1).is("DIAGNOSTICS")) {
      if (at(i + 2).kind != Tok::param || !at(i + 3).is_punct("=") || !at(i + 4).is_name() || i + 5 != e)
        return fail(QUILLON_SYNTAX_ERROR, "GET DIAGNOSTICS ? = item expected");
      part.diagnostic = at(i + 4).text;
      if (part.diagnostic != "SERVER_IDENTIFICATION" && part.diagnostic != "ROW_COUNT")
        return fail(QUILLON_UNSUPPORTED, "diagnostics item not supported: " + part.diagnostic);
      part.outputs = 1;
    } else if (at(i).is("SELECT")) {
      std::vector<Token> sub;
      if (!select_into_part(t, i, e, sub, part.outputs))
        return fail(QUILLON_SYNTAX_ERROR, "SELECT ... INTO expected in a compound statement");
      int params = 0;
      Status s = emit_range(sub, 0, sub.size(), part.sql, params);
      if (!s.ok()) return s;
      if (params) return fail(QUILLON_SYNTAX_ERROR, "a query without parameters expected");
    } else {
      return fail(QUILLON_SYNTAX_ERROR, "SELECT ... INTO or GET DIAGNOSTICS expected");
    }
    out.parts.push_back(std::move(part));
    i = at(e).is_punct(";") ? e + 1 : e;
  }
  return ok();
}

}  // namespace

std::string server_literal(const std::string &value) {
  std::string out = "'";
  for (char c : value) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

std::string server_name(const std::string &product) { return quote_ident(stored_name(product)); }

std::string stored_name(const std::string &product) { return is_upper_plain(product) ? lower(product) : product; }

std::string product_name(const std::string &server) {
  if (server == "?column?") return {};
  bool has_upper = std::any_of(server.begin(), server.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
  if (has_upper) return server;
  std::string out = server;
  for (char &c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string server_type(const ColumnType &t) {
  const int scale = t.scale();
  switch (t.sqltype) {
    case SQLDA_TINYINT: case SQLDA_SMALLINT:
      return scale ? "numeric(4," + std::to_string(scale) + ")" : "smallint";
    case SQLDA_INTEGER: return scale ? "numeric(9," + std::to_string(scale) + ")" : "integer";
    case SQLDA_QUADWORD: return scale ? "numeric(18," + std::to_string(scale) + ")" : "bigint";
    case SQLDA_DECIMAL: return "numeric(" + std::to_string(t.precision) + "," + std::to_string(scale) + ")";
    case QUILLON_GENERALIZED_NUMBER: return "numeric";
    case SQLDA_FLOAT: return t.sqllen < 5 ? "real" : "double precision";
    case SQLDA_CHAR: case QUILLON_ASCII_STRING: return "char(" + std::to_string(t.sqllen) + ")";
    case SQLDA_VARCHAR: case QUILLON_VARCHAR: return "varchar(" + std::to_string(t.sqllen) + ")";
    case SQLDA_VARBYTE: case QUILLON_VARBYTE: return "bytea";
    case SQLDA_SEGSTRING: case QUILLON_LIST_VARBYTE: return "bigint";  // the list's id
    case SQLDA_DATE: return "timestamp(2)";
    case SQLDA2_DATETIME:
      if (t.chrono_scale == QUILLON_CHRONO_DATE) return "date";
      return std::string(t.chrono_scale == QUILLON_CHRONO_TIME ? "time(" : "timestamp(") +
             std::to_string(std::min(t.chrono_precision, 6)) + ")";
    case SQLDA2_INTERVAL: {
      static const char *const fields[] = {"",
                                           "year",
                                           "month",
                                           "day",
                                           "hour",
                                           "minute",
                                           "second(6)",
                                           "year to month",
                                           "day to hour",
                                           "day to minute",
                                           "day to second(6)",
                                           "hour to minute",
                                           "hour to second(6)",
                                           "minute to second(6)"};
      int c = t.chrono_scale;
      return c >= 1 && c <= 13 ? std::string("interval ") + fields[c] : "interval";
    }
    default: return "text";
  }
}

Status translate(const std::string &text, Translation &out) {
  out = Translation{};
  std::vector<Token> t;
  size_t err = 0;
  if (!lex(text, t, &err))
    return fail(QUILLON_SYNTAX_ERROR, "syntax error at offset " + std::to_string(err) + ": unterminated quote or comment");
  if (t[0].kind == Tok::end) return fail(QUILLON_SYNTAX_ERROR, "empty statement");
  // the product's nesting limit holds on the server too
  int depth = 0;
  for (const Token &k : t) {
    if (k.is_punct("(") && ++depth > kMaxNesting)
      return fail(QUILLON_SYNTAX_ERROR, "syntax error at offset " + std::to_string(k.pos) +
                                            ": the statement is nested deeper than " + std::to_string(kMaxNesting) + " levels");
    if (k.is_punct(")")) --depth;
  }
  if (t[0].is("BEGIN")) return compound(t, out);
  if (list_form(t, out)) return ok();
  if (t[0].is("CREATE") && t.size() > 1 && t[1].is("DATABASE")) return not_yet("CREATE DATABASE");
  if (control_form(t)) {
    out.form = Translation::Form::control;
    return analyse(text, Resolver{}, out.plan);
  }
  size_t end = t.size() - 1;
  if (end > 0 && t[end - 1].is_punct(";")) --end;
  out.form = Translation::Form::sql;
  marker_targets(t, end, out);
  Status st = emit_range(t, 0, end, out.sql, out.params, &out);
  if (!out.defined_columns.empty()) out.defined_table = defined_table(t);
  return st;
}

}  // namespace quillon::pg
