// Initialisation files and the registry's value files: any text read as an initialisation
// file into the USER table (then passed through the transfer buffer, and the configuration
// report written), or as the values.txt of a registry key (its values counted, enumerated
// and looked up by name, through the platform's registry and through the SYSTEM table).
//
// Input: a mode octet (bit 0: 0 initialisation file, 1 registry values), then the text.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sql_nelo/config.h>

#include "fuzz_input.h"
#include "platform/registry.h"
#include "scratch.h"
#include "signalled.h"

namespace {

using namespace nelo::platform;

const std::string& work_dir() {
  static const std::string dir = [] {
    const std::string d = fuzz::scratch_dir();
    const std::string key = d + "/Software/Karvel/KarvelZel/FUZZ";
    for (size_t at = 0; at != std::string::npos;) {
      at = key.find('/', at + 1);
      ::mkdir(key.substr(0, at).c_str(), 0700);
    }
    ::setenv("NELO_REGISTRY_MACHINE", d.c_str(), 1);
    return d;
  }();
  return dir;
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
}

dsc_descriptor text_of(const std::string& s) {
  return dsc_descriptor{static_cast<uint16_t>(s.size() > 0xFFFF ? 0xFFFF : s.size()), DSC_K_DTYPE_T, DSC_K_CLASS_S,
                        const_cast<char*>(s.data())};
}

void initialisation_file(const std::vector<uint8_t>& text) {
  const std::string path = work_dir() + "/settings.ini";
  write_file(path, text);
  static const std::string program = "fuzz", version = "FUZZ", user = "NELO_ENV_USER";
  const dsc_descriptor p = text_of(program), v = text_of(version), table = text_of(user);
  cond_value status = 0;
  nelo_env_init(&p, &v, &status);
  nelo_env_open_and_load(&table, path.c_str(), &status);
  uint16_t size = 0;
  if (void* buffer = nelo_env_create_buffer(&size)) {
    nelo_env_client_run_down();
    nelo_env_init(&p, &v, &status);
    nelo_env_load_buffer(buffer);
    nelo_env_free_buffer(buffer);
  }
  nelo_log_config_params();
  nelo_env_client_run_down();  // the next input starts from an empty table
}

void registry_values(const std::vector<uint8_t>& text) {
  write_file(work_dir() + "/Software/Karvel/KarvelZel/FUZZ/values.txt", text);
  RegKey* key = nullptr;
  if (reg_open_key(RegRoot::local_machine, "Software\\Karvel\\KarvelZel\\FUZZ", &key) != kRegOk) return;
  RegKeyInfo info;
  reg_query_info(key, &info);
  static const std::string program = "fuzz", version = "FUZZ", system = "NELO_ENV_SYSTEM";
  const dsc_descriptor p = text_of(program), v = text_of(version), table = text_of(system);
  cond_value status = 0;
  nelo_env_init(&p, &v, &status);
  static const std::string key_name = "Software\\Karvel\\KarvelZel\\FUZZ";
  const dsc_descriptor k = text_of(key_name);
  nelo_env_load_system(&k, &status);  // once: the key stays loaded, its file is read at each lookup
  RegValue value;
  for (uint32_t i = 0; i < 64 && reg_enum_value(key, i, &value) == kRegOk; ++i) {
    RegValue again;
    if (reg_query_value(key, value.name, &again) == kRegOk && again.data.size() > info.max_value_data)
      __builtin_trap();  // the sizes reported first must hold every value
    if (value.name.size() > info.max_value_name) __builtin_trap();
    const dsc_descriptor name = text_of(value.name);
    char buffer[300];
    uint16_t length = 0;
    nelo_env_get(nullptr, &table, nullptr, &name, sizeof buffer, buffer, &length);
    if (length > sizeof buffer) __builtin_trap();
  }
  reg_close_key(key);
  nelo_log_config_params();
  nelo_env_client_run_down();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const uint8_t mode = in.u8();
  const std::vector<uint8_t> text = in.rest();
  fuzz::quietly([&] {
    if (mode & 1)
      registry_values(text);
    else
      initialisation_file(text);
  });
  return 0;
}
