// The process-wide state of the full command-line parser: the work area (processed text,
// the copy of the command, the parse records, the current verb's lists) and the query
// context that the first query after a parse builds. Unlocked: one thread parses and
// queries at a time (cli.h).
#pragma once

#include "cli/table.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace nelo::cli {

inline constexpr uint32_t k_max_command = 4096;    // characters of a command
inline constexpr uint32_t k_max_processed = 6144;  // characters of the processed text
inline constexpr uint32_t k_max_element = 4096;    // characters of one element
inline constexpr uint32_t k_max_records = 192;     // parse records
inline constexpr uint32_t k_max_label_parts = 7;   // components of a label / keyword depth
inline constexpr uint32_t k_label_part_length = 32;

// Record kinds (bits 28-31 of word 0).
enum : uint8_t {
  k_global_qualifier = 0,
  k_local_qualifier = 1,
  k_qualifier_value = 2,  // value of a qualifier, or of a keyword under one
  k_parameter_value = 3,  // value of a parameter, or of a keyword under one
  k_end_of_line = 4,
  k_dropped = 5,          // a qualifier record dropped by a syntax change
};

// Followers (bits 24-27): what follows the element.
enum : uint8_t {
  k_follow_other = 1,
  k_follow_assign = 2,  // ":" or "="
  k_follow_dash = 3,
  k_follow_plus = 4,
  k_follow_comma = 5,
  k_follow_close = 6,
  k_follow_open = 7,
};

// One parse record: a parameter value, a qualifier, a keyword or a value.
struct Record {
  uint32_t word0;     // kind 28-31, follower 24-27, flags 20-23, text position 8-19
  uint32_t length;    // of the element's text
  uint32_t level;     // nesting level: 1 for a parameter value and a qualifier
  uint32_t ordinal;   // of the matched qualifier or keyword within its list, from 0
  uint32_t parameter; // number of the parameter being parsed
  uint32_t entity;    // offset of the matched entity block

  static constexpr uint32_t k_negated = 1u << 20, k_keyword = 1u << 21, k_syntax_changed = 1u << 22;
  uint8_t kind() const { return static_cast<uint8_t>(word0 >> 28); }
  uint8_t follower() const { return static_cast<uint8_t>((word0 >> 24) & 0xF); }
  bool negated() const { return (word0 & k_negated) != 0; }
  bool keyword() const { return (word0 & k_keyword) != 0; }
  uint32_t position() const { return (word0 >> 8) & 0xFFF; }
  void set_kind(uint8_t k) { word0 = (word0 & 0x0FFFFFFFu) | (uint32_t(k) << 28); }
};
static_assert(sizeof(Record) == 24, "a parse record is 24 bytes");
static_assert(offsetof(Record, length) == 4 && offsetof(Record, level) == 8 && offsetof(Record, ordinal) == 12 &&
                  offsetof(Record, parameter) == 16 && offsetof(Record, entity) == 20,
              "parse record words");
inline constexpr uint32_t k_max_position = 0xFFF;  // what the position field holds

// A resolved label: up to seven entity blocks (a qualifier or parameter, then keywords),
// or one of the reserved labels.
struct Path {
  enum Reserved : uint8_t { none, line, verb };
  Reserved reserved = none;
  uint32_t depth = 0;
  Block entity[k_max_label_parts];
};

// The node whose values a query walks: a record, the virtual node of a parameter (whose
// children are its level-1 values), or nothing.
struct Node {
  int record = -1;
  uint32_t parameter = 0;  // > 0: the parameter's virtual node
  bool none() const { return record < 0 && parameter == 0; }
  int key() const { return record >= 0 ? record : parameter > 0 ? -1 - int(parameter) : -1000; }
};

// A value walk of one label.
struct ValueWalk {
  uint32_t path[k_max_label_parts];
  uint32_t depth = 0;  // 0: unused
  Path::Reserved reserved = Path::none;
  int owner = -1000;   // Node::key() of the node walked
  int last = -1;       // the child record returned last; -1 none
  uint32_t defaults = 0;  // default values returned so far (walks without explicit values)
  bool finished = false;  // a single value (reserved label, default text) was returned
};

struct QueryContext {
  static constexpr uint32_t k_walks = 16;
  ValueWalk walk[k_walks];
  uint32_t next_walk = 0;         // the walk replaced next when all are in use
  uint32_t current_parameter = 0; // 0: none
  int parameter_value[16];        // per parameter: the value record read last, -1 none
  uint32_t next_qual_entity = 0;  // qualifier positioned on by nelo_cli_next_qual
  int next_qual_record = -1;
  std::string default_text;       // the default value being returned
};

struct Work {
  char processed[k_max_processed];
  uint32_t processed_length = 0;
  char command[k_max_command];
  uint32_t command_length = 0;
  Record record[k_max_records];
  uint32_t record_count = 0;

  Table table;
  Block verb;              // the matched verb
  uint32_t parameters = 0; // current parameter list, qualifier list, disallow expression
  uint32_t qualifiers = 0;
  uint32_t disallow = 0;
  uint8_t min_parameters = 0, max_parameters = 0;
  uint32_t parameter_count = 0;
  bool quoted = false;         // inside double quotes
  bool verb_position = false;
  uint32_t input = 0;          // next character of the command copy

  bool parsed = false;         // the last parse completed
  bool context_built = false;  // the query context belongs to the last parse
  QueryContext query;
};

// The one work area of the process (static storage, so obtaining it cannot fail).
Work& work();

// ---- the record tree (records.cpp) ----

// The next child of node after index after (-1: from the start); -1 when there is none.
// A record's children are the following records one level deeper, up to the first
// record at its own level or above; a parameter's are its level-1 values.
int next_child(const Work& w, Node node, int after);
// The end (exclusive) in the processed text of a record's whole text: its descendants
// and the closing parentheses of its sub-values included.
uint32_t whole_text_end(const Work& w, int record);
// True when record r is a qualifier record (global or local) for the entity at offset.
inline bool is_qualifier_record(const Record& r, uint32_t entity) {
  return (r.kind() == k_global_qualifier || r.kind() == k_local_qualifier) && r.entity == entity;
}

// ---- evaluation of the disallow expression (disallow.cpp) ----

// Evaluates the expression at offset over the records of the last parse: 1 with *result
// set, or k_damaged for a damaged expression (a cycle, a bad operator or operand).
cond_value evaluate_disallow(const Work& w, uint32_t offset, bool* result);

inline char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Case-insensitive (ASCII) equality of typed text with the first characters of a name.
inline bool prefix_matches(std::string_view name, std::string_view typed) {
  if (typed.size() > name.size()) return false;
  for (size_t i = 0; i < typed.size(); ++i)
    if (upper(name[i]) != upper(typed[i])) return false;
  return true;
}

}  // namespace nelo::cli
