// The SQL dialect layer: any statement text through the lexer and the translator, against
// a small fixed catalogue (EMP with text, number and list fields; an attached alias DB2;
// an open cursor C1). Every SQLite text the translator produces is prepared against a
// database with those tables, and must be one statement and nothing more: the translator
// quotes every name and re-quotes every literal, so no input can add a statement.
//
// Input: the statement text.
#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "quillon/dialect.h"
#include "quillon/lexer.h"

namespace {

using namespace quillon;

ColumnType type_of(int16_t sqltype, int32_t len, const char* charset = "") {
  ColumnType t;
  t.sqltype = sqltype;
  t.sqllen = len;
  t.octet = len;
  t.charset = charset;
  return t;
}

const Relation& emp() {
  static const Relation r = [] {
    Relation e;
    e.name = "EMP";
    e.fields = {
        Field{"ID", type_of(SQLDA_INTEGER, 4), "ID", "", "", true, 1},
        Field{"NAME", type_of(SQLDA_VARCHAR, 30, "UTF8"), "NAME", "", "", false, 1},
        Field{"DEPT", type_of(SQLDA_CHAR, 4, "DEC_MCS"), "DEPT", "", "", false, 1},
        Field{"SALARY", type_of(SQLDA_FLOAT, 8), "SALARY", "", "", false, 1},
        Field{"NOTES", type_of(SQLDA_SEGSTRING, 8), "NOTES", "", "", false, 1},
    };
    return e;
  }();
  return r;
}

Resolver resolver() {
  Resolver r;
  r.relation = [](const std::string& schema, const std::string& name) -> const Relation* {
    return (schema == "main" || schema == "DB2") && name == "EMP" ? &emp() : nullptr;
  };
  r.table_exists = [](const std::string& schema, const std::string& name) {
    return (schema == "main" || schema == "DB2") && (name == "EMP" || name == "V1");
  };
  r.is_schema = [](const std::string& alias) { return alias == "DB2"; };
  r.cursor_table = [](const std::string& cursor, std::string& schema, std::string& table) {
    if (cursor != "C1") return false;
    schema = "main";
    table = "EMP";
    return true;
  };
  r.charsets = [](const std::string&) { return DatabaseCharsets{}; };
  return r;
}

sqlite3* database() {
  static sqlite3* db = [] {
    sqlite3* d = nullptr;
    sqlite3_open(":memory:", &d);
    sqlite3_exec(d, "ATTACH ':memory:' AS \"DB2\"", nullptr, nullptr, nullptr);
    for (const char* schema : {"main", "DB2"}) {
      const std::string sql = std::string("CREATE TABLE \"") + schema +
                              "\".\"EMP\" (\"ID\" INTEGER, \"NAME\" TEXT, \"DEPT\" TEXT, \"SALARY\" REAL, "
                              "\"NOTES\" INTEGER)";
      sqlite3_exec(d, sql.c_str(), nullptr, nullptr, nullptr);
    }
    return d;
  }();
  return db;
}

// The translated text must be a single statement: prepared, nothing but blanks (and
// a final ";") may follow it.
void check_single_statement(const std::string& sql) {
  if (sql.empty()) return;
  sqlite3_stmt* st = nullptr;
  const char* tail = nullptr;
  if (sqlite3_prepare_v2(database(), sql.c_str(), static_cast<int>(sql.size()), &st, &tail) == SQLITE_OK &&
      tail != nullptr) {
    for (const char* p = tail; p < sql.c_str() + sql.size(); ++p)
      if (*p != ' ' && *p != '\t' && *p != '\n' && *p != '\r' && *p != ';') __builtin_trap();
  }
  sqlite3_finalize(st);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;  // statements of the product are short; longer texts only slow the search
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<Token> tokens;
  size_t error_pos = 0;
  if (lex(text, tokens, &error_pos)) {
    if (tokens.empty() || tokens.back().kind != Tok::end) __builtin_trap();
  } else if (error_pos > text.size()) {
    __builtin_trap();
  }
  static const Resolver r = resolver();
  Plan plan;
  if (analyse(text, r, plan).ok()) {
    check_single_statement(plan.sql);
    for (const CompoundPart& part : plan.parts) check_single_statement(part.sql);
  }
  return 0;
}
