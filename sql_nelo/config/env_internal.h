// The logical-name machinery behind the nelo_env_* routines.
#ifndef NELO_CONFIG_ENV_INTERNAL_H
#define NELO_CONFIG_ENV_INTERNAL_H

#include <sql_nelo/cond_value.h>
#include <sql_nelo/descriptor.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"

namespace nelo::config {

inline constexpr std::string_view kProductKey = "Software\\Karvel\\KarvelZel\\";  // 26 characters

struct Entry {
  std::string name;  // canonical
  std::string value;
};

// Entries of equal name length are kept in ascending byte order of their names; entries
// of other lengths are interleaved in whatever order definitions left them.
struct Table {
  std::vector<Entry> entries;
};

// The entry of a canonical name, or null: the first entry of the same length that is
// not below the name, when it is equal.
const Entry* table_find(const Table& t, std::string_view canonical);
// Replaces an existing value (NELO$_SUPERSEDED) or links a new entry (1).
cond_value table_define(Table& t, std::string_view canonical, std::string_view value);

enum class Which { none, user, system };

struct ClientEnvironment {
  Which current = Which::none;
  Table user;
  std::string sqlinit;
  bool sqlinit_set = false;
};

struct LoadedKey {
  platform::OwnedRegKey key;
  std::string path;
};

// Process-wide configuration state.
struct ProcessConfig {
  std::recursive_mutex lock;  // the environment lock
  Table system;
  std::vector<LoadedKey> loaded;  // most recently loaded first
  std::string product_key;        // "Software\Karvel\KarvelZel\<version>\" of the first nelo_env_init
  std::string install_dir;
  bool have_root = false;
};

// The client data block's environment field, owning the ClientEnvironment it points to.
class EnvSlot {
 public:
  explicit EnvSlot(void** field) : field_(field) {}
  explicit operator bool() const { return *field_ != nullptr; }
  ClientEnvironment* operator->() const { return get(); }
  ClientEnvironment& operator*() const { return *get(); }
  ClientEnvironment* get() const { return static_cast<ClientEnvironment*>(*field_); }
  EnvSlot& operator=(std::unique_ptr<ClientEnvironment> env) {
    reset();
    *field_ = env.release();
    return *this;
  }
  void reset() {
    delete get();
    *field_ = nullptr;
  }

 private:
  void** field_;
};

// The configuration fields of the current client's data block.
struct ClientConfig {
  EnvSlot env;
  uint32_t& debug_flags;
  uint32_t& debug_flags_read;
};

ProcessConfig& process_config();
// The current client's fields (a process-wide stand-in while there is no client block).
ClientConfig client_config();

// Canonical form of a logical name (upper case, facility prefixes rewritten).
std::string canonical_name(std::string_view name);
// Which table a table name selects (null: USER).
Which select_table(const dsc_descriptor* table);
// Upper case of ASCII letters.
std::string upper(std::string_view s);

// The status that names a system error for message output.
cond_value system_error_status(uint32_t error);

// Looks a name up as nelo_env_get does, for callers inside the library. Returns 1 with
// *value set, or NELO$_NO_TRANSLATION / NELO$_ENV_NOT_INITIALISED.
cond_value translate(Which table, std::string_view name, std::string* value);
// Defines a name, as nelo_env_set does, under the lock.
cond_value define(Which table, std::string_view name, std::string_view value);
// Reads an initialisation file into a table.
cond_value load_file(Which table, const std::string& path, cond_value* out_status);
// Reads one initialisation-file line (without its line feed) into name and value; false
// for a line that defines nothing (empty, comment, no value, unterminated quote).
bool parse_ini_line(std::string_view line, std::string* name, std::string* value);
inline constexpr size_t kMaxIniLine = 768;
// Adds a key to the loaded list; 1 when it was added or was there, else NELO$_OPEN_FAILED.
cond_value load_system_key(const std::string& path, cond_value* out_status);

}  // namespace nelo::config

#endif
