// The date-time text readers: absolute and delta times (nelo_dt_bintim), SQL date-time and
// interval texts of every subtype and precision (nelo_dt_date_text_to_quad, and what it
// reads written back with nelo_dt_date_cvt_to_text), texts read by a picture or by the
// fixed forms (nelo_dt_convert_date_string), and the date-time item lists (parse, pack,
// unpack, format) taken as they come.
//
// Input: a selector octet, a kind octet (an index into the valid subtypes, or for the
// item lists 0 parse, 1 pack, 2 unpack, 3 format), a precision octet, then the text (for the picture reader: picture, NUL, text; for the item
// lists: the list's octets).
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <sql_nelo/datetime.h>
#include <sql_nelo/itemlist.h>

#include "fuzz_input.h"
#include "signalled.h"

namespace {

constexpr int32_t kSubtypes[] = {0,     0x007, 0x038, 0x03F, 0x201, 0x202, 0x203, 0x204, 0x208,
                                 0x210, 0x220, 0x20C, 0x21C, 0x23C, 0x218, 0x238, 0x230, 0x123};

dsc_descriptor text_of(std::string& s) {
  return dsc_descriptor{static_cast<uint16_t>(s.size() > 0xFFFF ? 0xFFFF : s.size()), DSC_K_DTYPE_T,
                        DSC_K_CLASS_S, s.data()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const uint8_t selector = in.u8();
  const uint8_t kind = in.u8();
  const int32_t subtype = kSubtypes[kind % (sizeof kSubtypes / sizeof kSubtypes[0])];
  const uint8_t precision = in.u8();
  std::string text = in.rest_text();

  fuzz::signals_returned([&] {
    switch (selector % 5) {
      case 0: {
        dsc_descriptor d = text_of(text);
        int64_t t = 0;
        nelo_dt_bintim(&d, &t);
        break;
      }
      case 1: {
        const int32_t fraction = -static_cast<int32_t>(precision % 4);  // 0, -1, -2, -3
        const int32_t leading = precision >> 4;                           // 0-15
        int32_t precisions[2] = {};
        int64_t value = 0;
        const cond_value st = nelo_dt_date_text_to_quad(static_cast<int32_t>(text.size()), text.data(), subtype,
                                                        fraction, (precision & 4) ? nullptr : precisions, &value,
                                                        leading);
        // What was read is written back at the precisions it was read with.
        if ((st & 1) && (precision & 4) == 0 && nelo_dt_valid_datetime_subtype(subtype, precisions[0], precisions[1], 0) == 1) {
          const int32_t n = nelo_dt_date_text_size(subtype, precisions[1], precisions[0]);
          if (n > 0 && n < 200) {
            std::vector<char> out(static_cast<size_t>(n));
            nelo_dt_date_cvt_to_text(out.data(), static_cast<uint16_t>(n), subtype, precisions[1], precisions[0], &value);
          }
        }
        break;
      }
      case 2: {
        // Picture, NUL, text; flags from the precision octet.
        const size_t nul = text.find('\0');
        std::string picture = nul == std::string::npos ? text : text.substr(0, nul);
        std::string value = nul == std::string::npos ? std::string() : text.substr(nul + 1);
        dsc_descriptor p = text_of(picture), v = text_of(value);
        const uint32_t flags = precision & 0x17;
        int64_t t = 0;
        nelo_dt_convert_date_string(&v, &t, (precision & 0x80) ? nullptr : &p, &flags);
        break;
      }
      case 3:
      case 4: {
        // The octets as an item list, into an output of any size up to 128 octets.
        std::vector<uint8_t> out(precision % 129);
        const auto length = static_cast<int32_t>(text.size());
        const int32_t room = static_cast<int32_t>(out.size());
        switch (kind % 4) {
          case 0: nelo_dt_parse_datetime(length, text.data(), room, out.data()); break;
          case 1: nelo_dt_pack_datetime(length, text.data(), room, out.data()); break;
          case 2: nelo_dt_unpack_datetime(length, text.data(), room, out.data()); break;
          default: nelo_dt_format_datetime(length, text.data(), room, out.data()); break;
        }
        break;
      }
    }
  });
  return 0;
}
