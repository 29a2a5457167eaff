// The condition area's traces reach the terminal output once the debug flags ask for them.
#include <sql_nelo/config.h>
#include <sql_nelo/terminal.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conditions/debug_trace.h"
#include "runtime/areas.h"
#include "sql_nelo/config/temp_registry.h"
#include "sql_nelo/config/text_dsc.h"

namespace {

std::vector<std::string> g_lines;
void collect(void*, const char* text, uint32_t length) { g_lines.emplace_back(text, length - 2); }

TEST(TraceHooks, DebugFlagBit4SendsTracesToTheOutput) {
  TempRegistry reg;
  reg.product("V8.0", "/opt/z", "NELO_DEBUG_FLAGS = sz:E\n");
  ASSERT_TRUE(nelo::runtime::area_msgfiles.process_attach());
  EXPECT_FALSE(nelo::conditions::tracing());
  dsc_descriptor prog = text_dsc("p"), ver = text_dsc("V8.0");
  ASSERT_EQ(nelo_env_init(&prog, &ver, nullptr), 1u);
  EXPECT_TRUE(nelo::conditions::tracing());
  nelo_io_set_output_callback(collect, nullptr);
  nelo::conditions::trace_plain("plain %d", 7);
  nelo::conditions::trace_formatted("value !XL", {0xABCu});
  EXPECT_EQ(g_lines, (std::vector<std::string>{"plain 7", "value 00000ABC"}));
  const char* name = reinterpret_cast<const char*>(nelo::conditions::trace_symbol(
      static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&nelo_env_init))));
  // A program does not export its routines: the name is the module's and an offset.
  EXPECT_EQ(std::string(name + 1, static_cast<uint8_t>(name[0])).rfind("test_sql_nelo_config_internal!", 0), 0u);
}

}  // namespace
