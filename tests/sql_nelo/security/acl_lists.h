// Access-control lists the security tests build from a table of entries.
#ifndef TESTS_SQL_NELO_SECURITY_ACL_LISTS_H
#define TESTS_SQL_NELO_SECURITY_ACL_LISTS_H

#include <gtest/gtest.h>
#include <sql_nelo/security.h>

#include <cstdint>
#include <vector>

#include "security/acl.h"

struct Entry {
  uint8_t type;
  uint32_t mask;
  nelo_sid sid;
};

// A valid list of the entries, in a 512-octet buffer.
inline std::vector<uint8_t> make_list(const std::vector<Entry>& entries) {
  std::vector<uint8_t> list(512);
  EXPECT_TRUE(nelo::security::acl_init(list.data(), static_cast<uint32_t>(list.size())));
  for (const Entry& e : entries) EXPECT_TRUE(nelo::security::acl_add(list.data(), e.type, e.mask, e.sid));
  return list;
}

#endif
