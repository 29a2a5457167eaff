// Address probing: whether the caller may read or write a range of its own memory.
#include <sql_nelo/runtime.h>

#include "platform/virtual_memory.h"

#include <cstring>

extern "C" int nelo_probe(uint32_t mode, uint32_t length, const void* address) {
  if (mode > 3) return 1;
  const bool check_word = mode >= 2;
  const uint32_t span = check_word && length < 4 ? 4 : length;
  const nelo::platform::RangeAccess access = nelo::platform::query_access(address, span);
  if ((mode == 0 || mode == 2) ? !access.readable : !access.writable) return 0;
  if (!check_word) return 1;
  uint32_t first;
  std::memcpy(&first, address, sizeof first);
  return first == 0 ? 1 : 0;
}
