// The transfer buffer: the USER table as fixed 512-byte records for another process.
#include <sql_nelo/config.h>
#include <sql_nelo/memory.h>

#include <cstring>

#include "config/env_internal.h"

using namespace nelo::config;

namespace {
constexpr size_t kRecord = 512;
constexpr size_t kField = 256;
}  // namespace

extern "C" void* nelo_env_create_buffer(uint16_t* out_size) {
  if (out_size != nullptr) *out_size = 0;
  ProcessConfig& pc = process_config();
  std::lock_guard<std::recursive_mutex> hold(pc.lock);
  ClientConfig cc = client_config();
  if (!cc.env) return nullptr;
  const auto& entries = cc.env->user.entries;
  size_t size = (entries.size() + 1) * kRecord;
  // The size is reported in 16 bits: a larger buffer would travel short.
  if (size > 0xFFFF) return nullptr;
  const uint8_t zero = 0;
  auto* buf = static_cast<char*>(nelo_mem_get_nt(&zero, static_cast<uint32_t>(size), nullptr, 0));
  if (buf == nullptr) return nullptr;
  char* rec = buf;
  for (const Entry& e : entries) {
    std::memcpy(rec, e.name.data(), std::min(e.name.size(), kField));
    std::memcpy(rec + kField, e.value.data(), std::min(e.value.size(), kField));
    rec += kRecord;
  }
  if (out_size != nullptr) *out_size = static_cast<uint16_t>(size);
  return buf;
}

extern "C" void nelo_env_free_buffer(void* buffer) {
  if (buffer != nullptr) nelo_mem_free(buffer, nullptr);
}

extern "C" cond_value nelo_env_load_buffer(const void* buffer) {
  if (buffer == nullptr) return NELO$_ACCESS_VIOLATION;
  cond_value st = 1;
  for (const char* rec = static_cast<const char*>(buffer); rec[0] != '\0'; rec += kRecord) {
    // Each field is NUL-padded; a full field has no terminator.
    std::string_view name(rec, strnlen(rec, kField));
    std::string_view value(rec + kField, strnlen(rec + kField, kField));
    st = define(Which::user, name, value);
    if (st != 1) break;
  }
  return st;
}
