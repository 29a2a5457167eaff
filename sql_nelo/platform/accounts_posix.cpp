// POSIX implementation of accounts and credentials: generic UNIX code (the account
// database routines) and the Linux status file of the calling thread.
#include "platform/accounts.h"

#include <grp.h>
#include <pwd.h>
#include <sys/utsname.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/file.h"
#include "platform/syscall_posix.h"

namespace nelo::platform {
namespace {

// Buffers of the reentrant account routines grow until the entry fits.
template <typename Lookup>
uint32_t with_growing_buffer(Lookup lookup) {
  // A lookup that finds no entry also returns 0 from here, so callers must test their found
  // pointer to tell an unknown name or id from a hit. The buffer dies when this function returns,
  // and the strings of the entry live inside it, so a lookup must copy the ones it wants before it
  // returns.
  std::vector<char> buffer(1024);
  for (;;) {
    const int rc = lookup(buffer.data(), buffer.size());
    // Only ERANGE, the sign of a buffer too small, leads to another try. Doubling from 1024
    // reaches 1048576 after ten steps; an ERANGE at that size goes back to the caller as a mapped
    // error, which bounds the loop.
    if (rc != ERANGE || buffer.size() >= (1u << 20)) return rc == 0 ? 0 : fail_with_errno(rc);
    buffer.resize(buffer.size() * 2);
  }
}

void add_group(std::vector<uint32_t>* groups, uint32_t gid) {
  if (std::find(groups->begin(), groups->end(), gid) == groups->end()) groups->push_back(gid);
}

}  // namespace

uint32_t process_credentials(Credentials* out) {
  out->uid = ::getuid();
  out->gid = ::getgid();
  // The primary group goes in first because Credentials promises that order; getgroups may or may
  // not list it again, and add_group drops the repeat.
  out->groups.assign(1, out->gid);
  // A size of 0 makes getgroups return the number of groups without storing any, which sizes the
  // list for the second call.
  const int count = ::getgroups(0, nullptr);
  if (count < 0) return fail_with_errno(errno);
  std::vector<gid_t> list(static_cast<size_t>(count));
  const int got = ::getgroups(count, list.data());
  if (got < 0) return fail_with_errno(errno);
  for (int i = 0; i < got; ++i) add_group(&out->groups, list[static_cast<size_t>(i)]);
  return 0;
}

uint32_t lookup_user(std::string_view name, Credentials* out, std::string* canonical) {
  const std::string key(name);
  struct passwd pw;
  struct passwd* found = nullptr;
  std::string pw_name;
  const uint32_t rc = with_growing_buffer([&](char* buf, size_t size) {
    const int r = ::getpwnam_r(key.c_str(), &pw, buf, size, &found);
    // Copied while the buffer still exists. The uid and gid are plain numbers inside pw, so they
    // can be read after the buffer is gone.
    if (r == 0 && found != nullptr) pw_name = found->pw_name;
    return r;
  });
  if (rc != 0) return rc;
  if (found == nullptr) return set_last_error(kErrorNoneMapped), kErrorNoneMapped;
  out->uid = pw.pw_uid;
  out->gid = pw.pw_gid;
  *canonical = pw_name;
  int count = 32;
  std::vector<gid_t> list;
  for (;;) {
    list.resize(static_cast<size_t>(count));
    int n = count;
    if (::getgrouplist(key.c_str(), out->gid, list.data(), &n) >= 0) {
      list.resize(static_cast<size_t>(n));
      break;
    }
    // When the list is too small, getgrouplist fails and puts the needed count in n: a user in 40
    // groups fails at 32, then succeeds with 40. A count that did not grow would repeat the same
    // call for ever, so it ends the loop, as does one above 65536.
    if (n <= count || n > 65536) return set_last_error(kErrorNotEnoughMemory), kErrorNotEnoughMemory;
    count = n;
  }
  out->groups.assign(1, out->gid);
  for (gid_t g : list) add_group(&out->groups, g);
  return 0;
}

uint32_t lookup_group(std::string_view name, uint32_t* gid, std::string* canonical) {
  const std::string key(name);
  struct group gr;
  struct group* found = nullptr;
  const uint32_t rc = with_growing_buffer([&](char* buf, size_t size) {
    const int r = ::getgrnam_r(key.c_str(), &gr, buf, size, &found);
    if (r == 0 && found != nullptr) *canonical = found->gr_name;
    return r;
  });
  if (rc != 0) return rc;
  if (found == nullptr) return set_last_error(kErrorNoneMapped), kErrorNoneMapped;
  *gid = gr.gr_gid;
  return 0;
}

uint32_t user_name(uint32_t uid, std::string* name) {
  struct passwd pw;
  struct passwd* found = nullptr;
  const uint32_t rc = with_growing_buffer([&](char* buf, size_t size) {
    const int r = ::getpwuid_r(uid, &pw, buf, size, &found);
    if (r == 0 && found != nullptr) *name = found->pw_name;
    return r;
  });
  if (rc != 0) return rc;
  return found == nullptr ? (set_last_error(kErrorNoneMapped), kErrorNoneMapped) : 0;
}

uint32_t group_name(uint32_t gid, std::string* name) {
  struct group gr;
  struct group* found = nullptr;
  const uint32_t rc = with_growing_buffer([&](char* buf, size_t size) {
    const int r = ::getgrgid_r(gid, &gr, buf, size, &found);
    if (r == 0 && found != nullptr) *name = found->gr_name;
    return r;
  });
  if (rc != 0) return rc;
  return found == nullptr ? (set_last_error(kErrorNoneMapped), kErrorNoneMapped) : 0;
}

uint32_t node_name(std::string* out) {
  struct utsname names;
  if (::uname(&names) != 0) return fail_with_errno(errno);
  *out = names.nodename;
  return 0;
}

uint32_t capability_sets(CapabilitySets* out) {
  std::string text;
  if (const uint32_t rc = read_whole_file("/proc/thread-self/status", 1u << 16, &text); rc != 0) return rc;
  auto field = [&](const char* name, uint64_t* value) {
    // The newline at the start of each name ties the match to the beginning of a line, so the same
    // letters elsewhere in the text are not taken.
    const size_t at = text.find(name);
    if (at == std::string::npos) return false;
    unsigned long long v = 0;
    if (std::sscanf(text.c_str() + at + std::strlen(name), " %llx", &v) != 1) return false;
    *value = v;
    return true;
  };
  if (!field("\nCapPrm:", &out->permitted) || !field("\nCapEff:", &out->effective))
    return set_last_error(kErrorInvalidFunction), kErrorInvalidFunction;
  // The permitted and effective sets are required, but a kernel without ambient capabilities has
  // no such line, and that reads as an empty set.
  if (!field("\nCapAmb:", &out->ambient)) out->ambient = 0;
  return 0;
}

}  // namespace nelo::platform
