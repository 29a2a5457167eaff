// nelo_cli_parse: the verb search and the command parse over a checked table.
#include "cli/reader.h"
#include "strings/text.h"

#include <sql_nelo/cli.h>

#include <cstdio>

namespace nelo::cli {

Work& work() {
  static Work area;
  return area;
}

namespace {

// Evaluates expr once and leaves the enclosing function with its status on failure. The do/while
// form makes it a single statement, so it can stand under an unbraced if or while.
#define CLI_CHECK(expr)                    \
  do {                                     \
    const cond_value status_ = (expr);     \
    if (!NELO_COND_SUCCESS(status_)) return status_; \
  } while (0)

// Types whose text value() scans through file_value, where "=", ":" and "(" belong to the value
// instead of ending it.
bool is_file_type(uint8_t t) { return t == 1 || t == 2 || (t >= 12 && t <= 15) || t == 20; }

// Takes an int because peek() may return k_end, which falls into the default case. The result is
// never 0, and ready() in the queries relies on that when it checks the first record.
uint8_t follower_of(int c) {
  switch (c) {
    case '(': return k_follow_open;
    case ')': return k_follow_close;
    case '+': return k_follow_plus;
    case ',': return k_follow_comma;
    case '-': return k_follow_dash;
    case ':': case '=': return k_follow_assign;
    default: return k_follow_other;
  }
}

// Recursive descent over the command text. command() drives qualifier() and value();
// value_clause(), value() and keyword_value() call each other for nested values. Each scans
// characters through r_ into the processed text and then appends a record through add().
// verb_search() must succeed first, since it loads the lists the others search, and apply_syntax()
// may replace those lists in mid-parse.
class Parser {
 public:
  explicit Parser(Work& w) : w_(w), r_(w), t_(w.table) {}

  cond_value verb_search(std::string_view typed);
  cond_value command();

 private:
  cond_value qualifier();
  cond_value lookup(uint32_t first, std::string_view text, bool& negated, Block& found, uint32_t& ordinal);
  cond_value value_clause(const Block& e, bool negated, uint32_t level, uint8_t kind);
  cond_value value(const Block& e, uint32_t level, uint8_t kind);
  cond_value keyword_value(const Block& owner, uint32_t start, uint32_t level, uint8_t kind);
  cond_value file_value(const Block& e, uint32_t start);
  cond_value number_value(uint32_t start);
  cond_value apply_syntax(uint32_t offset);
  cond_value add(uint8_t kind, uint32_t start, uint32_t length, uint32_t level, uint32_t ordinal, uint32_t entity,
                 uint32_t flags);
  cond_value parameter_entity(Block& p);
  void skip_blanks() {
    while (r_.peek() == ' ') r_.take();
  }
  cond_value take() { return r_.take() ? cond_value(1) : NELO$_BUFOVF; }

  Work& w_;
  Reader r_;
  const Table& t_;
};

cond_value Parser::add(uint8_t kind, uint32_t start, uint32_t length, uint32_t level, uint32_t ordinal,
                       uint32_t entity, uint32_t flags) {
  // The position field has 12 bits; a start above 4095 would run into the flag bits, so it is
  // reported as overflow.
  if (w_.record_count >= k_max_records || start > k_max_position) return NELO$_BUFOVF;
  Record& rec = w_.record[w_.record_count++];
  // The follower is the next unread character, so the element must be fully consumed before add()
  // is called. A parameter value (kind 3) at position 10 followed by a comma (5) gives 0x35000A00.
  rec.word0 = (uint32_t(kind) << 28) | (uint32_t(follower_of(r_.peek())) << 24) | flags | (start << 8);
  rec.length = length;
  rec.level = level;
  rec.ordinal = ordinal;
  rec.parameter = w_.parameter_count;
  rec.entity = entity;
  return 1;
}

cond_value Parser::verb_search(std::string_view typed) {
  uint32_t count, entry;
  if (!t_.verbs(count, entry)) return k_damaged;
  // At most four characters of the typed verb count: "SHOWX" is reduced to "SHOW" and matches a
  // verb named SHOW. Shorter input is an abbreviation and must match the start of a name.
  const size_t k = typed.size() < 4 ? typed.size() : 4;
  char key[4];
  for (size_t i = 0; i < k; ++i) key[i] = upper(typed[i]);
  Block found;
  for (uint32_t v = 0; v < count; ++v) {
    Block verb;
    if (!t_.block(t_.u32_at(entry + 4 * v), k_verb_min, verb)) return k_damaged;
    if (!verb || verb.kind() != NELO_CLI_KIND_VERB) return NELO$_IVVERB;
    std::string_view list, name;
    if (!Verb::names(verb, list)) return k_damaged;
    NameWalk names(list);
    bool match = false;
    while (!match && names.next(name)) match = name.size() >= k && std::string_view(name.data(), k) == std::string_view(key, k);
    if (names.damaged()) return k_damaged;
    if (!match) continue;
    // A second matching verb makes the input ambiguous, unless the first match carried the
    // first-match flag and ended the loop. Several matching names of one verb count once, because
    // the name walk stops at its first match.
    if (found) return NELO$_ABVERB;
    found = verb;
    if (verb.flags() & NELO_CLI_VERB_FIRST_MATCH) break;
  }
  if (!found) return NELO$_IVVERB;
  w_.verb = found;
  w_.parameters = Verb::parameters(found);
  w_.qualifiers = Verb::qualifiers(found);
  w_.disallow = Verb::disallow(found);
  // The limits byte holds the minimum in its low four bits and the maximum in its high four: 0x83
  // means at least 3 and at most 8 parameters.
  w_.min_parameters = Verb::limits(found) & 0xF;
  w_.max_parameters = Verb::limits(found) >> 4;
  return 1;
}

// Finds text in a chain as an exact name or a unique abbreviation; ordinal is the entity's index
// from 0. The text is tried as typed first, so a name that itself begins with NO is found before
// NO is read as a negation. If nothing in the chain matches, "NOLOG" is searched again as "LOG"
// with negated toggled. Found and ordinal are set only on success.
cond_value Parser::lookup(uint32_t first, std::string_view text, bool& negated, Block& found, uint32_t& ordinal) {
  if (first == 0) return NELO$_NOKEYW;
  for (;;) {
    Block prefix;
    uint32_t prefix_ordinal = 0, i = 0;
    bool ambiguous = false;
    ChainGuard guard;
    for (uint32_t at = first; at != 0; ++i) {
      Block e;
      if (!guard.step(at) || !t_.entity(at, e) || !e) return k_damaged;
      std::string_view name;
      if (!Entity::name(e, name)) return k_damaged;
      if (prefix_matches(name, text)) {
        // An exact name wins at once, even when earlier entries already matched as abbreviations.
        if (name.size() == text.size()) {
          found = e;
          ordinal = i;
          return 1;
        }
        if (!prefix) {
          prefix = e;
          prefix_ordinal = i;
        } else {
          ambiguous = true;
        }
      }
      at = Entity::next(e);
    }
    // Ambiguity can be judged only after the whole chain, since a later entry might have matched
    // exactly.
    if (ambiguous) return NELO$_ABKEYW;
    if (prefix) {
      found = prefix;
      ordinal = prefix_ordinal;
      return 1;
    }
    if (text.size() < 2 || upper(text[0]) != 'N' || upper(text[1]) != 'O') return NELO$_IVKEYW;
    text.remove_prefix(2);
    negated = !negated;
    // Nothing is left after "NO", and an empty text would match every name as a prefix.
    if (text.empty()) return NELO$_IVQUAL;
  }
}

// Switches the parse to the syntax block at offset. Only the parts its flags name are replaced;
// the others stay as the verb or an earlier syntax set them. The number of parameters already
// parsed is kept, so the next parameter is looked up at its continuing position in the new list.
cond_value Parser::apply_syntax(uint32_t offset) {
  Block s;
  if (!t_.block(offset, k_verb_min, s) || !s) return k_damaged;
  const uint16_t f = s.flags();
  if (f & NELO_CLI_SYNTAX_PARAMETERS) {
    w_.parameters = Verb::parameters(s);
    w_.min_parameters = Verb::limits(s) & 0xF;
    w_.max_parameters = Verb::limits(s) >> 4;
  }
  if (f & NELO_CLI_SYNTAX_QUALIFIERS) {
    w_.qualifiers = Verb::qualifiers(s);
    // Earlier qualifier records are marked, not removed, so the indexes and positions of the other
    // records stay as they are.
    for (uint32_t i = 0; i < w_.record_count; ++i) {
      Record& rec = w_.record[i];
      if (rec.kind() == k_global_qualifier || rec.kind() == k_local_qualifier) rec.set_kind(k_dropped);
    }
  }
  if (f & NELO_CLI_SYNTAX_DISALLOW) w_.disallow = Verb::disallow(s);
  // Qualifiers that follow are judged as if they came directly after the verb, so they need the
  // global flag until the next parameter starts.
  w_.verb_position = true;
  return 1;
}

cond_value Parser::qualifier() {
  CLI_CHECK(take());  // the "-"
  const uint32_t start = r_.mark();
  // Inside quotes the characters that would end the name are consumed like any others.
  for (int c = r_.peek(); c != k_end && (r_.quoted() || !ends_element(c)); c = r_.peek()) CLI_CHECK(take());
  const std::string_view name = r_.since(start);
  if (name.empty()) return NELO$_NOQUAL;
  if (name.size() > k_max_element) return NELO$_TKNOVF;
  bool negated = false;
  Block q;
  uint32_t ordinal = 0;
  CLI_CHECK(lookup(w_.qualifiers, name, negated, q, ordinal));
  const uint16_t f = q.flags();
  const bool after_parameter = !w_.verb_position;
  // After the verb a qualifier must be allowed globally; after a parameter either the global or
  // the local flag will do.
  if ((!after_parameter || !(f & NELO_CLI_ENT_LOCAL)) && !(f & NELO_CLI_ENT_GLOBAL)) return NELO$_IVQLOC;
  if (negated && !(f & NELO_CLI_ENT_NEGATABLE)) return NELO$_NONEG;
  // A qualifier with both flags is recorded as local after a parameter and as global after the
  // verb.
  const uint8_t kind = (after_parameter && (f & NELO_CLI_ENT_LOCAL)) ? k_local_qualifier : k_global_qualifier;
  uint32_t flags = negated ? Record::k_negated : 0;
  // The syntax change has to come before add(): apply_syntax() drops the qualifier records that
  // exist at that moment, and the one causing the change must survive.
  if (Entity::syntax(q) != 0) {
    CLI_CHECK(apply_syntax(Entity::syntax(q)));
    flags |= Record::k_syntax_changed;
  }
  CLI_CHECK(add(kind, start, static_cast<uint32_t>(name.size()), 1, ordinal, q.offset(), flags));
  return value_clause(q, negated, 1, k_qualifier_value);
}

// Parses what may follow a qualifier or keyword e whose record has just been added: nothing,
// "=value" or "=(value,...)", with ":" equal to "=". Values go one level below the owner, so
// "-A=(B,C)" yields A at level 1 and B and C at level 2.
cond_value Parser::value_clause(const Block& e, bool negated, uint32_t level, uint8_t kind) {
  const int c = r_.peek();
  const uint16_t f = e.flags();
  if (c != '=' && c != ':') return ((f & NELO_CLI_ENT_REQUIRED) && !negated) ? NELO$_VALREQ : 1;
  if (f == 0 || negated) return NELO$_NOVALU;
  CLI_CHECK(take());
  // For an ACL the parenthesis is part of the value itself and is left for value() to consume.
  if (r_.peek() != '(' || Entity::value_type(e) == NELO_CLI_TYPE_ACL) return value(e, level + 1, kind);
  CLI_CHECK(take());
  uint32_t count = 0;
  for (;;) {
    skip_blanks();  // "(A, B)": a blank after "(" or "," belongs to no value
    CLI_CHECK(value(e, level + 1, kind));
    ++count;
    const int d = r_.peek();
    if (d == ',') {
      CLI_CHECK(take());
      continue;
    }
    if (d != ')') return NELO$_IVVALU;
    CLI_CHECK(take());
    break;
  }
  // Judged by the number of values and not by the parentheses, so "(A)" is accepted for an entity
  // that takes a single value.
  return (count > 1 && !(f & NELO_CLI_ENT_LIST)) ? NELO$_ONEVAL : 1;
}

cond_value Parser::file_value(const Block& e, uint32_t start) {
  const bool concat = (e.flags() & NELO_CLI_ENT_CONCAT) != 0;
  for (int c = r_.peek(); c != k_end; c = r_.peek()) {
    // "+" ends the specification only for an entity that allows concatenation; otherwise it stays
    // part of the name.
    if (!r_.quoted() && (c == ' ' || c == ',' || c == '-' || c == ')' || (concat && c == '+'))) break;
    CLI_CHECK(take());
  }
  const std::string_view text = r_.since(start);
  if (text.empty()) return NELO$_NOFILE;
  if (text.size() > 260) return NELO$_FILTOOLONG;
  // A directory component is one that a separator ends; the file name after the last
  // separator is bounded by the whole specification's limit only.
  size_t component = 0;
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 128) return NELO$_IVCHAR;
    if (c != '/' && c != '\\') {
      ++component;
    } else {
      if (component > 256) return NELO$_NAME_TOO_LONG;
      component = 0;
    }
  }
  return 1;
}

// Optional sign, optional radix mark (%D, %O, %X), digits of the radix. Decimal values
// must fit a signed 32-bit integer; octal and hexadecimal ones are 32-bit patterns read
// as signed (so %XFFFFFFFF is -1). The text is rewritten as signed decimal.
cond_value Parser::number_value(uint32_t start) {
  const std::string_view t = r_.since(start);
  size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  uint32_t radix = 10;
  if (i < t.size() && t[i] == '%') {
    if (i + 1 >= t.size()) return NELO$_NUMBER;
    switch (upper(t[i + 1])) {
      case 'D': radix = 10; break;
      case 'O': radix = 8; break;
      case 'X': radix = 16; break;
      default: return NELO$_NUMBER;
    }
    i += 2;
  }
  if (i >= t.size()) return NELO$_NUMBER;
  // The extra decimal unit for negative numbers admits -2147483648 while 2147483648 is refused.
  // The limit is tested after every digit, so the 64-bit v cannot overflow.
  const uint64_t limit = radix != 10 ? 0xFFFFFFFFull : negative ? 2147483648ull : 2147483647ull;
  uint64_t v = 0;
  for (; i < t.size(); ++i) {
    const char c = upper(t[i]);
    // 99 is above every radix, so a character that is no digit fails the same test as a digit too
    // large for the radix, such as 8 after %O.
    const uint32_t d = (c >= '0' && c <= '9') ? uint32_t(c - '0') : (c >= 'A' && c <= 'F') ? uint32_t(c - 'A' + 10) : 99;
    if (d >= radix) return NELO$_NUMBER;
    v = v * radix + d;
    if (v > limit) return NELO$_NUMBER;
  }
  uint32_t bits = static_cast<uint32_t>(v);
  // Negated as unsigned, where wrapping is defined: 0x80000000 stays the pattern of -2147483648.
  if (negative) bits = 0u - bits;
  char text[16];
  const int n = std::snprintf(text, sizeof text, "%ld", static_cast<long>(static_cast<int32_t>(bits)));
  // The old text has been read completely by now and can be overwritten. The new one may be
  // longer, as when "%X80000000" becomes "-2147483648", so append() can still run out of room.
  r_.truncate(start);
  for (int k = 0; k < n; ++k)
    if (!r_.append(text[k])) return NELO$_BUFOVF;
  return 1;
}

// Matches the text from start to the mark against the keywords of owner, records it, and goes on
// to the keyword's own values. The same kind is passed down, so everything under a parameter stays
// a parameter value. In "-Q=K=V", Q is at level 1, K at 2 and V at 3.
cond_value Parser::keyword_value(const Block& owner, uint32_t start, uint32_t level, uint8_t kind) {
  uint32_t first;
  if (!t_.keyword_list_first(Entity::keywords(owner), first)) return k_damaged;
  // Matching ignores case anyway; folding the processed text makes queries return keywords in
  // upper case. An abbreviation stays as typed.
  for (uint32_t i = start; i < r_.mark(); ++i) w_.processed[i] = upper(w_.processed[i]);
  bool negated = false;
  Block k;
  uint32_t ordinal = 0;
  CLI_CHECK(lookup(first, r_.since(start), negated, k, ordinal));
  if (negated && !(k.flags() & NELO_CLI_ENT_NEGATABLE)) return NELO$_NONEG;
  uint32_t flags = Record::k_keyword | (negated ? Record::k_negated : 0);
  // As for qualifiers, the syntax change precedes add() so that the new record can carry the flag.
  if (Entity::syntax(k) != 0) {
    CLI_CHECK(apply_syntax(Entity::syntax(k)));
    flags |= Record::k_syntax_changed;
  }
  CLI_CHECK(add(kind, start, r_.mark() - start, level, ordinal, k.offset(), flags));
  return value_clause(k, negated, level, kind);
}

// Scans one value of e by its type and records it. The file, rest and ACL branches have scanning
// rules of their own; the last branch handles ordinary values, strips quotes, and passes keywords
// to keyword_value(), which adds the record itself.
cond_value Parser::value(const Block& e, uint32_t level, uint8_t kind) {
  const uint8_t type = Entity::value_type(e);
  if (type == 17 || type == 21) return NELO$_IVREQTYP;
  const uint32_t start = r_.mark();
  if (is_file_type(type)) {
    CLI_CHECK(file_value(e, start));
  } else if (type == NELO_CLI_TYPE_REST) {
    while (r_.peek() != k_end) CLI_CHECK(take());
  } else if (type == NELO_CLI_TYPE_ACL && r_.peek() == '(') {
    // Takes text up to the matching parenthesis, ignoring those inside quotes. The first pass
    // always sees "(", so depth is 1 before it is first tested; adding uint32_t(-1) subtracts one
    // by wrapping. "(A,(B))" runs through 1, 2, 1, 0.
    uint32_t depth = 0;
    do {
      const int c = r_.peek();
      if (c == k_end) return NELO$_IVVALU;
      if (!r_.quoted()) depth += c == '(' ? 1 : c == ')' ? uint32_t(-1) : 0;
      CLI_CHECK(take());
    } while (depth != 0);
  } else {
    // "=" and ":" end a keyword, because its own value may follow; in other values they are
    // ordinary characters.
    const bool keyword_valued = Entity::keywords(e) != 0;
    // The sign is taken ahead of the loop, which would otherwise stop at it as the start of a
    // qualifier or a concatenation.
    if (type == NELO_CLI_TYPE_NUMBER && (r_.peek() == '-' || r_.peek() == '+')) CLI_CHECK(take());
    for (int c = r_.peek(); c != k_end; c = r_.peek()) {
      if (!r_.quoted() && (c == ' ' || c == '-' || c == '+' || c == ',' || c == '(' || c == ')' ||
                           (keyword_valued && (c == '=' || c == ':'))))
        break;
      CLI_CHECK(take());
    }
    // Tested before quotes are stripped, so an explicit "" counts as a value and not as an absent
    // one.
    if (r_.mark() == start) return NELO$_VALREQ;
    if (r_.mark() - start > k_max_element) return NELO$_TKNOVF;
    if (type != NELO_CLI_TYPE_QUOTED) {
      // Quotes were kept during the scan and are now squeezed out in place. The write index never
      // passes the read index, and truncate() then moves the end of the processed text back.
      uint32_t out = start;
      for (uint32_t i = start; i < r_.mark(); ++i)
        if (w_.processed[i] != '"') w_.processed[out++] = w_.processed[i];
      r_.truncate(out);
    }
    if (keyword_valued) return keyword_value(e, start, level, kind);
    if (type == NELO_CLI_TYPE_NUMBER) CLI_CHECK(number_value(start));
  }
  // Needed for the rest and ACL branches, which have no length test of their own.
  if (r_.mark() - start > k_max_element) return NELO$_TKNOVF;
  return add(kind, start, r_.mark() - start, level, 0, e.offset(), 0);
}

// Finds the entity for the current parameter number, which counts from 1. p is both the cursor and
// the result.
cond_value Parser::parameter_entity(Block& p) {
  ChainGuard guard;
  for (uint32_t at = w_.parameters; at != 0; at = Entity::next(p)) {
    if (!guard.step(at) || !t_.entity(at, p) || !p) return k_damaged;
    if (Entity::position(p) == w_.parameter_count) return 1;
  }
  return NELO$_MAXPARM;  // no entity for this position: more parameters than defined
}

cond_value Parser::command() {
  w_.verb_position = true;
  while (r_.peek() == '-') CLI_CHECK(qualifier());
  for (;;) {
    const int c = r_.peek();
    if (c == k_end) {
      // Checked again at the end, because a syntax change after the last parameter may have
      // lowered the maximum.
      if (w_.parameter_count > w_.max_parameters) return NELO$_MAXPARM;
      if (w_.parameter_count < w_.min_parameters) return NELO$_INSFPRM;
      // The end-of-line record's position is never read; it is kept inside its field.
      const uint32_t at = r_.mark() < k_max_position ? r_.mark() : k_max_position;
      // Added before the disallow expression is evaluated over the records. It also marks where
      // the last parameter ends for the queries.
      CLI_CHECK(add(k_end_of_line, at, 0, 0, 0, 0, 0));
      if (w_.disallow == 0) return 1;
      bool conflict = false;
      CLI_CHECK(evaluate_disallow(w_, w_.disallow, &conflict));
      return conflict ? NELO$_CONFLICT : 1;
    }
    if (c != ' ') return NELO$_IVSYNTAX;
    CLI_CHECK(take());
    if (++w_.parameter_count > w_.max_parameters) return NELO$_MAXPARM;
    Block p;
    CLI_CHECK(parameter_entity(p));
    w_.verb_position = false;
    bool first_value = true;
    for (;;) {
      CLI_CHECK(value(p, 1, k_parameter_value));
      // A parameter's syntax is applied once, after its first value has been recorded, so the flag
      // is set afterwards on the record added last. p still refers to the original entity, and its
      // list and concatenation flags govern the remaining values.
      if (first_value && Entity::syntax(p) != 0) {
        CLI_CHECK(apply_syntax(Entity::syntax(p)));
        w_.record[w_.record_count - 1].word0 |= Record::k_syntax_changed;
      }
      first_value = false;
      while (r_.peek() == '-') CLI_CHECK(qualifier());
      const int d = r_.peek();
      if (d == ',') {
        if (!(p.flags() & NELO_CLI_ENT_LIST)) return NELO$_NOLIST;
      } else if (d == '+') {
        if (!(p.flags() & NELO_CLI_ENT_CONCAT)) return NELO$_NOCONCAT;
      } else {
        break;
      }
      CLI_CHECK(take());
      // Without this, the blank in "A, B" would stop the next value before it began.
      skip_blanks();
    }
  }
}

#undef CLI_CHECK

cond_value parse(const dsc_descriptor* command, const void* table) {
  Work& w = work();
  // Cleared before the first possible failure, so after a failed parse the queries refuse to
  // answer instead of using old records.
  w.parsed = false;
  w.context_built = false;
  w.query = QueryContext();
  w.record_count = 0;
  w.processed_length = 0;
  w.command_length = 0;
  w.parameter_count = 0;
  w.input = 0;
  w.quoted = false;
  std::string_view text;
  if (command == nullptr || command->dsc_a_pointer == nullptr || !nelo::strings::text_of(command, text))
    return NELO$_NOCOMD;
  if (text.size() > k_max_command) return NELO$_BUFOVF;
  std::memcpy(w.command, text.data(), text.size());
  w.command_length = static_cast<uint32_t>(text.size());
  w.table = Table(table);
  if (!w.table.valid()) return k_damaged;

  // Leading blanks are skipped in the command copy and not taken through the reader, so the verb
  // starts at position 0 of the processed text.
  Reader r(w);
  while (w.input < w.command_length && is_blank(w.command[w.input])) ++w.input;
  for (int c = r.peek(); c != k_end && (r.quoted() || !ends_element(c)); c = r.peek())
    if (!r.take()) return NELO$_BUFOVF;
  const std::string_view verb = r.since(0);
  if (verb.empty()) return NELO$_NOCOMD;
  if (verb.size() > k_max_element) return NELO$_TKNOVF;
  // The parser has its own Reader but continues after the verb, since the input index is kept in
  // w.
  Parser p(w);
  cond_value status = p.verb_search(verb);
  if (NELO_COND_SUCCESS(status)) status = p.command();
  w.parsed = NELO_COND_SUCCESS(status);
  return status;
}

}  // namespace
}  // namespace nelo::cli

extern "C" cond_value nelo_cli_parse(const dsc_descriptor* command, const void* table) {
  return nelo::cli::parse(command, table);
}
