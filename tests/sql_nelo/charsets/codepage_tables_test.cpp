// Long texts convert through the code pages' tables, short ones one system call per
// character: both must give the same octets. Every one- and two-octet sequence of each
// double-octet code page, and every UCS-2 unit, converted alone (short) and in long runs.
#include <gtest/gtest.h>
#include <sql_nelo/charsets.h>

#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint16_t k_unicode = 4096;

Bytes translate(const uint8_t* s, size_t n, uint16_t src, uint16_t dst) {
  Bytes out(n * 4 + 8);
  uint16_t len = static_cast<uint16_t>(out.size() > 65535 ? 65535 : out.size());
  EXPECT_EQ(nelo_cs_translate(s, static_cast<uint16_t>(n), src, out.data(), &len, dst, 1, 0), 1u);
  out.resize(len);
  return out;
}

// The characters one after another (each short), and the same characters in runs of at
// most 12000 octets (each long): the outputs must be equal.
void expect_same(const std::vector<Bytes>& characters, uint16_t src, uint16_t dst, const char* what) {
  Bytes one_by_one, runs, run;
  auto flush = [&] {
    const Bytes out = translate(run.data(), run.size(), src, dst);
    runs.insert(runs.end(), out.begin(), out.end());
    run.clear();
  };
  for (const Bytes& c : characters) {
    const Bytes out = translate(c.data(), c.size(), src, dst);
    one_by_one.insert(one_by_one.end(), out.begin(), out.end());
    if (run.size() + c.size() > 12000) flush();
    run.insert(run.end(), c.begin(), c.end());
  }
  flush();
  ASSERT_EQ(one_by_one.size(), runs.size()) << what;
  size_t first = 0;
  while (first < runs.size() && runs[first] == one_by_one[first]) ++first;
  EXPECT_EQ(first, runs.size()) << what << ": first difference at octet " << first;
}

struct Set {
  const char* name;
  uint16_t id;
  bool (*two_octets)(uint8_t lead);
};

const Set k_sets[] = {
    {"SHIFT_JIS (932)", 32760, [](uint8_t l) { return (l >= 0x81 && l <= 0x9F) || (l >= 0xE0 && l <= 0xFC); }},
    {"KOREAN (949)", 66, [](uint8_t l) { return l >= 0x81 && l <= 0xFE; }},
    {"HANZI (936)", 65, [](uint8_t l) { return l >= 0x81 && l <= 0xFE; }},
    {"BIG5 (950)", 32766, [](uint8_t l) { return l >= 0x81 && l <= 0xFE; }},
    {"WIN_CYRILLIC (1251)", 516, [](uint8_t) { return false; }},
};

TEST(CodePageTables, EveryCharacterToUnicodeAsOneByOne) {
  for (const Set& s : k_sets) {
    std::vector<Bytes> characters;
    for (unsigned lead = 0; lead < 256; ++lead) {
      if (!s.two_octets(static_cast<uint8_t>(lead))) {
        characters.push_back({static_cast<uint8_t>(lead)});
        continue;
      }
      for (unsigned trail = 0; trail < 256; ++trail)
        characters.push_back({static_cast<uint8_t>(lead), static_cast<uint8_t>(trail)});
    }
    expect_same(characters, s.id, k_unicode, s.name);
  }
}

TEST(CodePageTables, EveryUnitFromUnicodeAsOneByOne) {
  for (const Set& s : k_sets) {
    std::vector<Bytes> units;
    for (unsigned u = 0; u < 65536; ++u) units.push_back({static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8)});
    expect_same(units, k_unicode, s.id, s.name);
  }
}

}  // namespace
