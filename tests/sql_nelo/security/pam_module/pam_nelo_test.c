/* A PAM module for the tests only: authentication succeeds for one test password and
 * fails for any other, whoever the user is. It never looks at the machine's accounts. */
#include <security/pam_ext.h>
#include <security/pam_modules.h>
#include <string.h>

#define NELO_TEST_PASSWORD "nelo-test-password"

PAM_EXTERN int pam_sm_authenticate(pam_handle_t *pamh, int flags, int argc, const char **argv) {
  const char *token = NULL;
  (void)flags;
  (void)argc;
  (void)argv;
  if (pam_get_authtok(pamh, PAM_AUTHTOK, &token, NULL) != PAM_SUCCESS || token == NULL) return PAM_AUTH_ERR;
  return strcmp(token, NELO_TEST_PASSWORD) == 0 ? PAM_SUCCESS : PAM_AUTH_ERR;
}

PAM_EXTERN int pam_sm_setcred(pam_handle_t *pamh, int flags, int argc, const char **argv) {
  (void)pamh;
  (void)flags;
  (void)argc;
  (void)argv;
  return PAM_SUCCESS;
}
