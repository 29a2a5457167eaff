// The files area's process-wide state: the I/O critical section with the open-file table
// of block-mode files, the pattern pages, and the area's attach and detach steps.
#include <sql_nelo/conditions.h>
#include <sql_nelo/runtime.h>

#include <cstring>
#include <mutex>

#include "files/open_file.h"
#include "platform/error.h"
#include "platform/virtual_memory.h"
#include "runtime/areas.h"
#include "runtime/client.h"

namespace nelo::files {
namespace {

namespace pf = nelo::platform;

constexpr uint32_t k_buckets = 11;

// One record for each block-mode open. Both class fields hold derived values, not the caller's
// attribute bits: share_class is the result of share_class(), and access_class is 0 for a reader
// and 2 for a writer.
struct table_entry {
  uint32_t token;
  std::string name;
  uint32_t references;
  void* owner;  // the client control block that opened it
  uint8_t share_class;
  uint8_t access_class;
};

// io_lock guards the buckets only. The two pages are set at attach and read without it.
struct files_state {
  std::mutex io_lock;  // the I/O critical section
  std::vector<table_entry> buckets[k_buckets];
  void* zero_page = nullptr;
  void* ones_page = nullptr;
};

// Made at process attach (or first use) and freed at process detach, which runs after
// the C++ run time's exit-time destructors: hence no static object.
constinit files_state* g_state = nullptr;

// The creation takes no lock, so the first call has to come before several threads can race here;
// files_attach makes that call.
files_state& state() {
  if (g_state == nullptr) g_state = new files_state;
  return *g_state;
}

// Lower-case ASCII letters count as upper case, so spellings that differ only in case land in one
// bucket. The order of letters has no effect: "ab" and "BA" both sum to 131 and give bucket 10.
uint32_t bucket_of(std::string_view name) {
  uint32_t sum = 0;
  for (unsigned char c : name) sum += static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return sum % k_buckets;
}

// Share class: 2 none, 0 readers only, 1 readers and writers.
uint8_t share_class(uint8_t sharing) {
  // Bit 0 wins over the others: 3 gives class 2, 2 alone gives 0, and 6 gives 1, as does 0.
  if (sharing & 1u) return 2;
  if ((sharing & 2u) && !(sharing & 0x1Cu)) return 0;
  return 1;
}
// Only the value 1 is a reader. An access of 0 would count as writing, so it has to pass through
// stored_access first to be taken as reading.
bool writes(uint8_t access) { return access != 1; }

// The two compatibility tables: the open file's share class against the request's, and
// the request's access with the open file's.
bool share_compatible(uint8_t open_share, uint8_t request_share, bool same) {
  // Rows are the open file's class and columns the request's. With the same owner, a request for
  // no sharing (class 2) passes only if the file was opened that way too.
  static constexpr bool other[3][3] = {{true, false, false}, {true, true, false}, {false, false, false}};
  static constexpr bool mine[3][3] = {{true, true, false}, {true, true, false}, {true, true, true}};
  return same ? mine[open_share][request_share] : other[open_share][request_share];
}
bool access_compatible(bool request_writes, bool open_writes, bool same) {
  // The index has 1 for a writing request and 2 for a writing open file. Different owners must
  // both read or both write. The same owner is refused only at index 1, since the token handed
  // back would belong to a file opened for reading.
  const int combination = (request_writes ? 1 : 0) + (open_writes ? 2 : 0);
  static constexpr bool other[4] = {true, false, false, true};
  static constexpr bool mine[4] = {true, false, true, true};
  return same ? mine[combination] : other[combination];
}

// On failure the pages already obtained stay in the state, where files_detach finds and releases
// them.
bool files_attach() {
  files_state& s = state();
  s.zero_page = pf::allocate_region(k_pattern_size);
  s.ones_page = pf::allocate_region(k_pattern_size);
  if (s.zero_page == nullptr || s.ones_page == nullptr) return false;
  // The fill has to come before the protection, as a write to a read-only page faults. The zero
  // page is not filled here, so it relies on the region arriving zeroed.
  std::memset(s.ones_page, 0xFF, k_pattern_size);
  return pf::protect(s.zero_page, k_pattern_size, pf::Protection::kReadOnly) &&
         pf::protect(s.ones_page, k_pattern_size, pf::Protection::kReadOnly);
}

void files_detach() {
  // Files are closed while the table still exists; after the delete, a call to state() would make
  // a new, empty one.
  nelo_io_close_all_files();
  if (g_state == nullptr) return;
  if (g_state->zero_page != nullptr) pf::release_region(g_state->zero_page);
  if (g_state->ones_page != nullptr) pf::release_region(g_state->ones_page);
  delete g_state;
  g_state = nullptr;
}

}  // namespace

// Every byte value other than 0 selects the page of 0xFF octets.
const void* pattern_page(uint8_t byte) { return byte == 0 ? state().zero_page : state().ones_page; }

uint8_t stored_access(uint8_t access) { return access == 0 ? 1 : access; }
// Without explicit sharing the default follows the access: access 1 gives sharing 2, which
// share_class turns into readers only, while access 2 gives sharing 1, which means no sharing.
uint8_t stored_sharing(uint8_t sharing, uint8_t access) {
  if (sharing != 0) return sharing;
  return (access & 0x1Eu) ? 1 : 2;
}

// Tries to join a file that is already open. On success the entry gains a reference and its token
// is returned; on false the token is left untouched.
bool table_share(std::string_view full_name, uint8_t access, uint8_t sharing, uint32_t* token) {
  files_state& s = state();
  void* me = runtime::current_mcb();
  std::lock_guard<std::mutex> guard(s.io_lock);
  for (table_entry& e : s.buckets[bucket_of(full_name)]) {
    // The comparison is exact, so names that differ in case share a bucket but never an entry. An
    // incompatible entry does not end the search, because one name can have several entries.
    if (e.name != full_name) continue;
    const bool same = e.owner == me;
    if (share_compatible(e.share_class, share_class(sharing), same) &&
        access_compatible(writes(access), e.access_class != 0, same)) {
      ++e.references;
      *token = e.token;
      return true;
    }
  }
  return false;
}

void table_enter(const open_file& file) {
  files_state& s = state();
  // The entry is built before the lock is taken, which keeps the copying of the name outside the
  // critical section.
  table_entry entry{file.token, file.full_name, 1, runtime::current_mcb(), share_class(file.attrs.sharing),
                    static_cast<uint8_t>(writes(file.attrs.access) ? 2 : 0)};
  std::lock_guard<std::mutex> guard(s.io_lock);
  s.buckets[bucket_of(file.full_name)].push_back(std::move(entry));
}

// Returns true when no reference is left, and also for a token that is not in the table; false
// means that another user still holds the file.
bool table_release(uint32_t token) {
  files_state& s = state();
  std::lock_guard<std::mutex> guard(s.io_lock);
  // The bucket depends on the name, which the caller does not pass, so all buckets are searched.
  for (auto& bucket : s.buckets) {
    for (auto it = bucket.begin(); it != bucket.end(); ++it) {
      if (it->token != token) continue;
      if (--it->references > 0) return false;
      bucket.erase(it);
      return true;
    }
  }
  return true;
}

// Returns a copy of the tokens, so the lock is free again when the caller closes the files.
// table_release takes the same non-recursive mutex and would deadlock under it.
std::vector<uint32_t> table_tokens() {
  files_state& s = state();
  std::vector<uint32_t> tokens;
  std::lock_guard<std::mutex> guard(s.io_lock);
  for (auto& bucket : s.buckets) {
    for (auto& e : bucket) {
      e.references = 1;  // the close that follows ends the file
      tokens.push_back(e.token);
    }
  }
  return tokens;
}

// Hands the status back so that a caller can fill the block and return in one statement; a null
// block is allowed.
cond_value report(nelo_iosb* iosb, cond_value status, cond_value secondary) {
  if (iosb != nullptr) {
    iosb->status = status;
    iosb->secondary = secondary;
    iosb->zero = 0;
  }
  return status;
}

// Call this straight after the failing operation, before another system call can replace the last
// error.
cond_value last_system_status() { return syserr_to_status(pf::last_error()); }

open_file* find(uint32_t token) {
  if (token == 0) return nullptr;
  void* object = nullptr;
  // The low bit of a condition value marks success.
  if ((nelo_token_lookup(token, ipc::k_token_open_file, &object) & 1u) == 0) return nullptr;
  return static_cast<open_file*>(object);
}

}  // namespace nelo::files

namespace nelo::runtime {
constinit const area_entry area_files{
    .name = "files", .process_attach = files::files_attach, .process_detach = files::files_detach};
}  // namespace nelo::runtime
