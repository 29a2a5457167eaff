// Building strings: appending, concatenating and filling with a repeated character.
#include <sql_nelo/conditions.h>
#include <sql_nelo/strings.h>

#include <cstdarg>
#include <cstring>

#include "strings/text.h"

using namespace nelo::strings;

namespace {

// Concatenation and character duplication write a class 10 destination as class 1 once
// the signalled NELO$_ILLSTRCLA is continued. False: the destination cannot be written.
bool writable_destination(dsc_descriptor* dest) {
  // Control comes back here only if the signal was continued. The class field is left alone, so
  // callers testing for class D then take their fixed-storage branch.
  if (dest != nullptr && dest->dsc_b_class == DSC_K_CLASS_NCA) {
    nelo_chf_signal_1(NELO$_ILLSTRCLA);
    return true;
  }
  return dest != nullptr && legal_class(dest->dsc_b_class);
}

// A failed step of a concatenation: signalled as NELO$_OPFAIL with the step's status.
cond_value failed_step(Outcome outcome) {
  const cond_value status = lib_result(outcome);
  nelo_chf_signal(2, NELO$_OPFAIL, status);
  return status;
}

// Writes the texts of count sources (va_list of descriptor addresses) into out, cut to
// room; returns the octets written. The sources were analysed (and bad ones signalled)
// before: here a bad one is just empty.
uint32_t write_sources(va_list sources, int count, char* out, uint32_t room) {
  // Each step writes after the octets already used and offers only the room left. The argument
  // list is spent on return, so a caller that needs the sources twice must scan a va_copy first.
  uint32_t used = 0;
  for (int i = 0; i < count; ++i) {
    std::string_view text;
    text_of(va_arg(sources, const dsc_descriptor*), text);
    used += static_cast<uint32_t>(write_pieces(out + used, room - used, &text, 1));
  }
  return used;
}

}  // namespace

extern "C" cond_value nelo_str_append(dsc_descriptor* dest, const dsc_descriptor* source) {
  if (dest == nullptr || (dest->dsc_b_class != DSC_K_CLASS_D && dest->dsc_b_class != DSC_K_CLASS_VS))
    return str_result(Outcome::bad_class);
  std::string_view add = str_text_of(source);
  std::string_view current;
  text_of(dest, current);
  uint32_t sum = static_cast<uint32_t>(current.size() + add.size());
  // With 65,000 octets present and 1,000 to add, the sum of 66,000 becomes 65,535 and add is cut
  // to 535. The status of this str_result call is dropped; the one returned comes from the final
  // write.
  if (sum > max_length) {  // keep the first 65,535 octets, as concatenation does
    str_result(Outcome::too_long);
    sum = max_length;
    add = add.substr(0, sum - current.size());
  }
  if (dest->dsc_b_class == DSC_K_CLASS_VS) {
    const Storage s = storage_of(dest);
    const size_t put = write_pieces(s.data + current.size(), s.room - current.size(), &add, 1);
    // Passes both the length stored and the length wanted, so a cut can be noticed: room 10 with 7
    // present and 5 to add gives 10 and 12.
    return str_result(finish_fixed(dest, static_cast<uint32_t>(current.size() + put), sum));
  }
  DynamicResult result(dest);
  if (Outcome o = result.begin(sum, false); o != Outcome::ok) return str_result(o);
  // If begin kept the old block, the current text is already in place; otherwise it must be
  // carried over. Both texts are read after begin, so the old block has to stay allocated until
  // commit.
  if (result.data() != dest->dsc_a_pointer && !current.empty())
    std::memcpy(result.data(), current.data(), current.size());
  // The source may be the destination itself or lie within it, hence memmove.
  if (!add.empty()) std::memmove(result.data() + current.size(), add.data(), add.size());
  return str_result(result.commit());
}

extern "C" cond_value nelo_str_concat(int count, dsc_descriptor* dest, ...) {
  if (count < 1) {
    nelo_chf_signal_1(NELO$_WRONUMARG);
    return NELO$_WRONUMARG;
  }
  if (!writable_destination(dest)) return str_result(Outcome::bad_class);
  const Storage s = storage_of(dest);
  va_list sources;
  va_start(sources, dest);
  // 64 bits, because count is limited only by int: 65,538 sources of 65,535 octets already exceed
  // 32 bits.
  uint64_t total = 0;
  bool overlap = false;
  {
    va_list scan;
    va_copy(scan, sources);
    for (int i = 0; i < count; ++i) {
      std::string_view text = str_text_of_optional(va_arg(scan, const dsc_descriptor*));
      total += text.size();
      // Tested against the destination's whole storage, since writing straight into it could
      // destroy a source not yet read, as when the destination is also the second source.
      overlap = overlap || overlaps(text.data(), text.size(), s.data, s.room);
    }
    va_end(scan);
  }
  cond_value status = 1;
  if (dest->dsc_b_class == DSC_K_CLASS_D) {
    const uint32_t n = total < max_length ? static_cast<uint32_t>(total) : max_length;
    DynamicResult result(dest);
    Outcome o = result.begin(n, overlap);
    if (o == Outcome::ok) {
      write_sources(sources, count, result.data(), n);
      o = result.commit();
    }
    if (o != Outcome::ok)
      status = failed_step(o);
    else if (total > n)
      str_result(Outcome::too_long);
  } else {
    const uint32_t n = total < s.room ? static_cast<uint32_t>(total) : s.room;
    // With overlap the result is built in a separate block and copied back once every source has
    // been read.
    char* out = overlap ? new_block(n) : s.data;
    if (overlap && out == nullptr) {
      status = failed_step(Outcome::alloc_failed);
    } else {
      const uint32_t written = write_sources(sources, count, out, n);
      if (overlap) {
        std::memcpy(s.data, out, written);
        free_block(out);
      }
      // The total is capped just above max_length before narrowing. A plain cast would turn
      // 4,294,967,297 into 1, and a cut text would look as if it fitted.
      status = str_result(finish_fixed(dest, written, total > max_length ? max_length + 1 : static_cast<uint32_t>(total)));
    }
  }
  va_end(sources);
  return status;
}

extern "C" cond_value nelo_str_dupl_char(dsc_descriptor* dest, const int32_t* count, const char* character) {
  if (!writable_destination(dest)) return str_result(Outcome::bad_class);
  // A null count means one character, and a null character means a blank.
  int32_t n = count == nullptr ? 1 : *count;
  const char c = character == nullptr ? ' ' : *character;
  cond_value status = 1;
  // A negative count still writes the destination, as an empty text, and the status reports it.
  if (n < 0) {
    n = 0;
    status = NELO$_NEGSTRLEN;
  }
  if (static_cast<uint32_t>(n) > max_length) {
    str_result(Outcome::too_long);
    n = max_length;
  }
  const auto length = static_cast<uint32_t>(n);
  if (dest->dsc_b_class == DSC_K_CLASS_D) {
    DynamicResult result(dest);
    Outcome o = result.begin(length, false);
    if (o == Outcome::ok) {
      if (length != 0) std::memset(result.data(), c, length);
      o = result.commit();
    }
    // A failure to write takes precedence over the negative-count status.
    return o == Outcome::ok ? status : str_result(o);
  }
  const Storage s = storage_of(dest);
  // A count of 8 in a room of 5 fills 5 octets; finish_fixed gets both numbers.
  const uint32_t put = length < s.room ? length : s.room;
  if (put != 0) std::memset(s.data, c, put);
  Outcome o = finish_fixed(dest, put, length);
  return o == Outcome::ok ? status : str_result(o);
}
