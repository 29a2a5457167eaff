// Item lists: the character-set information request (a packed list of items, read up to
// its length) answered into result lists of every size, both lists printed; and the
// information item lists of the logical-name routines (any codes, any buffer sizes, real
// buffers) through nelo_env_set_list and nelo_env_get_list. The date-time item lists are
// in dt_text.
//
// Input: a mode octet (bit 0: 0 character-set request, 1 logical names; bit 1: dump),
// then for the request a 16-bit result size and the request's octets; for the logical
// names an item count octet, per item a code octet, a 16-bit buffer length and that many
// value octets, then the name.
#include <cstdint>
#include <string>
#include <vector>

#include <sql_nelo/charsets.h>
#include <sql_nelo/config.h>
#include <sql_nelo/itemlist.h>

#include "fuzz_input.h"
#include "signalled.h"

namespace {

void charset_request(fuzz::Input& in, bool dump) {
  const uint16_t result_size = static_cast<uint16_t>(in.u16() % 2049);
  const std::vector<uint8_t> request = in.rest();
  std::vector<uint8_t> result(result_size);  // exactly the room, so a write past it is seen
  nelo_cs_system_info(static_cast<uint32_t>(request.size()), request.data(), result_size, result.data(), dump);
  if (dump) {
    nelo_cs_dump_item(static_cast<uint32_t>(request.size()), request.data());
    nelo_cs_dump_res(result_size, result.data());
  }
}

void logical_names(fuzz::Input& in) {
  static const std::string program = "fuzz", version = "FUZZ";
  const dsc_descriptor p{4, DSC_K_DTYPE_T, DSC_K_CLASS_S, const_cast<char*>(program.data())};
  const dsc_descriptor v{4, DSC_K_DTYPE_T, DSC_K_CLASS_S, const_cast<char*>(version.data())};
  cond_value status = 0;
  nelo_env_init(&p, &v, &status);

  const uint8_t count = in.u8() % 8;
  std::vector<std::vector<char>> buffers(count);
  std::vector<uint16_t> lengths(count, 0xFFFF);
  std::vector<nelo_item3> items(count + 1u, nelo_item3{0, 0, nullptr, nullptr});
  for (uint8_t i = 0; i < count; ++i) {
    const uint8_t code = in.u8();
    const uint16_t room = static_cast<uint16_t>(in.u16() % 300);
    const std::vector<uint8_t> value = in.bytes(room);
    buffers[i].assign(value.begin(), value.end());
    buffers[i].resize(room);
    items[i] = nelo_item3{room, static_cast<uint16_t>(code == 0 ? 2 : code), buffers[i].data(), &lengths[i]};
  }
  std::string name = in.rest_text();
  if (name.size() > 300) name.resize(300);
  const dsc_descriptor n{static_cast<uint16_t>(name.size()), DSC_K_DTYPE_T, DSC_K_CLASS_S, name.data()};
  static const std::string user = "NELO_ENV_USER";
  const dsc_descriptor table{static_cast<uint16_t>(user.size()), DSC_K_DTYPE_T, DSC_K_CLASS_S,
                             const_cast<char*>(user.data())};
  nelo_env_set_list(&table, nullptr, &n, items.data());
  nelo_env_get_list(nullptr, &table, nullptr, &n, items.data());
  for (uint8_t i = 0; i < count; ++i)
    if (lengths[i] != 0xFFFF && lengths[i] > items[i].buffer_length) __builtin_trap();
  nelo_env_client_run_down();  // the next input starts from an empty table
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const uint8_t mode = in.u8();
  fuzz::quietly([&] {
    if (mode & 1)
      logical_names(in);
    else
      charset_request(in, (mode & 2) != 0);
  });
  return 0;
}
