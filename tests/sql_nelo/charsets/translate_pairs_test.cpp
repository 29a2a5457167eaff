// Every pair of catalogue sets, on texts of every kind and rooms down to 0: the
// translation stays inside the destination, reports a length within the room and
// returns one of its statuses.
#include <gtest/gtest.h>
#include <sql_nelo/charsets.h>
#include <sql_nelo/nelo_status.h>

#include <random>
#include <vector>

namespace {

TEST(TranslatePairs, NeverOutsideTheRanges) {
  std::mt19937 rng(1234);
  std::vector<std::vector<uint8_t>> texts = {
      {},
      {0x41},
      {0xE6, 0x97},                                      // a cut UTF-8 character
      {0x88},                                            // a cut Shift-JIS character
      {0x41, 0xB0, 0xA1, 0x8E, 0xB1, 0xC2, 0xCB, 0xA1},  // mixed EUC-style text, odd length
  };
  for (int k = 0; k < 3; ++k) {
    std::vector<uint8_t> t(37);
    for (auto& o : t) o = static_cast<uint8_t>(rng());
    texts.push_back(t);
  }
  for (int a = 0; a < nelo_cs_get_cset_card(); ++a) {
    for (int b = 0; b < nelo_cs_get_cset_card(); ++b) {
      auto src = static_cast<uint16_t>(nelo_cs_cset_by_rowid(a)->id);
      auto dst = static_cast<uint16_t>(nelo_cs_cset_by_rowid(b)->id);
      for (const auto& t : texts) {
        for (uint16_t room : {0, 1, 3, 200}) {
          for (int32_t mode : {0, 1, 2}) {
            std::vector<uint8_t> buf(room + 8, 0xEE);
            uint16_t len = room;
            cond_value st = nelo_cs_translate(t.data(), static_cast<uint16_t>(t.size()), src, buf.data(), &len, dst,
                                              mode, 0x2A2A2A2A);
            ASSERT_TRUE(st == 1 || st == NELO$_OUTTRUNC || st == NELO$_NOTRANS)
                << src << " -> " << dst << " status " << std::hex << st;
            ASSERT_LE(len, room) << src << " -> " << dst;
            if (st == NELO$_NOTRANS) {
              ASSERT_EQ(len, 0);
            }
            for (size_t i = room; i < buf.size(); ++i) ASSERT_EQ(buf[i], 0xEE) << src << " -> " << dst;
          }
        }
      }
    }
  }
}

}  // namespace
