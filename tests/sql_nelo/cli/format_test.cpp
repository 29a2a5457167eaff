// One table assembled by hand from the records of cli.h, without the compiler: the check
// of the table format itself (offsets, counted strings, name lists, chains, limits).
#include <gtest/gtest.h>

#include "cli_fixture.h"

#include <vector>

namespace {

// GREET [-LOUD] [-NAME=text] [-VOICE=(SOFT|HARD)] WHO   (verb names GREET and HELLO),
// disallowing -VOICE=SOFT with -LOUD
struct HandTable {
  // Starts as zeros, so an offset that is not set reads as 0, which ends a chain or means there is
  // no such block. The declared size is 540; the bytes after it are spare.
  std::vector<uint8_t> bytes = std::vector<uint8_t>(640, 0);
  // Copies the bytes, so at may have any alignment. The value must fit in the 640 bytes.
  template <class T>
  void put(uint32_t at, const T& value) { std::memcpy(bytes.data() + at, &value, sizeof value); }
  // Writes one length byte and then the characters, with no terminator. The length must fit in a
  // byte.
  void counted(uint32_t at, const char* s) {
    bytes[at] = static_cast<uint8_t>(std::strlen(s));
    std::memcpy(bytes.data() + at + 1, s, std::strlen(s));
  }
  // Entities are 64 bytes apart, enough for the largest one here, NAME at 47 bytes. The last block
  // starts at 528 and takes 12 bytes, which gives k_end.
  static constexpr uint32_t k_vector = 16, k_verb = 32, k_who = 96, k_loud = 160, k_name = 224, k_voice = 288,
                            k_voices = 352, k_soft = 368, k_hard = 432, k_and = 496, k_soft_path = 512,
                            k_loud_path = 528, k_end = 540;

  HandTable() {
    put(0, nelo_cli_table_header{k_end, 0, k_vector, k_vector});
    // 12 bytes are the 8-byte header and one 4-byte verb offset. The header above names this
    // vector twice, as verb list and as verb counts.
    put(k_vector, nelo_cli_vector{12, NELO_CLI_CLASS_VECTOR, 0, 0});
    put<uint32_t>(k_vector + 8, k_verb);

    nelo_cli_verb v{};
    // 28 bytes of fixed fields and 13 of names: one byte for the list length and 1 + 5 for each of
    // the two names.
    v.h = {28 + 13, NELO_CLI_CLASS_VERB, NELO_CLI_KIND_VERB, 0, 0};
    v.parameters = k_who;
    v.qualifiers = k_loud;
    v.disallow = k_and;
    // Two four-bit numbers, both 1: at least one parameter and at most one. GREET alone therefore
    // gives NELO$_INSFPRM and GREET a b gives NELO$_MAXPARM.
    v.limits = 1 | (1 << 4);
    v.names = 28;
    put(k_verb, v);
    // The list length leaves out its own byte: 6 for GREET and 6 for HELLO. The second name thus
    // starts at 29 + 6 = 35.
    bytes[k_verb + 28] = 12;  // name list: GREET, HELLO
    counted(k_verb + 29, "GREET");
    counted(k_verb + 35, "HELLO");

    entity(k_who, NELO_CLI_KIND_PARAMETER, NELO_CLI_ENT_REQUIRED, "WHO", 0, nullptr);
    // Has to follow entity(), which writes the whole record and would set the field back to 0. The
    // same holds for the keyword list of VOICE below.
    bytes[k_who + offsetof(nelo_cli_entity, position)] = 1;
    entity(k_loud, NELO_CLI_KIND_QUALIFIER, NELO_CLI_ENT_GLOBAL | NELO_CLI_ENT_NEGATABLE, "LOUD", k_name, nullptr);
    entity(k_name, NELO_CLI_KIND_QUALIFIER, NELO_CLI_ENT_GLOBAL | NELO_CLI_ENT_DEFAULT, "NAME", k_voice, "you");
    entity(k_voice, NELO_CLI_KIND_QUALIFIER, NELO_CLI_ENT_GLOBAL | NELO_CLI_ENT_VALUE, "VOICE", 0, nullptr);
    put<uint32_t>(k_voice + offsetof(nelo_cli_entity, keywords), k_voices);
    put(k_voices, nelo_cli_keywords{{12, NELO_CLI_CLASS_KEYWORDS, 0, 0, 0}, k_soft});
    entity(k_soft, NELO_CLI_KIND_KEYWORD, 0, "SOFT", k_hard, nullptr);
    entity(k_hard, NELO_CLI_KIND_KEYWORD, 0, "HARD", 0, nullptr);
    // AND(path VOICE.SOFT, path LOUD)
    put(k_and, nelo_cli_expression{{16, NELO_CLI_CLASS_EXPRESSION, NELO_CLI_OP_AND, 0, 2}});
    // Operands start after the 8-byte header, so two of them make the 16 bytes declared above, and
    // the one-step path to LOUD takes 12.
    put<uint32_t>(k_and + 8, k_soft_path);
    put<uint32_t>(k_and + 12, k_loud_path);
    put(k_soft_path, nelo_cli_expression{{16, NELO_CLI_CLASS_EXPRESSION, NELO_CLI_OP_PRESENT, 0, 2}});
    put<uint32_t>(k_soft_path + 8, k_voice);
    put<uint32_t>(k_soft_path + 12, k_soft);
    put(k_loud_path, nelo_cli_expression{{12, NELO_CLI_CLASS_EXPRESSION, NELO_CLI_OP_PRESENT, 0, 1}});
    put<uint32_t>(k_loud_path + 8, k_loud);
  }

  // An entity block whose name and label are name, then its default area when given.
  void entity(uint32_t at, uint8_t kind, uint16_t flags, const char* name, uint32_t next, const char* value) {
    // The name and the label are stored as two counted strings after the 32 fixed bytes. LOUD
    // takes 32 + 2 * 5 = 42 bytes. NAME with "you" adds 2 + 3 and takes 47: its default area
    // starts at 42 with a byte left at zero, and the counted text follows at 43.
    nelo_cli_entity e{};
    const uint16_t n = static_cast<uint16_t>(std::strlen(name));
    e.h = {static_cast<uint16_t>(32 + 2 * (n + 1) + (value ? 2 + std::strlen(value) : 0)), NELO_CLI_CLASS_ENTITY, kind,
           flags, 0};
    e.next = next;
    e.name = 32;
    e.label = static_cast<uint16_t>(32 + n + 1);
    if (value != nullptr) e.default_area = static_cast<uint16_t>(32 + 2 * (n + 1));
    put(at, e);
    counted(at + e.name, name);
    counted(at + e.label, name);
    if (value != nullptr) counted(at + e.default_area + 1, value);
  }
};

TEST(CliFormat, HandAssembledTableParses) {
  HandTable t;
  // Uses the second verb name, in lower case; $VERB gives the first name as the table spells it.
  ASSERT_EQ(parse("hello -noloud world", t.bytes.data()), 1u);
  std::string text;
  EXPECT_EQ(get_value("$VERB", &text), 1u);
  EXPECT_EQ(text, "GREET");
  EXPECT_EQ(present("LOUD"), NELO$_NEGATED);
  EXPECT_EQ(get_value("WHO", &text), 1u);
  EXPECT_EQ(text, "world");
  // NAME was not typed but carries the default flag, so it is reported as defaulted and its value
  // comes from the default area.
  EXPECT_EQ(present("NAME"), NELO$_DEFAULTED);
  EXPECT_EQ(get_value("NAME", &text), 1u);
  EXPECT_EQ(text, "you");

  ASSERT_EQ(parse("GREET -NAME=Ann -LOUD world", t.bytes.data()), 1u);
  EXPECT_EQ(present("LOUD"), NELO$_PRESENT);
  EXPECT_EQ(get_value("NAME", &text), 1u);
  EXPECT_EQ(text, "Ann");
  EXPECT_EQ(parse("GREET -VOICE=soft world", t.bytes.data()), 1u);
  EXPECT_EQ(present("VOICE.SOFT"), NELO$_PRESENT);
  EXPECT_EQ(present("HARD"), NELO$_ABSENT);
  EXPECT_EQ(get_value("VOICE", &text), 1u);
  EXPECT_EQ(text, "SOFT");
  // H selects HARD, so the path VOICE.SOFT is false and -LOUD is allowed. S in the next line
  // selects SOFT and makes both operands true.
  EXPECT_EQ(parse("GREET -VOICE=H -LOUD world", t.bytes.data()), 1u);
  EXPECT_EQ(parse("GREET -VOICE=S -LOUD world", t.bytes.data()), NELO$_CONFLICT);
  // LOUD is a qualifier of the verb but not a keyword in VOICE's list, and a value is looked up in
  // that list.
  EXPECT_EQ(parse("GREET -VOICE=LOUD world", t.bytes.data()), NELO$_IVKEYW);
  EXPECT_EQ(parse("GREET", t.bytes.data()), NELO$_INSFPRM);
  EXPECT_EQ(parse("GREET a b", t.bytes.data()), NELO$_MAXPARM);
}

TEST(CliFormat, CompiledTableHasTheSameShape) {
  // The compiler writes the header, then the verb vector (also the verb-count vector).
  nelo_cli_table_header h;
  std::memcpy(&h, cli_test_table, sizeof h);
  EXPECT_EQ(h.size, cli_test_table_size);
  EXPECT_EQ(h.verb_counts, h.verbs);
  nelo_cli_vector v;
  std::memcpy(&v, cli_test_table + h.verbs, sizeof v);
  // The size includes the 8-byte header: six verbs make 8 + 6 * 4 = 32 bytes.
  EXPECT_EQ((v.size - 8u) / 4u, 6u);  // SHOW SHUTDOWN DIRECTORY DIFFERENCES EXIT COPY
}

}  // namespace
