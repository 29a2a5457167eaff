// cldc's compiler on any source text. A source that compiles must give a table whose
// declared size is its length and that the parser reads without damage for its own verbs.
//
// Input: the source text.
#include <sql_nelo/cli.h>

// cldc's core is compiled into the target itself: fuzz programs link the libraries only.
#include "tools/cldc/compiler.cpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string source(reinterpret_cast<const char*>(data), size);
  std::vector<uint8_t> table;
  cldc::Diagnostic d;
  if (!cldc::compile(source, table, d)) {
    if (!table.empty() || d.line < 1 || d.column < 1 || d.message.empty()) std::abort();
    return 0;
  }
  uint32_t declared;
  if (table.size() < sizeof(nelo_cli_table_header)) std::abort();
  std::memcpy(&declared, table.data(), 4);
  if (declared != table.size()) std::abort();
  // Every verb's full name alone parses without damage: a warning (required parameters,
  // an ambiguous name, a conflict) at most, never NELO$_IVREQTYP.
  uint32_t vector;
  std::memcpy(&vector, table.data() + offsetof(nelo_cli_table_header, verbs), 4);
  uint16_t vector_size;
  std::memcpy(&vector_size, table.data() + vector, 2);
  for (uint32_t i = 0; i < (vector_size - 8u) / 4u; ++i) {
    uint32_t verb;
    std::memcpy(&verb, table.data() + vector + 8 + 4 * i, 4);
    uint16_t names;
    std::memcpy(&names, table.data() + verb + offsetof(nelo_cli_verb, names), 2);
    const uint8_t n = table[verb + names + 1];
    const std::string command(reinterpret_cast<const char*>(table.data() + verb + names + 2), n);
    const dsc_descriptor c{static_cast<uint16_t>(command.size()), DSC_K_DTYPE_T, DSC_K_CLASS_S,
                           const_cast<char*>(command.data())};
    if (nelo_cli_parse(&c, table.data()) == NELO$_IVREQTYP) std::abort();
  }
  return 0;
}
