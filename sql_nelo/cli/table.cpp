// Checked reading of a command-definition table (table.h).
#include "cli/table.h"

namespace nelo::cli {

Table::Table(const void* base) {
  if (base == nullptr) return;
  const auto* p = static_cast<const uint8_t*>(base);
  uint32_t size;
  std::memcpy(&size, p, 4);
  // base_ is set only past this check, so valid() stays false when the size cannot hold the
  // header.
  if (size < sizeof(nelo_cli_table_header)) return;
  base_ = p;
  size_ = size;
}

bool Table::keyword_list_first(uint32_t offset, uint32_t& first) const {
  first = 0;
  Block b;
  if (!block_of_class(offset, k_keywords_min, NELO_CLI_CLASS_KEYWORDS, b)) return false;
  // Offset 0 succeeds with first left at 0; only damage gives false.
  if (b) first = b.u32(offsetof(nelo_cli_keywords, first));
  return true;
}

// The header is read without a check, so the table must be valid().
bool Table::verbs(uint32_t& count, uint32_t& first_entry) const {
  uint32_t counts_at, verbs_at;
  std::memcpy(&counts_at, base_ + offsetof(nelo_cli_table_header, verb_counts), 4);
  std::memcpy(&verbs_at, base_ + offsetof(nelo_cli_table_header, verbs), 4);
  Block counts;
  if (!block(counts_at, sizeof(nelo_cli_vector) + 4, counts) || !counts) return false;
  // block() demanded room for one 4-byte entry, so count is at least 1; 12 bytes after the vector
  // header give 3.
  count = (counts.size() - sizeof(nelo_cli_vector)) / 4;
  // The verb vector has no size of its own: its entries must lie inside the table.
  if (verbs_at < sizeof(nelo_cli_table_header) || verbs_at > size_ ||
      (size_ - verbs_at - 0ull) < sizeof(nelo_cli_vector) + 4ull * count)
    return false;
  first_entry = verbs_at + sizeof(nelo_cli_vector);
  return true;
}

bool Entity::default_value(const Block& b, std::string_view& s) {
  s = {};
  const uint16_t area = b.u16(offsetof(nelo_cli_entity, default_area));
  if (area == 0) return true;
  // The sum is taken in 32 bits: an area of 65535 is refused here, where a 16-bit sum would wrap
  // to 0 and counted() would report an empty string.
  if (uint32_t(area) + 1 >= b.size()) return false;
  return b.counted(static_cast<uint16_t>(area + 1), s);
}

}  // namespace nelo::cli
