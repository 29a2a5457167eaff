// Locale directives of message-file paths.
#include <gtest/gtest.h>

#include <sql_nelo/nelo_status.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "msgfiles/msg_files.h"

using nelo::messages::lc_expand;

// The level says how much of the locale is used: 3 takes language and territory, 2 the language
// with C for the territory, 1 puts C for both. A locale too short to have a territory, such as
// "e", also gets C, while "fr_" gives an empty one. Unknown directives vanish, and a doubled
// percent is no escape: a%%bc becomes ac.
TEST(LocalePath, ExpansionLevels) {
  struct Case {
    const char* tmpl;
    const char* locale;
    int level;
    const char* out;
  } cases[] = {
      {"msg_%l_%t.dat", "en_US.UTF-8", 3, "msg_en_US.dat"}, {"msg_%l_%t.dat", "en_US.UTF-8", 2, "msg_en_C.dat"},
      {"msg_%l_%t.dat", "en_US.UTF-8", 1, "msg_C_C.dat"},   {"msg_%l_%t.dat", "C", 3, "msg_C_C.dat"},
      {"msg_%l_%t.dat", "C C C C C C", 3, "msg_C_C.dat"},   {"msg_%l%t", "e", 3, "msg_eC"},
      {"msg_%l%t", "en_U", 3, "msg_enU"},                   {"msg_%l%t", "en_U V", 3, "msg_enU"},
      {"%x%l.dat", "fr_FR", 3, "fr.dat"},                   {"plain.dat", "fr_FR", 3, "plain.dat"},
      {"a%%bc", "fr_FR", 3, "ac"},                           {"msg_%t", "fr_", 3, "msg_"},
  };
  for (const Case& c : cases) EXPECT_EQ(lc_expand(c.tmpl, c.locale, c.level), c.out) << c.tmpl << " " << c.locale << " " << c.level;
}

TEST(LocalePath, CheckedExpansionFallsBackAndFails) {
  setenv("LANG", "en_US", 1);
  // By the usual POSIX order these two outrank LANG, so inherited values would hide the en_US set
  // above.
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  std::string out = "x";
  // With the check on, some level must name an existing file; on failure the old "x" is cleared.
  EXPECT_EQ(nelo::messages::lc_parse_path("/nonexistent/%l_%t", &out, true), NELO$_OPEN_FAILED);
  EXPECT_EQ(out, "");
  EXPECT_EQ(nelo::messages::lc_parse_path("/nonexistent/%l_%t", &out, false), 1u);
  EXPECT_EQ(out, "/nonexistent/en_US");
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("nelo_lc_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "m_en_C") << "x";  // the language level exists, the territory level does not
  // m_en_US is tried first and is absent, so the path falls back to m_en_C.
  EXPECT_EQ(nelo::messages::lc_parse_path((dir / "m_%l_%t").string(), &out, true), 1u);
  EXPECT_EQ(out, (dir / "m_en_C").string());
  std::filesystem::remove_all(dir);
}
