// Searching texts: substrings, sets of octets and the first of several substrings.
#include <sql_nelo/conditions.h>
#include <sql_nelo/strings.h>

#include <array>
#include <cstdarg>

#include "strings/text.h"

using namespace nelo::strings;

namespace {

// The 256 flags of a set's octets.
std::array<bool, 256> set_flags(std::string_view set) {
  std::array<bool, 256> in{};
  // The loop variable is unsigned, so octets from 0x80 up index the upper half.
  for (unsigned char c : set) in[c] = true;
  return in;
}

}  // namespace

// Positions are 1-based and 0 means not found: in "ABCABC" a search for "BC" from 3 gives 5.
extern "C" int nelo_str_position(const dsc_descriptor* source, const dsc_descriptor* substring, int start) {
  const std::string_view text = str_text_of(source), sub = str_text_of(substring);
  if (text.empty()) return 0;
  if (start < 1) start = 1;
  // An empty substring matches at start itself, but no further than one past the end: start 9 in
  // "ABC" gives 4.
  if (sub.empty()) return static_cast<size_t>(start) < text.size() + 1 ? start : static_cast<int>(text.size() + 1);
  if (static_cast<size_t>(start) > text.size()) return 0;
  const size_t at = text.find(sub, static_cast<size_t>(start - 1));
  return at == std::string_view::npos ? 0 : static_cast<int>(at + 1);
}

extern "C" int nelo_str_find_first_in_set(const dsc_descriptor* source, const dsc_descriptor* set) {
  const std::string_view text = str_text_of(source), members = str_text_of(set);
  if (text.empty() || members.empty()) return 0;
  const auto in = set_flags(members);
  for (size_t i = 0; i < text.size(); ++i)
    if (in[static_cast<unsigned char>(text[i])]) return static_cast<int>(i + 1);
  return 0;
}

extern "C" int nelo_str_find_first_not_in_set(const dsc_descriptor* source, const dsc_descriptor* set) {
  const std::string_view text = str_text_of(source), members = str_text_of(set);
  if (text.empty()) return 0;
  // With no members, the first octet is already outside the set.
  if (members.empty()) return 1;
  const auto in = set_flags(members);
  for (size_t i = 0; i < text.size(); ++i)
    if (!in[static_cast<unsigned char>(text[i])]) return static_cast<int>(i + 1);
  return 0;
}

// The source is only read, so the search runs over it in place.
extern "C" int nelo_str_find_first_substring(int count, const dsc_descriptor* source, int* position, int* number,
                                             ...) {
  int best_at = 0, best_number = 0;
  if (count < 1) {
    nelo_chf_signal_1(NELO$_WRONUMARG);
  } else {
    const std::string_view text = str_text_of(source);
    va_list subs;
    va_start(subs, number);
    size_t best = 0;  // 0-based position of the best occurrence so far
    for (int i = 1; i <= count; ++i) {
      const dsc_descriptor* d = va_arg(subs, const dsc_descriptor*);
      // A null substring is passed over but still uses up its number.
      if (d == nullptr) continue;
      const std::string_view sub = str_text_of(d);
      if (sub.empty()) {
        // Position 1 cannot be bettered, so the remaining substrings are not examined; this match
        // holds for an empty source too.
        best = 0, best_number = i;
        break;
      }
      // Only an occurrence that starts before the best one so far can win.
      size_t window = text.size();
      if (best_number != 0) {
        if (best == 0) continue;
        // To start before best, an occurrence must end by best - 1 + sub.size(): with best 4 and
        // three octets the window is 6, so the last possible start is 3. best is at least 1 here,
        // so the subtraction cannot wrap.
        window = best - 1 + sub.size() < window ? best - 1 + sub.size() : window;
      }
      const size_t at = text.substr(0, window).find(sub);
      if (at != std::string_view::npos) best = at, best_number = i;
    }
    if (best_number != 0) best_at = static_cast<int>(best + 1);
    va_end(subs);
  }
  // Both outputs are set to 0 when nothing is found or count is below 1.
  if (position != nullptr) *position = best_at;
  if (number != nullptr) *number = best_number;
  return best_number != 0 ? 1 : 0;
}
