// Date-time item lists: packing, unpacking, parsing and formatting.
#include <gtest/gtest.h>
#include <sql_nelo/itemlist.h>

#include <cstring>
#include <vector>

#include "dt_fixture.h"

using namespace dt_test;

namespace {

// Builds item lists octet by octet and checks what the pack, unpack, parse and format calls make
// of them. head starts a list with the subtype and both precisions; pack and unpack add the FIELDS
// or VALUE item, close the list, make the call and read the answer with out_item. Output areas are
// filled with 0xEE first, so an octet written past the stated size shows. The list tests also
// build short, cut or mistyped lists by hand, some of them without an END item.
struct List {
  std::vector<uint8_t> b;
  // An item is a code octet, a two-octet length with the low octet first, then the value.
  // Returning the list itself lets calls be chained.
  List& item(uint8_t code, const void* v, uint16_t len) {
    b.push_back(code);
    b.push_back(static_cast<uint8_t>(len & 0xFF));
    b.push_back(static_cast<uint8_t>(len >> 8));
    const auto* p = static_cast<const uint8_t*>(v);
    b.insert(b.end(), p, p + len);
    return *this;
  }
  List& i32(uint8_t code, int32_t v) { return item(code, &v, 4); }
  List& i64(uint8_t code, int64_t v) { return item(code, &v, 8); }
  List& end() {
    b.push_back(NELO_DT_ITEM_END);
    return *this;
  }
  int32_t size() const { return static_cast<int32_t>(b.size()); }
};

List head(int32_t subtype, int32_t frac, int32_t lead) {
  List l;
  l.i32(NELO_DT_ITEM_SUBTYPE, subtype).i32(NELO_DT_ITEM_FRACTION_PRECISION, frac).i32(NELO_DT_ITEM_LEADING_PRECISION, lead);
  return l;
}

// Reads item `code` from an output list.
template <typename T>
T out_item(const uint8_t* out, uint8_t code) {
  // Nothing but the END item stops this walk, so the output must hold a closed list. A four-octet
  // item at 0 puts the next one at 3 + 4 = 7.
  for (std::size_t pos = 0; out[pos] != NELO_DT_ITEM_END;) {
    uint16_t len;
    std::memcpy(&len, out + pos + 1, 2);
    if (out[pos] == code) {
      T v{};
      // Copies the smaller of the two sizes: a long item can't overrun v, and a short one leaves
      // the rest of it zero.
      std::memcpy(&v, out + pos + 3, sizeof v < len ? sizeof v : len);
      return v;
    }
    pos += 3 + len;
  }
  ADD_FAILURE() << "no item " << int(code);
  return T{};
}

int64_t pack(int32_t subtype, int32_t frac, int32_t lead, nelo_dt_fields f, cond_value* st = nullptr) {
  List l = head(subtype, frac, lead);
  l.item(NELO_DT_ITEM_FIELDS, &f, sizeof f).end();
  uint8_t out[16];
  std::memset(out, 0xEE, sizeof out);
  // The room given is exact: code 1 + length 2 + value 8 + END 1 = 12. That puts END at out[11]
  // and leaves out[12] as the guard.
  cond_value s = nelo_dt_pack_datetime(l.size(), l.b.data(), 12, out);
  if (st != nullptr) *st = s;
  if (s != 1) return 0;
  EXPECT_EQ(out[0], NELO_DT_ITEM_VALUE);
  EXPECT_EQ(out[11], NELO_DT_ITEM_END);
  EXPECT_EQ(out[12], 0xEE);
  return out_item<int64_t>(out, NELO_DT_ITEM_VALUE);
}

nelo_dt_fields unpack(int32_t subtype, int32_t frac, int32_t lead, int64_t v, cond_value* st = nullptr) {
  List l = head(subtype, frac, lead);
  l.i64(NELO_DT_ITEM_VALUE, v).end();
  uint8_t out[48];
  std::memset(out, 0xEE, sizeof out);
  // 44 is 3 octets of item head, 40 of nelo_dt_fields and 1 for END.
  cond_value s = nelo_dt_unpack_datetime(l.size(), l.b.data(), 44, out);
  if (st != nullptr) *st = s;
  if (s != 1) return {};
  EXPECT_EQ(out[43], NELO_DT_ITEM_END);
  EXPECT_EQ(out[44], 0xEE);
  return out_item<nelo_dt_fields>(out, NELO_DT_ITEM_FIELDS);
}

nelo_dt_fields F(int y, int mo, int d, int h, int mi, int s, int cc, uint32_t flags = 0) {
  return nelo_dt_fields{y, mo, d, h, mi, s, cc, {0, 0}, flags};
}

}  // namespace

TEST(DtItemList, PackDatesTimesAndIntervals) {
  EXPECT_EQ(pack(0x03F, -2, 0, F(2000, 3, 1, 12, 34, 56, 78)), at(2000, 3, 1, 12, 34, 56, 78));
  EXPECT_EQ(pack(0x007, 0, 0, F(2000, 3, 1, 12, 34, 56, 78)), at(2000, 3, 1));
  // A time alone is packed on 17 November 1858, whatever date the fields hold.
  EXPECT_EQ(pack(0x038, -2, 0, F(2000, 3, 1, 12, 34, 56, 78)), at(1858, 11, 17, 12, 34, 56, 78));
  // 1 year 2 months is 14 months, and the flag makes it -14. The nines in the day and time fields
  // have no effect.
  EXPECT_EQ(pack(0x203, 0, 3, F(1, 2, 9, 9, 9, 9, 9, 1)), -14);
  // A subtype of years alone drops the 2 months and gives 12; the months-alone subtype below drops
  // the year and gives 2.
  EXPECT_EQ(pack(0x201, 0, 3, F(1, 2, 0, 0, 0, 0, 0)), 12);
  EXPECT_EQ(pack(0x202, 0, 3, F(1, 2, 0, 0, 0, 0, 0)), 2);
  // Day-time: carried upward, fields below the last one cleared, positive unless negative.
  EXPECT_EQ(pack(0x23C, -2, 2, F(0, 0, 1, 25, 0, 0, 150)), 2 * kDay + kHour + kSecond + 50 * kHundredth);
  // This interval ends at minutes, so the 4 seconds and 5 hundredths are dropped before the flag
  // negates it.
  EXPECT_EQ(pack(0x21C, 0, 2, F(0, 0, 1, 2, 3, 4, 5, 1)), -(kDay + 2 * kHour + 3 * kMinute));
  EXPECT_EQ(pack(0x230, 0, 2, F(0, 0, 0, 0, 0, 0, 0)), 0);
}

TEST(DtItemList, PackChecksTheList) {
  nelo_dt_fields f = F(2000, 3, 1, 0, 0, 0, 0);
  uint8_t out[16];
  List missing = head(0x007, 0, 0);
  missing.end();
  EXPECT_EQ(nelo_dt_pack_datetime(missing.size(), missing.b.data(), 16, out), NELO$_DTBADITEM);
  List full = head(0x007, 0, 0);
  full.item(NELO_DT_ITEM_FIELDS, &f, sizeof f).end();
  // Five octets fewer takes away END and the last four of FIELDS, while the item's length still
  // says 40.
  EXPECT_EQ(nelo_dt_pack_datetime(full.size() - 5, full.b.data(), 16, out), NELO$_DTBADITEM);  // runs past
  EXPECT_EQ(nelo_dt_pack_datetime(full.size(), full.b.data(), 11, out), NELO$_TXTTRU);
  List bad_code = head(0x007, 0, 0);
  bad_code.i32(3, 0).item(NELO_DT_ITEM_FIELDS, &f, sizeof f).end();
  EXPECT_EQ(nelo_dt_pack_datetime(bad_code.size(), bad_code.b.data(), 16, out), NELO$_DTBADITEM);
  // The three short lists hold one two-octet item where four octets are expected, and no END. The
  // status names the item at fault, not the unfinished list.
  List short_sub;
  int16_t two = 7;
  short_sub.item(NELO_DT_ITEM_SUBTYPE, &two, 2);
  EXPECT_EQ(nelo_dt_pack_datetime(short_sub.size(), short_sub.b.data(), 16, out), NELO$_DTBADSUBTYPE);
  List short_frac;
  short_frac.item(NELO_DT_ITEM_FRACTION_PRECISION, &two, 2);
  EXPECT_EQ(nelo_dt_pack_datetime(short_frac.size(), short_frac.b.data(), 16, out), NELO$_DTBADFRAC);
  List short_lead;
  short_lead.item(NELO_DT_ITEM_LEADING_PRECISION, &two, 2);
  EXPECT_EQ(nelo_dt_pack_datetime(short_lead.size(), short_lead.b.data(), 16, out), NELO$_DTBADLEAD);
  cond_value st;
  // The subtype check is also signalled.
  EXPECT_EQ(signals_of([&] { pack(0x007, -2, 0, f, &st); }), std::vector<cond_value>{NELO$_DTFRACNOSEC});
  EXPECT_EQ(st, NELO$_DTFRACNOSEC);
  pack(0x007, 0, 0, F(2001, 2, 29, 0, 0, 0, 0), &st);
  EXPECT_EQ(st, NELO$_IVTIME);
  EXPECT_EQ(nelo_dt_pack_datetime(4, nullptr, 16, out), NELO$_DTBADITEM);
}

TEST(DtItemList, UnpackIsTheInverse) {
  nelo_dt_fields f = unpack(0x03F, -2, 0, at(2000, 3, 1, 12, 34, 56, 78));
  EXPECT_EQ(f.year, 2000);
  EXPECT_EQ(f.hundredths, 78);
  // The sign goes to the flags and the fields stay positive: -14 is 1 year 2 months with NEGATIVE
  // set.
  f = unpack(0x203, 0, 3, -14);
  EXPECT_EQ(f.year, 1);
  EXPECT_EQ(f.month, 2);
  EXPECT_EQ(f.flags, NELO_DT_FIELDS_NEGATIVE);
  // Without a year field the months are not split, so 26 stays 26.
  f = unpack(0x202, 0, 3, 26);
  EXPECT_EQ(f.year, 0);
  EXPECT_EQ(f.month, 26);
  // Without a day field the days go into the hours: 2 * 24 + 3 = 51.
  f = unpack(0x238, -2, 3, 2 * kDay + 3 * kHour + 4 * kMinute + 5 * kSecond + 6 * kHundredth);
  EXPECT_EQ(f.day, 0);
  EXPECT_EQ(f.hour, 51);
  EXPECT_EQ(f.minute, 4);
  EXPECT_EQ(f.second, 5);
  EXPECT_EQ(f.hundredths, 6);
  EXPECT_EQ(f.flags, 0u);
  // The interval ends at minutes, so the 5 seconds and 6 hundredths come back as 0.
  f = unpack(0x218, 0, 3, -(3 * kHour + 4 * kMinute + 5 * kSecond + 6 * kHundredth));
  EXPECT_EQ(f.hour, 3);
  EXPECT_EQ(f.minute, 4);
  EXPECT_EQ(f.second, 0);
  EXPECT_EQ(f.hundredths, 0);
  EXPECT_EQ(f.flags, NELO_DT_FIELDS_NEGATIVE);
  // Round trips through pack.
  for (int64_t v : {int64_t{0}, 5 * kDay + 7, -(5 * kDay + 7 * kHundredth), 99 * kHour + 59 * kSecond}) {
    // Dividing and multiplying again cuts v to whole hundredths, the finest unit the fields hold;
    // anything finer would be lost on the way and the comparison would fail.
    nelo_dt_fields g = unpack(0x23C, -2, 9, v / kHundredth * kHundredth);
    EXPECT_EQ(pack(0x23C, -2, 9, g), v / kHundredth * kHundredth);
  }
  cond_value st;
  unpack(0x03F, 0, 0, -3650000 * kDay, &st);
  EXPECT_EQ(st, NELO$_IVTIME);
  List l = head(0x03F, 0, 0);
  l.i64(NELO_DT_ITEM_VALUE, 0).end();
  uint8_t out[44];
  EXPECT_EQ(nelo_dt_unpack_datetime(l.size(), l.b.data(), 43, out), NELO$_TXTTRU);
  List wrong_value = head(0x03F, 0, 0);
  wrong_value.i32(NELO_DT_ITEM_VALUE, 0).end();
  EXPECT_EQ(nelo_dt_unpack_datetime(wrong_value.size(), wrong_value.b.data(), 44, out), NELO$_DTBADITEM);
}

TEST(DtItemList, ParseAndFormat) {
  const char text[] = "2000-03-01 12:34:56.78";
  List l;
  // TEXT stands before SUBTYPE here, and no precision is given: the -2 and 0 checked below are
  // supplied by the parser.
  l.item(NELO_DT_ITEM_TEXT, text, sizeof text - 1).i32(NELO_DT_ITEM_SUBTYPE, 0x03F).end();
  uint8_t out[64];
  ASSERT_EQ(nelo_dt_parse_datetime(l.size(), l.b.data(), sizeof out, out), 1u);
  int64_t v = out_item<int64_t>(out, NELO_DT_ITEM_VALUE);
  EXPECT_EQ(v, at(2000, 3, 1, 12, 34, 56, 78));
  EXPECT_EQ(out_item<int32_t>(out, NELO_DT_ITEM_FRACTION_PRECISION), -2);
  EXPECT_EQ(out_item<int32_t>(out, NELO_DT_ITEM_LEADING_PRECISION), 0);

  List f = head(0x03F, -2, 0);
  f.i64(NELO_DT_ITEM_VALUE, v).end();
  uint8_t text_out[40];
  std::memset(text_out, 0xEE, sizeof text_out);
  // 26 is 3 octets of item head, 22 of text and END. The later call with 25 must fail.
  ASSERT_EQ(nelo_dt_format_datetime(f.size(), f.b.data(), 26, text_out), 1u);
  EXPECT_EQ(text_out[0], NELO_DT_ITEM_TEXT);
  EXPECT_EQ(text_out[1], 22);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(text_out + 3), 22), text);
  EXPECT_EQ(text_out[25], NELO_DT_ITEM_END);
  EXPECT_EQ(text_out[26], 0xEE);
  EXPECT_EQ(nelo_dt_format_datetime(f.size(), f.b.data(), 25, text_out), NELO$_TXTTRU);

  List bad_frac;
  // The text is cut to "2000-", which is no timestamp, yet the expected status is the precision's:
  // the precision is judged before the text.
  bad_frac.item(NELO_DT_ITEM_TEXT, text, 5).i32(NELO_DT_ITEM_SUBTYPE, 0x03F).i32(NELO_DT_ITEM_FRACTION_PRECISION, -3).end();
  EXPECT_EQ(nelo_dt_parse_datetime(bad_frac.size(), bad_frac.b.data(), sizeof out, out), NELO$_DTBADFRAC);
  List bad_lead;
  bad_lead.item(NELO_DT_ITEM_TEXT, text, 5).i32(NELO_DT_ITEM_SUBTYPE, 0x03F).i32(NELO_DT_ITEM_LEADING_PRECISION, 10).end();
  EXPECT_EQ(nelo_dt_parse_datetime(bad_lead.size(), bad_lead.b.data(), sizeof out, out), NELO$_DTBADLEAD);
  List no_text;
  no_text.i32(NELO_DT_ITEM_SUBTYPE, 0x03F).end();
  EXPECT_EQ(nelo_dt_parse_datetime(no_text.size(), no_text.b.data(), sizeof out, out), NELO$_DTBADITEM);
  List unreadable;
  unreadable.item(NELO_DT_ITEM_TEXT, "2000-13-01", 10).i32(NELO_DT_ITEM_SUBTYPE, 0x007).end();
  EXPECT_EQ(nelo_dt_parse_datetime(unreadable.size(), unreadable.b.data(), sizeof out, out), NELO$_IVTIME);
  // The output takes 26 octets: VALUE 3 + 8, two precisions of 3 + 4, and END. 25 is one short.
  EXPECT_EQ(nelo_dt_parse_datetime(l.size(), l.b.data(), 25, out), NELO$_TXTTRU);
}
