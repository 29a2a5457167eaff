// The directive formatter: any control text with any arguments, through the counting
// variants (which check that enough arguments remain, so no directive reads past the
// argument array).
//
// Input: one mode octet, one output-size octet, one argument count octet, then the
// argument words (4 octets each), then the control text.
//
// Arguments are either addresses or numbers depending on the directive that consumes
// them, which only the formatter knows. Two modes keep every reading of them defined:
// - mode bit 0 clear ("addresses"): every argument points into the arena, a fixed region
//   whose 32-bit words all hold addresses of the arena itself. Any reading is then safe:
//   as a number it is a value near 0x10000; as a counted string, a descriptor, a
//   NUL-terminated string (the word's top octet is 0) or a 64-bit time it lies in the
//   arena; as a length (!AD, !AF) it is at most about 64 KiB and the arena is larger.
// - mode bit 0 set ("numbers"): the control text loses every directive letter that takes
//   an address ("A", "Q", "D", "T" become "L") and the arguments are the input's words.
#include <sys/mman.h>

#include "fuzz_input.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <sql_nelo/format.h>

namespace {

constexpr uintptr_t kArenaBase = 0x10000;
constexpr size_t kArenaSize = 0x30000;

bool map_arena() {
  void *p = mmap(reinterpret_cast<void *>(kArenaBase), kArenaSize, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  if (p != reinterpret_cast<void *>(kArenaBase)) __builtin_trap();
  auto *words = static_cast<uint32_t *>(p);
  // Word i holds the address of a word near the arena's start: a readable address, a small
  // 16-bit length (the low half), a counted-string length under 256 and a NUL top octet.
  for (size_t i = 0; i < kArenaSize / 4; ++i) words[i] = kArenaBase + 4 * (i % 64);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool mapped = map_arena();
  (void)mapped;
  fuzz::Input in(data, size);
  const uint8_t mode = in.u8();
  const uint8_t out_size = in.u8();
  const uint8_t count = static_cast<uint8_t>(in.u8() % 33);
  std::vector<uint32_t> args(count + 1u);  // never empty, so .data() is an array
  for (uint8_t i = 0; i < count; ++i) {
    uint32_t word = in.u32();
    args[i] = (mode & 1) ? word : static_cast<uint32_t>(kArenaBase + 4 * (word % 256));
  }
  std::string control = in.rest_text();
  if (mode & 1) {
    for (char &c : control)
      if (c == 'A' || c == 'Q' || c == 'D' || c == 'T') c = 'L';
  }

  std::vector<char> out(out_size + 1u);
  if (mode & 2) {
    // NUL-terminated control and output; the control ends at its first NUL.
    nelo_msg_cformat_cl(control.c_str(), out.data(), static_cast<int>(out.size()), count, args.data());
    if (std::memchr(out.data(), 0, out.size()) == nullptr) __builtin_trap();
  } else {
    dsc_descriptor ctl{static_cast<uint16_t>(control.size() > 0xFFFF ? 0xFFFF : control.size()),
                       DSC_K_DTYPE_T, DSC_K_CLASS_S, control.data()};
    dsc_descriptor dst{static_cast<uint16_t>(out_size), DSC_K_DTYPE_T, DSC_K_CLASS_S, out.data()};
    uint16_t length = 0xFFFF;
    cond_value st = nelo_msg_format_cl(&ctl, &length, &dst, count, args.data());
    // Whatever the status, the length written never exceeds the output.
    if (length != 0xFFFF && length > out_size) __builtin_trap();
    (void)st;
  }
  return 0;
}
