// The outcome of an engine operation: a Quillon status and the message that goes with it.
#pragma once
#include <quillon/quillonapi32.h>

#include <string>
#include <utility>

namespace quillon {

struct Status {
  int code = QUILLON_OK;
  std::string message;
  int engine_code = 0;           // SQLite result code when the engine failed
  int engine_extended_code = 0;  // its extended code

  Status() = default;
  Status(int c, std::string m) : code(c), message(std::move(m)) {}
  bool ok() const { return code == QUILLON_OK; }
  // 0 and 100 are not failures.
  bool failed() const { return code != QUILLON_OK && code != QUILLON_END_OF_DATA; }
};

inline Status ok() { return {}; }
inline Status fail(int code, std::string message) { return {code, std::move(message)}; }

}  // namespace quillon
