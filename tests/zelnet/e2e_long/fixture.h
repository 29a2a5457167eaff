// A connection on the real Quillon engine and a fresh database file, for the long-value
// and positioned-row tests.
#pragma once

#include "zelnet/e2e_session.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace e2e {


// The engine's database key of a row is its row id as 8 little-endian bytes.
struct Key {
  uint8_t bytes[8] = {};
  explicit Key(uint64_t rowid) {
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(rowid >> (8 * i));
  }
};

// A 16-bit length followed by the bytes, as the data blocks of the long-value exports.
inline std::string counted(const std::string& bytes) {
  const auto n = static_cast<uint16_t>(bytes.size());
  return std::string(reinterpret_cast<const char*>(&n), 2) + bytes;
}

inline std::vector<uint16_t> wide(const std::string& text) {
  std::vector<uint16_t> w(text.begin(), text.end());
  w.push_back(0);
  return w;
}

class Engine : public Session {
 protected:
  Stmt* prepare(const std::string& sql, int32_t kind = 1, const std::string& table = "") {
    return PrepareStmt2(ctx_, kind, 0, static_cast<int32_t>(sql.size()), sql.c_str(), static_cast<int32_t>(table.size()),
                        table.empty() ? nullptr : table.c_str(), nullptr);
  }
  // The whole value of doc.body in the row with the key, or "<null>" after an error.
  std::string readBody(Stmt* s, const Key& key, const char* table = "doc", const char* column = "body") {
    int32_t n = -1;
    const char* v = ReadBlob(ctx_, s, table, column, key.bytes, &n);
    if (v == nullptr) return "<null>";
    int32_t stored = 0;
    std::memcpy(&stored, v, 4);
    EXPECT_EQ(stored, n);
    EXPECT_EQ(v[4 + n], 0);
    EXPECT_EQ(v[5 + n], 0);
    return std::string(v + 4, static_cast<size_t>(n));
  }
  // The rows of a query, each row's columns as texts joined by '|'.
  std::vector<std::string> rows(const std::string& sql) {
    std::vector<std::string> out;
    Stmt* s = prepare(sql);
    if (s == nullptr) return {"<prepare failed>"};
    const uint16_t none[] = {0};
    Curs* c = DeclareCurs(ctx_, none, s, 0);
    if (c == nullptr || OpenCurs(ctx_, c) != 1) return {"<open failed>"};
    while (FetchRow(ctx_, c, 0) > 0) {
      std::string row;
      for (int i = 0; i < GetColCount(ctx_, s); ++i) {
        const char* t = M_GetLatinStrVal(ctx_, s, i, 0, 0);
        int32_t info[13] = {};
        M_GetColInfo(ctx_, s, i, 0, info);
        char number[32];
        if (info[0] == 481) std::snprintf(number, sizeof number, "%g", GetDoubleVal(ctx_, s, i, 0));
        else std::snprintf(number, sizeof number, "%d", GetIntVal(ctx_, s, i, 0));
        const std::string text = t != nullptr ? std::string(t) : std::string(number);
        row += (i != 0 ? "|" : "") + (GetNullInd(ctx_, s, i, 0) < 0 ? std::string("NULL") : text);
      }
      out.push_back(row);
    }
    ReleaseStmt(ctx_, s, nullptr);
    return out;
  }

};

}  // namespace e2e
