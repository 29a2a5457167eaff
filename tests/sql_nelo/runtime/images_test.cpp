// Loading images and symbols by name, with the "$" to "_" retry.
#include <gtest/gtest.h>
#include <sql_nelo/images.h>
#include <sql_nelo/memory.h>

#include <cstring>
#include <string>

namespace {

// Opens images and looks up symbols through string descriptors, then checks the statuses and error
// text of failed calls. The descriptor built here borrows the caller's characters and keeps their
// length in 16 bits, so the string must outlive it.
dsc_descriptor text(const char* s) {
  return dsc_descriptor{static_cast<uint16_t>(std::strlen(s)), DSC_K_DTYPE_T, DSC_K_CLASS_S, const_cast<char*>(s)};
}

TEST(Images, ADollarNameIsRetriedWithUnderscores) {
  // The library is loaded already under its own name, which the retry finds.
  dsc_descriptor name = text("libsql$nelo"), type = text(".so");
  nelo_handle image = nullptr;
  // With underscores the name and type give libsql_nelo.so.
  ASSERT_EQ(nelo_load_image_open(&image, 0, nullptr, &name, &type, nullptr, nullptr), 1u);
  ASSERT_NE(image, nullptr);
  dsc_descriptor symbol = text("nelo$mem_get_nt");
  void* address = nullptr;
  EXPECT_EQ(nelo_load_sym_lookup(image, &symbol, &address, nullptr, nullptr), 1u);
  // The address equals the one this program is linked to, so the open found the loaded library and
  // not a second copy.
  EXPECT_EQ(address, reinterpret_cast<void*>(&nelo_mem_get_nt));
  EXPECT_EQ(nelo_load_image_close(image, nullptr, nullptr), 1u);
}

TEST(Images, FailuresGiveTheImageErrorAndItsText) {
  dsc_descriptor name = text("no$such$image");
  nelo_handle image = nullptr;
  char buffer[40];
  // The descriptor goes in with the buffer's capacity of 40 and comes back with the length of the
  // text, which never exceeds that capacity.
  dsc_descriptor out{sizeof buffer, DSC_K_DTYPE_T, DSC_K_CLASS_S, buffer};
  uint16_t length = 0;
  EXPECT_EQ(nelo_load_image_open(&image, 0, nullptr, &name, nullptr, &length, &out), NELO$_IMAGE_ERROR);
  EXPECT_EQ(image, nullptr);
  EXPECT_GT(length, 0u);
  EXPECT_LE(length, sizeof buffer);
  EXPECT_EQ(out.dsc_w_length, length);
  // A name of 261 characters is refused for its length, with a status different from that of an
  // image that cannot be found.
  std::string longer(261, 'x');
  dsc_descriptor too_long = text(longer.c_str());
  EXPECT_EQ(nelo_load_image_open(&image, 0, nullptr, &too_long, nullptr, nullptr, nullptr), NELO$_NAME_TOO_LONG);
  EXPECT_EQ(nelo_load_image_open(nullptr, 0, nullptr, &name, nullptr, nullptr, nullptr), NELO$_ACCESS_VIOLATION);
  void* address = nullptr;
  dsc_descriptor symbol = text("x");
  EXPECT_EQ(nelo_load_sym_lookup(nullptr, &symbol, &address, nullptr, nullptr), NELO$_IMAGE_ERROR);
  EXPECT_EQ(nelo_load_image_close(nullptr, nullptr, nullptr), NELO$_IMAGE_ERROR);
}

}  // namespace
