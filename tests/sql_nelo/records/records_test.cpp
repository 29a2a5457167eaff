// Condition-value helpers and the generated status constants.
#include <gtest/gtest.h>
#include <sql_nelo/conditions.h>
#include <sql_nelo/descriptor.h>
#include <sql_nelo/iosb.h>
#include <sql_nelo/itemlist.h>
#include <sql_nelo/memory.h>
#include <sql_nelo/platform_types.h>

// Holds the condition-value macros and the memory block header to literal expected values. The
// function declared here applies the fatal-form macro in a C translation unit, so both languages
// must give the same result.
extern "C" cond_value records_c_fatal_form(cond_value c);

TEST(CondValue, FieldsOfTheLibraryCodes) {
  EXPECT_EQ(NELO_COND_FACILITY(NELO$_BUGCHECK), NELO_FACILITY);
  EXPECT_EQ(NELO_COND_SEVERITY(NELO$_BUGCHECK), NELO_SEV_FATAL);
  EXPECT_EQ(NELO_COND_SEVERITY(NELO$_UNSUPPORTED), NELO_SEV_ERROR);
  EXPECT_FALSE(NELO_COND_SUCCESS(NELO$_ALLOC_FAILED));
  // Facility 1390 is 0x56E, the upper half of the value, and severity 4 fills the low three bits,
  // so the three fields rebuild 0x056EC404 exactly.
  EXPECT_EQ(NELO_COND_MAKE(1390, NELO_COND_MSGNO(0x056EC404u), 4), 0x056EC404u);
  EXPECT_EQ(NELO_COND_IDENTITY(0x056EC02Cu), NELO_COND_IDENTITY(0x056EC02Du));
}

TEST(CondValue, FatalFormKeepsEverythingButTheSeverity) {
  // Only the low three bits change: 0x8081 ends in severity 1 and becomes 0x8084, while the
  // leading 1 of 0x156EFA92 survives.
  struct { cond_value in, out; } cases[] = {
    {0x056E8081u, 0x056E8084u}, {0x056EC02Cu, 0x056EC02Cu}, {0x156EFA92u, 0x156EFA94u}, {0x00000000u, 0x00000004u},
  };
  for (auto c : cases) {
    EXPECT_EQ(NELO_COND_FATAL(c.in), c.out) << std::hex << c.in;
    EXPECT_EQ(records_c_fatal_form(c.in), c.out) << std::hex << c.in;
  }
}

TEST(CondValue, SeverityLetters) {
  EXPECT_EQ(NELO_SEVERITY_LETTER(0), 'W');
  EXPECT_EQ(NELO_SEVERITY_LETTER(1), 'S');
  EXPECT_EQ(NELO_SEVERITY_LETTER(2), 'E');
  EXPECT_EQ(NELO_SEVERITY_LETTER(3), 'I');
  EXPECT_EQ(NELO_SEVERITY_LETTER(4), 'F');
  EXPECT_EQ(NELO_SEVERITY_LETTER(5), '?');
  EXPECT_EQ(NELO_SEVERITY_LETTER(7), '?');
}

TEST(MemoryBlocks, HeaderListAndFill) {
  nelo_memlist list{&list, &list};
  uint8_t fill = 0xAB;
  // The 13 bytes are rounded up to 16 and the fill covers the rounding too, hence the check of
  // p[15].
  auto* p = static_cast<uint8_t*>(nelo_mem_get_nt(&fill, 13, &list, 0));
  ASSERT_NE(p, nullptr);
  auto* h = reinterpret_cast<nelo_mem_header*>(p) - 1;
  EXPECT_EQ(h->magic, NELO_MEM_MAGIC);
  EXPECT_EQ(h->size, 16u);
  EXPECT_EQ(p[15], 0xAB);
  EXPECT_EQ(list.next, reinterpret_cast<nelo_memlist*>(h));
  uint32_t size = 0;
  EXPECT_EQ(nelo_mem_free(p, &size), p);
  EXPECT_EQ(size, 16u);
  EXPECT_EQ(list.next, &list);
}
