// The file-backed registry: key lookup, value parsing, enumeration, and the roots.
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace nelo::platform;

namespace {

// Each test gets a fresh directory tree standing for the machine root: a key is a directory, and
// its values are lines in that directory's values.txt. SetUp points the registry at the tree
// through the environment, and TearDown deletes the tree but leaves the variable set.
class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running at the same time apart; the removal that follows
    // clears what an interrupted run with the same id left behind.
    root_ = fs::temp_directory_path() / ("nelo_reg_" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "Software/Karvel/KarvelZel/V8.0/ZelCommonConfig");
    fs::create_directories(root_ / "Software/Karvel/KarvelZel/V8.0/Other");
    // Set again for every test, since others in this program point it at an absent directory or
    // unset it.
    setenv("NELO_REGISTRY_MACHINE", root_.c_str(), 1);
    // The text mixes accepted lines with ones that must be skipped: a comment, a line without an
    // equals sign, an unknown type and numbers outside 32 bits. It also has one CRLF ending, a
    // quoted name ending in a blank, and a name given twice in different case.
    write("Software/Karvel/KarvelZel/V8.0",
          "# product key\n"
          "Installation Location = sz:/opt/karvel/zel8\r\n"
          "\"Padded \" = sz: two  blanks \n"
          "Retries = dword:0x10\n"
          "Big = dword:4294967295\n"
          "TooBig = dword:4294967296\n"
          "Negative = dword:-1\n"
          "no equals sign here\n"
          "Unknown = binary:00\n"
          "@ = sz:default\n"
          "retries = dword:17\n");
  }
  void TearDown() override { fs::remove_all(root_); }
  // Replaces the whole values file, so a second write to a key drops the earlier values. The key's
  // directory must exist, and its path uses forward slashes, unlike the registry paths.
  void write(const std::string& key, const std::string& text) {
    std::ofstream(root_ / key / "values.txt", std::ios::binary) << text;
  }
  // Gives null when the open fails, after recording the failure; otherwise the caller must close
  // the key.
  RegKey* open(const std::string& path) {
    RegKey* k = nullptr;
    EXPECT_EQ(reg_open_key(RegRoot::local_machine, path, &k), kRegOk) << path;
    return k;
  }
  fs::path root_;
};

// Rebuilds the number from four little-endian bytes, highest first: 11 00 00 00 in hex gives 17.
// The cast to uint8_t keeps a byte such as FF from being sign-extended over the others. The data
// must hold at least four bytes.
uint32_t dword_of(const RegValue& v) {
  uint32_t n = 0;
  for (int i = 3; i >= 0; --i) n = (n << 8) | static_cast<uint8_t>(v.data[i]);
  return n;
}

TEST_F(Registry, OpensKeysWithoutRegardToCaseAndIgnoresEmptyComponents) {
  for (const char* path : {"Software\\Karvel\\KarvelZel\\V8.0\\", "SOFTWARE\\karvel\\KARVELZEL\\v8.0", "\\Software\\\\Karvel\\KarvelZel\\V8.0"}) {
    RegKey* k = open(path);
    ASSERT_NE(k, nullptr);
    RegValue v;
    EXPECT_EQ(reg_query_value(k, "installation location", &v), kRegOk);
    // Sixteen characters and the stored terminator make 17; the carriage return that ended the
    // line is not part of the value.
    EXPECT_EQ(v.data, std::string("/opt/karvel/zel8\0", 17));
    reg_close_key(k);
  }
}

TEST_F(Registry, MissingKeysAndEscapingPathsAreNotFound) {
  // Dot components are refused even where the resulting directory exists, as in
  // Software\..\Software, so a path cannot climb out of the root. A forward slash does not
  // separate keys.
  for (const char* path : {"Software\\Nope", "Software\\..\\Software", "Software\\Karvel\\.", "Software/Karvel"}) {
    // A non-null start value shows that a failed open sets the pointer to null.
    RegKey* k = reinterpret_cast<RegKey*>(1);
    EXPECT_EQ(reg_open_key(RegRoot::local_machine, path, &k), kRegNotFound) << path;
    EXPECT_EQ(k, nullptr);
  }
  EXPECT_EQ(reg_open_key(RegRoot::local_machine, "x", nullptr), kRegBadArgument);
  setenv("NELO_REGISTRY_MACHINE", (root_ / "absent").c_str(), 1);
  RegKey* k = nullptr;
  // The empty path names the root itself, so this fails only because the root directory is absent.
  EXPECT_EQ(reg_open_key(RegRoot::local_machine, "", &k), kRegNotFound);
}

TEST_F(Registry, ReadsEveryValueForm) {
  RegKey* k = open("Software\\Karvel\\KarvelZel\\V8.0");
  RegValue v;
  ASSERT_EQ(reg_query_value(k, "Padded ", &v), kRegOk);
  EXPECT_EQ(v.type, RegType::sz);
  // Blanks after the colon and at the end belong to the text: 13 characters and the terminator
  // make 14.
  EXPECT_EQ(v.data, std::string(" two  blanks \0", 14));
  ASSERT_EQ(reg_query_value(k, "RETRIES", &v), kRegOk);  // the later line wins
  EXPECT_EQ(v.type, RegType::dword);
  EXPECT_EQ(dword_of(v), 17u);
  ASSERT_EQ(reg_query_value(k, "Big", &v), kRegOk);
  EXPECT_EQ(dword_of(v), 0xFFFFFFFFu);
  // The empty name asks for the default value, written as @ in the file.
  ASSERT_EQ(reg_query_value(k, "", &v), kRegOk);
  EXPECT_EQ(v.data, std::string("default\0", 8));
  // A line that cannot be read counts as absent and does not spoil the others. TooBig is 2 to the
  // power of 32, one more than the largest value, which Big holds.
  for (const char* bad : {"TooBig", "Negative", "Unknown", "no equals sign here", "Absent"})
    EXPECT_EQ(reg_query_value(k, bad, &v), kRegNotFound) << bad;
  EXPECT_EQ(reg_query_value(nullptr, "Big", &v), kRegBadArgument);
  reg_close_key(k);
}

TEST_F(Registry, EnumeratesValuesInFileOrderAndSubkeysByName) {
  RegKey* k = open("Software\\Karvel\\KarvelZel\\V8.0");
  RegKeyInfo info;
  ASSERT_EQ(reg_query_info(k, &info), kRegOk);
  EXPECT_EQ(info.values, 5u);
  EXPECT_EQ(info.subkeys, 2u);
  EXPECT_EQ(info.max_value_name, std::string("Installation Location").size());
  // The longest data counts its terminator, 16 + 1 = 17, while the longest name does not.
  EXPECT_EQ(info.max_value_data, std::string("/opt/karvel/zel8").size() + 1);
  std::vector<std::string> names;
  RegValue v;
  for (uint32_t i = 0; reg_enum_value(k, i, &v) == kRegOk; ++i) names.push_back(v.name);
  // A repeated name keeps the place of its first line but takes the spelling and value of the
  // later one, so retries stands third and the count is five.
  EXPECT_EQ(names, (std::vector<std::string>{"Installation Location", "Padded ", "retries", "Big", ""}));
  EXPECT_EQ(reg_enum_value(k, 5, &v), kRegNoMoreItems);
  std::string sub;
  ASSERT_EQ(reg_enum_subkey(k, 0, &sub), kRegOk);
  // The order comes from the names: SetUp created ZelCommonConfig first.
  EXPECT_EQ(sub, "Other");
  ASSERT_EQ(reg_enum_subkey(k, 1, &sub), kRegOk);
  EXPECT_EQ(sub, "ZelCommonConfig");
  EXPECT_EQ(reg_enum_subkey(k, 2, &sub), kRegNoMoreItems);
  RegKey* child = nullptr;
  ASSERT_EQ(reg_open_subkey(k, "zelcommonconfig", &child), kRegOk);
  ASSERT_EQ(reg_query_info(child, &info), kRegOk);  // no values file: no values
  EXPECT_EQ(info.values, 0u);
  reg_close_key(child);
  reg_close_key(k);
}

TEST_F(Registry, EditsShowAtTheNextQuery) {
  RegKey* k = open("Software\\Karvel\\KarvelZel\\V8.0\\Other");
  RegValue v;
  EXPECT_EQ(reg_query_value(k, "X", &v), kRegNotFound);
  // The key was opened before this file existed, so the query must look at the file again and not
  // rely on what was there at the open.
  write("Software/Karvel/KarvelZel/V8.0/Other", "X = sz:1\n");
  EXPECT_EQ(reg_query_value(k, "X", &v), kRegOk);
  reg_close_key(k);
}

TEST(RegistryRoots, DefaultsAndSettings) {
  unsetenv("NELO_REGISTRY_MACHINE");
  unsetenv("NELO_REGISTRY_USER");
  // The user root is derived from HOME unless NELO_REGISTRY_USER is set, which then takes
  // precedence. These settings stay in the process after the test.
  setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(reg_root_directory(RegRoot::local_machine), "/etc/karvel/registry");
  EXPECT_EQ(reg_root_directory(RegRoot::current_user), "/home/someone/.karvel/registry");
  setenv("NELO_REGISTRY_USER", "/tmp/u", 1);
  EXPECT_EQ(reg_root_directory(RegRoot::current_user), "/tmp/u");
}

}  // namespace

namespace {

TEST_F(Registry, AnOwnerHoldsTheOpenKeyAndIsEmptyWhenTheOpenFails) {
  OwnedRegKey key;
  ASSERT_EQ(reg_open_owned(RegRoot::local_machine, "Software\\Karvel\\KarvelZel\\V8.0\\", &key), kRegOk);
  ASSERT_NE(key, nullptr);
  RegValue v;
  ASSERT_EQ(reg_query_value(key.get(), "Retries", &v), kRegOk);
  EXPECT_EQ(v.type, RegType::dword);
  // The owner still holds the first key when it is passed in again; a failed open must not leave
  // that old key in it.
  EXPECT_EQ(reg_open_owned(RegRoot::local_machine, "Software\\Karvel\\Missing\\", &key), kRegNotFound);
  EXPECT_EQ(key, nullptr);  // the key opened before was closed by the owner
}

}  // namespace
