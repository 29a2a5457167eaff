// The text of a descriptor, dynamic-string blocks and the one copy into a destination.
#include "strings/text.h"

#include <sql_nelo/conditions.h>
#include <sql_nelo/memory.h>

#include <cstring>

namespace nelo::strings {

namespace {

const nelo_mem_header* header_of(const void* block) {
  return reinterpret_cast<const nelo_mem_header*>(static_cast<const char*>(block) - sizeof(nelo_mem_header));
}

// Reads the octets in front of the address, so those must be readable. A block already marked free
// does not count.
bool is_block(const void* block) {
  if (block == nullptr) return false;
  const nelo_mem_header* h = header_of(block);
  return h->magic == NELO_MEM_MAGIC && h->type != NELO_MEM_TYPE_FREE;
}

// The current length is copied out because the address need not be even, and it is bounded by the
// maximum: a stored 300 with a maximum of 80 gives 80.
uint16_t varying_length(const dsc_descriptor* d) {
  uint16_t current;
  std::memcpy(&current, d->dsc_a_pointer, sizeof current);
  return current < d->dsc_w_length ? current : d->dsc_w_length;
}

}  // namespace

// Completes a destination once its octets are in place: class VS gets its length prefix, other
// classes blanks up to their length. wanted is the full source length, so truncation shows even
// though written was cut.
Outcome finish_fixed(dsc_descriptor* dest, uint32_t written, uint32_t wanted) {
  if (dest->dsc_a_pointer != nullptr) {
    if (dest->dsc_b_class == DSC_K_CLASS_VS) {
      const auto current = static_cast<uint16_t>(written);
      std::memcpy(dest->dsc_a_pointer, &current, sizeof current);
    } else if (written < dest->dsc_w_length) {
      std::memset(dest->dsc_a_pointer + written, ' ', dest->dsc_w_length - written);
    }
  }
  return wanted > dest->dsc_w_length ? Outcome::truncated : Outcome::ok;
}

// Bad class, failed free and excess length are signalled yet return 1, so a caller learns of them
// only through the signal.
cond_value str_result(Outcome outcome) {
  switch (outcome) {
    case Outcome::ok: return 1;
    case Outcome::truncated: return NELO$_STRTRU;
    case Outcome::bad_class: nelo_chf_signal_1(NELO$_ILLSTRCLA); return 1;
    case Outcome::alloc_failed: nelo_chf_signal_1(NELO$_ALLOC_FAILED); return NELO$_ALLOC_FAILED;
    case Outcome::free_failed: nelo_chf_signal_1(NELO$_FREEFAIL); return 1;
    case Outcome::too_long: nelo_chf_signal_1(NELO$_STRTOOLON); return 1;
  }
  return 1;
}

cond_value lib_result(Outcome outcome) {
  switch (outcome) {
    case Outcome::ok: return 1;
    case Outcome::truncated: return NELO$_LIBSTRTRU;
    case Outcome::bad_class: return NELO$_INVSTRDES;
    case Outcome::alloc_failed: return NELO$_ALLOC_FAILED;
    case Outcome::free_failed: return NELO$_FREEFAIL;
    case Outcome::too_long: return NELO$_STRTOOLON;
  }
  return 1;
}

bool text_of(const dsc_descriptor* d, std::string_view& text) {
  text = {};
  if (d == nullptr || !legal_class(d->dsc_b_class)) return false;
  // A null address gives the empty text and success, whatever the length field holds.
  if (d->dsc_a_pointer == nullptr) return true;
  if (d->dsc_b_class == DSC_K_CLASS_VS)
    text = {d->dsc_a_pointer + 2, varying_length(d)};
  else
    text = {d->dsc_a_pointer, d->dsc_w_length};
  return true;
}

std::string_view str_text_of(const dsc_descriptor* d) {
  std::string_view text;
  if (!text_of(d, text)) nelo_chf_signal_1(NELO$_ILLSTRCLA);
  return text;
}

std::string_view str_text_of_optional(const dsc_descriptor* d) {
  return d == nullptr ? std::string_view() : str_text_of(d);
}

bool overlaps(const void* a, size_t alen, const void* b, size_t blen) {
  if (a == nullptr || b == nullptr || alen == 0 || blen == 0) return false;
  // Integers are compared because ordering pointers into unrelated objects is unspecified; only
  // differences are formed, so no end address can overflow.
  const auto pa = reinterpret_cast<uintptr_t>(a), pb = reinterpret_cast<uintptr_t>(b);
  return (pa >= pb && pa - pb < blen) || (pb >= pa && pb - pa < alen);
}

Storage storage_of(const dsc_descriptor* d) {
  if (d->dsc_a_pointer == nullptr) return {nullptr, 0};
  switch (d->dsc_b_class) {
    case DSC_K_CLASS_VS: return {d->dsc_a_pointer + 2, d->dsc_w_length};
    // A dynamic string may grow within its block, so its room is the capacity and not the current
    // length.
    case DSC_K_CLASS_D: return {d->dsc_a_pointer, block_capacity(d->dsc_a_pointer)};
    default: return {d->dsc_a_pointer, d->dsc_w_length};
  }
}

uint32_t block_capacity(const void* block) { return is_block(block) ? header_of(block)->size : 0; }

char* new_block(uint32_t size) {
  static const uint8_t zero = 0;
  // Null here is not a failure; begin handles length 0 before calling.
  if (size == 0) return nullptr;
  return static_cast<char*>(nelo_mem_get_nt(&zero, size, nullptr, 0));
}

bool free_block(void* block) {
  if (block == nullptr) return true;
  if (!is_block(block)) return false;
  nelo_mem_free(block, nullptr);
  return true;
}

DynamicResult::~DynamicResult() {
  if (is_new_ && data_ != nullptr) free_block(data_);  // begun but never committed
}

// Until commit the descriptor is unchanged and its old block stays allocated, so a source text
// lying in that block can still be read while the new one is filled.
Outcome DynamicResult::begin(uint32_t n, bool fresh) {
  n_ = n;
  if (!fresh && n <= block_capacity(d_->dsc_a_pointer)) {
    data_ = d_->dsc_a_pointer;
    return Outcome::ok;
  }
  // Only a fresh request gets here, since 0 fits any capacity.
  if (n == 0) {  // nothing to hold: the descriptor gives up its block
    is_new_ = true;
    return Outcome::ok;
  }
  data_ = new_block(n);
  if (data_ == nullptr) return Outcome::alloc_failed;
  is_new_ = true;
  return Outcome::ok;
}

Outcome DynamicResult::commit() {
  d_->dsc_w_length = static_cast<uint16_t>(n_);
  if (!is_new_) return Outcome::ok;
  char* old = d_->dsc_a_pointer;
  d_->dsc_a_pointer = data_;
  data_ = nullptr;
  is_new_ = false;
  // The old block goes last, when the descriptor already holds the new one, so a failed free still
  // leaves a usable string.
  return free_block(old) ? Outcome::ok : Outcome::free_failed;
}

// Joins the pieces in order and cuts the one that no longer fits; the result is the number of
// octets stored, never above room.
size_t write_pieces(char* out, size_t room, const std::string_view* pieces, size_t count) {
  size_t used = 0;
  for (size_t i = 0; i < count && used < room; ++i) {
    size_t n = pieces[i].size() < room - used ? pieces[i].size() : room - used;
    if (n != 0) std::memmove(out + used, pieces[i].data(), n);
    used += n;
  }
  return used;
}

// Five octets into a fixed eight add three blanks and give ok; ten store eight and give truncated.
Outcome copy_text(dsc_descriptor* dest, std::string_view source) {
  if (dest == nullptr || !legal_class(dest->dsc_b_class)) return Outcome::bad_class;
  const auto length = static_cast<uint32_t>(source.size());
  if (dest->dsc_b_class == DSC_K_CLASS_D) {
    DynamicResult result(dest);
    if (Outcome o = result.begin(length, false); o != Outcome::ok) return o;
    if (length != 0) std::memmove(result.data(), source.data(), length);
    return result.commit();
  }
  const Storage s = storage_of(dest);
  const uint32_t n = length < s.room ? length : s.room;
  if (n != 0) std::memmove(s.data, source.data(), n);
  return finish_fixed(dest, n, length);
}

}  // namespace nelo::strings
