// cldc's compiler core: what its language compiles to, and its errors with line and column.
#include <gtest/gtest.h>

#include "cli_fixture.h"
#include "compiler.h"

namespace {

// Returns a value, so gtest's ASSERT macros, which need a void function, cannot be used here. A
// failed compile reports its line, column and message and the test goes on, so a caller should
// check for an empty table before it parses with it.
std::vector<uint8_t> compile_ok(const std::string& source) {
  std::vector<uint8_t> table;
  cldc::Diagnostic d;
  EXPECT_TRUE(cldc::compile(source, table, d)) << d.line << ":" << d.column << ": " << d.message;
  return table;
}

TEST(Cldc, CompiledSourceParses) {
  const std::vector<uint8_t> t = compile_ok(R"(
    # a comment
    verb PRINT, TYPE first {
      parameter P1 label=FILES value=file required list;
      qualifier COPIES global value=number default_value="1";
      qualifier FORM global keywords=FORMS;
      qualifier HEADER global local negatable default;
      disallow FORM.WIDE and neg HEADER;
    }
    keywords FORMS { keyword WIDE; keyword NARROW default; }
  )");
  ASSERT_FALSE(t.empty());
  // TYPE is the second name of the verb, and $VERB still gives the first one, PRINT. %X10 comes
  // back as decimal 16.
  ASSERT_EQ(parse("TYPE -COPIES=%X10 a,b -NOHEADER", t.data()), 1u);
  std::string v;
  EXPECT_EQ(get_value("$VERB", &v), 1u);
  EXPECT_EQ(v, "PRINT");
  EXPECT_EQ(get_value("COPIES", &v), 1u);
  EXPECT_EQ(v, "16");
  // NELO$_COMMA says that a further value follows "a"; status 1 on the next call marks "b" as the
  // last.
  EXPECT_EQ(get_value("FILES", &v), NELO$_COMMA);
  EXPECT_EQ(get_value("FILES", &v), 1u);
  // Both FILES values must be read first: -NOHEADER stands after "b", and a local qualifier is
  // answered for the parameter value read last.
  EXPECT_EQ(present("HEADER"), NELO$_LOCNEG);
  // NARROW is the default keyword, but FORM itself was not given and has no default attribute, so
  // nothing under it is defaulted.
  EXPECT_EQ(present("FORM.NARROW"), NELO$_ABSENT);
  EXPECT_EQ(parse("PRINT -FORM a", t.data()), 1u);
  EXPECT_EQ(get_value("FORM", &v), 1u);
  EXPECT_EQ(v, "NARROW");
  // Both sides of the "and" hold here. The first command also had -NOHEADER but no WIDE, and it
  // passed.
  EXPECT_EQ(parse("PRINT -FORM=WIDE -NOHEADER a", t.data()), NELO$_CONFLICT);
  EXPECT_EQ(parse("PRINT", t.data()), NELO$_INSFPRM);
}

TEST(Cldc, SyntaxBlocksAndOperators) {
  const std::vector<uint8_t> t = compile_ok(R"(
    verb SET {
      parameter P1 label=WHAT keywords=THINGS required;
      qualifier A global; qualifier B global; qualifier C global;
      disallow any2(A, B, C) or xor(A, not B);
    }
    keywords THINGS { keyword TERMINAL syntax=SET_TERMINAL; keyword DEFAULT; }
    syntax SET_TERMINAL {
      parameter P1 label=WHAT keywords=THINGS;
      qualifier WIDTH global value=number;
      replaces disallow;
    }
  )");
  EXPECT_EQ(parse("SET -A -B DEFAULT", t.data()), NELO$_CONFLICT);  // any2
  // One qualifier is too few for any2, so the xor term decides alone.
  EXPECT_EQ(parse("SET -A DEFAULT", t.data()), 1u);                 // A xor (not B) with B absent: false
  EXPECT_EQ(parse("SET DEFAULT", t.data()), NELO$_CONFLICT);        // (not A) xor (not B)... A false, not B true
  // Neither A nor B is given, which the verb's own disallow refused one line above.
  EXPECT_EQ(parse("SET TERMINAL -WIDTH=80", t.data()), 1u);         // the syntax removed the disallow
  std::string v;
  EXPECT_EQ(get_value("WIDTH", &v), 1u);
  EXPECT_EQ(v, "80");
  // WIDTH is declared in SET_TERMINAL alone, so with DEFAULT the verb's own qualifier list is
  // searched and has no such name.
  EXPECT_EQ(parse("SET DEFAULT -WIDTH=80", t.data()), NELO$_IVKEYW);
}

// A bad source and the place its error must name. Lines and columns count from 1, and a missing
// token is reported at the token found instead: in "  qualifier Y label;" the '=' is missed at the
// ';' in column 20.
struct Bad {
  const char* source;
  int line, column;
  const char* message;  // the start of the message
};

TEST(Cldc, ErrorsNameLineAndColumn) {
  const Bad cases[] = {
      {"", 1, 1, "no verb defined"},
      {"verb X {\n  qualifier Y global\n}", 3, 1, "expected an attribute or ';'"},
      {"verb X {\n  qualifier Y colour;\n}", 2, 15, "unknown attribute 'colour'"},
      {"verb X {\n  qualifier Y label;\n}", 2, 20, "expected '='"},
      {"verb X {\n  qualifier Y colour=red;\n}", 2, 15, "unknown attribute 'colour'"},
      {"verb X { qualifier Y keywords=NONE; }", 1, 31, "no keyword list NONE"},
      {"verb X { qualifier Y syntax=NONE; }", 1, 29, "no syntax NONE"},
      {"verb X {\n disallow Z; }", 2, 11, "no parameter or qualifier Z"},
      {"verb X { qualifier Y global; disallow Y.K; }", 1, 41, "no keyword K in the value of Y"},
      {"verb X { limits 3 1; }", 1, 20, "minimum above maximum"},
      {"verb X { limits 16 1; }", 1, 17, "expected a number from 0 to 15"},
      {"verb X { qualifier Y value=sometimes; }", 1, 28, "expected a value type"},
      {"verb X { qualifier Y default_value=\"open", 1, 36, "unterminated string"},
      {"verb X { }\nverb Y { } %", 2, 12, "unexpected character '%'"},
      {"keywords K { keyword A; }\nkeywords K { keyword B; }\nverb X { }", 2, 10, "keyword list K defined twice"},
      {"qualifier X;", 1, 1, "expected 'verb', 'syntax' or 'keywords'"},
      {"verb X { replaces disallow; }", 1, 10, "expected 'parameter'"},
      {"verb X { disallow ((((A; }", 1, 24, "expected ')'"},
      {"verb X { disallow ; }", 1, 19, "expected a qualifier"},
  };
  for (const Bad& b : cases) {
    SCOPED_TRACE(b.source);
    // Starts filled, so that the check for an empty table proves that a failed compile clears what
    // the caller passed in.
    std::vector<uint8_t> table{1, 2, 3};
    cldc::Diagnostic d;
    EXPECT_FALSE(cldc::compile(b.source, table, d));
    EXPECT_TRUE(table.empty());
    EXPECT_EQ(d.line, b.line);
    EXPECT_EQ(d.column, b.column);
    // rfind from position 0 can match at the start alone, which makes this a prefix test.
    EXPECT_EQ(d.message.rfind(b.message, 0), 0u) << d.message;
  }
}

TEST(Cldc, DeepNestingIsAnErrorNotACrash) {
  std::string deep = "verb X { qualifier A global; disallow ";
  // Each "not" nests one level deeper, so a parser that recursed without a limit would exhaust its
  // stack here.
  for (int i = 0; i < 100000; ++i) deep += "not ";
  deep += "A; }";
  std::vector<uint8_t> table;
  cldc::Diagnostic d;
  EXPECT_FALSE(cldc::compile(deep, table, d));
  EXPECT_EQ(d.message, "expression nested too deeply");
}

}  // namespace
