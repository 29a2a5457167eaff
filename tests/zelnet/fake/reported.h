// Checks on what the bridge reported, shared by the fake tests of long values and rows.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bridge_fixture.h"

// A status as the error callback receives it ("%X").
inline std::string statusText(int32_t status) {
  char t[16];
  std::snprintf(t, sizeof t, "%X", static_cast<unsigned>(status));
  return t;
}

struct ReportCase {
  std::function<void()> call;
  const char* message;
};

// Each call reports exactly its message with the missing-handle status 23000.
inline void expectMissingReports(std::vector<Reported>& errors, const std::vector<ReportCase>& cases) {
  for (const auto& c : cases) {
    errors.clear();
    c.call();
    ASSERT_EQ(errors.size(), 1u) << c.message;
    EXPECT_EQ(errors[0].message, c.message);
    EXPECT_EQ(errors[0].status, statusText(23000));
  }
}
