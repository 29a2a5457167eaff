// Canonical names, table order and initialisation-file lines.
#include <gtest/gtest.h>

#include <sql_nelo/nelo_status.h>

#include "config/env_internal.h"

using namespace nelo::config;

// A known prefix is replaced up to the first dollar sign and the rest is upper-cased: "fyt$a$b"
// gives "ZEL_A$B", so the second dollar stays. "my_nelo$x" also loses its "my_", while an unlisted
// prefix such as "MYAPP$" is kept.
TEST(CanonicalName, RewritesFacilityPrefixes) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"zel$foo", "SQL_FOO"},         {"PLVS$BAR", "ZEL_BAR"},     {"plv$x", "ZEL_X"},
      {"fyt$a$b", "ZEL_A$B"},         {"wux$", "ZEL_"},            {"SQL$DB", "SQL_DB"},
      {"nelo$debug_flags", "NELO_DEBUG_FLAGS"}, {"my_nelo$x", "NELO_X"}, {"MYAPP$X", "MYAPP$X"},
      {"plain", "PLAIN"},             {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(canonical_name(c.in), c.out) << c.in;
}

TEST(TableOrder, EqualLengthsAscendAndLookupStopsAtTheFirstNotSmaller) {
  Table t;
  // The names go in out of order, so the table itself has to sort them. Status 1 stands for a new
  // name, as against the superseded status below.
  for (const char* n : {"BB", "CCC", "AA", "AAA", "B", "ZZ", "A"}) EXPECT_EQ(table_define(t, n, n), 1u) << n;
  std::vector<std::string> order;
  for (const Entry& e : t.entries) order.push_back(e.name);
  // Within each length the names ascend; the first of a length is placed by prefix order.
  std::vector<std::string> len2, len3, len1;
  for (const std::string& n : order) (n.size() == 1 ? len1 : n.size() == 2 ? len2 : len3).push_back(n);
  EXPECT_EQ(len1, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(len2, (std::vector<std::string>{"AA", "BB", "ZZ"}));
  EXPECT_EQ(len3, (std::vector<std::string>{"AAA", "CCC"}));
  for (const char* n : {"BB", "CCC", "AA", "AAA", "B", "ZZ", "A"}) {
    const Entry* e = table_find(t, n);
    ASSERT_NE(e, nullptr) << n;
    EXPECT_EQ(e->value, n);
  }
  // "AB" sorts between "AA" and "BB", so the search must end at "BB" without a match.
  EXPECT_EQ(table_find(t, "AB"), nullptr);
  // Redefining replaces the value in place, which is why the count stays at 7.
  EXPECT_EQ(table_define(t, "ZZ", "new"), NELO$_SUPERSEDED);
  EXPECT_EQ(t.entries.size(), 7u);
  EXPECT_EQ(table_find(t, "ZZ")->value, "new");
}

TEST(IniLine, EditsAndSplitsLines) {
  struct Case {
    const char* line;
    bool defines;
    const char* name;
    const char* value;
  } cases[] = {
      {"app_title   'Daily report'   # totals", true, "APP_TITLE", "Daily report"},
      {"  x\t\t y  z", true, "X", "y"},
      {"path \"a  # b\" tail", true, "PATH", "a  # b"},
      {"k v!comment", true, "K", "v"},
      {"k <a  b>", true, "K", "<a"},
      {"k\r\f v\r", true, "K", "v"},
      {"only_a_name", false, "", ""},
      {"name 'unterminated", false, "", ""},
      {"name \"unterminated too", false, "", ""},
      {"# comment line", false, "", ""},
      {"   ", false, "", ""},
      {"", false, "", ""},
  };
  // Quotes keep blanks and comment signs in a value, so "a  # b" survives whole. An unquoted value
  // ends at the first blank, which cuts "<a  b>" to "<a".
  for (const Case& c : cases) {
    std::string n, v;
    ASSERT_EQ(parse_ini_line(c.line, &n, &v), c.defines) << c.line;
    // A line that defines nothing makes no promise about n and v, so they are not compared.
    if (!c.defines) continue;
    EXPECT_EQ(n, c.name) << c.line;
    EXPECT_EQ(v, c.value) << c.line;
  }
}
