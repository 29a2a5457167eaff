// The output file of terminal output: made by name (merged with a default) or from a
// file attribute block, or an open file given by its token. Lines go into it with their
// CR LF; with the copy flag they are also written to the terminal, and command input
// lines are logged into it.
#include <sql_nelo/conditions.h>
#include <sql_nelo/files.h>
#include <sql_nelo/terminal.h>

#include "files/create_file.h"
#include "terminal/io_output_state.h"

namespace nelo::terminal {
namespace {

uint32_t token_of(const OutputState& s) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(s.file)); }

void close_output_file(OutputState& s) {
  if (s.file_open) {
    const uint32_t token = token_of(s);
    nelo_fattrs attrs;
    uint32_t format = 0;
    // A character device has nothing to flush; a failed flush of a disk file is signalled.
    const bool disk = nelo_io_get_info(token, &attrs, &format, nullptr) == 1 && attrs.name_length != 0 &&
                      !std::string_view(attrs.name, attrs.name_length).starts_with("/dev/");
    nelo_iosb iosb;
    if (disk && nelo_io_flush_record(token, &iosb) != 1) nelo_chf_signal(2, NELO$_OPFAIL, 0);
    if (nelo_io_close_file(token, &iosb) != 1) report_io_error(NELO$_TXT_CLOSE, iosb.secondary);
  }
  s.file_open = false;
  s.copy = false;
  s.file = nullptr;
}

void use_output_file(OutputState& s, uint32_t token, std::string_view name, bool copy) {
  s.file = reinterpret_cast<void*>(static_cast<uintptr_t>(token));
  s.file_open = true;
  s.copy = copy;
  s.file_name = name;
}

}  // namespace

bool write_output_file(OutputState& s, const char* text, uint32_t length) {
  if (!s.file_open) return false;
  nelo_iosb iosb;
  if (nelo_io_write(text, length, token_of(s), &iosb) != 1) report_io_error(NELO$_TXT_WRITE, iosb.secondary);
  return true;
}

}  // namespace nelo::terminal

using namespace nelo::terminal;

extern "C" cond_value nelo_io_set_output_file(const char* default_name, uint32_t default_length, const char* name,
                                              uint32_t name_length, uint32_t flags, char* full_name,
                                              uint8_t* full_length) {
  OutputState& s = output_state();
  if (s.pending > 0) write_line(s);
  close_output_file(s);
  if (name == nullptr || name_length == 0) return 1;
  char full[256];
  uint8_t length = 0;
  nelo_iosb iosb;
  nelo_io_combine_filnams(0, &iosb, full, &length, 2, name, name_length, default_name == nullptr ? "" : default_name,
                          default_name == nullptr ? 0u : default_length);
  s.file_name.assign(full, length);
  // Flags bit 1: a file that admits only the client identity; otherwise the default of
  // new files (files.h).
  nelo_security_attributes* security = nullptr;
  if (flags & 2u) {
    security = lpsa_file_user_only(get_client_psid());
    if (security == nullptr) {
      report_io_error(NELO$_TXT_CREATE, NELO$_INSVIRMEM);
      return NELO$_CREATE_FAILED;
    }
  }
  nelo_fattrs attrs;
  nelo_rattrs rattrs;
  nelo_io_rattrs_init(&rattrs, 0, 0, 0, 0, 0, 0);
  nelo_io_fattrs_init(&attrs, full, length, full_name, full_length, 0, 0, NELO_RFM_STREAM, 3, 1,
                      NELO_FOP_CREATE_ALWAYS, 0);
  uint32_t token = 0;
  const cond_value status = nelo::files::create_file(&token, &iosb, &attrs, nullptr, &rattrs, security);
  free_lpsa(security);
  if (status != 1) {
    report_io_error(NELO$_TXT_CREATE, iosb.secondary != 1 ? iosb.secondary : status);
    return status;
  }
  use_output_file(s, token, std::string_view(full, length), (flags & 1u) != 0);
  return 1;
}

extern "C" cond_value nelo_io_set_output_filhndl(const nelo_fattrs* attrs, uint32_t token, uint32_t flags) {
  OutputState& s = output_state();
  if (s.pending > 0) write_line(s);
  close_output_file(s);
  if (attrs != nullptr) {
    nelo_rattrs rattrs;
    nelo_io_rattrs_init(&rattrs, 0, 0, 0, 0, 0, 0);
    nelo_iosb iosb;
    s.file_name.assign(attrs->name == nullptr ? "" : attrs->name, attrs->name == nullptr ? 0 : attrs->name_length);
    const cond_value status = nelo_io_create_file(&token, &iosb, attrs, nullptr, &rattrs);
    if (status != 1) {
      report_io_error(NELO$_TXT_CREATE, iosb.secondary != 1 ? iosb.secondary : status);
      return status;
    }
  } else if (nelo_io_is_open(token) == 0) {
    return NELO$_INVALID_ARGUMENT;
  }
  nelo_fattrs info;
  std::string name;
  if (nelo_io_get_info(token, &info, nullptr, nullptr) == 1 && info.name != nullptr) name.assign(info.name, info.name_length);
  use_output_file(s, token, name, (flags & 1u) != 0);
  return 1;
}
