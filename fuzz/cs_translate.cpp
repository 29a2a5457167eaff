// Character-set translation of every pair of the catalogue's 37 sets, in every mode, into
// rooms of every size, plus the padded form, SQL TRANSLATE tables, the code page 850 and
// DEC MCS converters and the measuring routines.
//
// Input: source row, destination row, mode, room and replacement octets, then the text.

#include "fuzz_input.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include <sql_nelo/charsets.h>

namespace {

uint16_t id_of_row(uint8_t row) {
  const nelo_cset *cs = nelo_cs_cset_by_rowid(row % nelo_cs_get_cset_card());
  return cs ? static_cast<uint16_t>(cs->id) : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::Input in(data, size);
  const uint8_t source_row = in.u8();
  const uint8_t destination_row = in.u8();
  const uint8_t mode = in.u8();
  const uint16_t room = static_cast<uint16_t>(in.u16() % 1025);
  const uint32_t replacement = in.u32();
  std::vector<uint8_t> text = in.rest();
  if (text.size() > 0xFFFF) text.resize(0xFFFF);
  const uint16_t length = static_cast<uint16_t>(text.size());
  const uint16_t from = id_of_row(source_row), to = id_of_row(destination_row);

  // Exactly the room, so that any write past it is seen.
  std::vector<uint8_t> out(room);
  uint16_t written = room;
  cond_value st = nelo_cs_translate(text.data(), length, from, out.data(), &written, to, mode % 4, replacement);
  if (written > room) __builtin_trap();
  (void)st;

  written = room;
  nelo_cs_translate_padded(text.data(), length, from, out.data(), &written, to, mode % 4, replacement, replacement,
                           (mode >> 2) % 5);
  if (written > room) __builtin_trap();

  // In place: the source and destination may overlap.
  if (room >= length) {
    std::vector<uint8_t> both(text);
    both.resize(room);
    written = room;
    nelo_cs_translate(both.data(), length, from, both.data(), &written, to, mode % 4, replacement);
    if (written > room) __builtin_trap();
  }

  // SQL TRANSLATE: the text's first half as from-list, second half as to-list, itself as source.
  const uint16_t half = length / 2;
  written = room;
  nelo_cs_translate_table(from, text.data(), half, text.data() + half, length - half, text.data(), length,
                          out.data(), &written);
  if (written > room) __builtin_trap();
  written = room;
  nelo_cs_translate_table_mocs(from, text.data(), half, text.data() + half, length - half, text.data(), length,
                               out.data(), &written);
  if (written > room) __builtin_trap();

  nelo_cs_trans_dos_mcs(text.data(), length, out.data(), room, mode % 4, replacement);
  nelo_cs_trans_mcs_dos(text.data(), length, out.data(), room, mode % 4, replacement);

  if (const nelo_cset *cs = nelo_cs_cset_by_id(from)) {
    nelo_cs_strlen_char(cs, text.data(), length);
    nelo_cs_strlen_cell(cs, text.data(), length);
  }
  nelo_cs_clength(text.data(), length);
  nelo_cs_clength_h(text.data(), length);
  nelo_cs_clength_sj(text.data(), length);
  nelo_cs_clength_utf(text.data(), length);
  uint32_t code = 0;
  int32_t consumed = nelo_cs_get_code_point(from, length, text.data(), &code, 4, 0);
  (void)consumed;
  return 0;
}
