// Interactive logon of a client through PAM.
#ifndef NELO_SECURITY_LOGON_H
#define NELO_SECURITY_LOGON_H

#include <string>

namespace nelo::security {

// The PAM service every logon uses.
inline constexpr const char* kPamService = "karvel-zel";

// The directory the PAM configuration is read from; empty (the default) means the
// system's. Tests point it at a configuration of their own. Not exported and not read
// from the environment, so that nothing outside the program can swap the rules a logon
// is checked by. REQUIRES: no logon runs at the same time.
void set_logon_configuration_directory(std::string directory);

}  // namespace nelo::security

#endif
