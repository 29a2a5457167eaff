/* Security: identities, access-control lists, the access check, the administrator test,
 * logon, privileges and account look-ups.
 *
 * Identities on this platform:
 *   local system (root)        S-1-5-18
 *   administrators group       S-1-5-32-544: a process or logon whose groups include the
 *                              configured administration group (registry value
 *                              "Administrators Group" under HKEY_LOCAL_MACHINE
 *                              "Software\Karvel\KarvelZel\V8.0\", a group name; default
 *                              "sudo", Debian's administration group) holds it
 *   user with uid U            S-1-22-1-U
 *   group with gid G           S-1-22-2-G
 *   administrator account      the identity of the account named by the registry value
 *                              "Administrator Account Name" under the same key
 *
 * Identities and lists are plain records of this library (layouts below), little-endian,
 * not the records of any other system. A list from a caller is read only within the size
 * its header gives, and every entry is checked against it before use.
 *
 * The logon token: what a successful nelo_authenticate keeps for the client is a
 * nelo_logon_token, the authenticated user's uid, primary gid and groups. No password is
 * kept. */
#ifndef SQL_NELO_SECURITY_H
#define SQL_NELO_SECURITY_H

#include <sql_nelo/abi.h>
#include <sql_nelo/cond_value.h>
#include <sql_nelo/nelo_status.h>

#define NELO_SID_REVISION 1
#define NELO_SID_MAX_SUB_AUTHORITIES 8

/* An identity: an authority and up to eight sub-authorities. Only the first
 * 8 + 4 * sub_authority_count octets are meaningful (nelo_nt_sid_length). */
typedef struct nelo_sid {
  uint8_t revision;            /* NELO_SID_REVISION */
  uint8_t sub_authority_count; /* 0 to NELO_SID_MAX_SUB_AUTHORITIES */
  uint8_t authority[6];        /* 48-bit authority, most significant octet first */
  uint32_t sub_authority[NELO_SID_MAX_SUB_AUTHORITIES];
} nelo_sid;

NELO_STATIC_ASSERT(sizeof(nelo_sid) == 40, "identity is at most 40 octets");
NELO_STATIC_ASSERT(offsetof(nelo_sid, sub_authority_count) == 1, "count at 1");
NELO_STATIC_ASSERT(offsetof(nelo_sid, authority) == 2, "authority at 2");
NELO_STATIC_ASSERT(offsetof(nelo_sid, sub_authority) == 8, "sub-authorities at 8");

#define NELO_ACL_REVISION 2
#define NELO_ACE_ACCESS_ALLOWED 0
#define NELO_ACE_ACCESS_DENIED 1

/* An access-control list: this header, then entry_count entries packed one after the
 * other; size is the octets of the whole list (its buffer), header included. */
typedef struct nelo_acl {
  uint8_t revision; /* NELO_ACL_REVISION */
  uint8_t reserved;
  uint16_t size;
  uint16_t entry_count;
  uint16_t reserved2;
} nelo_acl;

NELO_STATIC_ASSERT(sizeof(nelo_acl) == 8, "list header is 8 octets");
NELO_STATIC_ASSERT(offsetof(nelo_acl, size) == 2, "size at 2");
NELO_STATIC_ASSERT(offsetof(nelo_acl, entry_count) == 4, "entry count at 4");
NELO_STATIC_ASSERT(offsetof(nelo_acl, reserved2) == 6, "reserved at 6");

/* One entry: this head, then the identity (its meaningful octets); size covers both. */
typedef struct nelo_ace {
  uint8_t type;  /* NELO_ACE_ACCESS_ALLOWED or NELO_ACE_ACCESS_DENIED */
  uint8_t flags; /* kept, not interpreted */
  uint16_t size; /* octets of the entry, a multiple of 4 */
  uint32_t mask; /* rights, generic rights allowed */
} nelo_ace;

NELO_STATIC_ASSERT(sizeof(nelo_ace) == 8, "entry head is 8 octets");
NELO_STATIC_ASSERT(offsetof(nelo_ace, flags) == 1, "flags at 1");
NELO_STATIC_ASSERT(offsetof(nelo_ace, size) == 2, "size at 2");
NELO_STATIC_ASSERT(offsetof(nelo_ace, mask) == 4, "mask at 4");

/* Generic rights and the one mapping every check uses: read, write and execute map to no
 * rights, all to NELO_GENERIC_ALL_MAPPED. */
#define NELO_GENERIC_READ 0x80000000u
#define NELO_GENERIC_WRITE 0x40000000u
#define NELO_GENERIC_EXECUTE 0x20000000u
#define NELO_GENERIC_ALL 0x10000000u
#define NELO_GENERIC_ALL_MAPPED 0x73FFFu

#define NELO_LOGON_MAX_GROUPS 64

/* The logon token of an authenticated user: its uid, primary gid and groups (the primary
 * group first; at most NELO_LOGON_MAX_GROUPS, further groups are not kept). */
typedef struct nelo_logon_token {
  uint32_t uid;
  uint32_t gid;
  uint32_t group_count;
  uint32_t groups[NELO_LOGON_MAX_GROUPS];
} nelo_logon_token;

NELO_STATIC_ASSERT(sizeof(nelo_logon_token) == 268, "logon token is 268 octets");
NELO_STATIC_ASSERT(offsetof(nelo_logon_token, gid) == 4, "gid at 4");
NELO_STATIC_ASSERT(offsetof(nelo_logon_token, group_count) == 8, "group count at 8");
NELO_STATIC_ASSERT(offsetof(nelo_logon_token, groups) == 12, "groups at 12");

/* A security descriptor: the list that guards a file (null: no list, everyone has
 * access). On this platform the file services turn it into the new file's POSIX access
 * ACL where the file system keeps ACLs, else its mode bits; POSIX ACLs have no denied
 * entries, so a denied entry narrows what the classes its identity may fall into get,
 * never widens (see sql_nelo/security/file_security.h). */
typedef struct nelo_security_descriptor {
  uint8_t revision; /* 1 */
  uint8_t reserved;
  uint16_t control; /* NELO_SD_HAS_LIST when dacl is meaningful */
  const nelo_acl *dacl;
  uint32_t reserved2;
} nelo_security_descriptor;

#define NELO_SD_HAS_LIST 0x0004u

NELO_STATIC_ASSERT(sizeof(nelo_security_descriptor) == 12, "security descriptor is 12 octets");
NELO_STATIC_ASSERT(offsetof(nelo_security_descriptor, control) == 2, "control at 2");
NELO_STATIC_ASSERT(offsetof(nelo_security_descriptor, dacl) == 4, "list at 4");
NELO_STATIC_ASSERT(offsetof(nelo_security_descriptor, reserved2) == 8, "reserved at 8");

/* The security attributes the descriptor builders return: {length 12, descriptor,
 * inherit flag 0}. */
typedef struct nelo_security_attributes {
  uint32_t length;
  nelo_security_descriptor *security_descriptor;
  uint32_t inherit_handle;
} nelo_security_attributes;

NELO_STATIC_ASSERT(sizeof(nelo_security_attributes) == 12, "security attributes are 12 octets");
NELO_STATIC_ASSERT(offsetof(nelo_security_attributes, security_descriptor) == 4, "descriptor at 4");
NELO_STATIC_ASSERT(offsetof(nelo_security_attributes, inherit_handle) == 8, "inherit flag at 8");

NELO_BEGIN_DECLS

/* Attributes for a binary file: full access (0x101FFFFF) for the local system identity,
 * the administrators group and the administrator account (when configured); READ_CONTROL
 * and WRITE_DAC (0x60000) for the client identity unless it is the local system identity
 * or the administrator account. Null when memory runs out. Free with free_lpsa. */
NELO_API nelo_security_attributes *default_binary_file_lpsa(void);
/* Attributes with one entry: full access for sid (copied). Null for an invalid identity
 * or when memory runs out. Free with free_lpsa. */
NELO_API nelo_security_attributes *lpsa_file_user_only(const void *sid);
/* Attributes whose descriptor has no list (everyone has access): one object built once
 * and kept; free_lpsa leaves it alone. */
NELO_API nelo_security_attributes *unprotected_lpsa(void);
/* Frees attributes of the builders above (null and the unprotected attributes: nothing). */
NELO_API void free_lpsa(nelo_security_attributes *attributes);

/* Checks the client (see get_client_psid; its token: the logon token, else the process's
 * credentials) against `acl` for `desired` (generic rights mapped first). Returns 1 when
 * granted: at once for the local system identity, the administrators group and the
 * administrator account; else when allowed entries matching the user or a group add up
 * to every desired right before a matching denied entry shares a right with them.
 * A desired access that maps to no rights is granted only by a matching allowed entry.
 * NELO$_INVALID_ARGUMENT for a null list or desired 0, NELO$_INVALID_ACL for a damaged
 * list, NELO$_ACCESS_DENIED when refused. Thread-safe. */
NELO_API cond_value nelo_nt_check_protection(const void *acl, uint32_t desired);

/* 1 when the client passes an access check of generic all against an empty list, or its
 * user or a group is an identity of authority 5 with a sub-authority 500, 512 or 544;
 * else 0. */
NELO_API int client_has_admin_privileges(void);

/* Builds a list in buffer[0, size): with add_privileged, generic all for the local system
 * identity, the administrators group and the administrator account (when configured);
 * with add_client, client_rights (generic all when 0) for the client identity, unless
 * add_privileged is set and the client is the local system identity or the administrator
 * account. Returns 1, NELO$_TXTTRU when the list does not fit (the buffer then holds a
 * valid list of the entries that fit), NELO$_ACCESS_VIOLATION for a null buffer. */
NELO_API cond_value nelo_nt_init_acl(void *acl, uint32_t size, int add_client, uint32_t client_rights,
                                     int add_privileged);

/* Octets used by an identity (8 + 4 * count), or 0 when it is null or not valid. */
NELO_API uint32_t nelo_nt_sid_length(const void *sid);

/* The client identity: the authenticated user's, else the client data block's, else the
 * process's. The pointer stays valid until the next logon or the end of the client. */
NELO_API const void *get_client_psid(void);

/* A copy of the process's user identity, or null. The caller frees it with free(). */
NELO_API void *get_thread_security_identifier(void);

/* The identity of the account `name` ("user", "group" or "DOMAIN\name"), or null when
 * there is none. The caller frees it with free(). */
NELO_API void *get_user_security_identifier(const char *name);

/* Copies the identity into dest when *size is large enough: 1, with *size the octets
 * copied; else 0 with *size the octets needed. Null arguments or an invalid identity: 0. */
NELO_API int nelo_nt_copy_sid(uint32_t *size, void *dest, const void *sid);

/* 1 when both identities are valid and equal, else 0. */
NELO_API int nelo_nt_equal_sid(const void *a, const void *b);

/* Writes the identity as text ("S-1-22-1-1000") into buffer (NUL-terminated). Returns 1,
 * NELO$_TXTTRU when it does not fit, NELO$_INVALID_ARGUMENT for an invalid identity. */
NELO_API cond_value nelo_nt_sid_to_text(const void *sid, char *buffer, uint32_t size);

/* Parses "S-1-<authority>-<sub>..." (at most eight sub-authorities, each a 32-bit decimal
 * number, the authority below 2^48) into *sid. Returns 1, or NELO$_INVALID_ARGUMENT for a
 * text that is not such an identity. */
NELO_API cond_value nelo_nt_sid_from_text(const char *text, nelo_sid *sid);

/* Authenticates user name and password through PAM (service "karvel-zel", the system's
 * PAM configuration; examples/pam/karvel-zel is an example service file) and makes
 * the user the client's authenticated identity with its logon token. 1 on success; any
 * failure leaves the client unchanged and gives NELO$_AUTH_FAILED. The password is handed
 * to PAM and not kept, logged or traced; the library's copies are cleared. A name
 * "DOMAIN\user" authenticates the user part when the domain is the one the account
 * look-up reports (this machine's node name). */
NELO_API cond_value nelo_authenticate(const char *user, const char *password);

/* The logon token of the client's authenticated user into *out: 1, or 0 when the client
 * has not authenticated (or out is null). */
NELO_API int nelo_sec_get_logon_token(nelo_logon_token *out);

/* Privilege query: 0 when the process does not hold the privilege (or does not know the
 * name), else 1, plus 2 when it is enabled, plus 4 when it is enabled by default. The
 * table in sql_nelo/security/privileges.cpp maps the names to Linux capabilities: held =
 * in the permitted set, enabled = in the effective set, enabled by default = in the ambient
 * set (kept across exec without being asked for). */
NELO_API int nelo_sec_check_priv_enabled(const char *privilege);

/* The client's user name (the authenticated user, else the process's user) into buffer,
 * NUL-terminated: 1, NELO$_TXTTRU when it does not fit, the mapped system status when the
 * name cannot be read. */
NELO_API cond_value nelo_get_client_name(char *buffer, uint32_t size);

/* Account and domain (this machine's node name) of the process's user, and optionally
 * its identity. Each size is in/out: buffer size in, characters written (or needed) out.
 * Returns 1, or 0 with *status the failure (NELO$_TXTTRU when a buffer is short,
 * NELO$_INVALID_ARGUMENT for a missing argument). */
NELO_API int nelo_nt_get_user(char *user, uint32_t *user_size, char *domain, uint32_t *domain_size, void *sid,
                              uint32_t *sid_size, cond_value *status);

/* The identity of account `name` in `domain` ("" or this machine's node name, or the
 * well-known domains "NT AUTHORITY" and "BUILTIN"). Returns 1 or 0 (status as above; an
 * unknown account: NELO$_OPFAIL). */
NELO_API int nelo_nt_get_sid(const char *name, const char *domain, void *sid, uint32_t *sid_size,
                             cond_value *status);

/* The kind of account `name`: 1 user, 2 group, 4 alias (the administrators group), 5
 * well-known group (SYSTEM); 0 when unknown (status NELO$_OPFAIL) or on a bad argument.
 * Fills the identity, canonical name and domain as nelo_nt_get_user does. */
NELO_API int nelo_nt_check_account(const char *name, void *sid, uint32_t *sid_size, char *canonical,
                                   uint32_t *canonical_size, char *domain, uint32_t *domain_size,
                                   cond_value *status);

/* 1 when name is a group or an alias, else 0. */
NELO_API int nelo_nt_group_exists(const char *name);

/* Nothing loads a network account library here: returns 1. */
NELO_API int nelo_nt_unload_netapi32(void);

NELO_END_DECLS

#endif
