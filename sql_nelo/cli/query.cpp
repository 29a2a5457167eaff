// The queries on the last parse: nelo_cli_present, nelo_cli_get_value (with its value
// walk and default values) and nelo_cli_next_qual.
#include "cli/labels.h"
#include "cli/reader.h"
#include "cli/result.h"
#include "strings/text.h"

#include <sql_nelo/cli.h>

#include <new>

namespace nelo::cli {
namespace {

// The query context of the last parse, built on its first query. NELO$_IVREQTYP when the
// last parse did not complete or its record array is not sane.
cond_value ready(Work& w) {
  // Only a parse that ran to its end may be queried; a conflict or a wrong parameter count also
  // leaves parsed false.
  if (!w.parsed) return NELO$_IVREQTYP;
  if (!w.context_built) {
    if (w.record_count == 0 || w.record[0].kind() > k_dropped || w.record[0].follower() < k_follow_other ||
        w.record[0].follower() > k_follow_open)
      return NELO$_IVREQTYP;
    // -1 stands for "no value read yet"; 0 would name the first record.
    for (int& v : w.query.parameter_value) v = -1;
    w.context_built = true;
  }
  return 1;
}

// The query context of the last parse and the path that label names in it.
cond_value resolve(Work& w, const dsc_descriptor* label, Path& path) {
  const cond_value s = ready(w);
  if (!NELO_COND_SUCCESS(s)) return s;
  std::string_view text;
  if (label == nullptr || !nelo::strings::text_of(label, text)) return NELO$_IVREQTYP;
  return resolve_label(w, text, path);
}

// The first record index at or after from that no longer belongs to parameter p.
uint32_t end_of_parameter(const Work& w, uint32_t p, uint32_t from) {
  uint32_t j = from;
  while (j < w.record_count && w.record[j].kind() != k_end_of_line && w.record[j].parameter <= p) ++j;
  return j;
}

// Where the local qualifiers of the current parameter are looked for: after the value
// read last up to the next value, or, before any value is read, the whole parameter.
void local_range(const Work& w, uint32_t& from, uint32_t& to) {
  // The range is [from, to), and empty when no parameter is current or it has no values. With the
  // records A, -L, B of one parameter at 0, 1, 2, having read A gives 0 to 2, which covers -L;
  // having read B starts at 2.
  from = to = 0;
  const uint32_t p = w.query.current_parameter;
  if (p == 0) return;
  // The index into parameter_value stays in bounds because locate() sets current_parameter only to
  // 1 through 15.
  const Node node{-1, p};
  const int last = w.query.parameter_value[p];
  const int first = last >= 0 ? last : next_child(w, node, -1);
  if (first < 0) return;
  from = static_cast<uint32_t>(first);
  const int next = last >= 0 ? next_child(w, node, last) : -1;
  to = next >= 0 ? static_cast<uint32_t>(next) : end_of_parameter(w, p, from);
}

cond_value found_status(bool negated, bool local) {
  if (local) return negated ? NELO$_LOCNEG : NELO$_LOCPRES;
  return negated ? NELO$_NEGATED : NELO$_PRESENT;
}

struct Located {
  cond_value status = NELO$_ABSENT;
  Node node;
};

// The record (or parameter) a path names in the last parse, and its presence status.
Located locate(Work& w, const Path& path) {
  Located l;
  const Block& e0 = path.entity[0];
  const uint16_t f = e0.flags();
  bool local = false;
  if (e0.kind() == NELO_CLI_KIND_QUALIFIER) {
    int found = -1;
    if (f & NELO_CLI_ENT_LOCAL) {
      uint32_t from, to;
      local_range(w, from, to);
      // Runs backwards, so the last occurrence in the range wins. The decrement sits in the
      // condition, which lets the unsigned j stop correctly at from == 0.
      for (uint32_t j = to; j-- > from && found < 0;)
        if (w.record[j].kind() == k_local_qualifier && w.record[j].entity == e0.offset()) found = static_cast<int>(j);
      local = found >= 0;
    }
    // The global search is the fallback for a qualifier allowed in both places. The occurrence
    // chosen by nelo_cli_next_qual is used if there is one, else the first in the command.
    if (found < 0 && (f & NELO_CLI_ENT_GLOBAL)) {
      if (w.query.next_qual_entity == e0.offset()) {
        found = w.query.next_qual_record;
      } else {
        for (uint32_t j = 0; j < w.record_count && found < 0; ++j)
          if (w.record[j].kind() == k_global_qualifier && w.record[j].entity == e0.offset()) found = static_cast<int>(j);
      }
    }
    if (found >= 0) {
      l.node.record = found;
      l.status = found_status(w.record[found].negated(), local);
    } else {
      l.status = (f & NELO_CLI_ENT_DEFAULT) ? NELO$_DEFAULTED : NELO$_ABSENT;
    }
  } else {
    const uint32_t p = Entity::position(e0);
    // Asking about a parameter has a lasting effect: it becomes the one whose local qualifiers
    // later queries see, even if it has no value.
    if (p > 0 && p < 16) w.query.current_parameter = p;
    l.node.parameter = p;
    if (p > 0 && next_child(w, l.node, -1) >= 0) {
      l.status = NELO$_PRESENT;
    } else {
      l.node = Node();
      l.status = (f & NELO_CLI_ENT_DEFAULT) ? NELO$_DEFAULTED : NELO$_ABSENT;
    }
  }
  for (uint32_t i = 1; i < path.depth; ++i) {
    const Block& k = path.entity[i];
    const bool keyword_default = (k.flags() & NELO_CLI_ENT_DEFAULT) != 0;
    // Once an owner is not in the command, a keyword below it counts as defaulted only if every
    // step down to it is defaulted.
    if (l.node.none()) {
      l.status = (l.status == NELO$_DEFAULTED && keyword_default) ? NELO$_DEFAULTED : NELO$_ABSENT;
      continue;
    }
    const bool owner_negated = l.node.record >= 0 && w.record[l.node.record].negated();
    const bool has_values = next_child(w, l.node, -1) >= 0;
    // Plain values carry the entity of their owner, so the keyword flag is tested along with the
    // entity offset.
    int j = next_child(w, l.node, -1);
    while (j >= 0 && !(w.record[j].keyword() && w.record[j].entity == k.offset())) j = next_child(w, l.node, j);
    if (j >= 0) {
      l.node = Node{j, 0};
      l.status = found_status(w.record[j].negated(), local);
    } else {
      l.node = Node();
      // A default keyword applies only if its owner was given without values and not negated. With
      // K a default of Q, "-Q" leaves K defaulted, while "-Q=X" and "-NOQ" make it absent.
      l.status = (!has_values && !owner_negated && keyword_default) ? NELO$_DEFAULTED : NELO$_ABSENT;
    }
  }
  return l;
}

// Finds the walk that belongs to a path, comparing entity offsets, so different spellings of a
// label share one walk. Reserved labels have depth 0 like unused slots and are told apart by the
// reserved field.
ValueWalk& walk_for(QueryContext& q, const Path& path) {
  for (ValueWalk& v : q.walk) {
    if (v.depth != path.depth || v.reserved != path.reserved || (v.depth == 0 && v.reserved == Path::none)) continue;
    bool same = true;
    for (uint32_t i = 0; i < path.depth && same; ++i) same = v.path[i] == path.entity[i].offset();
    if (same) return v;
  }
  // Slots are reused in turn. With 16 walks in use a new label displaces one, and the displaced
  // label starts from its first value when asked for again.
  ValueWalk& v = q.walk[q.next_walk++ % QueryContext::k_walks];
  v = ValueWalk();
  v.depth = path.depth;
  v.reserved = path.reserved;
  for (uint32_t i = 0; i < path.depth; ++i) v.path[i] = path.entity[i].offset();
  return v;
}

void restart(ValueWalk& v) {
  v.last = -1;
  v.defaults = 0;
  v.finished = false;
}

// Appends a default keyword's text: its name, then "=" and its default value, or "=("
// and its default sub-keywords separated by "," and ")". False for damage.
bool assemble_default(const Table& t, const Block& k, uint32_t depth, uint32_t* ancestors, std::string& out) {
  std::string_view name, value;
  // The depth test also keeps the write to ancestors inside its seven entries.
  if (depth >= k_max_label_parts || !Entity::name(k, name) || !Entity::default_value(k, value)) return false;
  for (uint32_t i = 0; i < depth; ++i)
    if (ancestors[i] == k.offset()) return false;
  ancestors[depth] = k.offset();
  out.append(name);
  // An explicit default value takes precedence over default sub-keywords.
  if (!value.empty()) {
    out.append("=").append(value);
    return true;
  }
  uint32_t first;
  if (!t.keyword_list_first(Entity::keywords(k), first)) return false;
  const size_t mark = out.size();
  bool any = false;
  ChainGuard guard;
  Block sub;
  for (uint32_t at = first; at != 0; at = Entity::next(sub)) {
    if (!guard.step(at) || !t.entity(at, sub) || !sub) return false;
    if (!(sub.flags() & NELO_CLI_ENT_DEFAULT)) continue;
    // The opening parenthesis appears only with the first default sub-keyword. Keyword K with
    // defaults A and B, where B has default value 5, gives "K=(A,B=5)".
    out.append(any ? "," : "=(");
    any = true;
    if (!assemble_default(t, sub, depth + 1, ancestors, out)) return false;
  }
  if (any) out.append(")");
  else out.resize(mark);
  return true;
}

// The next default value of entity e: its default keywords in turn, else its default text.
cond_value next_default(Work& w, const Block& e, ValueWalk& v, dsc_descriptor* result, uint16_t* result_length) {
  const Table& t = w.table;
  uint32_t first;
  if (!t.keyword_list_first(Entity::keywords(e), first)) return k_damaged;
  uint32_t index = 0;
  int wanted = -1;  // offset of the default keyword to return
  bool more = false;
  ChainGuard guard;
  Block k;
  for (uint32_t at = first; at != 0; at = Entity::next(k)) {
    if (!guard.step(at) || !t.entity(at, k) || !k) return k_damaged;
    if (!(k.flags() & NELO_CLI_ENT_DEFAULT)) continue;
    // v.defaults counts the defaults already returned and so is the index of the next one. With
    // three default keywords and one returned, the second is chosen, and finding the third sets
    // more, which turns the status into NELO$_COMMA.
    if (index == v.defaults) wanted = static_cast<int>(at);
    else if (index > v.defaults) {
      more = true;
      break;
    }
    ++index;
  }
  if (wanted >= 0) {
    Block chosen;
    uint32_t ancestors[k_max_label_parts];
    std::string& text = w.query.default_text;
    text.clear();
    if (!t.entity(static_cast<uint32_t>(wanted), chosen) || !assemble_default(t, chosen, 0, ancestors, text))
      return k_damaged;
    const cond_value s = deliver(text, more ? NELO$_COMMA : cond_value(1), result, result_length);
    // Advances only on delivery, so a call that fails returns the same default next time.
    if (delivered(s)) ++v.defaults;
    return s;
  }
  std::string_view value;
  if (!Entity::default_value(e, value)) return k_damaged;
  // The end is reported once and the walk restarted, so the following call begins again with the
  // first default.
  if (v.defaults > 0 || v.finished || value.empty()) {
    restart(v);
    return NELO$_ABSENT;
  }
  const cond_value s = deliver(value, 1, result, result_length);
  if (delivered(s)) v.finished = true;
  return s;
}

cond_value get_value(const dsc_descriptor* label, dsc_descriptor* result, uint16_t* result_length) {
  Work& w = work();
  Path path;
  cond_value s = resolve(w, label, path);
  if (!NELO_COND_SUCCESS(s)) return s;
  if (result == nullptr) return NELO$_ACCESS_VIOLATION;
  if (!nelo::strings::legal_class(result->dsc_b_class)) return NELO$_INVSTRDES;
  // Taken only after the result descriptor has been checked, so a refused call cannot displace
  // another label's walk.
  ValueWalk& v = walk_for(w.query, path);
  if (path.reserved != Path::none) {
    // A reserved label yields its text once, then NELO$_ABSENT, then the text again.
    if (v.finished) {
      restart(v);
      return NELO$_ABSENT;
    }
    std::string_view text(w.processed, w.processed_length);
    if (path.reserved == Path::line) {
      if (!text.empty() && text[0] == '$') text.remove_prefix(1);
    } else {
      // $VERB returns the first name in the matched verb's list, not what was typed.
      std::string_view list;
      Verb::names(w.verb, list);
      NameWalk names(list);
      if (!names.next(text)) text = {};
    }
    s = deliver(text, 1, result, result_length);
    if (delivered(s)) v.finished = true;
    return s;
  }
  const Located l = locate(w, path);
  // v.last indexes a child of one particular node. If the label now leads to a different record,
  // for example a local qualifier of another value, the walk has to start over.
  if (v.owner != l.node.key()) {
    restart(v);
    v.owner = l.node.key();
  }
  if (!l.node.none() && next_child(w, l.node, -1) >= 0) {
    const int j = next_child(w, l.node, v.last);
    if (j < 0) {
      restart(v);
      return NELO$_ABSENT;
    }
    const Record& r = w.record[j];
    // The text runs to the end of all nested values, so a keyword with a list is returned whole,
    // as in "K=(A,B)".
    const std::string_view text(w.processed + r.position(), whole_text_end(w, j) - r.position());
    cond_value status = 1;
    const int next = next_child(w, l.node, j);
    if (next >= 0) {
      // The separator is read back from the processed text, passing over blanks taken after it. In
      // "A+ B" the value B is at 3, the blank at 2 is skipped, and the "+" at 1 gives
      // NELO$_CONCAT.
      uint32_t at = w.record[next].position();
      while (at > 0 && w.processed[at - 1] == ' ') --at;
      status = (at > 0 && w.processed[at - 1] == '+') ? NELO$_CONCAT : NELO$_COMMA;
    }
    s = deliver(text, status, result, result_length);
    if (delivered(s)) {
      v.last = j;
      // Moves the range for local qualifiers to the value just returned, so reading values and
      // querying their qualifiers can alternate.
      if (l.node.parameter > 0 && l.node.parameter < 16) w.query.parameter_value[l.node.parameter] = j;
    }
    return s;
  }
  // Defaults are offered only for something present without values or itself defaulted; negated
  // and absent ones end here.
  if (l.status != NELO$_PRESENT && l.status != NELO$_LOCPRES && l.status != NELO$_DEFAULTED) {
    restart(v);
    return NELO$_ABSENT;
  }
  return next_default(w, path.entity[path.depth - 1], v, result, result_length);
}

cond_value present(const dsc_descriptor* label) {
  Work& w = work();
  Path path;
  cond_value s = resolve(w, label, path);
  if (!NELO_COND_SUCCESS(s)) return s;
  if (path.reserved != Path::none) return NELO$_PRESENT;
  // No value walk is touched, so presence can be tested between two calls for values.
  return locate(w, path).status;
}

cond_value next_qual(const dsc_descriptor* label) {
  Work& w = work();
  Path path;
  cond_value s = resolve(w, label, path);
  if (!NELO_COND_SUCCESS(s)) return s;
  // Only a qualifier itself can be stepped through, not a keyword below one or a parameter.
  if (path.reserved != Path::none || path.depth != 1 || path.entity[0].kind() != NELO_CLI_KIND_QUALIFIER)
    return NELO$_IVREQTYP;
  const uint32_t q = path.entity[0].offset();
  QueryContext& c = w.query;
  // Resumes behind the occurrence found last, but starts at the first record when a different
  // qualifier was being stepped through.
  const uint32_t start = c.next_qual_entity == q ? static_cast<uint32_t>(c.next_qual_record + 1) : 0;
  for (uint32_t j = start; j < w.record_count; ++j) {
    if (w.record[j].kind() == k_global_qualifier && w.record[j].entity == q) {
      c.next_qual_entity = q;
      c.next_qual_record = static_cast<int>(j);
      // The value walks under this qualifier start again at the occurrence positioned on.
      for (ValueWalk& v : c.walk)
        if (v.depth > 0 && v.path[0] == q) {
          restart(v);
          v.owner = -1000;
        }
      return NELO$_PRESENT;
    }
  }
  // Past the last occurrence the position is cleared: later queries see the first global
  // occurrence again, and another call starts a new round.
  c.next_qual_entity = 0;
  c.next_qual_record = -1;
  return NELO$_ABSENT;
}

}  // namespace
}  // namespace nelo::cli

extern "C" cond_value nelo_cli_present(const dsc_descriptor* label) { return nelo::cli::present(label); }

extern "C" cond_value nelo_cli_get_value(const dsc_descriptor* label, dsc_descriptor* result, uint16_t* result_length) {
  // Building default text may allocate; the exception is turned into a status here so that it does
  // not leave the C interface.
  try {
    return nelo::cli::get_value(label, result, result_length);
  } catch (const std::bad_alloc&) {
    return NELO$_INSVIRMEM;
  }
}

extern "C" cond_value nelo_cli_next_qual(const dsc_descriptor* label) { return nelo::cli::next_qual(label); }
