// A connection of the bridge to a fresh database file on the real engine.
#pragma once

#include "zelnet/e2e_session.h"

#include <filesystem>
#include <string>
#include <vector>

class MetaEndToEnd : public e2e::Session {
 protected:
  Stmt* prepare(const std::string& sql, int32_t flags = 0, const std::string& table = {}) {
    return PrepareStmt2(ctx_, 1, flags, static_cast<int32_t>(sql.size()), sql.c_str(), static_cast<int32_t>(table.size()),
                        table.empty() ? nullptr : table.c_str(), nullptr);
  }
  // Declares, opens and fetches the first row of a prepared select; null on an error.
  Curs* firstRow(Stmt* s) {
    const uint16_t none[] = {0};
    Curs* c = DeclareCurs(ctx_, none, s, 0);
    if (c == nullptr || OpenCurs(ctx_, c) != 1 || FetchRow(ctx_, c, 0) <= 0) return nullptr;
    return c;
  }

};
