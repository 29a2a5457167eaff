// The compiled test table, and short forms of the queries for the tests.
#pragma once
#include <sql_nelo/cli.h>
#include <sql_nelo/strings.h>

#include <cstddef>
#include <cstring>
#include <string>

extern "C" {
extern const unsigned char cli_test_table[];
extern const size_t cli_test_table_size;
}

inline dsc_descriptor text_dsc(const std::string& s) {
  return dsc_descriptor{static_cast<uint16_t>(s.size()), DSC_K_DTYPE_T, DSC_K_CLASS_S, const_cast<char*>(s.data())};
}

inline cond_value parse(const std::string& line, const void* table = cli_test_table) {
  const dsc_descriptor d = text_dsc(line);
  return nelo_cli_parse(&d, table);
}

inline cond_value present(const std::string& label) {
  const dsc_descriptor d = text_dsc(label);
  return nelo_cli_present(&d);
}

inline cond_value next_qual(const std::string& label) {
  const dsc_descriptor d = text_dsc(label);
  return nelo_cli_next_qual(&d);
}

// The next value of label: its status, and its text in *text (through a dynamic string).
inline cond_value get_value(const std::string& label, std::string* text) {
  const dsc_descriptor d = text_dsc(label);
  dsc_descriptor out{0, DSC_K_DTYPE_T, DSC_K_CLASS_D, nullptr};
  uint16_t length = 0xFFFF;
  const cond_value s = nelo_cli_get_value(&d, &out, &length);
  text->assign(out.dsc_a_pointer == nullptr ? "" : std::string(out.dsc_a_pointer, out.dsc_w_length));
  if (NELO_COND_SUCCESS(s) && length != text->size()) text->assign("<length " + std::to_string(length) + ">");
  nelo_lib_sfree1_dd(&out);
  return s;
}
