// The core of cldc, the command-definition compiler: source text in, command-definition
// table (include/sql_nelo/cli.h) out. A library routine, so that programs other than
// cldc's main() (the fuzz target) can call it. The language is described in README.md.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cldc {

// Where and why compiling stopped: 1-based line and column of the offending token.
struct Diagnostic {
  int line = 0;
  int column = 0;
  std::string message;
};

// Compiles source into table (replaced). True on success; false with the first error in
// diagnostic (table is then empty). Never reads outside source; any input is safe.
// Reentrant: keeps no state between calls.
bool compile(std::string_view source, std::vector<uint8_t>& table, Diagnostic& diagnostic);

}  // namespace cldc
