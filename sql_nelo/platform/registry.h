// The registry service: a tree of keys holding named string and 32-bit values, in two
// roots (the local machine and the current user). The interface is what the rest of the
// library needs from the registry: open a key for reading, query a value, enumerate values
// and subkeys. The stand-in keeps the tree in a directory per root; registry_README.md
// describes the files.
#ifndef NELO_PLATFORM_REGISTRY_H
#define NELO_PLATFORM_REGISTRY_H

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace nelo::platform {

// Results are the error codes of the system-error ring (0 means success).
inline constexpr uint32_t kRegOk = kErrorSuccess;
inline constexpr uint32_t kRegNotFound = kErrorFileNotFound;         // no such key or value
inline constexpr uint32_t kRegAccessDenied = kErrorAccessDenied;     // the key's files cannot be read
inline constexpr uint32_t kRegBadArgument = kErrorInvalidParameter;  // null key or out argument
inline constexpr uint32_t kRegNoMoreItems = 259;                     // ERROR_NO_MORE_ITEMS: index past the end

enum class RegRoot { local_machine, current_user };

// Value types, numbered as the registry numbers them.
enum class RegType : uint32_t { sz = 1, expand_sz = 2, dword = 4 };

// One value. data holds the bytes a registry query returns: the text followed by its
// terminating NUL for the string types, four little-endian bytes for dword.
struct RegValue {
  std::string name;
  RegType type = RegType::sz;
  std::string data;
};

// What a key holds, for callers that size their buffers first.
struct RegKeyInfo {
  uint32_t subkeys = 0;
  uint32_t values = 0;
  uint32_t max_value_name = 0;  // characters, without a terminator
  uint32_t max_value_data = 0;  // bytes, as in RegValue::data
};

class RegKey;  // an open key; owned by the caller until reg_close_key

// The directory that holds a root's tree: the environment variable NELO_REGISTRY_MACHINE
// or NELO_REGISTRY_USER when set and not empty, else /etc/karvel/registry for the local
// machine and $HOME/.karvel/registry for the current user.
std::string reg_root_directory(RegRoot root);

// Opens the key at path ("Software\Karvel\KarvelZel\V8.0\", components separated by
// backslashes, empty components ignored, names compared without regard to case) below a
// root, for reading. On success stores the new key in *out and returns 0; on failure
// stores nullptr and returns kRegNotFound when the key does not exist. Thread-safe.
uint32_t reg_open_key(RegRoot root, std::string_view path, RegKey** out);

// Opens a subkey of an open key, as reg_open_key.
uint32_t reg_open_subkey(const RegKey* parent, std::string_view path, RegKey** out);

// Releases a key; null is accepted. A key may be used by several threads at once until
// it is closed.
void reg_close_key(RegKey* key);

// The owner of an open key: closes it when the owner goes, on every path out of the
// caller. The way code outside this layer holds a key.
struct RegKeyCloser {
  void operator()(RegKey* key) const { reg_close_key(key); }
};
using OwnedRegKey = std::unique_ptr<RegKey, RegKeyCloser>;

// reg_open_key into an owner: *out owns the new key, or is empty on failure.
inline uint32_t reg_open_owned(RegRoot root, std::string_view path, OwnedRegKey* out) {
  RegKey* key = nullptr;
  const uint32_t rc = reg_open_key(root, path, &key);
  out->reset(key);
  return rc;
}

// Looks a value up by name (without regard to case; the empty name is the key's default
// value). Values are read from the key's file at each call, so edits show at once.
// Returns 0 with *out filled, or kRegNotFound. Lines of the file that cannot be read
// as values are skipped.
uint32_t reg_query_value(const RegKey* key, std::string_view name, RegValue* out);

// Counts and maximum sizes of the key's values and subkeys.
uint32_t reg_query_info(const RegKey* key, RegKeyInfo* out);

// The value at index (file order, from 0); kRegNoMoreItems past the last.
uint32_t reg_enum_value(const RegKey* key, uint32_t index, RegValue* out);

// The name of the subkey at index (sorted by name, from 0); kRegNoMoreItems past the last.
uint32_t reg_enum_subkey(const RegKey* key, uint32_t index, std::string* out);

}  // namespace nelo::platform

#endif
