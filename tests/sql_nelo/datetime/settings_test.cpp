// The per-user settings behind the format set and the user's language.
#include <gtest/gtest.h>
#include <sql_nelo/config.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "dt_fixture.h"

using namespace dt_test;

namespace {

// A client environment of the test's own: registry roots in a fresh directory.
class Settings : public ::testing::Test {
 protected:
  // The registry files and variables must be in place before nelo_env_init runs at the end. The
  // process id in the directory name keeps test processes running side by side apart.
  void SetUp() override {
    ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
    base_ = std::filesystem::temp_directory_path() / ("nelo_dt_" + std::to_string(::getpid()));
    std::filesystem::path key = base_ / "machine" / "Software/Karvel/KarvelZel/V8.0";
    std::filesystem::create_directories(key);
    // The stream is a temporary, so the file is written out and closed when this statement ends,
    // before the environment is initialised.
    std::ofstream(key / "values.txt") << "Installation Location = sz:" << base_.string() << "\n";
    std::filesystem::create_directories(base_ / "user");
    setenv("NELO_REGISTRY_MACHINE", (base_ / "machine").c_str(), 1);
    setenv("NELO_REGISTRY_USER", (base_ / "user").c_str(), 1);
    // Clears what the developer's shell may have set, which would otherwise change the expected
    // pictures and language.
    for (const char* n : {"SQL_DATE_ONLY_FORMAT", "SQL_TIME_ONLY_FORMAT", "SQL_INPUT_DT_FORMAT", "SQL_OUTPUT_DT_FORMAT",
                          "LANG"})
      unsetenv(n);
    std::string p = "test", v = "V8.0";
    dsc_descriptor prog = text_dsc(p), ver = text_dsc(v);
    ASSERT_EQ(nelo_env_init(&prog, &ver, nullptr), 1u);
  }
  void TearDown() override { std::filesystem::remove_all(base_); }
  std::filesystem::path base_;
};

// The descriptor goes in with the buffer's size; the call must set its length to the picture's, as
// the string is built from it and compared exactly.
std::string picture(uint32_t flags) {
  char buf[NELO_DT_PICTURE_SIZE];
  dsc_descriptor d{sizeof buf, DSC_K_DTYPE_T, DSC_K_CLASS_S, buf};
  EXPECT_EQ(nelo_dt_get_dtformat(&d, nullptr, &flags), 1u);
  return std::string(buf, d.dsc_w_length);
}

// A varying string keeps its length in the first two octets, with the text after them.
std::string language(cond_value* st) {
  char buf[300];
  dsc_descriptor d{sizeof buf, DSC_K_DTYPE_VT, DSC_K_CLASS_VS, buf};
  *st = nelo_dt_get_users_language(&d);
  uint16_t len;
  std::memcpy(&len, buf, 2);
  return std::string(buf + 2, len);
}

}  // namespace

TEST_F(Settings, PicturesFromTheSettings) {
  setenv("SQL_DATE_ONLY_FORMAT", "dd/MM/yyyy", 1);
  setenv("SQL_OUTPUT_DT_FORMAT", "yyyy-MM-dd HH:mm", 1);
  setenv("SQL_TIME_ONLY_FORMAT", std::string(128, 'H').c_str(), 1);  // too long for an entry
  ASSERT_EQ(nelo_init_datetime_formats(), 1u);
  EXPECT_EQ(picture(NELO_DT_FMT_DATE_ONLY), "dd/MM/yyyy");
  // The 128-character setting is passed over, so the time picture is the C locale's.
  EXPECT_EQ(picture(NELO_DT_FMT_TIME_ONLY), "HH:mm:ss");
  // No input format was set: the date setting and the default time picture are joined with a
  // space.
  EXPECT_EQ(picture(NELO_DT_FMT_INPUT), "dd/MM/yyyy HH:mm:ss");
  EXPECT_EQ(picture(NELO_DT_FMT_OUTPUT), "yyyy-MM-dd HH:mm");
  // The settings decide what the conversions read and write.
  std::string text = "26/08/2000 23:59:59";
  dsc_descriptor d = text_dsc(text);
  int64_t t;
  ASSERT_EQ(nelo_dt_convert_date_string(&d, &t, nullptr, nullptr), 1u);
  EXPECT_EQ(t, at(2000, 8, 26, 23, 59, 59));
  char buf[40];
  dsc_descriptor out{sizeof buf, DSC_K_DTYPE_T, DSC_K_CLASS_S, buf};
  uint16_t len;
  ASSERT_EQ(nelo_dt_format_date_time(&out, &len, &t, nullptr, nullptr), 1u);
  // The output picture has no seconds, so the 59 read from the input is not written.
  EXPECT_EQ(std::string(buf, len), "2000-08-26 23:59");
}

TEST_F(Settings, UsersLanguage) {
  // The order of the rows matters. A table entry, once set, is not removed, so the rows that
  // expect the default must stand before the first GERMAN row.
  struct Case { const char* env; const char* table; const char* text; cond_value st; } cases[] = {
      {nullptr, nullptr, "ENGLISH", NELO$_DTLANGDEF},
      {"C", nullptr, "ENGLISH", NELO$_DTLANGDEF},
      {"C.UTF-8", nullptr, "ENGLISH", NELO$_DTLANGDEF},
      {"POSIX", nullptr, "ENGLISH", NELO$_DTLANGDEF},
      {"", nullptr, "ENGLISH", NELO$_DTLANGDEF},
      {"de_DE.UTF-8", nullptr, "de_DE.UTF-8", 1},
      {nullptr, "GERMAN", "GERMAN", 1},
      {"fr_FR.UTF-8", "GERMAN", "fr_FR.UTF-8", 1},  // the environment comes first
  };
  std::string name = "LANG", table = "NELO_ENV_USER";
  dsc_descriptor n = text_dsc(name), user = text_dsc(table);
  for (const Case& c : cases) {
    if (c.env != nullptr) setenv("LANG", c.env, 1);
    else unsetenv("LANG");
    if (c.table != nullptr) {
      ASSERT_TRUE(NELO_COND_SUCCESS(
          nelo_env_set(&user, nullptr, &n, static_cast<uint32_t>(std::strlen(c.table)), c.table, nullptr)));
    }
    cond_value st;
    EXPECT_EQ(language(&st), c.text) << (c.env ? c.env : "(unset)");
    EXPECT_EQ(st, c.st) << (c.env ? c.env : "(unset)");
  }
  char small[4];
  dsc_descriptor d{4, DSC_K_DTYPE_T, DSC_K_CLASS_S, small};
  setenv("LANG", "de_DE.UTF-8", 1);
  // A text that doesn't fit is still written as far as it goes: four characters of "de_DE.UTF-8".
  EXPECT_EQ(nelo_dt_get_users_language(&d), NELO$_TXTTRU);
  EXPECT_EQ(std::string(small, 4), "de_D");
  EXPECT_EQ(nelo_dt_get_users_language(nullptr), NELO$_ACCESS_VIOLATION);
}
