// Damaged tables: offsets past the declared end, cycles, blocks of the wrong kind. Each
// gives a status, and the table is placed so that its last declared byte is the last
// readable one: a read beyond it would end the test with a fault.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include "cli_fixture.h"

#include <random>
#include <vector>

namespace {

// A copy of a table whose end touches an inaccessible page.
class GuardedTable {
 public:
  // Places the bytes at the end of the readable pages. With 4096-byte pages and a table of 5000
  // bytes, span_ is 8192 + 4096 = 12288 and the table starts at 3192, so its last byte is 8191 and
  // the inaccessible page begins at 8192. The start therefore has no particular alignment.
  explicit GuardedTable(const std::vector<uint8_t>& bytes) {
    page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // Rounds the size up to whole pages, then adds one page for the guard.
    span_ = (bytes.size() + page_ - 1) / page_ * page_ + page_;
    void* p = mmap(nullptr, span_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) std::abort();
    base_ = static_cast<uint8_t*>(p);
    mprotect(base_ + span_ - page_, page_, PROT_NONE);
    data_ = base_ + span_ - page_ - bytes.size();
    // The bytes are copied, so changes made to the vector afterwards do not reach the guarded
    // table. Damage has to be applied before construction.
    std::memcpy(data_, bytes.data(), bytes.size());
  }
  ~GuardedTable() { munmap(base_, span_); }
  // Valid while this object lives. Queries read the table again after the parse, so the object
  // must outlive them too.
  const void* data() const { return data_; }

 private:
  size_t page_, span_;
  uint8_t* base_;
  uint8_t* data_;
};

// A fresh copy for each caller, since the cases overwrite bytes in it.
std::vector<uint8_t> compiled() { return std::vector<uint8_t>(cli_test_table, cli_test_table + cli_test_table_size); }

// Copies the four bytes because a block offset need not be aligned for a direct read. There is no
// bounds check: at must leave four bytes before the end, which holds for offsets taken from an
// intact table.
uint32_t u32(const std::vector<uint8_t>& t, uint32_t at) {
  uint32_t v;
  std::memcpy(&v, t.data() + at, 4);
  return v;
}
void set32(std::vector<uint8_t>& t, uint32_t at, uint32_t v) { std::memcpy(t.data() + at, &v, 4); }
void set16(std::vector<uint8_t>& t, uint32_t at, uint16_t v) { std::memcpy(t.data() + at, &v, 2); }

// Offsets of the blocks the cases damage, found by walking the compiled table.
struct Landmarks {
  uint32_t vector, copy, show, log, type, types, brief, disallow;
  // Needs the table before it is damaged, as it follows offsets without checking them. The order
  // of the lines matters: LOG's chain is reached through COPY, TYPE through LOG, the keyword list
  // through TYPE, and BRIEF through that list.
  explicit Landmarks(const std::vector<uint8_t>& t) {
    vector = u32(t, offsetof(nelo_cli_table_header, verbs));
    // A vector is an 8-byte header followed by 4-byte offsets, so the first verb, SHOW, is at
    // vector + 8.
    show = u32(t, vector + 8);
    // COPY is the sixth verb, so its offset is entry 5, at vector + 28.
    copy = u32(t, vector + 8 + 4 * 5);
    // The head of COPY's qualifier chain. A search for a later qualifier such as TYPE passes
    // through it, which is why many cases damage this block.
    log = u32(t, copy + offsetof(nelo_cli_verb, qualifiers));
    disallow = u32(t, copy + offsetof(nelo_cli_verb, disallow));
    type = find(t, log, "TYPE");
    types = u32(t, type + offsetof(nelo_cli_entity, keywords));
    brief = find(t, u32(t, types + offsetof(nelo_cli_keywords, first)), "BRIEF");
  }
  // Walks a chain of entities until the next offset is 0 and compares whole names, without
  // abbreviation. The name field is relative to the start of its block and leads to a counted
  // string: for TYPE, a length byte of 4 and then the four characters.
  static uint32_t find(const std::vector<uint8_t>& t, uint32_t at, const char* name) {
    for (; at != 0; at = u32(t, at + offsetof(nelo_cli_entity, next))) {
      uint16_t rel;
      std::memcpy(&rel, t.data() + at + offsetof(nelo_cli_entity, name), 2);
      if (std::string(reinterpret_cast<const char*>(t.data() + at + rel + 1), t[at + rel]) == name) return at;
    }
    // Without the name there is no place to put the damage, so the run stops instead of testing an
    // intact table.
    std::abort();
  }
};

// One way to spoil a table. apply changes a private copy, and line is a command whose parse reads
// the changed place and must then return status.
struct Damage {
  const char* what;
  void (*apply)(std::vector<uint8_t>&, const Landmarks&);
  const char* line;
  cond_value status;
};

// Several cases spoil SHOW yet parse COPY: SHOW comes first in the verb vector, so the search
// meets it on the way. In the same way -TYPE has to pass LOG. The cycle cases with XYZ use a name
// that matches nothing, so the walk goes on until it returns to a block it has seen. A verb block
// of the wrong kind gives NELO$_IVVERB, the one case here that does not give NELO$_IVREQTYP.
const Damage damages[] = {
    {"declared size below the header", [](auto& t, auto&) { set32(t, 0, 8); }, "COPY a b", NELO$_IVREQTYP},
    {"verb vector past the end", [](auto& t, auto&) { set32(t, 12, static_cast<uint32_t>(t.size()) - 4); }, "COPY a b",
     NELO$_IVREQTYP},
    {"verb-count vector past the end", [](auto& t, auto&) { set32(t, 8, static_cast<uint32_t>(t.size()) + 64); },
     "COPY a b", NELO$_IVREQTYP},
    {"verb count larger than the table", [](auto& t, auto& l) { set16(t, l.vector, 0xFFF0); }, "COPY a b",
     NELO$_IVREQTYP},
    {"no verbs", [](auto& t, auto& l) { set16(t, l.vector, 8); }, "COPY a b", NELO$_IVREQTYP},
    {"verb offset past the end", [](auto& t, auto& l) { set32(t, l.vector + 8, static_cast<uint32_t>(t.size()) - 1); },
     "COPY a b", NELO$_IVREQTYP},
    {"verb offset into the header", [](auto& t, auto& l) { set32(t, l.vector + 8, 4); }, "COPY a b", NELO$_IVREQTYP},
    {"verb block of the wrong kind", [](auto& t, auto& l) { t[l.show + 3] = NELO_CLI_KIND_QUALIFIER; }, "COPY a b",
     NELO$_IVVERB},
    {"verb block smaller than its fields", [](auto& t, auto& l) { set16(t, l.show, 12); }, "COPY a b", NELO$_IVREQTYP},
    {"verb block larger than the table", [](auto& t, auto& l) { set16(t, l.show, 0xFFFF); }, "COPY a b",
     NELO$_IVREQTYP},
    {"verb name list past its block",
     [](auto& t, auto& l) { t[l.show + sizeof(nelo_cli_verb)] = 200; }, "COPY a b", NELO$_IVREQTYP},
    {"verb name running past its list",
     [](auto& t, auto& l) { t[l.show + sizeof(nelo_cli_verb) + 1] = 9; }, "COPY a b", NELO$_IVREQTYP},
    {"qualifier chain past the end",
     [](auto& t, auto& l) { set32(t, l.log + offsetof(nelo_cli_entity, next), static_cast<uint32_t>(t.size()) + 8); },
     "COPY -TYPE a b", NELO$_IVREQTYP},
    {"qualifier chain cycle",
     [](auto& t, auto& l) { set32(t, l.type + offsetof(nelo_cli_entity, next), l.log); }, "COPY -XYZ a b",
     NELO$_IVREQTYP},
    {"qualifier chain loop on itself",
     [](auto& t, auto& l) { set32(t, l.log + offsetof(nelo_cli_entity, next), l.log); }, "COPY -TYPE a b",
     NELO$_IVREQTYP},
    {"qualifier of the wrong class",
     [](auto& t, auto& l) { set32(t, l.log + offsetof(nelo_cli_entity, next), l.types); }, "COPY -TYPE a b",
     NELO$_IVREQTYP},
    {"qualifier name past its block",
     [](auto& t, auto& l) { set16(t, l.log + offsetof(nelo_cli_entity, name), 0x7FFF); }, "COPY -LOG a b",
     NELO$_IVREQTYP},
    {"qualifier name longer than its block",
     [](auto& t, auto& l) {
       uint16_t rel;
       std::memcpy(&rel, t.data() + l.log + offsetof(nelo_cli_entity, name), 2);
       // Overwrites the length byte of the name, so the offset stays good while the 250 characters
       // it announces run past the block.
       t[l.log + rel] = 250;
     },
     "COPY -LOG a b", NELO$_IVREQTYP},
    {"keyword list of the wrong class",
     [](auto& t, auto& l) { set32(t, l.type + offsetof(nelo_cli_entity, keywords), l.log); }, "COPY -TYPE=BRIEF a b",
     NELO$_IVREQTYP},
    {"keyword chain cycle",
     [](auto& t, auto& l) { set32(t, l.brief + offsetof(nelo_cli_entity, next), l.brief); }, "COPY -TYPE=XYZ a b",
     NELO$_IVREQTYP},
    {"syntax block past the end",
     [](auto& t, auto& l) { set32(t, l.log + offsetof(nelo_cli_entity, syntax), static_cast<uint32_t>(t.size())); },
     "COPY -LOG a b", NELO$_IVREQTYP},
    {"disallow expression past the end",
     [](auto& t, auto& l) { set32(t, l.copy + offsetof(nelo_cli_verb, disallow), static_cast<uint32_t>(t.size()) - 2); },
     "COPY a b", NELO$_IVREQTYP},
    {"disallow expression with a bad operator", [](auto& t, auto& l) { t[l.disallow + 3] = 9; }, "COPY a b",
     NELO$_IVREQTYP},
    {"disallow expression that contains itself",
     [](auto& t, auto& l) { set32(t, l.disallow + sizeof(nelo_cli_expression), l.disallow); }, "COPY a b",
     NELO$_IVREQTYP},
    {"disallow expression with more operands than its block",
     [](auto& t, auto& l) { set16(t, l.disallow + 6, 0x4000); }, "COPY a b", NELO$_IVREQTYP},
    {"disallow path through a non-entity",
     [](auto& t, auto& l) {
       // Operands follow the expression header as 4-byte offsets. The first operand of the root is
       // an AND block, and the first operand of that is a path; its first step is turned from an
       // entity into a keyword list.
       const uint32_t and_block = u32(t, l.disallow + sizeof(nelo_cli_expression));
       const uint32_t path = u32(t, and_block + sizeof(nelo_cli_expression));
       set32(t, path + sizeof(nelo_cli_expression), l.types);
     },
     "COPY a b", NELO$_IVREQTYP},
};

TEST(CliDamaged, EveryDamageGivesAStatusAndNoStrayRead) {
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    std::vector<uint8_t> t = compiled();
    // COPY a b gives 1 on the intact table and -XYZ gives NELO$_IVKEYW, so neither can be mistaken
    // for the status expected after the damage.
    ASSERT_NE(parse(d.line), d.status);  // the status comes from the damage
    // Taken before apply, while the offsets can still be followed.
    const Landmarks l(t);
    d.apply(t, l);
    GuardedTable g(t);
    EXPECT_EQ(parse(d.line, g.data()), d.status);
    // For a line such as COPY a b the intact parse above has just left a good result, so this also
    // shows that the failed parse dropped it.
    EXPECT_EQ(present("$LINE"), NELO$_IVREQTYP);  // no usable result is left behind
  }
}

// The counterpart of the damage cases: an intact table parses in the same guarded place, so their
// failures do not come from the placement.
TEST(CliDamaged, UndamagedCopyParses) {
  const std::vector<uint8_t> t = compiled();
  GuardedTable g(t);
  EXPECT_EQ(parse("COPY -TYPE=BRIEF -LOG a b", g.data()), 1u);
  EXPECT_EQ(present("TYPE.BRIEF"), NELO$_PRESENT);
}

// Damage that only the queries reach: the parse reads nothing of it.
TEST(CliDamaged, QueriesOverDamagedKeywordsGiveIvreqtyp) {
  std::vector<uint8_t> t = compiled();
  const Landmarks l(t);
  // FORMAT's keyword list becomes TYPES itself: a keyword that is its own ancestor.
  const uint32_t format = Landmarks::find(t, u32(t, l.types + offsetof(nelo_cli_keywords, first)), "FORMAT");
  // FORMAT is a member of TYPES, so a descent into its keywords arrives at FORMAT again.
  set32(t, format + offsetof(nelo_cli_entity, keywords), l.types);
  GuardedTable g(t);
  // -TYPE is given without a value, so the parse matches no keyword and succeeds. The defaults are
  // worked out later, by the queries.
  ASSERT_EQ(parse("COPY -TYPE a b", g.data()), 1u);
  EXPECT_EQ(present("NOSUCHKEYWORD"), NELO$_IVREQTYP);  // the search below TYPE meets the cycle
  std::string text;
  EXPECT_EQ(get_value("TYPE", &text), NELO$_COMMA);       // FULL
  EXPECT_EQ(get_value("TYPE", &text), NELO$_COMMA);       // COLUMNS=80
  EXPECT_EQ(get_value("TYPE", &text), NELO$_IVREQTYP);    // FORMAT's defaults loop
}

// Random damage: whatever a byte becomes, parse and queries give a status and stay in the
// table's declared extent.
TEST(CliDamaged, RandomBytesNeverReadOutside) {
  const std::vector<uint8_t> original = compiled();
  // A fixed seed gives the same damage on each run, so a failing round can be repeated.
  std::mt19937 random(20261225);
  // Chosen to reach different blocks: nested keywords, value lists, a syntax change, an
  // abbreviated verb, and local and negated qualifiers.
  const char* lines[] = {"COPY -TYPE=(FORMAT=(NARROW),BRIEF) -LOG a,b c", "SHOW users", "COPY -LIST a -BRIEF",
                         "DI", "COPY -COUNT=1 a -NOCONFIRM b"};
  const char* labels[] = {"TYPE", "TYPE.FORMAT.NARROW", "NARROW", "LOG", "FROM", "WHAT", "$VERB", "NOSUCH"};
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> t = original;
    const int changes = 1 + static_cast<int>(random() % 4);
    // Leaves the 16-byte header alone. The guard page marks the end of the declared size, and if
    // that size grew, reads beyond the real bytes would be within what the table declares.
    for (int k = 0; k < changes; ++k) t[16 + random() % (t.size() - 16)] = static_cast<uint8_t>(random());
    GuardedTable g(t);
    for (const char* line : lines) {
      // A failed parse leaves no result, so there would be nothing for the queries to walk.
      if (!NELO_COND_SUCCESS(parse(line, g.data()))) continue;
      for (const char* label : labels) {
        // The status is ignored, as damage may lead to different answers. A read past the table
        // shows itself as a fault on the guard page.
        present(label);
        std::string text;
        // Reads at most four values, so the loop ends even if the damaged table keeps giving
        // successful ones.
        for (int i = 0; i < 4 && NELO_COND_SUCCESS(get_value(label, &text)); ++i) {
        }
      }
    }
  }
}

}  // namespace
