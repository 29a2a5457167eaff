// Label resolution (labels.h).
#include "cli/labels.h"

#include "cli/reader.h"

namespace nelo::cli {

namespace {

// The entity labelled part in the chain starting at first; found stays "none" if there is
// none. False for damage.
bool find_in_chain(const Table& t, uint32_t first, std::string_view part, Block& found) {
  // Cleared first so that the caller can tell "no such label" (true with found empty) from damage
  // (false).
  found = Block();
  ChainGuard guard;
  Block e;
  for (uint32_t at = first; at != 0; at = Entity::next(e)) {
    std::string_view label;
    if (!guard.step(at) || !t.entity(at, e) || !e || !entity_label(e, label)) return false;
    if (label == part) {
      found = e;
      return true;
    }
  }
  return true;
}

bool keywords_of(const Table& t, const Block& e, uint32_t& first) { return t.keyword_list_first(Entity::keywords(e), first); }

// Depth-first search for a keyword labelled part below path.entity[path.depth - 1].
// found: whether path now ends with it. False for damage (a keyword that is its own
// ancestor included).
bool search_keywords(const Table& t, Path& path, std::string_view part, bool& found) {
  found = false;
  // At seven entities the branch is given up without being reported as damage, so labels lying
  // deeper simply do not resolve.
  if (path.depth >= k_max_label_parts) return true;
  uint32_t first;
  if (!keywords_of(t, path.entity[path.depth - 1], first)) return false;
  ChainGuard guard;
  Block k;
  for (uint32_t at = first; at != 0; at = Entity::next(k)) {
    std::string_view label;
    if (!guard.step(at) || !t.entity(at, k) || !k || !entity_label(k, label)) return false;
    // Ancestors are compared by block offset before the keyword is pushed, so a keyword list that
    // leads back to itself ends the search as damage instead of being descended into again.
    for (uint32_t i = 0; i < path.depth; ++i)
      if (path.entity[i].offset() == at) return false;
    // Pushed before its label is tested: on a match the path already ends with the keyword, and
    // otherwise the recursion searches below it. The slot is given back only after the whole
    // subtree has failed.
    path.entity[path.depth++] = k;
    if (label == part) {
      found = true;
      return true;
    }
    if (!search_keywords(t, path, part, found)) return false;
    if (found) return true;
    --path.depth;
  }
  return true;
}

bool search_chain_keywords(const Table& t, uint32_t first, std::string_view part, Path& path, bool& found) {
  found = false;
  ChainGuard guard;
  Block e;
  for (uint32_t at = first; at != 0; at = Entity::next(e)) {
    if (!guard.step(at) || !t.entity(at, e) || !e) return false;
    // Each entity of the chain becomes the root of a fresh path. Its own label is not compared
    // here, because resolve_label has already tried both lists directly.
    path.depth = 1;
    path.entity[0] = e;
    if (!search_keywords(t, path, part, found)) return false;
    if (found) return true;
  }
  return true;
}

}  // namespace

cond_value resolve_label(const Work& w, std::string_view label, Path& path) {
  path = Path();
  char parts[k_max_label_parts][k_label_part_length];
  uint32_t lengths[k_max_label_parts];
  uint32_t count = 0;
  size_t start = 0;
  for (;;) {
    const size_t dot = label.find('.', start);
    std::string_view part = label.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // An empty component, as in "A..B" or "A.", and an eighth component are both refused before
    // anything is stored.
    if (count == k_max_label_parts || part.empty()) return NELO$_IVREQTYP;
    if (part.size() > k_label_part_length) part = part.substr(0, k_label_part_length);
    for (size_t i = 0; i < part.size(); ++i) parts[count][i] = upper(part[i]);
    lengths[count++] = static_cast<uint32_t>(part.size());
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  const Table& t = w.table;
  const std::string_view first(parts[0], lengths[0]);
  Block e;
  // Parameters are tried before qualifiers, so a parameter wins when both carry the same label.
  if (!find_in_chain(t, w.parameters, first, e)) return k_damaged;
  if (!e && !find_in_chain(t, w.qualifiers, first, e)) return k_damaged;
  if (e) {
    path.entity[0] = e;
    path.depth = 1;
  } else if (first == "$LINE" || first == "$VERB") {
    if (count != 1) return NELO$_IVREQTYP;
    path.reserved = first == "$LINE" ? Path::line : Path::verb;
    return 1;
  } else {
    bool found = false;
    // On success path holds the whole route down to the keyword, not just the keyword. For "K.S"
    // with K directly under qualifier Q, path is Q, K here and Q, K, S after the loop below.
    if (!search_chain_keywords(t, w.qualifiers, first, path, found)) return k_damaged;
    if (!found && !search_chain_keywords(t, w.parameters, first, path, found)) return k_damaged;
    if (!found) return NELO$_IVREQTYP;
  }
  for (uint32_t i = 1; i < count; ++i) {
    // Depth is tested apart from count, because implied ancestors of the first component also take
    // up path entries.
    if (path.depth >= k_max_label_parts) return NELO$_IVREQTYP;
    uint32_t kw;
    if (!keywords_of(t, path.entity[path.depth - 1], kw)) return k_damaged;
    Block k;
    if (!find_in_chain(t, kw, std::string_view(parts[i], lengths[i]), k)) return k_damaged;
    if (!k) return NELO$_IVREQTYP;
    path.entity[path.depth++] = k;
  }
  return 1;
}

}  // namespace nelo::cli
