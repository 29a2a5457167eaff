// Tokens: 32-bit names of library objects. A token is the address of its 32-byte block
// plus the block's 5-bit sequence number, which changes each time the block is reused,
// so a stale token no longer matches the token stored in the block.
#include <sql_nelo/nelo_status.h>
#include <sql_nelo/runtime.h>

#include "runtime/queue.h"
#include "runtime/tokens.h"

#include <mutex>
#include <new>
#include <vector>

namespace nelo::runtime {
namespace {

struct alignas(32) token_block {
  int32_t links[2];
  uint32_t token;
  uint32_t type;
  void* object;
  uint32_t sequence;
  uint32_t unused[2];
};
static_assert(sizeof(token_block) == 32, "token blocks are 32 bytes");

constexpr uint32_t k_blocks_per_chunk = 16;
constexpr uintptr_t k_sequence_mask = 31;

queue_header g_free alignas(8){0, 0};
queue_header g_in_use alignas(8){0, 0};

// The chunks token blocks were carved from: a token is looked at only when its block lies
// in one of them, so a made-up token cannot make the library read unmapped memory.
struct chunk {
  uintptr_t base;  // the first block
  char* raw;       // the allocation
};
std::mutex g_chunks_lock;
// Made on first use and freed by release_token_tables at the end of the library's own
// detach (which runs after the process's static destructors: hence no static object). The
// list also keeps the chunks in view of leak checkers (the free and in-use queues are
// self-relative and hold no addresses). Under g_chunks_lock.
std::vector<chunk>* g_chunks = nullptr;
std::vector<chunk>& chunks() {
  if (g_chunks == nullptr) g_chunks = new std::vector<chunk>;
  return *g_chunks;
}

token_block* block_of(uint32_t token) {
  const uintptr_t block = token & ~k_sequence_mask;
  if (block == 0) return nullptr;
  std::lock_guard<std::mutex> hold(g_chunks_lock);
  for (const chunk& c : chunks())
    if (block >= c.base && block < c.base + k_blocks_per_chunk * sizeof(token_block))
      return reinterpret_cast<token_block*>(block);
  return nullptr;
}

token_block* new_blocks() {
  // 543 bytes: 16 blocks and the slack to align them to 32. Returned to the heap only at
  // the library's detach.
  auto* raw = new (std::nothrow) char[k_blocks_per_chunk * sizeof(token_block) + 31];
  if (raw == nullptr) return nullptr;
  const uintptr_t base = (reinterpret_cast<uintptr_t>(raw) + 31) & ~uintptr_t{31};
  auto* blocks = reinterpret_cast<token_block*>(base);
  for (uint32_t i = 0; i < k_blocks_per_chunk; ++i) new (&blocks[i]) token_block{};
  {
    std::lock_guard<std::mutex> hold(g_chunks_lock);
    try {
      chunks().push_back(chunk{base, raw});
    } catch (const std::bad_alloc&) {
      delete[] raw;
      return nullptr;
    }
  }
  for (uint32_t i = 0; i + 1 < k_blocks_per_chunk; ++i) queue_insert_tail(&g_free, &blocks[i]);
  return &blocks[k_blocks_per_chunk - 1];
}

}  // namespace

void release_token_tables() {
  std::lock_guard<std::mutex> hold(g_chunks_lock);
  g_free = queue_header{0, 0};
  g_in_use = queue_header{0, 0};
  if (g_chunks == nullptr) return;
  for (const chunk& c : *g_chunks) delete[] c.raw;
  delete g_chunks;
  g_chunks = nullptr;
}

}  // namespace nelo::runtime

using namespace nelo::runtime;

extern "C" uint32_t nelo_token_alloc(uint32_t* token, uint32_t type, void* object) {
  if (token == nullptr) return NELO$_ACCESS_VIOLATION;
  auto* b = static_cast<token_block*>(queue_remove_head(&g_free));
  if (b == nullptr) b = new_blocks();
  if (b == nullptr) return NELO$_INSVIRMEM;
  b->sequence = (b->sequence + 1) % 32;
  b->type = type;
  b->object = object;
  b->token = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(b)) + b->sequence;
  queue_insert_tail(&g_in_use, b);
  *token = b->token;
  return 1;
}

extern "C" uint32_t nelo_token_lookup(uint32_t token, uint32_t type, void** object) {
  token_block* b = block_of(token);
  if (b == nullptr || b->token != token || b->type != type) return NELO$_INVALID_ARGUMENT;
  if (object != nullptr) *object = b->object;
  return 1;
}

extern "C" uint32_t nelo_token_free(uint32_t token, uint32_t type, void* object) {
  token_block* b = block_of(token);
  if (b == nullptr || b->token != token || b->type != type || b->object != object) return NELO$_INVALID_ARGUMENT;
  queue_remove_entry(&g_in_use, b);
  b->token = 0;
  queue_insert_head(&g_free, b);
  return 1;
}
