// The simple parser: single-letter options ("-x value") into a 26-slot table. The table,
// its nodes and their values are blocks of the memory service, owned by the caller
// until nelo_cll_free_cmd_table.
#include "cli/result.h"
#include "strings/text.h"

#include <sql_nelo/cli.h>
#include <sql_nelo/memory.h>

#include <cstring>

namespace nelo::cli {
namespace {

bool is_option_blank(char c) { return c == ' ' || c == '\t'; }

// Takes a half-built table as well as a complete one; next is read before its node is freed.
void free_table(nelo_cll_table* t) {
  if (t == nullptr) return;
  for (nelo_cll_node*& head : t->slot) {
    while (head != nullptr) {
      nelo_cll_node* next = head->next;
      nelo_mem_free(head->value, nullptr);
      nelo_mem_free(head, nullptr);
      head = next;
    }
  }
  nelo_mem_free(t, nullptr);
}

// split and nelo_cll_parse count on zeroed memory: they never clear the slots, nor the value of an
// option given without one.
void* allocate(uint32_t size) {
  static const uint8_t zero = 0;
  return nelo_mem_get_nt(&zero, size, nullptr, 0);
}

// Splits text into t; a failure leaves what was built in t for the caller to free.
cond_value split(std::string_view text, nelo_cll_table* t) {
  size_t i = 0;
  const size_t n = text.size();
  for (;;) {
    while (i < n && is_option_blank(text[i])) ++i;
    if (i >= n) return 1;
    // A word that belongs to no option, a "-" at the very end or a character outside a to z ends
    // the parse: "-a one two" fails at "two".
    if (text[i] != '-' || i + 1 >= n || text[i + 1] < 'a' || text[i + 1] > 'z') return NELO$_IVQUAL;
    auto* node = static_cast<nelo_cll_node*>(allocate(sizeof(nelo_cll_node)));
    if (node == nullptr) return NELO$_INSVIRMEM;
    const int letter = text[i + 1] - 'a';
    // A repeated option goes to the front of its slot, so nelo_cll_get_value finds the last one
    // given.
    node->next = t->slot[letter];
    // Linked before its value is allocated, so that a failure below still leaves the node within
    // free_table's reach.
    t->slot[letter] = node;
    i += 2;
    // The value: what follows the letter, or else the next word (unless it is an option).
    if (i >= n || is_option_blank(text[i])) {
      while (i < n && is_option_blank(text[i])) ++i;
    }
    // A "-" ends the value even inside a word: "-xab-c" gives x the value "ab" and then option c,
    // while "-x -5" leaves x without a value and fails at "-5".
    const size_t start = i;
    while (i < n && !is_option_blank(text[i]) && text[i] != '-') ++i;
    if (i == start) continue;
    auto* value = static_cast<char*>(allocate(static_cast<uint32_t>(i - start + 1)));
    if (value == nullptr) return NELO$_INSVIRMEM;
    std::memcpy(value, text.data() + start, i - start);
    value[i - start] = '\0';
    node->value = value;
  }
}

// Only the first character counts, so "input" and "i" name the same slot; -1 means the name is
// unusable.
int option_index(const dsc_descriptor* name) {
  std::string_view text;
  if (name == nullptr || !nelo::strings::text_of(name, text) || text.empty()) return -1;
  return (text[0] >= 'a' && text[0] <= 'z') ? text[0] - 'a' : -1;
}

}  // namespace
}  // namespace nelo::cli

using namespace nelo::cli;

extern "C" cond_value nelo_cll_parse(const dsc_descriptor* line, nelo_cll_table** table) {
  if (table == nullptr) return NELO$_ACCESS_VIOLATION;
  *table = nullptr;
  std::string_view text;
  // A null line is parsed as empty text and gives an empty table.
  if (line != nullptr && !nelo::strings::text_of(line, text)) return NELO$_INVSTRDES;
  auto* t = static_cast<nelo_cll_table*>(allocate(sizeof(nelo_cll_table)));
  if (t == nullptr) return NELO$_INSVIRMEM;
  const cond_value s = split(text, t);
  if (!NELO_COND_SUCCESS(s)) {
    free_table(t);
    return s;
  }
  *table = t;
  return 1;
}

extern "C" int nelo_cll_present(const dsc_descriptor* name, const nelo_cll_table* table) {
  const int i = option_index(name);
  return (i >= 0 && table != nullptr && table->slot[i] != nullptr) ? 1 : 0;
}

extern "C" cond_value nelo_cll_get_value(const dsc_descriptor* name, const nelo_cll_table* table,
                                         dsc_descriptor* result, uint16_t* result_length) {
  const int i = option_index(name);
  if (i < 0) return NELO$_UNDEFENT;
  if (table == nullptr || table->slot[i] == nullptr) return NELO$_ABSENT;
  if (result == nullptr) return NELO$_ACCESS_VIOLATION;
  const char* value = table->slot[i]->value;
  // An option given without a value delivers an empty string; NELO$_ABSENT is kept for options not
  // given.
  return deliver(value == nullptr ? std::string_view() : std::string_view(value), 1, result, result_length);
}

extern "C" cond_value nelo_cll_free_cmd_table(nelo_cll_table** table) {
  if (table == nullptr) return 1;
  // The caller's pointer is cleared afterwards, so a second call finds null and frees nothing.
  free_table(*table);
  *table = nullptr;
  return 1;
}
