// Command lines against the compiled table of commands.cld: each with the status its
// parse gives and the queries that must follow, in order.
#include <gtest/gtest.h>

#include "cli_fixture.h"

#include <string>
#include <vector>

namespace {

// One query and its expected answer. A 'v' query needs text unless its status is NELO$_ABSENT,
// because the text is compared for the other statuses.
struct Query {
  char op;  // 'p' present, 'v' get_value, 'n' next_qual
  const char* label;
  cond_value status;
  const char* text = nullptr;  // get_value only
};

// A command line, the status of its parse, and the queries to run on the result. Their order
// counts: a get_value moves on through the values and also decides which local qualifiers a later
// present sees.
struct Case {
  const char* line;
  cond_value status;
  std::vector<Query> queries;
};

// Shows a condition value as eight hexadecimal digits, so a failed comparison prints a readable
// status code. The text takes 11 of the 16 bytes, with its terminator.
std::string hex(cond_value v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%08X", v);
  return b;
}

// Built at the first call and kept, so the tests share one list. Reading values works as a cycle:
// for COPY a,b c, FROM gives "a" with NELO$_COMMA, "b" with 1, then NELO$_ABSENT, and a further
// call starts again at "a". With -COUNT=1 and -COUNT=2, the first next_qual settles on the first
// occurrence, so "1" is read once more; the second one moves on to "2".
const std::vector<Case>& cases() {
  // Some results follow from several rules at once. SHOWX finds SHOW because the fifth character
  // is not compared. -NO=x finds NOTE, as NO is tried as an abbreviation before it is taken as a
  // negation. %XFFFFFFFF is read as a 32-bit pattern and gives -1, while decimal 2147483648 is out
  // of range. -LIST changes the syntax, so in COPY -LOG -LIST a b the second parameter is one too
  // many.
  static const std::vector<Case> all = {
      // verb search: four characters compared, two matches ambiguous, the first-match flag
      {"SH", NELO$_ABVERB, {}},
      {"SHOWX", 1, {{'v', "$VERB", 1, "SHOW"}}},
      {"sho", 1, {{'v', "$VERB", 1, "SHOW"}}},
      {"SHUT -NOW", 1, {{'v', "$VERB", 1, "SHUTDOWN"}, {'p', "NOW", NELO$_PRESENT}}},
      {"XYZZY", NELO$_IVVERB, {}},
      {"DI", 1, {{'v', "$VERB", 1, "DIRECTORY"}}},
      {"DIF", 1, {{'v', "$VERB", 1, "DIFFERENCES"}}},
      {"DUP a b", 1, {{'v', "$VERB", 1, "COPY"}}},
      {"", NELO$_NOCOMD, {}},
      {"   ", NELO$_NOCOMD, {}},
      {"-LOG", NELO$_NOCOMD, {}},
      // $LINE: blank runs collapsed, a blank before a terminator dropped
      {"COPY   a\t\t -LOG   b", 1,
       {{'v', "$LINE", 1, "COPY a-LOG b"}, {'v', "$LINE", NELO$_ABSENT, ""}, {'p', "$LINE", NELO$_PRESENT}}},
      // qualifier placement
      {"COPY -LOG a b", 1, {{'p', "LOG", NELO$_PRESENT}, {'p', "CONFIRM", NELO$_ABSENT}}},
      {"COPY -CONFIRM a b", NELO$_IVQLOC, {}},
      {"COPY a -CONFIRM b", 1, {{'v', "FROM", 1, "a"}, {'p', "CONFIRM", NELO$_LOCPRES}}},
      {"COPY a -NOCONFIRM b", 1, {{'v', "FROM", 1, "a"}, {'p', "CONFIRM", NELO$_LOCNEG}}},
      {"COPY a -COUNT=3 b", 1, {{'p', "COUNT", NELO$_PRESENT}, {'v', "COUNT", 1, "3"}}},
      // local qualifiers follow the parameter value read last
      {"COPY -LOG a-NOLOG,x-LOG y",
       1,
       {{'p', "LOG", NELO$_PRESENT},
        {'v', "FROM", NELO$_COMMA, "a"},
        {'p', "LOG", NELO$_LOCNEG},
        {'v', "FROM", 1, "x"},
        {'p', "LOG", NELO$_LOCPRES},
        {'v', "FROM", NELO$_ABSENT, ""},
        {'v', "FROM", NELO$_COMMA, "a"},
        {'p', "TO", NELO$_PRESENT},
        {'p', "LOG", NELO$_PRESENT}}},
      // negation
      {"COPY -NOLOG a b", 1, {{'p', "LOG", NELO$_NEGATED}, {'v', "LOG", NELO$_ABSENT, ""}}},
      {"SHOW -NO", NELO$_IVQUAL, {}},
      {"COPY -NO=x a b", 1, {{'v', "NOTE", 1, "x"}}},  // a name beginning with NO is tried first
      {"COPY -NOBACKUP a b", NELO$_NONEG, {}},
      {"COPY -NOTE=x a b", 1, {{'v', "NOTE", 1, "x"}}},
      // abbreviations: unique prefix, ambiguous prefix, exact length wins
      {"COPY -NEWV a b", 1, {{'p', "NEWVERSION", NELO$_PRESENT}, {'p', "NEWER", NELO$_ABSENT}}},
      {"COPY -NEW a b", NELO$_ABKEYW, {}},
      {"COPY -ONE a b", 1, {{'p', "ONE", NELO$_PRESENT}, {'p', "ONEMORE", NELO$_ABSENT}}},
      {"COPY -ON a b", NELO$_ABKEYW, {}},
      {"COPY -XYZ a b", NELO$_IVKEYW, {}},
      {"COPY - a b", NELO$_NOQUAL, {}},
      {"EXIT -X", NELO$_NOKEYW, {}},
      // parameters: lists, concatenation, limits, syntax between parameters
      {"COPY a,b c", 1,
       {{'v', "FROM", NELO$_COMMA, "a"}, {'v', "FROM", 1, "b"}, {'v', "FROM", NELO$_ABSENT, ""}, {'v', "TO", 1, "c"}}},
      {"COPY a+b c", 1, {{'v', "FROM", NELO$_CONCAT, "a"}, {'v', "FROM", 1, "b"}}},
      {"COPY a, b c", 1, {{'v', "FROM", NELO$_COMMA, "a"}, {'v', "FROM", 1, "b"}}},
      {"COPY a b,c", NELO$_NOLIST, {}},
      {"COPY a b+c", 1, {{'v', "TO", 1, "b+c"}}},  // "+" ends a file value only where it concatenates
      {"SHOW users+devices", NELO$_NOCONCAT, {}},
      {"SHOW users,devices", NELO$_NOLIST, {}},
      {"COPY a", NELO$_INSFPRM, {}},
      {"COPY a b c", NELO$_MAXPARM, {}},
      {"COPY a b)", NELO$_IVSYNTAX, {}},
      {"SHOW", 1, {{'p', "WHAT", NELO$_ABSENT}, {'v', "WHAT", NELO$_ABSENT, ""}}},
      {"SHOW users", 1,
       {{'p', "WHAT", NELO$_PRESENT}, {'p', "WHAT.USERS", NELO$_PRESENT}, {'p', "DEVICES", NELO$_ABSENT},
        {'v', "WHAT", 1, "USERS"}}},
      {"SHOW u", 1, {{'v', "WHAT", 1, "U"}, {'p', "USERS", NELO$_PRESENT}}},
      {"SHOW xx", NELO$_IVKEYW, {}},
      // qualifier values: lists in parentheses
      {"COPY -OUT=(A,B) x y", 1,
       {{'v', "OUTPUT", NELO$_COMMA, "A"}, {'v', "OUTPUT", 1, "B"}, {'v', "OUTPUT", NELO$_ABSENT, ""}}},
      {"COPY -OUT:(A , B) x y", 1, {{'v', "OUTPUT", NELO$_COMMA, "A"}, {'v', "OUTPUT", 1, "B"}}},
      {"COPY -ONE=(A,B) x y", NELO$_ONEVAL, {}},
      {"COPY -ONE=(A) x y", 1, {{'v', "ONE", 1, "A"}}},
      {"COPY -OUT=(A B) x y", NELO$_IVVALU, {}},
      {"COPY -OUT=(A", NELO$_IVVALU, {}},
      {"COPY -OUT=\"x y\" a b", 1, {{'v', "OUTPUT", 1, "x y"}}},
      {"COPY -BLOCK a b", NELO$_VALREQ, {}},
      {"COPY -BLOCK= a b", NELO$_VALREQ, {}},
      {"COPY -NOLOG=x a b", NELO$_NOVALU, {}},
      // numbers
      {"COPY -COUNT=%X1F a b", 1, {{'v', "COUNT", 1, "31"}, {'v', "$LINE", 1, "COPY-COUNT=31 a b"}}},
      {"COPY -COUNT=%o17 a b", 1, {{'v', "COUNT", 1, "15"}}},
      {"COPY -COUNT=-5 a b", 1, {{'v', "COUNT", 1, "-5"}}},
      {"COPY -COUNT=%XFFFFFFFF a b", 1, {{'v', "COUNT", 1, "-1"}}},
      {"COPY -COUNT=%X80000000 a b", 1, {{'v', "COUNT", 1, "-2147483648"}}},
      {"COPY -COUNT=-2147483648 a b", 1, {{'v', "COUNT", 1, "-2147483648"}}},
      {"COPY -COUNT=2147483648 a b", NELO$_NUMBER, {}},
      {"COPY -COUNT=%Q1 a b", NELO$_NUMBER, {}},
      {"COPY -COUNT=12a a b", NELO$_NUMBER, {}},
      {"COPY -COUNT=% a b", NELO$_NUMBER, {}},
      // keywords, their defaults and sub-keywords
      {"COPY -TYPE=(codes,COL=132) a b", 1,
       {{'v', "TYPE", NELO$_COMMA, "CODES"},
        {'v', "TYPE", 1, "COL=132"},
        {'v', "TYPE", NELO$_ABSENT, ""},
        {'p', "TYPE.CODES", NELO$_PRESENT},
        {'p', "type.full", NELO$_ABSENT},
        {'v', "TYPE.COLUMNS", 1, "132"},
        {'v', "TYPE.COLUMNS", NELO$_ABSENT, ""}}},
      {"COPY -TYPE a b", 1,
       {{'p', "TYPE", NELO$_PRESENT},
        {'v', "TYPE", NELO$_COMMA, "FULL"},
        {'v', "TYPE", NELO$_COMMA, "COLUMNS=80"},
        {'v', "TYPE", 1, "FORMAT=(WIDE,HEX)"},
        {'v', "TYPE", NELO$_ABSENT, ""},
        {'p', "TYPE.FULL", NELO$_DEFAULTED},
        {'p', "TYPE.BRIEF", NELO$_ABSENT},
        {'v', "TYPE.COLUMNS", 1, "80"}}},
      {"COPY a b", 1,
       {{'p', "TYPE", NELO$_DEFAULTED},
        {'p', "TYPE.FULL", NELO$_DEFAULTED},
        {'p', "TYPE.FORMAT.HEX", NELO$_DEFAULTED},
        {'p', "TYPE.FORMAT.NARROW", NELO$_ABSENT},
        {'v', "TYPE", NELO$_COMMA, "FULL"},
        {'p', "DEFAULTED", NELO$_DEFAULTED},
        {'v', "DEFAULTED", 1, "standard"},
        {'v', "DEFAULTED", NELO$_ABSENT, ""},
        {'p', "LOG", NELO$_ABSENT},
        {'v', "LOG", NELO$_ABSENT, ""}}},
      {"COPY -TYPE=NOFULL a b", 1, {{'p', "TYPE.FULL", NELO$_NEGATED}, {'v', "TYPE", 1, "NOFULL"}}},
      {"COPY -TYPE=NOBRIEF a b", NELO$_NONEG, {}},
      {"COPY -TYPE=(FORMAT=(NARROW),BRIEF) a b", 1,
       {{'v', "TYPE", NELO$_COMMA, "FORMAT=(NARROW)"},
        {'v', "TYPE", 1, "BRIEF"},
        {'p', "TYPE.FORMAT.NARROW", NELO$_PRESENT},
        {'p', "NARROW", NELO$_PRESENT},
        {'p', "WIDE", NELO$_ABSENT},
        {'v', "TYPE.FORMAT", 1, "NARROW"}}},
      {"COPY -TYPE=FORMAT a b", 1, {{'v', "TYPE.FORMAT", NELO$_COMMA, "WIDE"}, {'v', "TYPE.FORMAT", 1, "HEX"}}},
      {"COPY -TYPE=CO a b", NELO$_ABKEYW, {}},
      {"COPY -TYPE=X a b", NELO$_IVKEYW, {}},
      {"COPY -TYPE=BRIEF=3 a b", NELO$_NOVALU, {}},
      {"COPY -TYPE=(FULL,BRIEF a b", NELO$_IVVALU, {}},
      // value types
      {"COPY -NOTE=\"a  b\" x y", 1, {{'v', "NOTE", 1, "\"a  b\""}}},
      {"COPY x y -REST=one -two  three", 1, {{'v', "REST", 1, "one-two three"}}},
      {"COPY -ACL=(A=(B),C) x y", 1, {{'v', "ACL", 1, "(A=(B),C)"}}},
      {"COPY -ACL=(A=(B),C x y", NELO$_IVVALU, {}},
      {"COPY -BAD=x a b", NELO$_IVREQTYP, {}},
      {"SHOW -OUTPUT=", NELO$_NOFILE, {}},
      {"SHOW -OUTPUT=c:\\dir\\f.txt", 1, {{'v', "OUTPUT", 1, "c:\\dir\\f.txt"}}},
      {"SHOW -OUTPUT=\xE9t\xE9", NELO$_IVCHAR, {}},
      // disallowed combinations
      {"COPY -BACKUP -NEWER a b", NELO$_CONFLICT, {}},
      {"COPY -BACKUP a b", 1, {}},
      {"COPY -TYPE=(BRIEF,COLUMNS=1) a b", NELO$_CONFLICT, {}},
      {"COPY -NOLOG -COUNT=1 a b", NELO$_CONFLICT, {}},
      {"COPY -LOG -COUNT=1 a b", 1, {}},
      {"COPY -ONE -NOTE=x a b", NELO$_CONFLICT, {}},
      {"COPY -ONE a b -ONEMORE", NELO$_CONFLICT, {}},
      // next_qual walks the global occurrences
      {"COPY -COUNT=1 a -COUNT=2 b", 1,
       {{'v', "COUNT", 1, "1"},
        {'n', "COUNT", NELO$_PRESENT},
        {'v', "COUNT", 1, "1"},
        {'n', "COUNT", NELO$_PRESENT},
        {'v', "COUNT", 1, "2"},
        {'n', "COUNT", NELO$_ABSENT},
        {'n', "FROM", NELO$_IVREQTYP},
        {'n', "TYPE.FULL", NELO$_IVREQTYP}}},
      // a syntax change replaces the lists and drops the qualifiers before it
      {"COPY -LIST a -BRIEF", 1,
       {{'p', "BRIEF", NELO$_PRESENT}, {'v', "FROM", 1, "a"}, {'p', "TO", NELO$_IVREQTYP}, {'p', "LOG", NELO$_IVREQTYP}}},
      {"COPY -LIST", 1, {{'p', "FROM", NELO$_ABSENT}}},
      {"COPY -LIST a -LOG", NELO$_IVKEYW, {}},
      {"COPY -LOG -LIST a b", NELO$_MAXPARM, {}},
      // labels that do not resolve
      {"COPY a b", 1,
       {{'p', "NOSUCH", NELO$_IVREQTYP},
        {'p', "TYPE.NOSUCH", NELO$_IVREQTYP},
        {'p', "A.B.C.D.E.F.G.H", NELO$_IVREQTYP},
        {'p', "TYPE..FULL", NELO$_IVREQTYP},
        {'p', "$LINE.X", NELO$_IVREQTYP}}},
  };
  return all;
}

// Runs each case on the shared table: parse first, then its queries against the result that parse
// left behind.
TEST(CliParse, CommandLinesGiveTheirStatusesAndValues) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(std::string("command: ") + c.line);
    // Stops the whole test at the first wrong status: the queries would have no meaning, and the
    // cases after it are not run.
    ASSERT_EQ(hex(parse(c.line)), hex(c.status));
    for (const Query& q : c.queries) {
      SCOPED_TRACE(std::string("query ") + q.op + " " + q.label);
      // 'p' and 'n' compare a status alone. Other letters are taken as get_value, which also
      // returns a text.
      if (q.op == 'p') {
        EXPECT_EQ(hex(present(q.label)), hex(q.status));
      } else if (q.op == 'n') {
        EXPECT_EQ(hex(next_qual(q.label)), hex(q.status));
      } else {
        std::string text;
        EXPECT_EQ(hex(get_value(q.label, &text)), hex(q.status));
        // With NELO$_ABSENT there is no value, so the text is not compared.
        if (q.status != NELO$_ABSENT) {
          EXPECT_EQ(text, q.text);
        }
      }
    }
  }
}

TEST(CliParse, FailedParseLeavesNoResult) {
  ASSERT_EQ(parse("COPY -LOG a b"), 1u);
  EXPECT_EQ(present("LOG"), NELO$_PRESENT);
  // Fails because TO is missing, although -LOG itself is good. LOG then has no answer, which shows
  // that neither the new partial result nor the one from the first parse is kept.
  EXPECT_EQ(parse("COPY -LOG a"), NELO$_INSFPRM);
  EXPECT_EQ(present("LOG"), NELO$_IVREQTYP);
  std::string text;
  EXPECT_EQ(get_value("$LINE", &text), NELO$_IVREQTYP);
  EXPECT_EQ(next_qual("LOG"), NELO$_IVREQTYP);
}

TEST(CliParse, NullArguments) {
  EXPECT_EQ(nelo_cli_parse(nullptr, cli_test_table), NELO$_NOCOMD);
  // A length of 4 with no text behind it is treated as no command; the length alone must not lead
  // to a read.
  dsc_descriptor null_text{4, DSC_K_DTYPE_T, DSC_K_CLASS_S, nullptr};
  EXPECT_EQ(nelo_cli_parse(&null_text, cli_test_table), NELO$_NOCOMD);
  EXPECT_EQ(parse("COPY a b", nullptr), NELO$_IVREQTYP);
  // The parse with a null table just above failed and left no result, so the queries below need a
  // new one.
  ASSERT_EQ(parse("COPY a b"), 1u);
  EXPECT_EQ(nelo_cli_present(nullptr), NELO$_IVREQTYP);
  EXPECT_EQ(nelo_cli_next_qual(nullptr), NELO$_IVREQTYP);
  // Kept in a named string because the descriptor holds a pointer to its characters. A temporary
  // would be gone before the calls below use it.
  const std::string from = "FROM";
  const dsc_descriptor label = text_dsc(from);
  EXPECT_EQ(nelo_cli_get_value(&label, nullptr, nullptr), NELO$_ACCESS_VIOLATION);
  // A result descriptor of a class that is refused. The label is good, so the status concerns the
  // result argument.
  dsc_descriptor bad{4, DSC_K_DTYPE_T, 7, nullptr};
  EXPECT_EQ(nelo_cli_get_value(&label, &bad, nullptr), NELO$_INVSTRDES);
  // Neither advanced the walk.
  std::string text;
  // FROM has a single value here. Had one of the failed calls consumed it, this would give
  // NELO$_ABSENT.
  EXPECT_EQ(get_value("FROM", &text), 1u);
  EXPECT_EQ(text, "a");
}

TEST(CliParse, ValueCutToAFixedResult) {
  ASSERT_EQ(parse("COPY -OUT=(LONGVALUE,B) a b"), 1u);
  // Must outlive label, which points to its characters.
  const std::string output = "OUTPUT";
  const dsc_descriptor label = text_dsc(output);
  char buf[4];
  dsc_descriptor out{sizeof buf, DSC_K_DTYPE_T, DSC_K_CLASS_S, buf};
  uint16_t length = 0;
  // Four bytes take "LONG" from LONGVALUE. The status reports the cut in place of NELO$_COMMA, and
  // length is what was stored, 4, not the 9 characters of the value.
  EXPECT_EQ(nelo_cli_get_value(&label, &out, &length), NELO$_STRTRU);
  EXPECT_EQ(std::string(buf, 4), "LONG");
  EXPECT_EQ(length, 4);
  EXPECT_EQ(nelo_cli_get_value(&label, &out, &length), 1u);  // the walk moved on
  // A fixed result is filled with blanks to its full size, so the length argument is needed to
  // tell the value "B" from its padding.
  EXPECT_EQ(std::string(buf, 4), "B   ");
  EXPECT_EQ(length, 1);
}

TEST(CliParse, CommandLimits) {
  const std::string head = "COPY a b -REST=";
  // head has 15 characters, so 4081 more make a line of exactly 4096, the longest accepted. The
  // next line is one character longer.
  EXPECT_EQ(parse(head + std::string(4096 - head.size(), 'r')), 1u);
  EXPECT_EQ(parse(head + std::string(4097 - head.size(), 'r')), NELO$_BUFOVF);
  // 192 records: the two parameters, the end of line, one qualifier and its values.
  std::string line = "COPY -OUT=(x";
  // The first x and 187 more are 188 values. With the qualifier, two parameters and the end of
  // line that makes 192 records, and one more value exceeds the limit.
  for (int i = 0; i < 187; ++i) line += ",x";
  EXPECT_EQ(parse(line + ") a b"), 1u);
  EXPECT_EQ(parse(line + ",x) a b"), NELO$_BUFOVF);
}

// A hexadecimal number can grow when it is rewritten as decimal (%X80000000 becomes
// -2147483648), so the processed text can outgrow the command; an element that would start
// beyond what a record's position field holds is refused, not recorded at a wrong place.
TEST(CliParse, ElementsBeyondThePositionFieldAreRefused) {
  // Builds a line whose late elements sit far into the text without using too many records. The
  // long note takes 2000 characters, and 185 numbers, two qualifiers, two parameters and the end
  // of line make 190 records, under the limit of 192.
  const auto line = [](const char* number) {
    std::string s = "COPY a b -NOTE=\"" + std::string(2000, 'n') + "\" -NUMBERS=(";
    for (int i = 0; i < 185; ++i) s += std::string(number) + (i < 184 ? "," : ")");
    return s;
  };
  // The line has 4063 characters: 2028 before the numbers, then 185 times 11. It is within the
  // command limit, so the NELO$_BUFOVF below comes from the rewritten text and not from the input.
  ASSERT_LE(line("%X80000000").size(), 4096u);
  // The control case: %X7FFFFFFF and 2147483647 both have ten characters, so the numbers keep
  // their length. %X80000000 becomes eleven characters, which adds 185 in all and takes the
  // processed text past 4096.
  EXPECT_EQ(parse(line("%X7FFFFFFF")), 1u);
  std::string text;
  EXPECT_EQ(get_value("NUMBERS", &text), NELO$_COMMA);
  EXPECT_EQ(text, "2147483647");
  EXPECT_EQ(parse(line("%X80000000")), NELO$_BUFOVF);
}

TEST(CliParse, FileSpecificationLimits) {
  // The whole specification may have 260 characters, here as one bare name without a directory.
  EXPECT_EQ(parse("SHOW -OUTPUT=" + std::string(260, 'f')), 1u);
  EXPECT_EQ(parse("SHOW -OUTPUT=" + std::string(261, 'f')), NELO$_FILTOOLONG);
  EXPECT_EQ(parse("SHOW -OUTPUT=/" + std::string(256, 'd') + "/f"), 1u);
  // 1 + 257 + 2 is 260, still within the total, so this status comes from the directory name,
  // which may have 256 characters. The line above passes with exactly that many.
  EXPECT_EQ(parse("SHOW -OUTPUT=/" + std::string(257, 'd') + "/f"), NELO$_NAME_TOO_LONG);
}

// $LINE is answered after a successful parse, so its refusal means that there is no result. This
// holds when the test runs alone and also after the test above, whose last parse fails. A test
// that ends with a successful parse must not run just before it in the same process.
TEST(CliParse, QueriesBeforeAnyParse) {
  EXPECT_EQ(present("$LINE"), NELO$_IVREQTYP);
}

}  // namespace
