// Checked reading of a caller's command-definition table. Nothing is read before its
// offset has been checked against the extent the table declares (the header's size, then
// each block's own size field); every way out of this file is a view whose fields lie
// inside its block. A failed check is damage: the callers turn it into NELO$_IVREQTYP.
#pragma once

#include <sql_nelo/cli.h>

#include <cstdint>
#include <cstring>
#include <string_view>

namespace nelo::cli {

// The status of a damaged table (see cli.h).
inline constexpr cond_value k_damaged = NELO$_IVREQTYP;

// A block of the table: its first byte and its declared size (at least the minimum its
// kind needs). A default-constructed view is "none" (offset 0).
class Block {
 public:
  Block() = default;
  Block(const uint8_t* p, uint32_t offset, uint16_t size) : p_(p), offset_(offset), size_(size) {}
  explicit operator bool() const { return p_ != nullptr; }
  uint32_t offset() const { return offset_; }
  uint16_t size() const { return size_; }
  uint8_t cls() const { return p_[2]; }
  uint8_t kind() const { return p_[3]; }
  uint16_t flags() const { return u16(4); }
  uint16_t u16(uint32_t at) const {
    uint16_t v;
    std::memcpy(&v, p_ + at, 2);
    return v;
  }
  uint32_t u32(uint32_t at) const {
    uint32_t v;
    std::memcpy(&v, p_ + at, 4);
    return v;
  }
  uint8_t u8(uint32_t at) const { return p_[at]; }
  // The counted string at the relative offset rel (0: empty). False when it does not
  // lie inside the block.
  bool counted(uint16_t rel, std::string_view& out) const {
    out = {};
    if (rel == 0) return true;
    if (rel >= size_) return false;
    const uint8_t n = p_[rel];
    if (uint32_t(rel) + 1 + n > size_) return false;
    out = std::string_view(reinterpret_cast<const char*>(p_ + rel + 1), n);
    return true;
  }

 private:
  const uint8_t* p_ = nullptr;
  uint32_t offset_ = 0;
  uint16_t size_ = 0;
};

// The minimum declared sizes: a block must hold every field the parser reads from it.
inline constexpr uint16_t k_verb_min = offsetof(nelo_cli_verb, names) + 2;
inline constexpr uint16_t k_entity_min = offsetof(nelo_cli_entity, default_area) + 2;
inline constexpr uint16_t k_keywords_min = sizeof(nelo_cli_keywords);
inline constexpr uint16_t k_expression_min = sizeof(nelo_cli_expression);

class Table {
 public:
  Table() = default;
  // A null base or a declared size below the header's gives an invalid table.
  explicit Table(const void* base);
  bool valid() const { return base_ != nullptr; }
  const uint8_t* base() const { return base_; }
  uint32_t size() const { return size_; }

  // The block at offset: false (damage) unless the offset is inside the table, its size
  // field is readable, and the declared size is at least min and inside the table. An
  // offset of 0 gives true with a "none" view.
  bool block(uint32_t offset, uint16_t min, Block& out) const {
    out = Block();
    if (offset == 0) return true;
    // The header is no block; a size field must be readable before it is believed.
    if (offset < sizeof(nelo_cli_table_header) || offset > size_ || size_ - offset < sizeof(nelo_cli_block_header))
      return false;
    uint16_t declared;
    std::memcpy(&declared, base_ + offset, 2);
    if (declared < min || declared > size_ - offset) return false;
    out = Block(base_ + offset, offset, declared);
    return true;
  }
  // As block, and the class must be cls.
  bool block_of_class(uint32_t offset, uint16_t min, uint8_t cls, Block& out) const {
    if (!block(offset, min, out)) return false;
    return !out || out.cls() == cls;
  }
  bool entity(uint32_t offset, Block& out) const {
    return block_of_class(offset, k_entity_min, NELO_CLI_CLASS_ENTITY, out);
  }
  // The first entity of the keyword-list block at offset (0: none).
  bool keyword_list_first(uint32_t offset, uint32_t& first) const;

  // The verb vector: the number of verbs (from the verb-count vector, at least 1) and
  // the offset of the verb vector's first entry, both checked.
  bool verbs(uint32_t& count, uint32_t& first_entry) const;
  uint32_t u32_at(uint32_t offset) const {
    uint32_t v;
    std::memcpy(&v, base_ + offset, 4);
    return v;
  }

 private:
  const uint8_t* base_ = nullptr;
  uint32_t size_ = 0;
};

// Cycle detection along a chain of offsets (Brent's method): step() is false once an
// offset comes back that the chain has already passed. Constant memory, and a cycle is
// found within twice its length plus the distance to it.
class ChainGuard {
 public:
  bool step(uint32_t offset) {
    if (offset == saved_) return false;
    if (++steps_ == power_) {
      saved_ = offset;
      power_ *= 2;
      steps_ = 0;
    }
    return true;
  }

 private:
  uint32_t saved_ = 0;  // 0 never names a block
  uint32_t power_ = 1, steps_ = 0;
};

// Fields of an entity block.
struct Entity {
  static uint32_t next(const Block& b) { return b.u32(offsetof(nelo_cli_entity, next)); }
  static uint32_t syntax(const Block& b) { return b.u32(offsetof(nelo_cli_entity, syntax)); }
  static uint32_t keywords(const Block& b) { return b.u32(offsetof(nelo_cli_entity, keywords)); }
  static uint8_t position(const Block& b) { return b.u8(offsetof(nelo_cli_entity, position)); }
  static uint8_t value_type(const Block& b) { return b.u8(offsetof(nelo_cli_entity, value_type)); }
  static bool name(const Block& b, std::string_view& s) { return b.counted(b.u16(offsetof(nelo_cli_entity, name)), s); }
  static bool label(const Block& b, std::string_view& s) { return b.counted(b.u16(offsetof(nelo_cli_entity, label)), s); }
  // The default value: the counted string after the default area's first octet.
  static bool default_value(const Block& b, std::string_view& s);
};

// Fields of a verb or syntax block.
struct Verb {
  static uint32_t parameters(const Block& b) { return b.u32(offsetof(nelo_cli_verb, parameters)); }
  static uint32_t qualifiers(const Block& b) { return b.u32(offsetof(nelo_cli_verb, qualifiers)); }
  static uint32_t disallow(const Block& b) { return b.u32(offsetof(nelo_cli_verb, disallow)); }
  static uint8_t limits(const Block& b) { return b.u8(offsetof(nelo_cli_verb, limits)); }
  // The verb's name list (its content after the total-length octet).
  static bool names(const Block& b, std::string_view& s) { return b.counted(b.u16(offsetof(nelo_cli_verb, names)), s); }
};

// Walks the counted strings of a name list's content; false from next() at the end, and
// a string running past the list is damage (damaged() then true).
class NameWalk {
 public:
  explicit NameWalk(std::string_view list) : list_(list) {}
  bool next(std::string_view& name) {
    if (pos_ >= list_.size()) return false;
    const size_t n = static_cast<uint8_t>(list_[pos_]);
    if (pos_ + 1 + n > list_.size()) {
      damaged_ = true;
      return false;
    }
    name = list_.substr(pos_ + 1, n);
    pos_ += 1 + n;
    return true;
  }
  bool damaged() const { return damaged_; }

 private:
  std::string_view list_;
  size_t pos_ = 0;
  bool damaged_ = false;
};

}  // namespace nelo::cli
