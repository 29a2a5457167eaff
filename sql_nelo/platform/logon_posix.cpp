// POSIX implementation of interactive logon: Linux-PAM (pam_start_confdir, 1.4 and later).
//
// libpam is loaded at the first logon, not linked: a process that never authenticates
// (most never do) maps neither it nor the libraries it needs (libaudit, libcap-ng), about
// a millisecond of every process's start-up. pam_appl.h is included for its types and
// the routines' types only.
#include "platform/logon.h"

#include <security/pam_appl.h>

#include <cstdlib>
#include <cstring>

#include "platform/error.h"
#include "platform/module_posix.h"

namespace nelo::platform {
namespace {

struct conversation_data {
  std::string_view password;
};

// Answers every hidden prompt with the password and every other message with an empty
// reply. PAM owns and frees the replies.
int converse(int count, const struct pam_message** messages, struct pam_response** replies, void* data) {
  if (count <= 0 || count > PAM_MAX_NUM_MSG) return PAM_CONV_ERR;
  auto* conv = static_cast<conversation_data*>(data);
  auto* out = static_cast<pam_response*>(std::calloc(static_cast<size_t>(count), sizeof(pam_response)));
  if (out == nullptr) return PAM_BUF_ERR;
  for (int i = 0; i < count; ++i) {
    if (messages[i]->msg_style != PAM_PROMPT_ECHO_OFF) continue;
    char* copy = static_cast<char*>(std::malloc(conv->password.size() + 1));
    if (copy == nullptr) {
      for (int j = 0; j < i; ++j) {
        if (out[j].resp != nullptr) explicit_bzero(out[j].resp, std::strlen(out[j].resp));
        std::free(out[j].resp);
      }
      std::free(out);
      return PAM_BUF_ERR;
    }
    std::memcpy(copy, conv->password.data(), conv->password.size());
    copy[conv->password.size()] = '\0';
    out[i].resp = copy;
  }
  *replies = out;
  return PAM_SUCCESS;
}

// The PAM routines a logon calls, from libpam.so.0 (libpam's soname).
struct PamRoutines {
  decltype(&::pam_start_confdir) start_confdir = nullptr;
  decltype(&::pam_authenticate) authenticate = nullptr;
  decltype(&::pam_acct_mgmt) acct_mgmt = nullptr;
  decltype(&::pam_end) end = nullptr;
};

// libpam, loaded by the first logon (local scope: PAM's modules name libpam among their
// own needed libraries) and never unloaded; null when it cannot be loaded or lacks a
// routine. Process-wide (OnDemandLibrary: one once flag, no other lock).
const PamRoutines* pam() {
  static OnDemandLibrary<PamRoutines> library;
  return library.get([](PamRoutines& r) {
    return load_library_routines("libpam.so.0", {{"pam_start_confdir", &r.start_confdir},
                                                 {"pam_authenticate", &r.authenticate},
                                                 {"pam_acct_mgmt", &r.acct_mgmt},
                                                 {"pam_end", &r.end}});
  });
}

}  // namespace

uint32_t pam_logon(const char* service, const char* config_dir, const char* user, std::string_view password) {
  conversation_data data{password};
  const struct pam_conv conv = {converse, &data};
  const PamRoutines* pam_routines = pam();
  if (pam_routines == nullptr) {
    set_last_error(kErrorModNotFound);
    return kErrorModNotFound;
  }
  pam_handle_t* pamh = nullptr;
  int rc = pam_routines->start_confdir(service, user, &conv, config_dir, &pamh);
  if (rc != PAM_SUCCESS) {
    set_last_error(kErrorNotEnoughMemory);
    return kErrorNotEnoughMemory;
  }
  rc = pam_routines->authenticate(pamh, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
  if (rc == PAM_SUCCESS) rc = pam_routines->acct_mgmt(pamh, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
  pam_routines->end(pamh, rc);
  if (rc == PAM_SUCCESS) return 0;
  set_last_error(kErrorLogonFailure);
  return kErrorLogonFailure;
}

}  // namespace nelo::platform
