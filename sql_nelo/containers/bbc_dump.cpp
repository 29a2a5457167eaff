// Diagnostic dumps of bitmaps through the terminal output: the handle's fields, then one
// line per atom. A dump reads no further than the data's size; it stops at an atom that
// does not decode.
#include <sql_nelo/bbc.h>
#include <sql_nelo/terminal.h>

#include "containers/bbc_internal.h"

using namespace nelo::containers;

namespace {

// Prints the handle's fields, then decodes atoms with a Walker that keeps a running base key,
// since an atom holds the length of its gap and not its own position.
void dump(const BBC& h, bool from_cursor) {
  nelo_printf(" BBC @ %p : buf @ %p : size = %ld bytes : curr @ %p\n", static_cast<const void*>(&h),
              static_cast<const void*>(h.buf), static_cast<long>(h.size), static_cast<const void*>(h.curr));
  nelo_printf("\trefKey = %ld (0x%.8x) : numKeys = %ld \n", static_cast<long>(h.refKey), h.refKey,
              static_cast<long>(h.numKeys));
  nelo_printf("\tmaxLength = %ld : tailLength = %ld \n", static_cast<long>(h.maxLength), static_cast<long>(h.tailLength));
  Walker w(h);
  // A cursor outside the data is ignored and the dump starts at the first atom; one exactly at buf
  // + size gives no atom lines. Pointer and base are set together, or the printed keys would be
  // shifted.
  if (from_cursor && h.curr != nullptr && h.curr >= h.buf && h.curr <= h.buf + h.size) {
    w.p = h.curr;
    w.base = h.currBase;
  }
  while (w.load()) {
    const Atom& a = w.a;
    // A gap counts bytes of eight keys: base 64 with gap 3 puts the tail at 64 + 24 = 88, printed
    // as 0x00000058.
    const auto after_gap = static_cast<uint32_t>(w.tail_base());
    nelo_printf("%.4lu %.8lu ", static_cast<unsigned long>(w.offset()), static_cast<unsigned long>(w.base));
    switch (a.kind) {
      case AtomKind::gap:
        nelo_printf("GAP/GAP gap[%ld] = %d,  base = 0x%.8x\n", static_cast<long>(a.gap), a.fill, after_gap);
        break;
      case AtomKind::map:
        nelo_printf("GAP/MAP gap[%ld] = %d, base = 0x%.8x, map[%d] = 0x", static_cast<long>(a.gap), a.fill, after_gap,
                    a.count);
        for (uint32_t i = 0; i < a.count; ++i) nelo_printf("%.2x", a.literals[i]);
        nelo_printf("\n");
        break;
      case AtomKind::bit:
        nelo_printf("GAP/BIT gap[%ld] = %d,  base = 0x%.8x, bit: %d (0x%.8x))\n", static_cast<long>(a.gap), a.fill,
                    after_gap, a.odd, after_gap + a.odd);
        break;
    }
    w.advance();
  }
}

}  // namespace

extern "C" int32_t nelo_bbc_dump(const BBC* handle) {
  if (handle == nullptr) return NELO_BBC_END;
  dump(*handle, true);
  return NELO_BBC_DONE;
}

extern "C" int32_t nelo_bbc_dump_all(const BBC* handle) {
  if (handle == nullptr) return NELO_BBC_END;
  dump(*handle, false);
  return NELO_BBC_DONE;
}

extern "C" int32_t nelo_bbc_dump_blk(const BBC* handle) { return nelo_bbc_dump_all(handle); }

// Wraps raw atoms in a temporary handle with refKey 0, so printed keys count from the start of the
// map. A null address gives the header lines only.
extern "C" int32_t nelo_bbc_dumpMap(const uint8_t* address, uint16_t length) {
  BBC h{};
  h.buf = const_cast<uint8_t*>(address);
  h.size = address != nullptr ? length : 0;
  h.maxLength = h.size;
  return nelo_bbc_dump(&h);
}

// The count is 16 bits, low byte first, and leaves out its own two bytes: 0x05 0x01 gives 5 + 256
// = 261 bytes from counted + 2.
extern "C" int32_t nelo_bbc_dumpMapAsciw(const uint8_t* counted) {
  if (counted == nullptr) return NELO_BBC_END;
  const uint16_t length = static_cast<uint16_t>(counted[0] | (counted[1] << 8));
  return nelo_bbc_dumpMap(counted + 2, length);
}

// The key is printed as signed, so 4294967295 shows as -1. The failure line appears even for a
// null handle.
extern "C" int32_t nelo_bbc_dump_failure(const BBC* handle, int32_t status, uint32_t key) {
  nelo_printf("Failure key = %d , status: %d\n", static_cast<int>(key), static_cast<int>(status));
  return nelo_bbc_dump_blk(handle);
}
