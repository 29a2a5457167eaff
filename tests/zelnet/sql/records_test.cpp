// Statement files run through the bridge's exports on a fresh database file each (the
// end-to-end fixture), one gtest case per file of records/. The format, a small
// sqllogictest:
//
//   # a comment (lines starting with # between records)
//   statement ok                       the statement succeeds
//   <SQL, one or more lines>
//
//   statement error <status> [text]    the statement fails with this Quillon status (the
//   <SQL>                              SQL code the bridge reports) and a message that
//                                      contains text, when text is given
//
//   query                              the query's rows, in order, as the shell shows them:
//   <SQL>                              values separated by " | ", NULL for a null; the
//   ----                               line "(no rows)" alone for an empty result
//   <row>
//   ...
//
//   control manual | commit | rollback the bridge's transaction calls: manual commits
//                                      from here on (SetDefTrans), CommitTrans, RollTrans
//
//   file                               SQL run on the database file by SQLite itself, not
//   <SQL; SQL; ...>                    through the bridge: a file as an earlier version of
//                                      the engine left it (its tables and catalogue rows)
//
//   describe                           the query's columns: "NAME TYPE" per column, the
//   <SQL>                              type as zelsh writes it (VARCHAR(24), DATE,
//   ----                               INTERVAL ...)
//   <column>
//
//   skipif postgres                    (a line before a record) the record does not run on
//   <reason>                           the PostgreSQL server (the programs' postgres run):
//                                      the reason is a comment line that says why (an
//                                      embedded engine's limit or message, a form the
//                                      server back end does not serve yet)
//
//   onlyif postgres                    (a line before a record) the record runs on the
//   <reason>                           server only: the server's answer where it differs
//                                      from the embedded engine's (next to that record,
//                                      marked skipif postgres), with the reason
//
//   postgres message <text>            (a line before a statement error) on the server
//   <reason>                           the message contains text instead (the same status)
//
// A record ends at a blank line. Any statement may end with a line "?? v1 | v2 ..." that
// gives its parameter markers their values: each is sent as text (SetStrVal) and
// converted by the bridge to the marker's type, a date-time as the provider sends one
// (milliseconds, SetDateValL); NULL sends a null. Statements run with auto-commit, so a
// failed statement leaves nothing behind. "statement error 0" is an error the bridge
// reports itself, without an SQL code.
#include <quillon/sqlda.h>
#include <sqlite3.h>
#include <zelnet/zelnet.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "columns.h"
#include "format.h"
#include "text.h"
#include "zelnet/e2e_session.h"

namespace {

struct Record {
  enum Kind { ok, error, query, describe, control, file } kind = ok;
  int line = 0;
  std::string sql;
  std::optional<std::vector<std::string>> params;
  int status = 0;
  std::string text;               // statement error: part of the message
  std::vector<std::string> rows;  // query and describe
  bool skip_on_server = false;    // skipif postgres
  bool only_on_server = false;    // onlyif postgres
  std::optional<std::string> server_text;  // postgres message
};

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r"), e = s.find_last_not_of(" \t\r");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

std::vector<std::string> splitBars(const std::string& s) {
  std::vector<std::string> out;
  size_t from = 0;
  while (true) {
    size_t bar = s.find(" | ", from);
    out.push_back(trim(s.substr(from, bar == std::string::npos ? std::string::npos : bar - from)));
    if (bar == std::string::npos) break;
    from = bar + 3;
  }
  return out;
}

// Reads a statement file; a malformed record is a failure of the file. A Markdown file
// (the SQL guide) gives the records of its ```records blocks, in order.
std::vector<Record> readRecords(const std::string& path) {
  std::ifstream file(path);
  std::stringstream in;
  if (path.size() > 3 && path.compare(path.size() - 3, 3, ".md") == 0) {
    std::string l;
    bool inside = false;
    while (std::getline(file, l)) {
      if (trim(l) == "```records") { inside = true; in << "\n"; continue; }
      if (inside && trim(l) == "```") { inside = false; in << "\n"; continue; }
      in << (inside ? l : std::string()) << "\n";
    }
  } else {
    in << file.rdbuf();
  }
  std::vector<Record> out;
  std::string line;
  int n = 0;
  bool skip_next = false, only_next = false;
  std::optional<std::string> server_text;
  const std::string server_message = "postgres message ";
  while (std::getline(in, line)) {
    ++n;
    line = trim(line);
    if (line == "skipif postgres" || line == "onlyif postgres") {
      (line[0] == 's' ? skip_next : only_next) = true;
      continue;
    }
    if (line.rfind(server_message, 0) == 0) {
      server_text = trim(line.substr(server_message.size()));
      continue;
    }
    if (line.empty() || line[0] == '#') continue;
    Record r;
    r.line = n;
    r.skip_on_server = skip_next;
    r.only_on_server = only_next;
    r.server_text = std::move(server_text);
    skip_next = only_next = false;
    server_text.reset();
    std::istringstream head(line);
    std::string word, second;
    head >> word >> second;
    if (word == "statement" && second == "ok") r.kind = Record::ok;
    else if (word == "statement" && second == "error") {
      r.kind = Record::error;
      head >> r.status;
      std::getline(head, r.text);
      r.text = trim(r.text);
    } else if (word == "query") r.kind = Record::query;
    else if (word == "describe") r.kind = Record::describe;
    else if (word == "file") r.kind = Record::file;
    else if (word == "control") {
      r.kind = Record::control;
      r.sql = second;
      out.push_back(r);
      continue;
    }
    else {
      ADD_FAILURE() << path << ":" << n << ": a record starts with statement, query or describe: " << line;
      return {};
    }
    bool results = false;
    while (std::getline(in, line)) {
      ++n;
      std::string t = trim(line);
      if (t.empty()) break;
      if (t == "----") { results = true; continue; }
      if (results) r.rows.push_back(t);
      else if (t.compare(0, 3, "?? ") == 0) r.params = splitBars(t.substr(3));
      else r.sql += (r.sql.empty() ? "" : "\n") + line;
    }
    out.push_back(r);
  }
  return out;
}

class Records : public e2e::Session, public ::testing::WithParamInterface<std::string> {
 protected:
  // The SQL code of the first error reported since the last call ("state code text").
  bool takeError(int& code, std::string& message) {
    if (errors().empty()) return false;
    std::istringstream e(errors().front());
    std::string state;
    e >> state >> code;
    message = e.good() ? errors().front().substr(static_cast<size_t>(e.tellg())) : std::string();
    errors().clear();
    return true;
  }

  std::string value(Stmt* s, int i, const zelsh::Column& c) {
    if (GetNullInd(ctx_, s, i, 0) < 0) return "NULL";
    auto bytes = [&]() {
      const char* block = M_GetBinVal(ctx_, s, i, 0, 0);
      if (block == nullptr) return std::string();
      uint32_t n = 0;
      std::memcpy(&n, block, 4);
      return std::string(block + 4, n);
    };
    switch (c.type) {
      case SQLDA_TINYINT: return zelsh::formatScaled(GetByteVal(ctx_, s, i, 0), c.scale);
      case SQLDA_SMALLINT: return zelsh::formatScaled(GetShortVal(ctx_, s, i, 0), c.scale);
      case SQLDA_INTEGER: return zelsh::formatScaled(GetIntVal(ctx_, s, i, 0), c.scale);
      case SQLDA_QUADWORD: case SQLDA_DECIMAL: return zelsh::formatScaled(GetLongVal(ctx_, s, i, 0), c.scale);
      case SQLDA_FLOAT:
        return c.length < 5 ? zelsh::formatFloating(GetFloatVal(ctx_, s, i, 0), true)
                            : zelsh::formatFloating(GetDoubleVal(ctx_, s, i, 0), false);
      case SQLDA_DATE: case SQLDA2_DATETIME: return zelsh::formatBinaryTime(GetLongVal(ctx_, s, i, 0), c);
      case SQLDA2_INTERVAL: return zelsh::formatInterval(GetLongVal(ctx_, s, i, 0), c);
      case QUILLON_GENERALIZED_NUMBER: return zelsh::formatNumberText(bytes(), (c.length >> 16) & 0xFFFF);
      default: {
        std::string v = zelsh::columnTextToUtf8(bytes(), c.charset);
        if (c.type == SQLDA_CHAR || c.type == QUILLON_ASCII_STRING)
          while (!v.empty() && v.back() == ' ') v.pop_back();
        return v;
      }
    }
  }

  bool bind(Stmt* s, const Record& r, std::string& why) {
    if (!r.params) return true;
    const int32_t count = DescribeParm(ctx_, s);
    if (count != static_cast<int32_t>(r.params->size())) {
      why = "the statement has " + std::to_string(count) + " markers";
      return false;
    }
    const std::vector<zelsh::Column> markers = zelsh::describeColumns(ctx_, s, 1, count);
    for (int32_t i = 0; i < count; ++i) {
      const std::string& v = (*r.params)[static_cast<size_t>(i)];
      if (v == "NULL") {
        SetNullInd(ctx_, s, i, 1, -1);
        continue;
      }
      const zelsh::Column& m = markers[static_cast<size_t>(i)];
      if (m.type == SQLDA_DATE || m.type == SQLDA2_DATETIME) {
        // a date-time goes as the provider sends it: milliseconds through SetDateValL
        const bool timeOfDay = m.type == SQLDA2_DATETIME && m.chronoScale == QUILLON_CHRONO_TIME;
        int64_t ms = 0;
        if (!zelsh::parseDateText(v, timeOfDay, ms)) {
          why = "parameter " + std::to_string(i + 1) + " is not a date-time text the provider could send: " + v;
          return false;
        }
        SetDateValL(ctx_, s, i, 1, ms);
        continue;
      }
      std::vector<uint16_t> wide;
      zelsh::utf8ToUtf16(v, wide);
      wide.push_back(0);
      SetStrVal(ctx_, s, i, 1, wide.data());
    }
    return true;
  }

  // Runs one record; the outcome as text ("ok", "error <code> <message>", rows).
  void run(const Record& r, const std::string& where) {
    errors().clear();
    if (r.kind == Record::control) {
      if (r.sql == "manual") {
        SetDefTrans(ctx_, 0, 3, 2, 0, 1);
      } else if (r.sql == "commit") {
        EXPECT_EQ(CommitTrans(ctx_), 1) << where;
      } else if (r.sql == "rollback") {
        EXPECT_EQ(RollTrans(ctx_), 1) << where;
      } else {
        ADD_FAILURE() << where << ": control manual, commit or rollback expected";
      }
      EXPECT_TRUE(errors().empty()) << where << ": " << firstError();
      return;
    }
    if (r.kind == Record::file) {
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK) << where;
      sqlite3_busy_timeout(db, 5000);
      char* err = nullptr;
      EXPECT_EQ(sqlite3_exec(db, r.sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << where << ": " << (err ? err : "");
      sqlite3_free(err);
      sqlite3_close(db);
      return;
    }
    std::string first;
    std::istringstream(r.sql) >> first;
    for (char& ch : first) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    const int32_t kind = first == "SELECT" || first == "WITH" || first == "VALUES" ? 1 : 2;
    int code = 0;
    std::string message;
    std::vector<std::string> rows;
    if (first == "SET" || first == "DECLARE" || first == "START") {
      // settings and transaction starts go as the shell sends them: no transaction of
      // their own
      ExecuteImmed2(ctx_, 0, static_cast<int32_t>(r.sql.size()), r.sql.c_str());
      const bool failed = takeError(code, message);
      if (r.kind == Record::error) {
        EXPECT_TRUE(failed) << where << ": the statement succeeded";
        if (failed) {
          EXPECT_EQ(code, r.status) << where << ": " << message;
        }
      } else {
        EXPECT_FALSE(failed) << where << ": failed with " << code << ":" << message;
      }
      return;
    }
    Stmt* s = PrepareStmt2(ctx_, kind, 0, static_cast<int32_t>(r.sql.size()), r.sql.c_str(), 0, nullptr, nullptr);
    bool failed = takeError(code, message) || s == nullptr;
    if (!failed) {
      std::string why;
      if (!bind(s, r, why)) {
        ADD_FAILURE() << where << ": " << why;
        ReleaseStmt(ctx_, s, nullptr);
        return;
      }
      failed = takeError(code, message);
      const int32_t ncols = failed ? 0 : DescribeSel(ctx_, s);
      std::vector<zelsh::Column> cols = zelsh::describeColumns(ctx_, s, 0, ncols);
      if (r.kind == Record::describe)
        for (const auto& c : cols) rows.push_back(c.name + " " + zelsh::typeText(c));
      if (!failed && ncols > 0 && r.kind != Record::describe) {
        const uint16_t noName[] = {0};
        Curs* c = DeclareCurs(ctx_, noName, s, 0);
        failed = takeError(code, message) || c == nullptr;
        if (!failed) {
          const int32_t opened = OpenCurs(ctx_, c);
          failed = takeError(code, message) || opened != 1;
        }
        while (!failed) {
          const int32_t got = FetchRow(ctx_, c, 0);
          if ((failed = takeError(code, message)) || got <= 0) break;
          std::string row;
          for (int32_t k = 0; k < ncols && !failed; ++k) {
            row += (k ? " | " : "") + value(s, k, cols[static_cast<size_t>(k)]);
            failed = takeError(code, message);
          }
          rows.push_back(row);
        }
      } else if (!failed && r.kind != Record::describe) {
        ExecuteStmt(ctx_, s);
        failed = takeError(code, message);
      }
      ReleaseStmt(ctx_, s, nullptr);
      if (!failed) failed = takeError(code, message);
    }
    if (r.kind == Record::error) {
      EXPECT_TRUE(failed) << where << ": the statement succeeded; a failure with " << r.status << " was expected";
      if (failed) {
        EXPECT_EQ(code, r.status) << where << ": " << message;
        const std::string& text = onServer() && r.server_text ? *r.server_text : r.text;
        EXPECT_NE(message.find(text), std::string::npos) << where << ": the message lacks \"" << text << "\": " << message;
      }
      return;
    }
    if (failed) {
      ADD_FAILURE() << where << ": failed with " << code << ":" << message;
      return;
    }
    if (r.kind == Record::query || r.kind == Record::describe) {
      std::vector<std::string> expected = r.rows;
      if (expected.size() == 1 && expected[0] == "(no rows)") expected.clear();
      EXPECT_EQ(rows, expected) << where;
    }
  }
};

TEST_P(Records, EveryRecordGivesItsOutcome) {
  const std::string path = GetParam() == "sql.md" ? std::string(ZEL_SQL_GUIDE) : std::string(ZEL_SQL_RECORDS) + "/" + GetParam();
  const std::vector<Record> records = readRecords(path);
  ASSERT_FALSE(records.empty()) << path << " holds no records";
  for (const Record& r : records)
    if (onServer() ? !r.skip_on_server : !r.only_on_server) run(r, GetParam() + ":" + std::to_string(r.line) + ": " + r.sql);
}

std::vector<std::string> recordFiles() {
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(ZEL_SQL_RECORDS))
    if (e.path().extension() == ".test") files.push_back(e.path().filename().string());
  std::sort(files.begin(), files.end());
  files.push_back("sql.md");  // the examples of docs/sql.md
  return files;
}

INSTANTIATE_TEST_SUITE_P(Files, Records, ::testing::ValuesIn(recordFiles()), [](const auto& info) {
  std::string name = info.param == "sql.md" ? std::string("guide") : info.param.substr(0, info.param.size() - 5);
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
});

}  // namespace
