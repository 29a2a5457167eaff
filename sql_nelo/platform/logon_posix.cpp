// POSIX implementation of interactive logon: Linux-PAM (pam_start_confdir, 1.4 and later).
#include "platform/logon.h"

#include <security/pam_appl.h>

#include <cstdlib>
#include <cstring>

#include "platform/error.h"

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

}  // namespace

uint32_t pam_logon(const char* service, const char* config_dir, const char* user, std::string_view password) {
  conversation_data data{password};
  const struct pam_conv conv = {converse, &data};
  pam_handle_t* pamh = nullptr;
  int rc = ::pam_start_confdir(service, user, &conv, config_dir, &pamh);
  if (rc != PAM_SUCCESS) {
    set_last_error(kErrorNotEnoughMemory);
    return kErrorNotEnoughMemory;
  }
  rc = ::pam_authenticate(pamh, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
  if (rc == PAM_SUCCESS) rc = ::pam_acct_mgmt(pamh, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
  ::pam_end(pamh, rc);
  if (rc == PAM_SUCCESS) return 0;
  set_last_error(kErrorLogonFailure);
  return kErrorLogonFailure;
}

}  // namespace nelo::platform
