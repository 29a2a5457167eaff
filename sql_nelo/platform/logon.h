// Portable interface of interactive logon: only operating-system independent declarations
// live here.
//
// Windows notion -> POSIX stand-in: LogonUser (interactive, default provider) -> PAM:
// pam_start_confdir with the library's service name, pam_authenticate, pam_acct_mgmt.
// libpam is loaded by the first logon of the process, not linked.
#ifndef NELO_PLATFORM_LOGON_H
#define NELO_PLATFORM_LOGON_H

#include <cstdint>
#include <string_view>

namespace nelo::platform {

inline constexpr uint32_t kErrorLogonFailure = 1326;  // ERROR_LOGON_FAILURE

// Authenticates `user` with `password` through the PAM service `service`, read from the
// directory `config_dir` (null: the system's PAM configuration). The password is handed
// to PAM through its conversation and kept nowhere by this layer: the one copy it makes
// is the reply PAM owns (libpam clears it when the transaction ends). Returns 0 when
// PAM authenticates the user and its account is usable, kErrorLogonFailure when PAM
// refuses, kErrorModNotFound when libpam cannot be loaded (then for the rest of the
// process), or another error code when PAM cannot run. Thread-safe.
uint32_t pam_logon(const char* service, const char* config_dir, const char* user, std::string_view password);

}  // namespace nelo::platform

#endif
