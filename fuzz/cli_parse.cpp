// The full command-line parser and its queries, and the simple option parser, on any
// command line against a built-in table or against any table bytes.
//
// Input: octet 0 selects the table. Even: the rest is the command, parsed against the
// table compiled (once) from the source below. Odd: a 16-bit command length (low octet
// first), the command, then the table's bytes; the table's declared size is cut to the
// bytes the input holds, so that any read beyond the declared extent is a read beyond
// the buffer. After a successful parse every label of a fixed list is queried and its
// values walked. The command also goes through nelo_cll_parse.
#include <sql_nelo/cli.h>
#include <sql_nelo/strings.h>

// cldc's core is compiled into the target itself: fuzz programs link the libraries only.
#include "tools/cldc/compiler.cpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* const builtin_source = R"(
verb DELETE, ERASE {
  parameter P1 label=FILES value=file required list concat;
  qualifier CONFIRM global local negatable;
  qualifier BEFORE global value=number;
  qualifier SELECT global list keywords=SELECTIONS default;
  qualifier NOTE global value=quoted;
  qualifier ACL global value=acl;
  qualifier REST global value=rest;
  qualifier QUIET global syntax=QUIET_DELETE;
  disallow (CONFIRM and neg CONFIRM) or any2(NOTE, ACL, REST) or SELECT.SIZE.NONE;
}
verb DEFINE first { parameter P1 label=NAME required; parameter P2 label=VALUE; }
syntax QUIET_DELETE { parameter P1 label=FILES value=file; limits 0 1; qualifier LOG global negatable; }
keywords SELECTIONS {
  keyword NEWEST default;
  keyword SIZE default keywords=SIZES;
  keyword OWNER value=text default_value="me";
}
keywords SIZES { keyword LARGE default; keyword NONE negatable; }
)";

const char* const labels[] = {"$LINE", "$VERB", "FILES", "NAME", "VALUE", "CONFIRM", "BEFORE", "SELECT",
                              "SELECT.SIZE", "SELECT.SIZE.NONE", "LARGE", "OWNER", "NOTE", "ACL", "REST",
                              "LOG", "QUIET", "A.B.C.D.E.F.G.H", "select.newest"};

const std::vector<uint8_t>& builtin() {
  static const std::vector<uint8_t> table = [] {
    std::vector<uint8_t> t;
    cldc::Diagnostic d;
    if (!cldc::compile(builtin_source, t, d)) std::abort();
    return t;
  }();
  return table;
}

dsc_descriptor text(const char* s, size_t n) {
  return dsc_descriptor{static_cast<uint16_t>(n), DSC_K_DTYPE_T, DSC_K_CLASS_S, const_cast<char*>(s)};
}

void query_all() {
  for (const char* label : labels) {
    const dsc_descriptor l = text(label, std::strlen(label));
    nelo_cli_present(&l);
    nelo_cli_next_qual(&l);
    char buf[32];
    for (int i = 0; i < 8; ++i) {
      dsc_descriptor out = text(buf, sizeof buf);
      uint16_t n = 0;
      if (!NELO_COND_SUCCESS(nelo_cli_get_value(&l, &out, &n))) break;
      if (n > sizeof buf) std::abort();
    }
  }
}

void simple(const std::string& line) {
  nelo_cll_table* t = nullptr;
  const dsc_descriptor d = text(line.data(), line.size() > 65535 ? 65535 : line.size());
  if (NELO_COND_SUCCESS(nelo_cll_parse(&d, &t))) {
    for (char c = 'a'; c <= 'z'; ++c) {
      const dsc_descriptor name = text(&c, 1);
      dsc_descriptor out{0, DSC_K_DTYPE_T, DSC_K_CLASS_D, nullptr};
      if (nelo_cll_present(&name, t) != (NELO_COND_SUCCESS(nelo_cll_get_value(&name, t, &out, nullptr)) ? 1 : 0))
        std::abort();
      nelo_lib_sfree1_dd(&out);
    }
  }
  nelo_cll_free_cmd_table(&t);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string command;
  std::vector<uint8_t> own;
  const void* table = builtin().data();
  if ((data[0] & 1) == 0) {
    command.assign(reinterpret_cast<const char*>(data + 1), size - 1);
  } else {
    if (size < 3) return 0;
    size_t length = data[1] | (data[2] << 8);
    if (length > size - 3) length = size - 3;
    command.assign(reinterpret_cast<const char*>(data + 3), length);
    own.assign(data + 3 + length, data + size);
    if (own.size() >= 4) {
      uint32_t declared;
      std::memcpy(&declared, own.data(), 4);
      if (declared > own.size()) declared = static_cast<uint32_t>(own.size());
      std::memcpy(own.data(), &declared, 4);
    }
    // A table shorter than its size field is given as none (the parser reads the size).
    table = own.size() >= 4 ? own.data() : nullptr;
  }
  const dsc_descriptor d = text(command.data(), command.size() > 65535 ? 65535 : command.size());
  if (NELO_COND_SUCCESS(nelo_cli_parse(&d, table))) query_all();
  simple(command);
  return 0;
}
