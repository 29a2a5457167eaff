// The directive language, through the exported forms of the formatter.
#include <gtest/gtest.h>
#include <sql_nelo/format.h>
#include <sql_nelo/strings.h>

#include <cstring>
#include <string>
#include <vector>

#include "sql_nelo/strings/signals.h"

namespace {

// Runs control texts through the formatter's C-string, descriptor, dynamic, array and va_list
// calls and compares the text and status that come back. The tables go through fmt, which picks
// the array call with or without an argument count; the other forms are called directly. Arguments
// are 32-bit words, so strings, descriptors, quadwords and times travel as addresses converted by
// this helper, which requires addresses that fit in 32 bits. Malformed control texts, missing
// arguments and short buffers each have their own status, and the text written before the problem
// is checked as well.
uint32_t word(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

struct Result {
  std::string text;
  cond_value status;
};

// Formats with an argument array (counting on when counted), into size characters.
Result fmt(const char* control, std::vector<uint32_t> args = {}, bool counted = false, int size = 256) {
  // The '#' fill beyond size serves as a marker that a write past the end would destroy.
  std::vector<char> out(static_cast<size_t>(size) + 8, '#');
  // Without counted the formatter is not told how many arguments there are, so the caller must
  // supply enough for every directive.
  const cond_value st = counted ? nelo_msg_cformat_cl(control, out.data(), size, static_cast<uint32_t>(args.size()), args.data())
                                : nelo_msg_cformat_l(control, out.data(), size, args.data());
  EXPECT_EQ(out[static_cast<size_t>(size) + 1], '#') << control;  // nothing past the buffer
  return {std::string(out.data()), st};
}

// The descriptor points at s without copying it, so s must outlive the descriptor.
dsc_descriptor desc(const char* s) {
  return dsc_descriptor{static_cast<uint16_t>(std::strlen(s)), DSC_K_DTYPE_T, DSC_K_CLASS_S, const_cast<char*>(s)};
}

}  // namespace

// A width pads text on the right and cuts it when too long, while decimal numbers are
// right-aligned and turn into asterisks when they do not fit. Hexadecimal keeps its low digits
// instead: 0x1234 in width 2 gives "34".
TEST(Directives, TableOfCases) {
  // The first byte is the length, 3, as !AC expects; !AZ reads up to a NUL instead.
  static const char counted_abc[] = "\3abc";
  static dsc_descriptor ab = desc("ab"), abcdefg = desc("abcdefg"), empty = desc("");
  // 64-bit values do not fit an argument word, so the directives receive their addresses and these
  // objects must stay alive during the call.
  static const uint64_t quad = 0x0123456789ABCDEFull;
  static const int64_t negative_quad = -1234567890123456789ll, big_quad = 10000000001ll;
  // "#" takes a number from the arguments: "!#(#UL)" with 2, 3, 7, 8 means two repeats of width 3,
  // then prints 7 and 8. "!-" steps back one argument, so "!UL!-!XL" prints 255 twice, first as
  // decimal and then as 000000FF; "!+" skips one. "!%S" and the "!n%C" choices look at the number
  // printed last: 1 gives "file", 2 gives "files", and 7 matches neither choice and takes the
  // "!%E" branch.
  struct { const char* control; std::vector<uint32_t> args; const char* want; } cases[] = {
    {"!5AS|", {word(&ab)}, "ab   |"},
    {"!5AS|", {word(&abcdefg)}, "abcde|"},
    {"!5AS|", {word(&empty)}, "|"},
    {"!AC!AZ", {word(counted_abc), word("xyz")}, "abcxyz"},
    {"!AD|!2AD", {3, word("abcdef"), 3, word("abcdef")}, "abc|ab"},
    {"!AF", {5, word("a\x01\x7F\xA0z")}, "a..\xA0z"},
    {"!4UL", {12345}, "****"},
    {"!3SL", {static_cast<uint32_t>(-12345)}, "**-"},
    {"!6ZL", {42}, "000042"},
    {"!ZL", {42}, "42"},
    {"!XB", {0x1AB}, "AB"},
    {"!2XL", {0x1234}, "34"},
    {"!10XL|!XW|!XA", {0xABCD, 0x12345, 7}, "  0000ABCD|2345|00000007"},
    {"!OW", {8}, "000010"},
    {"!OB !OL", {0x1FF, 0xFFFFFFFF}, "377 37777777777"},
    {"!2(3UB)", {1, 2}, "  1  2"},
    {"!UB !UW !UL", {0x1FF, 0x1FFFF, 0xFFFFFFFF}, "255 65535 4294967295"},
    {"!SB !SW !SL", {0xFF, 0x8000, 0x80000000}, "-1 -32768 -2147483648"},
    {"!5SL|", {static_cast<uint32_t>(-42)}, "  -42|"},
    {"!ZB!ZW", {0x107, 0x10009}, "79"},
    {"!XQ !@XQ", {word(&quad), word(&quad)}, "0123456789ABCDEF 0123456789ABCDEF"},
    {"!4XQ", {word(&quad)}, "CDEF"},
    {"!SQ|!@SQ|!3SQ", {word(&negative_quad), word(&big_quad), word(&big_quad)}, "-1234567890123456789|10000000001|***"},
    {"!#AS", {3, word(&ab)}, "ab "},
    {"!#(#UL)", {2, 3, 7, 8}, "  7  8"},
    {"!UL!-!XL", {255}, "255000000FF"},
    {"!UL!+!UL", {1, 2, 3}, "13"},
    {"!2(UL)!2(-)!2(XB)", {10, 11}, "10110A0B"},
    {"a!/b!_c!^d!!e", {}, "a\r\nb\tc\fd!e"},
    {"!3(!)", {}, "!!!"},
    {"!UL file!%S", {1}, "1 file"},
    {"!UL file!%S", {2}, "2 files"},
    {"!UL FILE!%S", {2}, "2 FILES"},
    {"!UL!1%Cone!2%Ctwo!%Emany!%F.", {1}, "1one."},
    {"!UL!1%Cone!2%Ctwo!%Emany!%F.", {2}, "2two."},
    {"!UL!1%Cone!2%Ctwo!%Emany!%F.", {7}, "7many."},
    {"!%Cnone!%F", {}, ""},
    {"!SL!%Cminus one!%F", {static_cast<uint32_t>(-1)}, "-1minus one"},
    {"!10<abc!>|", {}, "abc       |"},
    {"!3<abcdef!>|", {}, "abc|"},
    {"!6<!UL!>|", {12345678}, "******|"},
    {"!5*-|!2(3*x)", {}, "-----|xxxxxx"},
    {"!%U !%I", {0x00010002, 0x3FFFFFFF}, "[1,2] [*,*]"},
    {"!%U !%U !%U", {0x3FFF0008, 0x0008FFFF, 0x80000001}, "[*,10] [10,*] %X80000001"},
    {"!4%U", {0x00080008}, "****"},
    {"!AZ|", {0}, "|"},
    {"!AS!AC!AD|", {0, 0, 5, 0}, "|"},
    {"!3AZ!31AC|", {word(""), word("\0")}, "   |"},
  };
  for (auto& c : cases) {
    const Result r = fmt(c.control, c.args);
    EXPECT_EQ(r.text, c.want) << c.control;
    // Asterisks and cut fields are normal results, so every row expects success.
    EXPECT_EQ(r.status, 1u) << c.control;
  }
}

TEST(Directives, MalformedTextsKeepTheOutputSoFar) {
  struct { const char* control; const char* want; } cases[] = {
    {"ab!", "ab"}, {"ab!5", "ab"}, {"ab!QQ", "ab"}, {"ab!2(UL", "ab"}, {"ab!%E", "ab"}, {"ab!%F", "ab"},
    {"x!1%Cy!UL", "x"}, {"!5<!5<", ""}, {"!<", ""}, {"!>", ""}, {"ab!*x", "ab"}, {"ab!3*", "ab"},
    {"!-", ""}, {"!UL!2(-)", "1"}, {"!99999999999UL", ""},
  };
  for (auto& c : cases) {
    // Two arguments are always supplied, so the rows fail because of the control text. "!UL!2(-)"
    // prints 1 and then fails, as it steps back two arguments when only one has been used.
    const Result r = fmt(c.control, {1, 2});
    EXPECT_EQ(r.text, c.want) << c.control;
    EXPECT_EQ(r.status, NELO$_INVALID_ARGUMENT) << c.control;
  }
  // A width taken from the arguments is checked like one written in the text, so -5 is refused.
  const Result neg = fmt("!#UL", {static_cast<uint32_t>(-5), 1});
  EXPECT_EQ(neg.status, NELO$_INVALID_ARGUMENT);
}

// Unlike a null string address, which formats as empty text, a null quadword or time address stops
// the call with an error and keeps the "a" already written.
TEST(Directives, NullQuadAndTimeAddressesEndFormatting) {
  for (const char* control : {"a!XQ", "a!SQ", "a!%D", "a!%T"}) {
    const Result r = fmt(control, {0});
    EXPECT_EQ(r.text, "a") << control;
    EXPECT_EQ(r.status, NELO$_ACCESS_VIOLATION) << control;
  }
}

TEST(Directives, TimeTextOfTheDateRoutines) {
  const int64_t t = 0;
  const Result r = fmt("at !%D", {word(&t)});
  EXPECT_EQ(r.text, "at 17-NOV-1858 00:00:00.00");
  EXPECT_EQ(r.status, 1u);
}

TEST(Counting, TooFewArgumentsCopiesTheRest) {
  // The one argument serves the first !UL. From the directive that lacks its argument onward, the
  // control text is copied as it stands.
  const Result r = fmt("!UL !UL", {7}, true);
  EXPECT_EQ(r.text, "7 !UL");
  EXPECT_EQ(r.status, NELO$_INSUFFICIENT_ARGS);
  // After the 1, two arguments remain for three repeats. The group is not started, so it appears
  // whole in the output with no number from it.
  const Result rep = fmt("!UL!3(UB)x", {1, 2, 3}, true);
  EXPECT_EQ(rep.text, "1!3(UB)x");
  EXPECT_EQ(rep.status, NELO$_INSUFFICIENT_ARGS);
  // The 4 would serve as the width, but nothing is left for the string, so the entire directive is
  // copied, "#" included.
  const Result width = fmt("!#AS", {4}, true);
  EXPECT_EQ(width.text, "!#AS");
  EXPECT_EQ(width.status, NELO$_INSUFFICIENT_ARGS);
  const Result ok = fmt("!UL!UL", {1, 2}, true);
  EXPECT_EQ(ok.status, 1u);
  const Result none = fmt("!AZ", {}, true);
  EXPECT_EQ(none.status, NELO$_INSUFFICIENT_ARGS);
  // A null array is an empty one.
  char out[16];
  // This form takes no count, yet a null array is reported as missing arguments and is not read.
  // The next call claims 3 arguments and gets the same status.
  EXPECT_EQ(nelo_msg_cformat_l("x!UL", out, sizeof out, nullptr), NELO$_INSUFFICIENT_ARGS);
  EXPECT_STREQ(out, "x!UL");
  EXPECT_EQ(nelo_msg_cformat_cl("x!UL", out, sizeof out, 3, nullptr), NELO$_INSUFFICIENT_ARGS);
}

TEST(Truncation, OutputBufferIsNeverPassed) {
  // The size includes the terminating NUL, so 6 leaves room for five characters.
  const Result r = fmt("abcdefg", {}, false, 6);
  EXPECT_EQ(r.text, "abcde");
  EXPECT_EQ(r.status, 0x056E8081u);
  const Result n = fmt("ab!UL", {12345}, false, 5);
  EXPECT_EQ(n.text, "ab**");  // a number cut by the buffer overflows its field
  EXPECT_EQ(n.status, NELO$_TXTTRU);
  // Padding stops at the buffer too: width 10 is asked for, but only three positions are
  // available.
  const Result pad = fmt("!10AZ", {word("x")}, false, 4);
  EXPECT_EQ(pad.text, "x  ");
  EXPECT_EQ(pad.status, NELO$_TXTTRU);
  // Both problems occur here: the second !UL has no argument, and the copied rest does not fit.
  // The truncation status is the one returned.
  const Result rest = fmt("ab!UL !UL", {1}, true, 5);
  EXPECT_EQ(rest.text, "ab1 ");
  EXPECT_EQ(rest.status, NELO$_TXTTRU);
  char one[1] = {'#'};
  // One byte has room only for the NUL, so the result is an empty string with a truncation status.
  EXPECT_EQ(nelo_msg_cformat("abc", one, 1), NELO$_TXTTRU);
  EXPECT_EQ(one[0], '\0');
}

TEST(Variants, DescriptorForms) {
  char buf[5];
  dsc_descriptor out{5, DSC_K_DTYPE_T, DSC_K_CLASS_S, buf};
  dsc_descriptor control = desc("abcdefg");
  uint16_t length = 0;
  // Descriptor output has no terminating NUL, so all five bytes hold text and length tells how
  // many are used. The C form with size 5 would give only four.
  EXPECT_EQ(nelo_msg_format(&control, &length, &out), NELO$_TXTTRU);
  EXPECT_EQ(length, 5);
  EXPECT_EQ(std::string(buf, 5), "abcde");
  dsc_descriptor numbers = desc("!UL-!XB");
  EXPECT_EQ(nelo_msg_format(&numbers, &length, &out, 12u, 0xFFu), 1u);
  EXPECT_EQ(std::string(buf, length), "12-FF");
  const uint32_t args[] = {3, 4};
  EXPECT_EQ(nelo_msg_format_l(&numbers, &length, &out, args), 1u);
  EXPECT_EQ(std::string(buf, length), "3-04");
  // The array holds two values but the count admits one, so the second directive is copied:
  // "3-!XB" exactly fills the five bytes.
  EXPECT_EQ(nelo_msg_format_cl(&numbers, &length, &out, 1, args), NELO$_INSUFFICIENT_ARGS);
  EXPECT_EQ(std::string(buf, length), "3-!XB");
  dsc_descriptor zero{0, DSC_K_DTYPE_T, DSC_K_CLASS_S, buf};
  EXPECT_EQ(nelo_msg_format(&numbers, &length, &zero), NELO$_INVALID_ARGUMENT);
  EXPECT_EQ(nelo_msg_format(nullptr, &length, &out), NELO$_ACCESS_VIOLATION);
  EXPECT_EQ(nelo_msg_format(&numbers, &length, nullptr), NELO$_ACCESS_VIOLATION);
  EXPECT_EQ(nelo_msg_cformat(nullptr, buf, 5), NELO$_ACCESS_VIOLATION);
  EXPECT_EQ(nelo_msg_cformat("x", nullptr, 5), NELO$_ACCESS_VIOLATION);
  EXPECT_EQ(nelo_msg_cformat("x", buf, 0), NELO$_INVALID_ARGUMENT);
}

TEST(Variants, DynamicOutputThroughTheWorkArea) {
  // Starts empty with a null pointer; the calls provide the storage and replace the text, and the
  // sfree1 call at the end releases it.
  dsc_descriptor out{0, DSC_K_DTYPE_T, DSC_K_CLASS_D, nullptr};
  dsc_descriptor control = desc("value !UL of !AZ");
  uint16_t length = 0;
  EXPECT_EQ(nelo_msg_format_d(&control, &length, &out, 42u, word("x")), 1u);
  EXPECT_EQ(std::string(out.dsc_a_pointer, out.dsc_w_length), "value 42 of x");
  EXPECT_EQ(length, 13);
  const uint32_t args[] = {7, word("yz")};
  EXPECT_EQ(nelo_msg_format_dl(&control, &length, &out, args), 1u);
  EXPECT_EQ(std::string(out.dsc_a_pointer, out.dsc_w_length), "value 7 of yz");
  std::string long_control(300, 'q');
  dsc_descriptor big = desc(long_control.c_str());
  // The work area holds 256 characters, so even a dynamic output cannot receive all 300.
  EXPECT_EQ(nelo_msg_format_d(&big, &length, &out), NELO$_TXTTRU);
  EXPECT_EQ(length, 256);
  char small[4];
  dsc_descriptor fixed{4, DSC_K_DTYPE_T, DSC_K_CLASS_S, small};
  // The text fits the work area but not the four-byte output, so the status is STRTRU, from
  // storing the result, and not TXTTRU.
  EXPECT_EQ(nelo_msg_format_d(&control, &length, &fixed, 1u, word("")), NELO$_STRTRU);
  EXPECT_EQ(length, 4);
  dsc_descriptor empty = desc("");
  EXPECT_EQ(nelo_msg_format_d(&empty, &length, &out), NELO$_INVALID_ARGUMENT);
  nelo_lib_sfree1_dd(&out);
}

TEST(Variants, WalkingTheVariableArgumentsBackAndForth) {
  char out[64];
  // The arguments are read as 255, back, 255 in hexadecimal, 1, back two, 255 again, skip the 1,
  // then 2. The 3 is never reached.
  EXPECT_EQ(nelo_msg_cformat("!UL!-!XL!UL!2(-)!UL!+!UL", out, sizeof out, 255u, 1u, 2u, 3u), 1u);
  EXPECT_STREQ(out, "255000000FF12552");
}

namespace {
cond_value via_list(const char* control, char* out, int size, ...) {
  va_list ap;
  va_start(ap, size);
  // The callee may consume ap, so it is not read again here, only ended.
  const cond_value st = nelo_msg_cformat_v(control, out, size, ap);
  va_end(ap);
  return st;
}
cond_value via_list_d(dsc_descriptor* control, uint16_t* length, dsc_descriptor* out, ...) {
  va_list ap;
  va_start(ap, out);
  const cond_value st = nelo_msg_format_v(control, length, out, ap);
  va_end(ap);
  return st;
}
}  // namespace

TEST(Variants, VaListForms) {
  char out[32];
  EXPECT_EQ(via_list("!AZ=!SL", out, sizeof out, word("n"), static_cast<uint32_t>(-3)), 1u);
  EXPECT_STREQ(out, "n=-3");
  char buf[8];
  dsc_descriptor d{8, DSC_K_DTYPE_T, DSC_K_CLASS_S, buf};
  dsc_descriptor control = desc("<!UL>");
  uint16_t length = 0;
  EXPECT_EQ(via_list_d(&control, &length, &d, 99u), 1u);
  EXPECT_EQ(std::string(buf, length), "<99>");
}

TEST(Variants, IllegalControlClassOfTheAnyClassForm) {
  dsc_descriptor out{0, DSC_K_DTYPE_T, DSC_K_CLASS_D, nullptr};
  // 7 stands for a class the call does not accept. The condition is signalled first; once
  // execution continues, the call returns an error status and leaves the output descriptor
  // untouched, so there is nothing to free.
  dsc_descriptor control{3, DSC_K_DTYPE_T, 7, const_cast<char*>("abc")};
  uint16_t length = 9;
  EXPECT_EQ(continuing([&] { return nelo_msg_format_d(&control, &length, &out); }), NELO$_INVALID_ARGUMENT);
  EXPECT_EQ(conditions(), std::vector<cond_value>{NELO$_ILLSTRCLA});
  EXPECT_EQ(out.dsc_a_pointer, nullptr);
}
