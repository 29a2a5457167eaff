// The small exports of the frame, called as the provider calls them.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zelnet/zelnet.h>

#include <string>

namespace {

// Slot 0 tells Init how many slots are meaningful, and slot 6 can carry the address of an existing
// driver.
InitBlock block(int64_t count, int64_t version, int64_t flags, int64_t reuse = 0) {
  InitBlock b{};
  b.slot[0] = count;
  b.slot[1] = version;
  b.slot[2] = 9;
  b.slot[3] = flags;
  b.slot[4] = 77;
  b.slot[6] = reuse;
  return b;
}

// Init writes its answer over the caller's block, flags included, so a block has to be filled
// again before each call.
void expectPidSlots(const InitBlock& b) {
  EXPECT_EQ(b.slot[0], 73502);
  EXPECT_EQ(b.slot[1], 20170104);
  EXPECT_EQ(b.slot[2], getpid());
  EXPECT_EQ(b.slot[3], 0);
}

}  // namespace

TEST(Init, CheckOnlyWarnsOnlyForAnotherVersion) {
  for (int64_t version : {73502, 12345}) {
    InitBlock b = block(4, version, 0x4);
    testing::internal::CaptureStdout();
    Driver* d = Init(&b, 0, nullptr, 0, nullptr);
    std::string out = testing::internal::GetCapturedStdout();
    // With flag 0x4 the result is the plain value 1, not a driver, so it must not be dereferenced
    // or finalized.
    EXPECT_EQ(reinterpret_cast<intptr_t>(d), 1);
    expectPidSlots(b);
    if (version == 73502) {
      EXPECT_EQ(out, "");
    } else {
      EXPECT_NE(out.find(" ZELACCESS_Init *** INFO: driver version 12345 differs from shared image version 73502 \n"),
                std::string::npos)
          << out;
    }
  }
}

TEST(Init, ReusesTheDriverOnlyWhenSevenSlotsAreMeaningful) {
  InitBlock first = block(4, 73502, 0x200);
  Driver* d = Init(&first, 0, nullptr, 5, nullptr);
  ASSERT_NE(d, nullptr);
  expectPidSlots(first);

  // The address is in slot 6, the seventh slot, so a count of 7 covers it. With 6 below, the same
  // address is ignored and a new driver is made.
  InitBlock again = block(7, 73502, 0x200, static_cast<int64_t>(reinterpret_cast<uintptr_t>(d)));
  EXPECT_EQ(Init(&again, 0, nullptr, 5, nullptr), d);

  InitBlock six = block(6, 73502, 0x200, static_cast<int64_t>(reinterpret_cast<uintptr_t>(d)));
  Driver* other = Init(&six, 0, nullptr, 5, nullptr);
  EXPECT_NE(other, d);
  // Two drivers exist, not three, because the second call returned d; each is finalized once.
  Finalize(other);
  Finalize(d);
}

TEST(Frame, SmallExports) {
  EXPECT_EQ(InitExec(), 0);
  InitBlock b{};
  EXPECT_EQ(GetPID(&b), getpid());
  expectPidSlots(b);
  unsigned char rec[16];
  // The 0xEE fill makes untouched bytes visible: Action clears bytes 0, 1 and 8 to 15 but leaves
  // byte 2.
  for (auto& c : rec) c = 0xEE;
  EXPECT_EQ(Action(rec), 1);
  EXPECT_EQ(rec[0], 0);
  EXPECT_EQ(rec[1], 0);
  EXPECT_EQ(rec[2], 0xEE);
  for (int i = 8; i < 16; ++i) EXPECT_EQ(rec[i], 0) << i;
  EXPECT_EQ(Action(nullptr), 1);
  ReleaseMemory(nullptr, nullptr);
}

TEST(Frame, LastErrorWithoutAnyContextIsNull) {
  EXPECT_EQ(GetLastErrorMessage(nullptr), nullptr);
  int32_t status = 5, code = 6;
  EXPECT_EQ(GetLastException(nullptr, &status, &code), nullptr);
  // With no error to report, the caller's status keeps its old value.
  EXPECT_EQ(status, 5);
}
