// Resolving a query's label into a path of entity blocks of the last parse's table.
#pragma once

#include "cli/parse_state.h"

namespace nelo::cli {

// Resolves label (up to seven components joined by "."; each upper-cased and cut to 32
// characters) against the current parameter and qualifier lists, the reserved labels
// and, for a first component that is none of these, every keyword reachable from the
// qualifiers and then the parameters (up to seven levels). 1, or NELO$_IVREQTYP for a
// label that does not resolve or a damaged table.
cond_value resolve_label(const Work& w, std::string_view label, Path& path);

// The label of an entity, cut to 32 characters (its name when it has no label). False
// for a damaged block.
inline bool entity_label(const Block& e, std::string_view& label) {
  if (!Entity::label(e, label)) return false;
  if (label.empty() && !Entity::name(e, label)) return false;
  if (label.size() > k_label_part_length) label = label.substr(0, k_label_part_length);
  return true;
}

}  // namespace nelo::cli
