// Stored query outlines written back as "create outline" text.
#include <string>
#include <vector>

#include "bridge_fixture.h"
#include "outline.h"

namespace {

// Gives each test a connection and an empty statement block to format into. SetUp runs the base
// first and TearDown goes in reverse, releasing the block while its connection still exists.
class Outline : public BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    ctx_ = connect(ZEL_INIT_NO_SETTINGS);
    stmt_ = zel::newStmt(ctx_, nullptr, nullptr);
  }
  void TearDown() override {
    zel::releaseStmtBlock(ctx_, stmt_, false);
    Disconnect(ctx_, 0);
    BridgeTest::TearDown();
  }
  // The text, or "<none>" when formatOutline gives nothing; the length must match it.
  std::string text(const std::vector<uint8_t>& outline) {
    // A marker value: when no text is returned, it must still be there, which shows that the
    // length was left alone.
    uint32_t length = 12345;
    const char* t = zel::formatOutline(ctx_, stmt_, static_cast<uint32_t>(outline.size()), outline.data(), &length);
    if (t == nullptr) {
      EXPECT_EQ(length, 12345u);
      return "<none>";
    }
    // Measures up to the first zero byte, so the text must be terminated exactly at the reported
    // length.
    EXPECT_EQ(std::string(t).size(), length);
    return std::string(t, length);
  }
  // Appends a one-byte count and the text, so a text can have at most 255 bytes. Taking and
  // returning the vector lets calls be chained.
  static std::vector<uint8_t> counted(std::vector<uint8_t> out, const std::string& s) {
    out.push_back(static_cast<uint8_t>(s.size()));
    out.insert(out.end(), s.begin(), s.end());
    return out;
  }

  CCtx* ctx_ = nullptr;
  Stmt* stmt_ = nullptr;
};

}  // namespace

// The first byte must be 1. A list that simply stops is as good as one ended by 255, and the
// compliance line is written even when nothing else was.
TEST_F(Outline, VersionOnlyAndBadVersion) {
  EXPECT_EQ(text({1}), "compliance optional ;\n");
  EXPECT_EQ(text({1}).size(), 22u);
  EXPECT_EQ(text({2, 255}), "<none>");
  EXPECT_EQ(text({}), "<none>");
}

TEST_F(Outline, NamedQueryWithAnAccessPath) {
  std::vector<uint8_t> o = counted({1, 4}, "Q");
  // 20 opens the query, 10 is the access path, 3 closes the query and 255 ends the list.
  for (uint8_t c : {20, 10, 3, 255}) o.push_back(c);
  EXPECT_EQ(text(o), "create outline \"Q\"\n as ( \n  query (\n    access path any \n    )\n  compliance optional ;\n");
}

// Two index codes in a row share one "access path index" with a comma between the names. An
// unknown code, 26 = 0x1A, leaves a note and the walk goes on. The flags of code 7 are read before
// it but printed after it, since compliance and options are held back for the end.
TEST_F(Outline, IndexRunsJoinsNumbersAndOptions) {
  std::vector<uint8_t> o = counted({1, 14}, "I1");
  o.push_back(14);
  o = counted(o, "I2");
  o.push_back(16);
  // The operand has four bytes, low byte first, and is signed: FE FF FF FF is -2.
  for (uint8_t b : {5, 0xFE, 0xFF, 0xFF, 0xFF}) o.push_back(b);  // mode -2
  for (uint8_t b : {7, 0x09, 0, 0, 0}) o.push_back(b);           // mandatory, fast first
  o.push_back(26);
  o.push_back(255);
  o.push_back(11);  // after the end: not read
  EXPECT_EQ(text(o),
            "access path index \"I1\", \"I2\"\n  join by cross to \nmode -2** unable to dump code 0x1A \ncompliance mandatory \n"
            "execution options (  fast first );\n");
}

TEST_F(Outline, IdsCommentsNamesRoutinesAndNesting) {
  std::vector<uint8_t> o{1, 6, 0xAA};
  // The id consists of four 32-bit numbers stored low byte first and printed as eight hex digits
  // each. The byte 0xAA before them does not appear in the text.
  for (uint32_t n : {0x01020304u, 0xA0B0C0D0u, 0u, 0xFFFFFFFFu})
    for (int i = 0; i < 4; ++i) o.push_back(static_cast<uint8_t>(n >> (8 * i)));
  o.push_back(8);
  o = counted(o, "note");
  o.push_back(21);
  o.push_back(9);
  o = counted(o, "T");
  o.push_back(3);
  o.push_back(25);
  o = counted(o, "R");
  o = counted(o, "M");
  for (uint8_t b : {7, 0, 0, 0}) o.push_back(b);
  o.push_back(24);
  o.push_back(3);
  o.push_back(3);  // never below 0
  // Opens one level again after the closes, so the compliance line is indented by two blanks.
  o.push_back(23);
  EXPECT_EQ(text(o),
            "id '01020304A0B0C0D000000000FFFFFFFF'\n-- note\nordered (\n  \"T\" 3 \"R\" MODULE \" M\" 7 floating "
            "subquery (\n  compliance optional ;\n");
}

// An operand that does not fit in the remaining bytes stops the walk without an error, and what
// was written before it stays. The name claims 5 bytes but has 1, and the mode and the flags need
// 4 but have 2, so none of them shows.
TEST_F(Outline, OperandsPastTheEndEndTheWalk) {
  EXPECT_EQ(text({1, 4, 5, 'a'}), "compliance optional ;\n");
  EXPECT_EQ(text({1, 10, 5, 1, 2}), "access path any \ncompliance optional ;\n");
  EXPECT_EQ(text({1, 7, 2, 0}), "compliance optional ;\n");
}
