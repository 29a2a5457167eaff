// The traces that bit 4 of the debug flags turns on.
#include <gtest/gtest.h>
#include <sql_nelo/conditions.h>
#include <sql_nelo/handlers.h>

#include <string>
#include <vector>

#include "conditions/debug_trace.h"

namespace {

// Captures the library's debug traces through hooks and checks their presence and order for one
// signal that ends in an unwind. install routes both kinds of trace line into g_lines, and find
// gives the index of the first exact match, so comparing indexes compares times. g_flags is read
// when the hook is called, which lets a test change it after install.
std::vector<std::string> g_lines;
uint32_t g_flags = 16;

void install() {
  nelo::conditions::trace_hooks hooks;
  hooks.flags = [] { return g_flags; };
  // Stores the control string without its arguments, which is why the expected texts still contain
  // directives such as !AC and !XL.
  hooks.formatted = [](const char* control, uint32_t, const uint32_t*) { g_lines.push_back(control); };
  hooks.plain = [](const char* text) { g_lines.push_back(text); };
  nelo::conditions::set_trace_hooks(hooks);
}

size_t find(const std::string& text) {
  for (size_t i = 0; i < g_lines.size(); ++i)
    if (g_lines[i] == text) return i;
  return std::string::npos;
}

TEST(DebugTrace, RaiseDispatchAndUnwindAreTracedInOrder) {
  install();
  auto body = [](void*, nelo_frame_record*) -> uint32_t {
    nelo_chf_signal(2, 0x056E8012u, 9);
    return 1;
  };
  EXPECT_EQ(nelo_chf_call_with_handler(body, nullptr, nelo$chf_sig_to_ret, nullptr), 0x056E8012u);
  const size_t raise = find("%SQL_NELO_DEBUG-I-In nelo_nt_raise_exception:\n");
  const size_t param = find("        Param 2: 0x9\n");
  const size_t code = find("    Raising an NT exception using code 0xc29a0002\n");
  const size_t dispatch = find("%SQL_NELO_DEBUG-I-In ots_bliss_static_handler:");
  const size_t calling = find("    Handler we are calling is !AC at 0x!XL");
  const size_t unwind = find("%SQL_NELO_DEBUG-I-Unwinding to caller of establisher:");
  // npos is the largest size_t, so without these checks a missing last line would pass the order
  // comparisons.
  ASSERT_NE(raise, std::string::npos);
  ASSERT_NE(param, std::string::npos);
  ASSERT_NE(code, std::string::npos);
  ASSERT_NE(dispatch, std::string::npos);
  ASSERT_NE(calling, std::string::npos);
  ASSERT_NE(unwind, std::string::npos);
  EXPECT_LT(raise, param);
  EXPECT_LT(param, code);
  EXPECT_LT(code, dispatch);
  EXPECT_LT(dispatch, calling);
  EXPECT_LT(calling, unwind);
}

TEST(DebugTrace, OffWithoutBitFour) {
  install();
  // Sets bits 0 to 3 and leaves out bit 4, whose value is 16.
  g_flags = 15;
  auto body = [](void*, nelo_frame_record*) -> uint32_t {
    nelo_chf_signal_1(0x056E8012u);
    return 1;
  };
  nelo_chf_call_with_handler(body, nullptr, nelo$chf_sig_to_ret, nullptr);
  EXPECT_TRUE(g_lines.empty());
}

}  // namespace
