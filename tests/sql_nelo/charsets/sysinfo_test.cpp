// The item-list interface and its dumps.
#include <gtest/gtest.h>
#include <sql_nelo/charsets.h>
#include <sql_nelo/memory.h>
#include <sql_nelo/nelo_status.h>
#include <sql_nelo/terminal.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Surrounds the result with a guard: eight extra octets of 0xEE behind `room` must come back
// untouched. The returned vector still includes that guard, so callers compare only the prefix
// they expect.
std::vector<uint8_t> run(const std::vector<uint8_t>& req, uint32_t room) {
  std::vector<uint8_t> out(room + 8, 0xEE);
  EXPECT_EQ(nelo__cs_system_info(req.size(), req.data(), room, out.data()), 1u);
  for (uint32_t i = room; i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE) << "written past the result at " << i;
  return out;
}

// Each entry is a code, a two-octet length with the low octet first, and the value. The name
// entry's length 9 covers one leading octet, the count 7 and seven letters; the final 1 has no
// length.
TEST(SystemInfo, SelectedSetGetsIdAndAttributeItemsThenEnd) {
  std::vector<uint8_t> req = {5, 0, 0, 9, 13};
  auto out = run(req, 64);
  const uint8_t want[] = {8, 2, 0, 0, 0,                                      // id 0
                          9, 9, 0, 1, 7, 'D', 'E', 'C', '_', 'M', 'C', 'S',  // name
                          13, 2, 0, 1, 0,                                     // min octets
                          1};
  EXPECT_EQ(std::memcmp(out.data(), want, sizeof want), 0);
}

TEST(SystemInfo, ItemsWithoutRoomBecomeTruncationMarkers) {
  std::vector<uint8_t> req = {5, 0, 0, 9, 13};
  auto out = run(req, 10);
  // id item (5 octets), then the name does not fit (11 + 4) and leaves a 2, then the
  // min-octets item (2 + 4 = 6 > 4) another 2, then the end.
  const uint8_t want[] = {8, 2, 0, 0, 0, 2, 2, 1};
  EXPECT_EQ(std::memcmp(out.data(), want, sizeof want), 0);
}

TEST(SystemInfo, ErrorsListsAndNames) {
  // Item 5 carries a two-octet id, here 0x3039 = 12345, which matches no set; items 6 and 20 carry
  // a count and that many letters. The leading 4 comes before any set is selected and so yields an
  // error.
  std::vector<uint8_t> req = {4, 5, 0x39, 0x30, 6, 4, 'U', 'T', 'F', '8', 7, 20, 9, 'Z', 'E', 'L', '$', 'U', 'P', 'P', 'E', 'R', 19};
  auto out = run(req, 256);
  size_t i = 0;
  // Checks one error entry at `i` and steps over its 8 octets: 3 of header, the failing item's
  // code and a four-octet status. A failed ASSERT leaves only the lambda, so `i` then stays put
  // and later checks read the wrong place.
  auto expect_error = [&](uint8_t code, uint32_t status) {
    ASSERT_EQ(out[i], 3);
    ASSERT_EQ(out[i + 1] | out[i + 2] << 8, 5);
    EXPECT_EQ(out[i + 3], code);
    uint32_t s;
    std::memcpy(&s, &out[i + 4], 4);
    EXPECT_EQ(s, status);
    i += 8;
  };
  expect_error(4, 0x013880A8);
  expect_error(5, 0x0138846A);
  ASSERT_EQ(out[i], 7);
  // 74 octets are 37 two-octet ids, so index 36 below is the last one, and the whole entry takes 3
  // + 74 = 77 octets.
  ASSERT_EQ(out[i + 1] | out[i + 2] << 8, 74);
  EXPECT_EQ(out[i + 3] | out[i + 4] << 8, 32767);
  EXPECT_EQ(out[i + 3 + 2 * 36] | out[i + 4 + 2 * 36] << 8, 13);
  i += 77;
  expect_error(20, 0x01388472);
  const uint8_t utf8_flags[] = {8, 2, 0, 0x01, 0x10, 19, 4, 0, 1, 0, 0, 0, 1};
  EXPECT_EQ(std::memcmp(&out[i], utf8_flags, sizeof utf8_flags), 0);
}

TEST(SystemInfo, BadArguments) {
  uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  const uint8_t req[] = {5, 0, 0};
  // A room of 0 is refused even with a valid buffer, and nothing is written to it.
  EXPECT_EQ(nelo__cs_system_info(3, req, 0, out), NELO$_INVALID_ARGUMENT);
  EXPECT_EQ(out[0], 0xEE);
  EXPECT_EQ(nelo__cs_system_info(3, req, 4, nullptr), NELO$_INVALID_ARGUMENT);
  // A request cut inside an argument is an unrecognised item and ends the walk.
  EXPECT_EQ(nelo__cs_system_info(2, req, 4, out), 1u);
  EXPECT_EQ(out[0], 2);  // the error item does not fit in 4: marker
  // An empty request may have a null pointer; the end item alone fits a room of 1.
  EXPECT_EQ(nelo__cs_system_info(0, nullptr, 1, out), 1u);
  EXPECT_EQ(out[0], 1);
}

std::string g_lines;
void collect(void*, const char* text, uint32_t length) { g_lines.append(text, length); }

TEST(SystemInfo, DumpsPrintNamesAndValues) {
  nelo_io_set_output_callback(collect, nullptr);
  const uint8_t req[] = {5, 0x00, 0x10, 6, 4, 'U', 'T', 'F', '8', 9, 42, 1};
  nelo_cs_dump_item(sizeof req, req);
  EXPECT_EQ(g_lines,
            " Character set Item List: (len=12)\r\n\r\nEXT_CSET_BY_ID \"1000\"\r\nEXT_CSET_BY_NAME \"UTF8\"\r\n"
            "EXT_CSET_NAME\r\n* Unknown option * 42\r\nINFO_END\r\n\r\n");
  uint8_t res[64];
  const uint8_t q[] = {5, 0, 0x10, 9, 19, 11, 4};
  // Item 4 is last in the request, yet its error leads the result. Error, id and name take 8 + 5 +
  // 12 = 25 of the 30 octets, so the 7 octets of item 19 no longer fit and become a marker.
  ASSERT_EQ(nelo_cs_system_info(sizeof q, q, 30, res, 0), 1u);
  g_lines.clear();
  nelo_cs_dump_res(30, res);
  EXPECT_EQ(g_lines,
            " Character set Result List: (len=30)\r\n\r\nINFO_ERROR\r\n X80A8\r\nEXT_CSET_ID\r\n X1000\r\n"
            "EXT_CSET_NAME\r\n \"UNICODE\"\r\nINFO_TRUNCATED\r\nINFO_TRUNCATED\r\nINFO_END\r\n\r\n");
  // A name cut by the end of the list is printed as far as it goes.
  const uint8_t cut[] = {6, 9, 'U', 'T'};
  g_lines.clear();
  nelo_cs_dump_item(sizeof cut, cut);
  EXPECT_NE(g_lines.find("EXT_CSET_BY_NAME \"UT\""), std::string::npos);
  nelo_io_set_output_callback(nullptr, nullptr);
}

TEST(SystemInfo, PrefixedNamesAreLogicalNames) {
  // ZEL$KANJI is a logical name, not the set KANJI: without a translation it selects no
  // set. A plain name is a set name.
  const uint8_t req[] = {6, 9, 'Z', 'E', 'L', '$', 'K', 'A', 'N', 'J', 'I', 6, 5, 'K', 'A', 'N', 'J', 'I'};
  uint8_t out[64];
  ASSERT_EQ(nelo__cs_system_info(sizeof req, req, sizeof out, out), 1u);
  // The failed lookup fills octets 0 to 7, with the failing item code 6 at offset 3. The id entry
  // of KANJI (64) follows at 8 and the end item at 13.
  EXPECT_EQ(out[0], 3);
  EXPECT_EQ(out[3], 6);
  EXPECT_EQ(out[8], 8);
  EXPECT_EQ(out[11] | out[12] << 8, 64);
  EXPECT_EQ(out[13], 1);
}

TEST(ResultWriter, PutsCheckTheRoom) {
  uint8_t buf[8];
  nelo_ci* ci = nelo_ci_new_b(buf, sizeof buf);
  ASSERT_NE(ci, nullptr);
  EXPECT_EQ(nelo_ci_putWord_l(ci, 0x1234), 1);
  EXPECT_EQ(nelo_ci_putAscic(ci, "abc", 3), 1);
  // The word and the counted string use 2 + 4 of the 8 octets, so a four-octet long is refused.
  // The refusal must leave the position alone, because the next single octet still lands right
  // after the string.
  EXPECT_EQ(nelo_ci_putLong_l(ci, 1), 0);
  EXPECT_EQ(nelo_ci_putByte_l(ci, 9), 1);
  EXPECT_EQ(ci->room, 1u);
  const uint8_t want[] = {0x34, 0x12, 3, 'a', 'b', 'c', 9};
  EXPECT_EQ(std::memcmp(buf, want, sizeof want), 0);
  nelo_mem_free(ci, nullptr);
  nelo_ci* own = nelo_ci_new(16);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(nelo_ci_putItemLong(own, 19, 7), 1);
  // A long item takes 1 + 2 + 4 = 7 octets, leaving 9 of 16.
  EXPECT_EQ(own->room, 9u);
  nelo_mem_free(own, nullptr);
}

}  // namespace
