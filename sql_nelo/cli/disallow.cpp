// The disallow expression, evaluated over the records of a complete parse.
#include "cli/parse_state.h"

namespace nelo::cli {
namespace {

// Evaluates a stored tree of operators over the records of a parsed command and says whether the
// combination is disallowed. evaluate_disallow starts at the root; Evaluator::expression recurses
// through the operators, and its leaves go to path, which searches the records. Truth comes back
// through a reference and the status tells whether the tree was sound, so the status has to be
// checked first.
constexpr uint32_t k_max_depth = 32;  // nested expressions; deeper is taken as damage

class Evaluator {
 public:
  explicit Evaluator(const Work& w) : w_(w), t_(w.table) {}

  cond_value expression(uint32_t offset, uint32_t depth, bool& result);

 private:
  cond_value path(const Block& x, uint16_t count, bool want_negated, bool& result);

  const Work& w_;
  const Table& t_;
  uint32_t stack_[k_max_depth];  // the expressions being evaluated: a repeat is a cycle
};

cond_value Evaluator::expression(uint32_t offset, uint32_t depth, bool& result) {
  if (depth >= k_max_depth) return k_damaged;
  // Only the expressions on the current descent are compared, so two branches may share a
  // subexpression; only one that contains itself is rejected.
  for (uint32_t i = 0; i < depth; ++i)
    if (stack_[i] == offset) return k_damaged;
  stack_[depth] = offset;
  Block x;
  if (!t_.block(offset, k_expression_min, x) || !x) return k_damaged;
  const uint16_t count = x.u16(offsetof(nelo_cli_block_header, count));
  // Proves that all operand offsets, four octets each, lie inside the block before any is read.
  if (count == 0 || sizeof(nelo_cli_expression) + 4u * count > x.size()) return k_damaged;
  const uint8_t op = x.kind();
  if (op == NELO_CLI_OP_PRESENT || op == NELO_CLI_OP_NEGATED) return path(x, count, op == NELO_CLI_OP_NEGATED, result);
  if (op == NELO_CLI_OP_NOT) {
    if (count != 1) return k_damaged;
    bool inner = false;
    const cond_value s = expression(x.u32(sizeof(nelo_cli_expression)), depth + 1, inner);
    result = !inner;
    return s;
  }
  if (op < NELO_CLI_OP_ANY2 || op > NELO_CLI_OP_XOR) return k_damaged;
  uint32_t trues = 0;
  // There is no short cut: every operand is evaluated, last to first, so damage is reported even
  // if another operand has already settled the answer.
  for (uint32_t i = count; i-- > 0;) {
    bool inner = false;
    const cond_value s = expression(x.u32(sizeof(nelo_cli_expression) + 4 * i), depth + 1, inner);
    if (!NELO_COND_SUCCESS(s)) return s;
    trues += inner ? 1 : 0;
  }
  // With two of three operands true, ANY2 and OR hold while AND and XOR don't; XOR is true for an
  // odd number.
  switch (op) {
    case NELO_CLI_OP_ANY2: result = trues >= 2; break;
    case NELO_CLI_OP_AND: result = trues == count; break;
    case NELO_CLI_OP_OR: result = trues > 0; break;
    default: result = (trues & 1) != 0; break;
  }
  return 1;
}

// A path: a qualifier (its last usable record) or a parameter (its first value), then one
// keyword per level among the records under it; the final record's negation decides.
cond_value Evaluator::path(const Block& x, uint16_t count, bool want_negated, bool& result) {
  // A path that isn't found leaves this false with status 1, for PRESENT and NEGATED alike.
  result = false;
  Block e[k_max_label_parts];
  if (count > k_max_label_parts) return k_damaged;
  for (uint32_t i = 0; i < count; ++i)
    if (!t_.entity(x.u32(sizeof(nelo_cli_expression) + 4 * i), e[i]) || !e[i]) return k_damaged;
  Node node;
  const int n = static_cast<int>(w_.record_count);
  if (e[0].kind() == NELO_CLI_KIND_QUALIFIER) {
    const uint16_t f = e[0].flags();
    // Searched backwards, so the last usable occurrence on the command line decides.
    for (int j = n - 1; j >= 0 && node.record < 0; --j) {
      const Record& r = w_.record[j];
      if (r.entity != e[0].offset()) continue;
      // The entity's flags must permit the place where the qualifier stood; a local one also needs
      // at least one parameter.
      if ((r.kind() == k_global_qualifier && (f & NELO_CLI_ENT_GLOBAL)) ||
          (r.kind() == k_local_qualifier && (f & NELO_CLI_ENT_LOCAL) && w_.parameter_count > 0))
        node.record = j;
    }
    if (node.record < 0) return 1;
  } else {
    node.parameter = Entity::position(e[0]);
    const int first = next_child(w_, node, -1);
    if (first < 0) return 1;
    // With keywords to follow, node stays on the parameter, so the loop below searches among all
    // its values and not beneath the first.
    if (count == 1) node = Node{first, 0};
  }
  for (uint32_t i = 1; i < count; ++i) {
    // The first matching keyword at each level is final; a later sibling isn't tried if the next
    // level fails.
    int j = next_child(w_, node, -1);
    while (j >= 0 && !(w_.record[j].keyword() && w_.record[j].entity == e[i].offset())) j = next_child(w_, node, j);
    if (j < 0) return 1;
    node = Node{j, 0};
  }
  // A negated record gives false for PRESENT and true for NEGATED.
  result = w_.record[node.record].negated() == want_negated;
  return 1;
}

}  // namespace

cond_value evaluate_disallow(const Work& w, uint32_t offset, bool* result) {
  Evaluator e(w);
  bool r = false;
  const cond_value s = e.expression(offset, 0, r);
  *result = r;
  return s;
}

}  // namespace nelo::cli
