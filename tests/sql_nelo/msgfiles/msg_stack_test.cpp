// Stack dumps and symbol names through the terminal output.
#include <sql_nelo/messages.h>
#include <sql_nelo/terminal.h>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> g_lines;
// Lines arrive with a two-character ending, which is dropped. The length is unsigned, so a line
// shorter than 2 would wrap to a huge value.
void collect(void*, const char* text, uint32_t length) { g_lines.emplace_back(text, length - 2); }

// Turns a counted string, whose first byte is its length, into a std::string.
std::string counted(const uint8_t* t) { return std::string(reinterpret_cast<const char*>(t + 1), t[0]); }

TEST(Symbols, ExportedRoutinesAreNamedWithModuleAndOffset) {
  uint8_t text[256];
  uint32_t displacement = 99;
  // Three bytes past the routine's start must give "+ 3" in the text and 3 as the displacement.
  const void* address = reinterpret_cast<const char*>(&nelo_msg_put) + 3;
  EXPECT_EQ(nelo_std_lookup_symbol(text, &displacement, address), 1u);
  EXPECT_EQ(counted(text), "libsql_nelo.so!nelo_msg_put + 3");
  EXPECT_EQ(displacement, 3u);
  // Address 16 belongs to no loaded module. The text is filled in all the same, and the
  // displacement may be null.
  EXPECT_EQ(nelo_std_lookup_symbol(text, nullptr, reinterpret_cast<const void*>(16)), NELO$_MSG_NOT_FOUND);
  EXPECT_EQ(counted(text), "module not found");
  EXPECT_EQ(nelo_std_lookup_symbol(nullptr, nullptr, address), NELO$_ACCESS_VIOLATION);
  EXPECT_EQ(nelo_std_load_symbols(), 1);
}

TEST(StackDump, CalledByAndFrameLines) {
  nelo_io_set_output_callback(collect, nullptr);
  // With no exception pointers the dump starts from the call itself, so the first line names the
  // dump routine. Addresses vary from run to run, so most checks compare only the start of a line.
  nelo_std_dump_nt_stack(nullptr, nullptr, 0, 0);
  ASSERT_GE(g_lines.size(), 6u);
  EXPECT_EQ(g_lines[0].rfind("+++++ Called by ", 0), 0u) << g_lines[0];
  EXPECT_NE(g_lines[0].find(" : libsql_nelo.so!nelo_std_dump_nt_stack + "), std::string::npos) << g_lines[0];
  EXPECT_EQ(g_lines[1], "No handler for this frame");
  // No frame pointer is known without a context, so Fp is printed as zero.
  EXPECT_EQ(g_lines[2].rfind("Fp: 00000000 Ra: ", 0), 0u) << g_lines[2];
  EXPECT_EQ(g_lines[3], "(UNKNOWN FPO TYPE)");
  EXPECT_EQ(g_lines[4], std::string(80, '-'));
  EXPECT_EQ(g_lines[5].rfind("Saved PC = ", 0), 0u) << g_lines[5];
}

TEST(StackDump, FaultRecordAndSignal) {
  nelo_io_set_output_callback(collect, nullptr);
  nelo_exception_record record{};
  record.address = reinterpret_cast<void*>(&nelo_msg_get);
  nelo_context context{};
  // This value has to come back as the Fp field of the first frame.
  context.ebp = 0x1234;
  nelo_exception_pointers pointers{&record, &context};
  nelo_signal_record signal{};
  signal.condition = NELO$_BUGCHECK;
  testing::internal::CaptureStderr();
  // The two outputs are separate: the stack goes to the callback, and the signal's message goes to
  // stderr.
  nelo_std_dump_nt_stack(&pointers, &signal, 1, 0);
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_GE(g_lines.size(), 3u);
  char expect[80];
  // The exact start of the routine is used as the fault address, hence the offset 0; the address
  // itself is printed as its low 32 bits.
  std::snprintf(expect, sizeof expect, "***** Exception at %08X : libsql_nelo.so!nelo_msg_get + 0",
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(&nelo_msg_get)));
  EXPECT_EQ(g_lines[0], expect);
  // The return address is not predictable, so it is copied from the line itself. Only the first 17
  // characters, up to "Ra: ", are really compared.
  EXPECT_EQ(g_lines[2], "Fp: 00001234 Ra: " + g_lines[2].substr(17));
  EXPECT_EQ(err, "%NELO-F-BUGCHECK, internal consistency failure\n");
}

int g_interp_calls = 0;
void interp(const void*, uint32_t, int) { ++g_interp_calls; }

// The last argument switches on the hand-over of interpreter frames. Both wrappers take no
// arguments because plvs_exe_interp calls back without any.
void dump_with_interpreter() { nelo_std_dump_nt_stack(nullptr, nullptr, 0, 1); }
void dump_without_interpreter() { nelo_std_dump_nt_stack(nullptr, nullptr, 0, 0); }

TEST(StackDump, InterpreterFramesGoToTheRegisteredRoutine) {
  EXPECT_EQ(nelo_register_dmp_interp_routine(interp), &interp);
  nelo_io_set_output_callback(collect, nullptr);
  nelo_std_dump_nt_stack(nullptr, nullptr, 0, 1);
  EXPECT_EQ(g_interp_calls, 0);  // no interpreter frames on this stack
  // The stand-in agent library holds a routine with the interpreter's name.
  void* lib = dlopen(FAKE_AGENT_HOME "/agentbin/libzelevnt.so", RTLD_NOW);
  ASSERT_NE(lib, nullptr);
  auto interp_frame = reinterpret_cast<int (*)(void (*)())>(dlsym(lib, "plvs_exe_interp"));
  ASSERT_NE(interp_frame, nullptr);
  // The interpreter's frame is on the stack this time, yet with the switch off the routine must
  // not be called.
  interp_frame(dump_without_interpreter);
  EXPECT_EQ(g_interp_calls, 0);
  interp_frame(dump_with_interpreter);
  // One interpreter frame on the stack means exactly one call.
  EXPECT_EQ(g_interp_calls, 1);
  bool named = false;
  // The interpreter's frame must also show up by module and name among the collected lines.
  for (const std::string& l : g_lines) named = named || l.find("libzelevnt.so!plvs_exe_interp + ") != std::string::npos;
  EXPECT_TRUE(named);
}

}  // namespace
