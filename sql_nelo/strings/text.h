// The core of the string library: the text of a descriptor, the blocks of dynamic
// strings and the one copy into a destination. Neither family's error style lives here:
// the cores return an Outcome, and each exported routine turns it into its family's
// result (str_result signals, lib_result returns).
#pragma once

#include <sql_nelo/descriptor.h>
#include <sql_nelo/nelo_status.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace nelo::strings {

inline constexpr uint32_t max_length = 65535;

enum class Outcome : uint8_t { ok, truncated, bad_class, alloc_failed, free_failed, too_long };

// nelo_str_* style: a bad class, a failed free and a too-long result are signalled (and
// give 1 when a handler continues); a failed allocation is signalled and returned; a cut
// is NELO$_STRTRU.
cond_value str_result(Outcome outcome);
// nelo_lib_* style: every outcome is a returned status.
cond_value lib_result(Outcome outcome);

inline bool legal_class(uint8_t c) {
  return c == DSC_K_CLASS_S || c == DSC_K_CLASS_D || c == DSC_K_CLASS_SD || c == DSC_K_CLASS_VS;
}

// The text of d: false for a null d or an illegal class (text then empty). A null text
// pointer is an empty text; a varying string's current length is capped at its maximum.
bool text_of(const dsc_descriptor* d, std::string_view& text);

// As text_of, but a bad class is signalled as NELO$_ILLSTRCLA (the text is then empty).
std::string_view str_text_of(const dsc_descriptor* d);

// A source that may be omitted: a null d is an empty text, otherwise as str_text_of.
std::string_view str_text_of_optional(const dsc_descriptor* d);

// True when [a, a+alen) and [b, b+blen) overlap.
bool overlaps(const void* a, size_t alen, const void* b, size_t blen);

// Where d's text is stored and how much it can hold (class 1, 9, 10: length; class 11:
// the maximum after the length word, 0 for a null pointer; class 2: the capacity).
struct Storage {
  char* data;
  uint32_t room;
};
Storage storage_of(const dsc_descriptor* d);

// Blocks of the memory service.
uint32_t block_capacity(const void* block);  // 0 for null or a foreign address
char* new_block(uint32_t size);              // zero-filled; null on failure (size > 0)
bool free_block(void* block);                // true for null; false for a foreign address

// A result of n octets for a class 2 descriptor. begin() reuses the descriptor's block
// when it holds n octets and a fresh block was not asked for (a source may lie inside
// the block), else takes a new block; data() is where the result goes; commit() installs
// the block, sets the length and frees the replaced block.
class DynamicResult {
 public:
  explicit DynamicResult(dsc_descriptor* d) : d_(d) {}
  DynamicResult(const DynamicResult&) = delete;
  DynamicResult& operator=(const DynamicResult&) = delete;
  ~DynamicResult();
  Outcome begin(uint32_t n, bool fresh);
  char* data() const { return data_; }
  Outcome commit();

 private:
  dsc_descriptor* d_;
  char* data_ = nullptr;
  uint32_t n_ = 0;
  bool is_new_ = false;
};

// The one copy into a destination (the rules of nelo_str_copy_r), without signalling.
Outcome copy_text(dsc_descriptor* dest, std::string_view source);

// Completes a class 1, 9, 10 or 11 destination into whose storage written octets of a
// wanted-octet result were put: blanks up to the length, or the current-length word.
// Returns truncated when wanted exceeds the length (the maximum for class 11).
Outcome finish_fixed(dsc_descriptor* dest, uint32_t written, uint32_t wanted);

// Writes pieces one after another into [out, out+room), each cut to the room left;
// returns the octets written. memmove, so a piece may overlap the output.
size_t write_pieces(char* out, size_t room, const std::string_view* pieces, size_t count);


}  // namespace nelo::strings
