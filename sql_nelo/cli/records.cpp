// The parse records read as a tree: the children of a record or of a parameter.
#include "cli/parse_state.h"

namespace nelo::cli {

int next_child(const Work& w, Node node, int after) {
  const int n = static_cast<int>(w.record_count);
  if (node.record >= 0) {
    const Record& owner = w.record[node.record];
    // Values under a qualifier are qualifier values; under a parameter value, parameter values.
    const uint8_t kind = owner.kind() == k_parameter_value ? k_parameter_value : k_qualifier_value;
    for (int j = (after < node.record ? node.record : after) + 1; j < n; ++j) {
      const Record& r = w.record[j];
      if (r.level <= owner.level || r.kind() == k_end_of_line) return -1;
      if (r.level == owner.level + 1 && r.kind() == kind) return j;
    }
    return -1;
  }
  if (node.parameter == 0) return -1;
  for (int j = after + 1; j < n; ++j) {
    const Record& r = w.record[j];
    if (r.kind() == k_end_of_line || r.parameter > node.parameter) return -1;
    if (r.kind() == k_parameter_value && r.parameter == node.parameter && r.level == 1) return j;
  }
  return -1;
}

uint32_t whole_text_end(const Work& w, int record) {
  const Record& owner = w.record[record];
  uint32_t end = owner.position() + owner.length;
  for (uint32_t j = static_cast<uint32_t>(record) + 1; j < w.record_count; ++j) {
    const Record& r = w.record[j];
    if (r.level <= owner.level || r.kind() == k_end_of_line) break;
    if (r.position() + r.length > end) end = r.position() + r.length;
  }
  // Close the parentheses that the sub-values opened.
  int open = 0;
  bool quoted = false;
  for (uint32_t i = owner.position(); i < end; ++i) {
    const char c = w.processed[i];
    if (c == '"') quoted = !quoted;
    if (!quoted) open += c == '(' ? 1 : c == ')' ? -1 : 0;
  }
  while (open > 0 && end < w.processed_length && w.processed[end] == ')') {
    ++end;
    --open;
  }
  return end;
}

}  // namespace nelo::cli
