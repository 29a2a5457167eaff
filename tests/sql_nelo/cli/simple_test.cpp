// The simple parser of single-letter options.
#include <gtest/gtest.h>

#include "cli_fixture.h"

namespace {

// Runs option lines through the parser and checks the statuses, the lookups and the table itself.
// Options owns one table at a time: parse replaces it, present and value search it, and the
// destructor frees the last one. The tests can therefore parse several lines in a row, and they
// read o.table directly for what the lookups don't show, such as repeated options.
struct Options {
  nelo_cll_table* table = nullptr;
  ~Options() { nelo_cll_free_cmd_table(&table); }
  cond_value parse(const std::string& line) {
    // The old table must go first, because the parser overwrites the pointer without looking at
    // what it held.
    nelo_cll_free_cmd_table(&table);
    const dsc_descriptor d = text_dsc(line);
    return nelo_cll_parse(&d, &table);
  }
  int present(const std::string& name) const {
    const dsc_descriptor d = text_dsc(name);
    return nelo_cll_present(&d, table);
  }
  cond_value value(const std::string& name, std::string* text) const {
    const dsc_descriptor d = text_dsc(name);
    dsc_descriptor out{0, DSC_K_DTYPE_T, DSC_K_CLASS_D, nullptr};
    // Preset to a length no result here has, so a length that is not stored fails the comparison
    // below.
    uint16_t length = 0xFFFF;
    const cond_value s = nelo_cll_get_value(&d, table, &out, &length);
    text->assign(out.dsc_a_pointer == nullptr ? "" : std::string(out.dsc_a_pointer, out.dsc_w_length));
    if (s == 1 && length != text->size()) text->assign("<bad length>");
    nelo_lib_sfree1_dd(&out);
    return s;
  }
};

TEST(CliSimple, ValueAttachedOrInTheNextWord) {
  Options o;
  ASSERT_EQ(o.parse("-ofile -v"), 1u);
  std::string v;
  EXPECT_EQ(o.value("o", &v), 1u);
  EXPECT_EQ(v, "file");
  EXPECT_EQ(o.present("v"), 1);
  EXPECT_EQ(o.value("v", &v), 1u);
  EXPECT_EQ(v, "");
  // Slots are indexed by letter, 'v' being 21. An option without a value holds a null pointer,
  // though value succeeds with an empty text.
  EXPECT_EQ(o.table->slot['v' - 'a']->value, nullptr);
  EXPECT_EQ(o.present("x"), 0);
  EXPECT_EQ(o.value("x", &v), NELO$_ABSENT);

  ASSERT_EQ(o.parse("  -o\tout.txt   -q  "), 1u);
  EXPECT_EQ(o.value("o", &v), 1u);
  EXPECT_EQ(v, "out.txt");
  EXPECT_EQ(o.present("q"), 1);
}

TEST(CliSimple, DashWhereAValueIsExpectedLeavesItEmpty) {
  Options o;
  ASSERT_EQ(o.parse("-a -b x"), 1u);
  std::string v;
  EXPECT_EQ(o.value("a", &v), 1u);
  EXPECT_EQ(v, "");
  EXPECT_EQ(o.value("b", &v), 1u);
  EXPECT_EQ(v, "x");
  ASSERT_EQ(o.parse("-ofile-v"), 1u);  // a "-" ends a value
  EXPECT_EQ(o.value("o", &v), 1u);
  EXPECT_EQ(v, "file");
  EXPECT_EQ(o.present("v"), 1);
}

TEST(CliSimple, MostRecentOccurrenceFirst) {
  Options o;
  ASSERT_EQ(o.parse("-Ifirst -I second -n -Ithird"), NELO$_IVQUAL);  // upper-case letter
  EXPECT_EQ(o.table, nullptr);
  ASSERT_EQ(o.parse("-ifirst -i second -n -ithird"), 1u);
  std::string v;
  EXPECT_EQ(o.value("i", &v), 1u);
  EXPECT_EQ(v, "third");
  // A new occurrence is linked in front of the earlier ones of its letter, giving third, second,
  // first; -n has its own slot.
  const nelo_cll_node* n = o.table->slot['i' - 'a'];
  ASSERT_NE(n, nullptr);
  ASSERT_NE(n->next, nullptr);
  EXPECT_STREQ(n->next->value, "second");
  ASSERT_NE(n->next->next, nullptr);
  EXPECT_STREQ(n->next->next->value, "first");
  EXPECT_EQ(n->next->next->next, nullptr);
}

TEST(CliSimple, BadWordsAndNames) {
  Options o;
  // In "-a b c" the b is the value of -a and c belongs to nothing. A valid start does not save a
  // line: no table is left.
  const char* bad[] = {"file", "-", "- a", "-1", "-a b c", "-a --b"};
  for (const char* line : bad) {
    SCOPED_TRACE(line);
    EXPECT_EQ(o.parse(line), NELO$_IVQUAL);
    EXPECT_EQ(o.table, nullptr);
  }
  ASSERT_EQ(o.parse("-a"), 1u);
  std::string v;
  EXPECT_EQ(o.value("A", &v), NELO$_UNDEFENT);
  EXPECT_EQ(o.value("", &v), NELO$_UNDEFENT);
  EXPECT_EQ(o.present("A"), 0);
  EXPECT_EQ(o.present(""), 0);
  EXPECT_EQ(nelo_cll_present(nullptr, o.table), 0);
  const std::string a = "a";
  const dsc_descriptor name = text_dsc(a);
  // The name is checked before the table and the table before the result, so a null table means
  // absent even without a result descriptor.
  EXPECT_EQ(nelo_cll_get_value(nullptr, o.table, nullptr, nullptr), NELO$_UNDEFENT);
  EXPECT_EQ(nelo_cll_get_value(&name, nullptr, nullptr, nullptr), NELO$_ABSENT);
  EXPECT_EQ(nelo_cll_get_value(&name, o.table, nullptr, nullptr), NELO$_ACCESS_VIOLATION);
  EXPECT_EQ(nelo_cll_present(&name, nullptr), 0);
}

TEST(CliSimple, EmptyLinesAndNullArguments) {
  Options o;
  EXPECT_EQ(o.parse(""), 1u);
  ASSERT_NE(o.table, nullptr);
  for (const nelo_cll_node* slot : o.table->slot) EXPECT_EQ(slot, nullptr);
  nelo_cll_table* t = reinterpret_cast<nelo_cll_table*>(1);
  EXPECT_EQ(nelo_cll_parse(nullptr, &t), 1u);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(nelo_cll_free_cmd_table(&t), 1u);
  EXPECT_EQ(t, nullptr);
  EXPECT_EQ(nelo_cll_free_cmd_table(&t), 1u);
  EXPECT_EQ(nelo_cll_free_cmd_table(nullptr), 1u);
  const std::string line = "-a";
  const dsc_descriptor d = text_dsc(line);
  EXPECT_EQ(nelo_cll_parse(&d, nullptr), NELO$_ACCESS_VIOLATION);
}

TEST(CliSimple, ValueCutToAFixedResult) {
  Options o;
  ASSERT_EQ(o.parse("-vlongvalue"), 1u);
  const std::string v = "v";
  const dsc_descriptor name = text_dsc(v);
  char buf[4];
  dsc_descriptor out{sizeof buf, DSC_K_DTYPE_T, DSC_K_CLASS_S, buf};
  uint16_t length = 0;
  // Four of the nine characters fit, and the stored length is the 4 copied, not the 9 available.
  EXPECT_EQ(nelo_cll_get_value(&name, o.table, &out, &length), NELO$_STRTRU);
  EXPECT_EQ(std::string(buf, 4), "long");
  EXPECT_EQ(length, 4);
}

}  // namespace
