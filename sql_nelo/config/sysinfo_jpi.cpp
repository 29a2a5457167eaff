// Job and process information (nelo_info_getjpi and its list form).
#include <sql_nelo/security.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "config/env_internal.h"
#include "config/sysinfo.h"
#include "platform/error.h"
#include "platform/process.h"
#include "platform/process_env.h"
#include "platform/process_info.h"
#include "runtime/client.h"

namespace cfg = nelo::config;

namespace {

// Answers questions about the current job and process, one item code at a time. A single switch
// picks the source (client data, user logicals, process figures or a constant) and stores the
// value through the shared put functions. When an operation fails, the caller gets NELO$_OPFAIL
// and the reason goes to the status cell; other results are copied there by the exported getter.
// The list form calls that getter for each item. The setter stores a name and code in the client
// data, and later queries prefer these.
uint32_t priority_class(int nice) {
  // A lower nice value gives a higher class: -12 gives 13, -5 gives 10, 0 gives 8, 5 gives 6 and
  // 15 gives 4.
  if (nice <= -10) return 13;
  if (nice < 0) return 10;
  if (nice == 0) return 8;
  return nice >= 10 ? 4 : 6;
}

// The client's user name when set, else the logged-on user's.
bool user_name(std::string* name) {
  if (nelo::runtime::client_data* c = nelo::runtime::current_client(); c != nullptr && c->info_user_name[0] != '\0') {
    *name = c->info_user_name;
    return true;
  }
  return nelo::platform::current_user_name(name) == 0;
}

// The reason is dropped when the caller passed no status cell; the returned value is the same
// either way.
cond_value opfail(cond_value* status, cond_value secondary) {
  if (status != nullptr) *status = secondary;
  return NELO$_OPFAIL;
}

// A failing system call: its error through the system-error ring.
cond_value sysfail(cond_value* status) { return opfail(status, cfg::system_error_status(nelo::platform::last_error())); }

// Success is returned as exactly 1, whatever success code the translation gave, because the
// callers test for rc != 1.
cond_value user_logical(const char* name, cond_value* status, std::string* value) {
  const cond_value rc = cfg::translate(cfg::Which::user, name, value);
  return NELO_COND_SUCCESS(rc) ? 1 : opfail(status, NELO$_NO_TRANSLATION);
}

cond_value jpi(uint32_t code, const cfg::item_out& out, cond_value* status) {
  nelo::runtime::client_data* client = nelo::runtime::current_client();
  const bool uic_set = client != nullptr && client->info_uic_set != 0;
  // Without a client that has set a code, item 772 reports all ones.
  const uint32_t uic = uic_set ? client->info_uic : 0xFFFFFFFFu;
  auto figures = [&](nelo::platform::ProcessFigures* f) { return nelo::platform::process_figures(f) == 0; };
  // Filled only by the cases that call figures(), so a case must do that before it reads a field.
  nelo::platform::ProcessFigures f;
  std::string text;
  switch (code) {
    case 111: {
      if (const cond_value rc = user_logical("ZEL_CLIENT_PID", status, &text); rc != 1) return rc;
      char* end = nullptr;
      const unsigned long pid = std::strtoul(text.c_str(), &end, 10);
      // The whole text has to be a number: "12a" leaves end at the "a" and fails, and so does an
      // empty translation.
      if (text.empty() || *end != '\0') return opfail(status, NELO$_NO_TRANSLATION);
      return cfg::put_number(out, static_cast<uint32_t>(pid));
    }
    case 333:
      // A name set on the client wins over the logical, which is not consulted then.
      if (client != nullptr && client->info_user_name[0] != '\0') return cfg::put_text(out, client->info_user_name, true);
      if (const cond_value rc = user_logical("ZEL_CLIENT_NAME", status, &text); rc != 1) return rc;
      return cfg::put_text(out, text, true);
    case 512:
    case 1034:
    case 1035:
      return NELO$_UNSUPPORTED;
    case 514:
    case 515:
      if (!user_name(&text)) return sysfail(status);
      return cfg::put_text(out, text, true);
    case 516:
    case 1024:
    case 1042:
    case 1043: {
      // Privileges are all or nothing: both words are all ones or both zero, the two patterns the
      // job dump spells out.
      const uint32_t word = client_has_admin_privileges() ? 0xFFFFFFFFu : 0u;
      return cfg::put_quad(out, word, word);
    }
    case 519: {
      char path[4096];
      const size_t n = nelo::platform::program_file_name(path);
      // A length that reaches the buffer size is treated as a failure, like zero.
      if (n == 0 || n >= sizeof path) return sysfail(status);
      return cfg::put_text(out, std::string_view(path, n), true);
    }
    case 522:
      // SHELL is tried before ComSpec. With neither set the item still succeeds, as empty text
      // padded with blanks.
      if (!nelo::platform::environment_variable("SHELL", &text) && !nelo::platform::environment_variable("ComSpec", &text))
        text.clear();
      return cfg::put_text(out, text, true);
    case 770:
    case 777:
      if (!figures(&f)) return sysfail(status);
      return cfg::put_number(out, priority_class(f.nice));
    case 1048:
      if (!figures(&f)) return sysfail(status);
      // Reports two above the class of items 770 and 777, so a nice value of 0 gives 10.
      return cfg::put_number(out, priority_class(f.nice) + 2);
    case 771:
      return cfg::put_number(out, nelo::platform::current_process_id());
    case 772:
      return cfg::put_number(out, uic);
    case 773:
      return cfg::put_number(out, 0x2000000);
    case 774:
      return cfg::put_number(out, 14);
    case 775:
      // The low half of the code; item 776 takes the high half. For 0x00010004 they give 4 and 1.
      // Each reports 0xFFFF when no code is set.
      return cfg::put_number(out, uic_set ? (uic & 0xFFFF) : 0xFFFF);
    case 776:
      return cfg::put_number(out, uic_set ? (uic >> 16) : 0xFFFF);
    case 793:
    case 805: {
      nelo::runtime::mcb* block = nelo::runtime::current_mcb();
      if (block == nullptr || block->owner == nullptr) return sysfail(status);
      return cfg::put_number(out, block->owner->id);
    }
    case 796: {
      char hex[16];
      // The process id in hexadecimal serves as the name: 4660 becomes "1234".
      std::snprintf(hex, sizeof hex, "%X", nelo::platform::current_process_id());
      return cfg::put_text(out, hex, true);
    }
    case 802:
    case 803:
      return cfg::put_number(out, 3);
    case 1025:
      if (!figures(&f)) return sysfail(status);
      return cfg::put_number(out, static_cast<uint32_t>(f.resident_bytes));
    case 1026:
    case 1027:
      if (!figures(&f)) return sysfail(status);
      return cfg::put_number(out, static_cast<uint32_t>(f.peak_resident_bytes));
    case 1031:
      if (!figures(&f)) return sysfail(status);
      return cfg::put_number(out, static_cast<uint32_t>(f.cpu_time_10ms));
    case 1037:
      return cfg::put_number(out, 0);
    default:
      return NELO$_INVALID_ARGUMENT;
  }
}

}  // namespace

extern "C" {

NELO_API cond_value nelo_info_getjpi(uint32_t item_code, uint32_t buffer_length, void* buffer, cond_value* status,
                                     uint16_t* returned_length) {
  const cond_value rc = jpi(item_code, cfg::item_out{buffer_length, buffer, returned_length}, status);
  // For NELO$_OPFAIL the cell already holds the underlying reason, which must not be overwritten
  // by the general code.
  if (status != nullptr && rc != NELO$_OPFAIL) *status = rc;
  return rc;
}

NELO_API cond_value nelo_info_getjpi_list(const void*, const nelo_item3* items, cond_value* status) {
  // The items share one status cell, so a later item replaces what an earlier one left there.
  return cfg::for_each_item(items, [&](const nelo_item3& i) {
    return nelo_info_getjpi(i.item_code, i.buffer_length, i.buffer_address, status, i.return_length_address);
  });
}

NELO_API void nelo_info_setjpi_username(const char* name, uint32_t code) {
  nelo::runtime::client_data* client = nelo::runtime::current_client();
  if (client == nullptr) return;
  // One byte is held back for the terminator, so a longer name is cut. A null name stores an empty
  // one, which queries treat as unset and replace with the logged-on user.
  const size_t n = name == nullptr ? 0 : strnlen(name, sizeof client->info_user_name - 1);
  if (n != 0) std::memcpy(client->info_user_name, name, n);
  client->info_user_name[n] = '\0';
  client->info_uic = code;
  // The flag is separate from the code so that a code of 0 also counts as set.
  client->info_uic_set = 1;
}

}  // extern "C"
