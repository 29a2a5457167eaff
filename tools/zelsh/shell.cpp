#include "shell.h"

#include <quillon/sqlda.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "table.h"

namespace zelsh {

namespace {

const char kHelp[] =
    "Statements end with ';' at the end of a line. Dot commands:\n"
    "  .tables                 list the tables of the database\n"
    "  .describe TABLE         columns of a table: type, length, scale, character set\n"
    "  .param V1, V2, ...      values for the '?' markers of the next statement:\n"
    "                          numbers, 'texts' (quotes doubled inside), NULL;\n"
    "                          dates as 'YYYY-MM-DD[ hh:mm[:ss[.fff]]]'\n"
    "  .commit                 commit the current transaction\n"
    "  .rollback               roll the current transaction back\n"
    "  .autocommit on|off      commit after every statement (on at start)\n"
    "  .timing on|off          show how long each statement took\n"
    "  .echo on|off            show each statement before its result\n"
    "  .help                   this text\n"
    "  .quit                   leave the shell\n";

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// "word rest" -> word, rest (both trimmed).
void splitCommand(const std::string& line, std::string& word, std::string& rest) {
  size_t i = 0;
  while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
  word = line.substr(0, i);
  while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
  rest = line.substr(i);
  while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.back()))) rest.pop_back();
}

int toInt(const std::optional<std::string>& v) { return v ? std::atoi(v->c_str()) : 0; }

}  // namespace

bool Shell::parseParams(const std::string& text, std::vector<Param>& out, std::string& why) {
  out.clear();
  size_t i = 0;
  auto skip = [&] {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  };
  skip();
  if (i == text.size()) return true;  // no values: clears them
  while (true) {
    skip();
    Param p;
    if (i < text.size() && text[i] == '\'') {
      p.kind = Param::Text;
      ++i;
      bool closed = false;
      while (i < text.size()) {
        if (text[i] == '\'') {
          if (i + 1 < text.size() && text[i + 1] == '\'') {
            p.text += '\'';
            i += 2;
            continue;
          }
          ++i;
          closed = true;
          break;
        }
        p.text += text[i++];
      }
      if (!closed) {
        why = "a text value has no closing quote";
        return false;
      }
    } else {
      const size_t b = i;
      while (i < text.size() && text[i] != ',' && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
      const std::string word = text.substr(b, i - b);
      if (word.empty()) {
        why = "a value is missing";
        return false;
      }
      if (lower(word) == "null") {
        p.kind = Param::Null;
      } else {
        char* end = nullptr;
        std::strtod(word.c_str(), &end);
        if (end == nullptr || *end != '\0') {
          why = "\"" + word + "\" is not a number, a quoted text or NULL";
          return false;
        }
        p.kind = Param::Number;
        p.text = word;
      }
    }
    out.push_back(std::move(p));
    skip();
    if (i == text.size()) return true;
    if (text[i] != ',') {
      why = "values are separated by commas";
      return false;
    }
    ++i;
  }
}

void Shell::fail(const std::string& message, const std::string& where, int line) {
  ++errors_;
  out_.flush();
  if (!where.empty()) err_ << where << ':' << line << ": ";
  err_ << "error: " << message << '\n';
  err_.flush();
}

void Shell::report(const std::vector<BridgeError>& errors, const std::string& where, int line) {
  if (errors.empty()) return;
  ++errors_;
  out_.flush();
  for (const BridgeError& e : errors) {
    if (!where.empty()) err_ << where << ':' << line << ": ";
    err_ << "error: " << errorText(e);
  }
  err_.flush();
}

void Shell::runSql(const std::string& sql, const std::string& where, int line) {
  if (echo_) out_ << sql << ";\n";
  std::vector<Param> params;
  params.swap(params_);  // the values serve this statement only
  const auto start = std::chrono::steady_clock::now();
  Outcome o = session_.run(sql, params);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  if (o.isQuery && (o.ok || !o.result.rows.empty())) printTable(out_, o.result);
  else if (o.ok && o.countsRows) out_ << o.rowCount << (o.rowCount == 1 ? " row\n" : " rows\n");
  report(o.errors, where, line);
  if (timing_) {
    char b[64];
    std::snprintf(b, sizeof b, "Time: %.3f ms\n", std::chrono::duration<double, std::milli>(elapsed).count());
    out_ << b;
  }
  if (echo_) out_ << '\n';
  out_.flush();
}

void Shell::listTables(const std::string& where, int line) {
  Outcome o = session_.run(
      "SELECT ZEL$RELATION_NAME FROM ZEL$RELATIONS WHERE ZEL$SYSTEM_FLAG = 0 ORDER BY ZEL$RELATION_NAME");
  if (!o.ok) return report(o.errors, where, line);
  if (!o.result.columns.empty()) o.result.columns[0].name = "TABLE";
  printTable(out_, o.result);
}

void Shell::describeTable(const std::string& given, const std::string& where, int line) {
  if (given.empty()) return fail(".describe needs a table name", where, line);
  // A name in double quotes is taken as it stands; other names are upper-cased, as SQL
  // does with them.
  std::string name;
  if (given.size() >= 2 && given.front() == '"' && given.back() == '"') {
    name = given.substr(1, given.size() - 2);
  } else {
    for (char c : given) name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  Param p;
  p.kind = Param::Text;
  p.text = name;
  Outcome o = session_.run(
      "SELECT RF.ZEL$FIELD_NAME, F.ZEL$FIELD_TYPE, F.ZEL$FIELD_LENGTH, F.ZEL$FIELD_SCALE, F.ZEL$FIELD_PRECISION, "
      "F.ZEL$OCTET_LENGTH, F.ZEL$CHRONO_SCALE, F.ZEL$CHRONO_PRECISION, F.ZEL$CHARACTER_SET_NAME, RF.ZEL$NULL_FLAG "
      "FROM ZEL$RELATION_FIELDS RF JOIN ZEL$FIELDS F ON F.ZEL$FIELD_NAME = RF.ZEL$FIELD_SOURCE "
      "WHERE RF.ZEL$RELATION_NAME = ? ORDER BY RF.ZEL$FIELD_POSITION",
      {p});
  if (!o.ok) return report(o.errors, where, line);
  if (o.result.rows.empty()) return fail("no table named " + name, where, line);
  ResultSet shown;
  const char* heads[] = {"COLUMN", "TYPE", "LENGTH", "SCALE", "CHARACTER SET", "NULLS"};
  for (const char* h : heads) {
    Column c;
    c.name = h;
    c.type = std::string(h) == "LENGTH" || std::string(h) == "SCALE" ? SQLDA_INTEGER : SQLDA_VARCHAR;
    shown.columns.push_back(c);
  }
  for (const auto& r : o.result.rows) {
    Column c;
    c.type = toInt(r[1]);
    c.length = toInt(r[2]);
    c.scale = toInt(r[3]);
    c.precision = toInt(r[4]);
    c.octets = toInt(r[5]);
    c.chronoScale = toInt(r[6]);
    c.chronoPrecision = toInt(r[7]);
    c.name = r[0].value_or("");
    const std::string set = r[8].value_or("");
    const bool text = c.type == SQLDA_CHAR || c.type == SQLDA_VARCHAR;
    const int length = text ? c.length : c.type == SQLDA_DECIMAL ? c.precision : c.octets;
    shown.rows.push_back({c.name, typeText(c), std::to_string(length), std::to_string(c.scale),
                          set,
                          toInt(r[9]) != 0 ? std::string("NOT NULL") : std::string("")});
  }
  printTable(out_, shown);
}

bool Shell::runDot(const std::string& line, const std::string& where, int lineNo) {
  std::string word, rest;
  splitCommand(line, word, rest);
  auto onOff = [&](bool& flag) {
    const std::string v = lower(rest);
    if (v == "on") flag = true;
    else if (v == "off") flag = false;
    else fail(word + " takes on or off", where, lineNo);
  };
  std::vector<BridgeError> errors;
  if (word == ".quit" || word == ".exit") return false;
  if (word == ".help") {
    out_ << kHelp;
  } else if (word == ".tables") {
    listTables(where, lineNo);
  } else if (word == ".describe") {
    describeTable(rest, where, lineNo);
  } else if (word == ".commit") {
    if (!session_.commit(errors)) report(errors, where, lineNo);
  } else if (word == ".rollback") {
    if (!session_.rollback(errors)) report(errors, where, lineNo);
  } else if (word == ".autocommit") {
    bool on = session_.autoCommit();
    onOff(on);
    if (on != session_.autoCommit() && !session_.setAutoCommit(on, errors)) report(errors, where, lineNo);
  } else if (word == ".timing") {
    onOff(timing_);
  } else if (word == ".echo") {
    onOff(echo_);
  } else if (word == ".param") {
    std::string why;
    if (!parseParams(rest, params_, why)) {
      params_.clear();
      fail(".param: " + why, where, lineNo);
    }
  } else {
    fail("unknown command " + word + " (.help lists the commands)", where, lineNo);
  }
  out_.flush();
  return true;
}

bool Shell::runPiece(const Piece& piece, const std::string& where) {
  if (piece.kind == Piece::Dot) return runDot(piece.text, where, piece.line);
  runSql(piece.text, where, piece.line);
  return true;
}

bool Shell::runStream(std::istream& in, const std::string& where, bool prompt) {
  Splitter splitter;
  std::vector<Piece> pieces;
  std::string line;
  while (true) {
    if (prompt) {
      out_ << (splitter.open() ? "   ...> " : "zelsh> ");
      out_.flush();
    }
    if (!std::getline(in, line)) break;
    splitter.feed(line, pieces);
    for (const Piece& p : pieces)
      if (!runPiece(p, where)) return false;
    pieces.clear();
  }
  if (prompt) out_ << '\n';
  splitter.finish(pieces);
  for (const Piece& p : pieces)
    if (!runPiece(p, where)) return false;
  return true;
}

}  // namespace zelsh
