// Client environment set-up, the installation directory and the debug flags.
#include <sql_nelo/conditions.h>
#include <sql_nelo/config.h>

#include "strings/dsc_text.h"
#include "config/env_internal.h"

namespace nelo::config {
namespace {

// Sets up a client's environment and finds the product's installation directory in the registry.
// nelo_env_init makes the ClientEnvironment on demand, reads the directory from the version's key
// under local_machine and, on the first success in the process, records key path and directory in
// the shared ProcessConfig. Only then does it have nelo_set_debug_flags turn the letters of
// NELO$DEBUG_FLAGS into bits for the client. The two named-root routines look a version up afresh
// and touch no shared state.
constexpr uint32_t kErrorMoreData = 234;
constexpr uint32_t kErrorInvalidData = 13;

std::string version_key(std::string_view version) { return std::string(kProductKey) + std::string(version) + "\\"; }

// "Installation Location" of an open product key: at most 255 characters of text.
uint32_t read_install_location(const platform::RegKey* key, std::string* out) {
  platform::RegValue v;
  uint32_t rc = platform::reg_query_value(key, "Installation Location", &v);
  if (rc != platform::kRegOk) return rc;
  if (v.type != platform::RegType::sz && v.type != platform::RegType::expand_sz) return kErrorInvalidData;
  // 256 bytes are 255 characters plus the one closing byte dropped below.
  if (v.data.size() > 256) return kErrorMoreData;
  out->assign(v.data.data(), v.data.size() - 1);
  return platform::kRegOk;
}

// Bits of the debug-flag letters: "A" bit 0 ... "Z" bit 25; a character c sets bit
// (c - 65) mod 32 when c - 65, taken as a signed number, is below 32, so letters from "a"
// on set nothing.
uint32_t debug_bits(std::string_view letters) {
  uint32_t bits = 0;
  for (char ch : letters) {
    // The signed cast gives bytes above 127 a negative d whether or not plain char is signed. "C"
    // gives d = 2 and bit 2, while "0" (48) gives d = -17, which the mask turns into bit 15.
    int d = static_cast<signed char>(ch) - 65;
    if (d < 32) bits |= 1u << (static_cast<uint32_t>(d) & 31u);
  }
  return bits;
}

}  // namespace
}  // namespace nelo::config

using namespace nelo::config;
namespace platform = nelo::platform;

extern "C" cond_value nelo_env_init(const dsc_descriptor* program, const dsc_descriptor* version, cond_value* out_status) {
  std::string_view prog, ver;
  if (!nelo::strings::optional_descriptor_text(program, &prog) || !nelo::strings::descriptor_text(version, &ver)) nelo_chf_signal_1(NELO$_BUGCHECK);
  ProcessConfig& pc = process_config();
  // The lock is recursive because nelo_set_debug_flags, called below while it is held, reaches
  // load_system_key, which takes it again.
  std::lock_guard<std::recursive_mutex> hold(pc.lock);
  ClientConfig cc = client_config();
  bool created = false;
  if (!cc.env) {
    cc.env = std::make_unique<ClientEnvironment>();
    // Remembered so that a failure removes only an environment made by this call; one left by an
    // earlier successful call survives.
    created = true;
  }
  auto fail = [&](uint32_t error) {
    if (out_status != nullptr) *out_status = system_error_status(error);
    if (created) cc.env.reset();
    return NELO$_OPFAIL;
  };
  std::string path = version_key(ver);
  std::string dir;
  {
    platform::OwnedRegKey key;
    uint32_t rc = platform::reg_open_owned(platform::RegRoot::local_machine, path, &key);
    if (rc != platform::kRegOk) return fail(rc);
    rc = read_install_location(key.get(), &dir);
    if (rc != platform::kRegOk) return fail(rc);
  }
  // The first successful call fixes these for the process. A later client naming another version
  // still has its own key checked, but nelo_env_load_system goes on building paths from the first
  // one.
  if (!pc.have_root) {
    pc.product_key = path;
    pc.install_dir = dir;
    pc.have_root = true;
  }
  // The environment must exist by now, since translate refuses to work without one.
  if (created && !cc.debug_flags_read) nelo_set_debug_flags(program, version);
  return 1;
}

extern "C" const char* nelo_env_get_root(void) {
  ProcessConfig& pc = process_config();
  std::lock_guard<std::recursive_mutex> hold(pc.lock);
  // The pointer leads into the shared string, which is written once and so stays valid after the
  // lock is released, until process detach frees the configuration. Before a first successful
  // nelo_env_init the result is null.
  return pc.have_root ? pc.install_dir.c_str() : nullptr;
}

extern "C" const char* nelo_env_get_named_root(const char* version) {
  // The text belongs to the calling thread and lasts until its next successful call here.
  thread_local std::string root;
  if (version == nullptr) return nullptr;
  platform::OwnedRegKey key;
  if (platform::reg_open_owned(platform::RegRoot::local_machine, version_key(version), &key) != platform::kRegOk) return nullptr;
  return read_install_location(key.get(), &root) == platform::kRegOk ? root.c_str() : nullptr;
}

extern "C" const char* nelo_env_get_named_config_root(const char* version) {
  thread_local std::string path;
  if (version == nullptr) return nullptr;
  // Overwritten before the key is tried, so even a failing call changes the text behind a pointer
  // returned earlier on this thread. The result is the key's path, not a directory, and is given
  // only when the key opens.
  path = version_key(version);
  platform::OwnedRegKey key;
  if (platform::reg_open_owned(platform::RegRoot::local_machine, path, &key) != platform::kRegOk) return nullptr;
  return path.c_str();
}

extern "C" uint32_t nelo_get_debug_flags(void) { return client_config().debug_flags; }

extern "C" void nelo_set_debug_flags(const dsc_descriptor*, const dsc_descriptor* version) {
  std::string_view ver;
  if (!nelo::strings::optional_descriptor_text(version, &ver)) ver = {};
  std::string common = version_key(ver) + "ZelCommonConfig";
  dsc_descriptor key = nelo::strings::text_descriptor(common);
  cond_value ignored = 0;
  // The outcome is ignored: a key that cannot be loaded is no error here, and the flags then
  // depend on what translate finds.
  nelo_env_load_system(&key, &ignored);
  std::string letters;
  uint32_t bits = 0;
  if (translate(Which::system, "NELO$DEBUG_FLAGS", &letters) == 1) {
    if (letters.size() > 64) letters.resize(64);
    bits = debug_bits(letters);
  }
  ClientConfig cc = client_config();
  // Bits are added, so flags set before stay set: "ACZ" adds 0x2000005.
  cc.debug_flags |= bits;
  // Set even when no letters were found, so a client that runs its environment down and
  // initialises again does not read the flags a second time.
  cc.debug_flags_read = true;
}
