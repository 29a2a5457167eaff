// The code page of a code-set name, as the console sets see it.
#include <gtest/gtest.h>

#include "platform/codepage.h"

namespace {

TEST(CodesetNumbers, KnownCodeSetsHaveTheirWindowsNumbers) {
  using nelo::platform::code_page_of_codeset;
  EXPECT_EQ(code_page_of_codeset("UTF-8"), 65001u);
  EXPECT_EQ(code_page_of_codeset("utf-8"), 65001u);
  EXPECT_EQ(code_page_of_codeset("SHIFT_JIS"), 932u);
  EXPECT_EQ(code_page_of_codeset("CP1252"), 1252u);
  EXPECT_EQ(code_page_of_codeset("JOHAB"), 1361u);
  EXPECT_EQ(code_page_of_codeset("IBM850"), 850u);
  EXPECT_EQ(code_page_of_codeset("NO-SUCH-SET"), 0u);
  EXPECT_EQ(code_page_of_codeset(nullptr), 0u);
}

}  // namespace
