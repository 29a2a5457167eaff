// Privilege queries: the privilege names callers ask about, mapped onto the Linux
// capabilities that grant the same power, read from the calling thread's capability sets.
//
// | Privilege                          | Capability          |
// |------------------------------------|---------------------|
// | SeAssignPrimaryTokenPrivilege      | CAP_SETUID          |
// | SeAuditPrivilege                   | CAP_AUDIT_WRITE     |
// | SeBackupPrivilege                  | CAP_DAC_READ_SEARCH |
// | SeChangeNotifyPrivilege            | (every process)     |
// | SeCreatePagefilePrivilege          | CAP_SYS_ADMIN       |
// | SeCreateTokenPrivilege             | CAP_SETUID          |
// | SeDebugPrivilege                   | CAP_SYS_PTRACE      |
// | SeImpersonatePrivilege             | CAP_SETUID          |
// | SeIncreaseBasePriorityPrivilege    | CAP_SYS_NICE        |
// | SeIncreaseQuotaPrivilege           | CAP_SYS_RESOURCE    |
// | SeLoadDriverPrivilege              | CAP_SYS_MODULE      |
// | SeLockMemoryPrivilege              | CAP_IPC_LOCK        |
// | SeManageVolumePrivilege            | CAP_SYS_ADMIN       |
// | SeRemoteShutdownPrivilege          | CAP_SYS_BOOT        |
// | SeRestorePrivilege                 | CAP_DAC_OVERRIDE    |
// | SeSecurityPrivilege                | CAP_FOWNER          |
// | SeShutdownPrivilege                | CAP_SYS_BOOT        |
// | SeSystemEnvironmentPrivilege       | CAP_SYS_ADMIN       |
// | SeSystemtimePrivilege              | CAP_SYS_TIME        |
// | SeTakeOwnershipPrivilege           | CAP_CHOWN           |
// | SeTcbPrivilege                     | CAP_SYS_ADMIN       |
// | SeTimeZonePrivilege                | CAP_SYS_TIME        |
//
// Held = the capability is in the permitted set; enabled = in the effective set; enabled
// by default = in the ambient set (kept across exec without being asked for). A name not
// in the table is not held. Names compare exactly (case matters).
#include <sql_nelo/security.h>

#include <cstring>
#include <string_view>

#include "platform/accounts.h"

namespace {

constexpr int kEveryProcess = -1;

struct privilege {
  std::string_view name;
  int capability;  // Linux capability number, or kEveryProcess
};

constexpr privilege kPrivileges[] = {
    {"SeAssignPrimaryTokenPrivilege", 7},  {"SeAuditPrivilege", 29},
    {"SeBackupPrivilege", 2},              {"SeChangeNotifyPrivilege", kEveryProcess},
    {"SeCreatePagefilePrivilege", 21},     {"SeCreateTokenPrivilege", 7},
    {"SeDebugPrivilege", 19},              {"SeImpersonatePrivilege", 7},
    {"SeIncreaseBasePriorityPrivilege", 23}, {"SeIncreaseQuotaPrivilege", 24},
    {"SeLoadDriverPrivilege", 16},         {"SeLockMemoryPrivilege", 14},
    {"SeManageVolumePrivilege", 21},       {"SeRemoteShutdownPrivilege", 22},
    {"SeRestorePrivilege", 1},             {"SeSecurityPrivilege", 3},
    {"SeShutdownPrivilege", 22},           {"SeSystemEnvironmentPrivilege", 21},
    {"SeSystemtimePrivilege", 25},         {"SeTakeOwnershipPrivilege", 0},
    {"SeTcbPrivilege", 21},                {"SeTimeZonePrivilege", 25},
};

}  // namespace

extern "C" NELO_API int nelo_sec_check_priv_enabled(const char* name) {
  if (name == nullptr) return 0;
  const std::string_view wanted(name, strnlen(name, 64));
  for (const privilege& p : kPrivileges) {
    if (p.name != wanted) continue;
    if (p.capability == kEveryProcess) return 1 | 2 | 4;
    nelo::platform::CapabilitySets sets;
    if (nelo::platform::capability_sets(&sets) != 0) return 0;
    const uint64_t bit = uint64_t{1} << p.capability;
    if ((sets.permitted & bit) == 0) return 0;
    return 1 | ((sets.effective & bit) != 0 ? 2 : 0) | ((sets.ambient & bit) != 0 ? 4 : 0);
  }
  return 0;
}
