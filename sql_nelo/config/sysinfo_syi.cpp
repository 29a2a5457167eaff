// System information (nelo_info_getsyi and its list form).
#include <cstdio>
#include <string>

#include "config/env_internal.h"
#include "config/sysinfo.h"
#include "platform/accounts.h"
#include "platform/error.h"
#include "platform/process_env.h"
#include "platform/process_info.h"
#include "platform/system_info.h"

namespace cfg = nelo::config;

namespace {

// Answers questions about the machine and operating system, one item code at a time. A single
// switch reads the platform's version, hardware or node data and stores it through the shared put
// functions, with text left unpadded. The single-item getter ignores its status argument, so only
// the list form can deliver the reason behind NELO$_OPFAIL.
uint32_t processor_type() {
  const std::string m = nelo::platform::machine_type();
  if (m == "x86_64") return 8664;
  if (m == "i686" || m == "i586") return 586;
  if (m == "i486") return 486;
  if (m == "i386") return 386;
  // Any other machine name, such as "aarch64", gives 0.
  return 0;
}

cond_value syi(uint32_t code, const cfg::item_out& out, cond_value* status) {
  auto sysfail = [&] {
    if (status != nullptr) *status = cfg::system_error_status(nelo::platform::last_error());
    return NELO$_OPFAIL;
  };
  std::string text;
  switch (code) {
    case 4096: {
      const nelo::platform::OsVersion v = nelo::platform::os_version();
      if (v.text.empty()) return sysfail();
      // Large enough for three ten-digit numbers, which make 48 characters with the fixed text.
      char version[64];
      std::snprintf(version, sizeof version, "Version %u.%u [Build %u]", v.major, v.minor, v.build);
      return cfg::put_text(out, version, false);
    }
    case 4170:
      return cfg::put_number(out, nelo::platform::system_info().allocation_granularity);
    case 4309: {
      const nelo::platform::OsVersion v = nelo::platform::os_version();
      if (v.text.empty()) return sysfail();
      // Keeps the first word: "Linux 6.1" gives "Linux". Without a space find() returns npos and
      // the whole text stays.
      return cfg::put_text(out, v.text.substr(0, v.text.find(' ')), false);
    }
    case 4311:
      // Falls back from the processor model to the CPU variable and then to the type number as
      // text, such as "8664", so this case has no system failure.
      if (nelo::platform::processor_model(&text) != 0 && !nelo::platform::environment_variable("CPU", &text))
        text = std::to_string(processor_type());
      return cfg::put_text(out, text, false);
    case 4313:
      if (nelo::platform::node_name(&text) != 0) return sysfail();
      // Cut before storing, so a longer node name does not count as truncated if the buffer holds
      // 16 characters.
      return cfg::put_text(out, text.substr(0, 16), false);
    case 4362:
      text = nelo::platform::machine_type();
      if (text.empty()) return sysfail();
      return cfg::put_text(out, text, false);
    case 4452:
      return cfg::put_number(out, nelo::platform::system_info().page_size);
    case 8192:
      return cfg::put_number(out, processor_type());
    // These codes are accepted and answered with zero, unlike unknown ones, which are refused.
    case 4097: case 4152: case 4228: case 4238: case 4277: case 4281: case 4287: case 4298: case 4301:
    case 4304: case 4307: case 4314: case 4315: case 4325: case 4366: case 8220: case 8221: case 8222:
    case 8232:
      return cfg::put_number(out, 0);
    default:
      return NELO$_INVALID_ARGUMENT;
  }
}

}  // namespace

extern "C" {

NELO_API cond_value nelo_info_getsyi(uint32_t item_code, uint32_t buffer_length, void* buffer, const void*,
                                     uint16_t* returned_length) {
  return syi(item_code, cfg::item_out{buffer_length, buffer, returned_length}, nullptr);
}

NELO_API cond_value nelo_info_getsyi_list(const void*, const nelo_item3* items, cond_value* status) {
  return cfg::for_each_item(items, [&](const nelo_item3& i) {
    // Only a system failure writes the status cell; other results reach the caller through the
    // return value alone.
    return syi(i.item_code, cfg::item_out{i.buffer_length, i.buffer_address, i.return_length_address}, status);
  });
}

}  // extern "C"
