// The item-list interface: a request of items selects sets and attributes, the result
// buffer receives self-describing items; the result writer cursor and the list dumps.
#include "charsets/catalogue.h"

#include <sql_nelo/config.h>
#include <sql_nelo/memory.h>
#include <sql_nelo/nelo_status.h>
#include <sql_nelo/terminal.h>

#include <cstring>
#include <string>
#include <vector>

namespace nelo::charsets {
namespace {

// Answers a request made of one-octet codes with a result list, and prints either list for
// inspection. run_request walks the request once, gathering the sets and the attributes asked for,
// then writes the attributes for each set. All output goes through a nelo_ci, whose current and
// room move together in ci_put, so a write that does not fit leaves both as they were.
// nelo__cs_system_info puts the cursor over the caller's buffer and closes the list with INFO_END.
// The dumps read the same layouts back, with a ListWalk holding the position.
constexpr cond_value kBadCode = 0x013880A8;
constexpr cond_value kSetNotFound = 0x0138846A;
constexpr cond_value kNoTranslation = 0x01388472;

// The code is the index, so the order of the names must follow the code values. Null comes back
// both for the gaps in the table and for codes past its end.
const char* item_name(uint8_t code) {
  static const char* const kNames[] = {
      nullptr,          "INFO_END",          "INFO_TRUNCATED",        "INFO_ERROR",          nullptr,
      "EXT_CSET_BY_ID", "EXT_CSET_BY_NAME",  "EXT_CSET_LIST",         "EXT_CSET_ID",         "EXT_CSET_NAME",
      "EXT_CSET_VERSION", "EXT_CSET_FORM_OF_USE", "EXT_CSET_NAMES_CSET", "EXT_CSET_MIN_OCTETS",
      "EXT_CSET_MAX_OCTETS", "EXT_CSET_STR_WILD", "EXT_CSET_CHAR_WILD", "EXT_CSET_BLANK", "EXT_CSET_ASSOC_CSET",
      "EXT_CSET_FLAGS",
  };
  return code < sizeof kNames / sizeof kNames[0] ? kNames[code] : nullptr;
}

// The line of an item's name, or of an unknown code.
void name_line(uint8_t code) {
  if (const char* n = item_name(code)) nelo_io_put_output_asciz("!AZ", n);
  else nelo_io_put_output_asciz("* Unknown option * !UB", static_cast<uint32_t>(code));
}

// Low octet first: 34 12 (hex) gives 0x1234. The caller must have checked that two octets are
// there.
uint16_t word_at(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// Copied because list values are packed without alignment; the octets are taken in the host's
// order, as nelo_ci_putItemLong writes them.
uint32_t long_at(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// A counted name inside a request or result, cut to what lies within end.
struct Counted {
  uint8_t octets[256];
  // p is at the count octet. A count of 10 with 4 octets left after it becomes 4, and p at or past
  // end gives an empty name, so octets can always be printed as a counted string.
  Counted(const uint8_t* p, const uint8_t* end) {
    size_t n = p < end ? std::min<size_t>(p[0], static_cast<size_t>(end - p - 1)) : 0;
    octets[0] = static_cast<uint8_t>(n);
    if (n > 0) std::memcpy(octets + 1, p + 1, n);
  }
};

// Names beginning with a translation prefix are logical names: the set is the one their
// translation in table LNM$FILE_DEV names (none when they do not translate).
const nelo_cset* row_by_logical_name(std::string_view name) {
  static const char kTable[] = "LNM$FILE_DEV";
  dsc_descriptor table{sizeof kTable - 1, DSC_K_DTYPE_T, DSC_K_CLASS_S, const_cast<char*>(kTable)};
  dsc_descriptor logical{static_cast<uint16_t>(name.size()), DSC_K_DTYPE_T, DSC_K_CLASS_S, const_cast<char*>(name.data())};
  char value[255];
  uint16_t length = 0;
  // Any status but 1 counts as no translation. The value is looked up once as a set name and is
  // not itself taken as a logical name again.
  if (nelo_env_get(nullptr, &table, nullptr, &logical, sizeof value, value, &length) != 1) return nullptr;
  return row_by_name(std::string_view(value, std::min<size_t>(length, sizeof value)));
}

// The walk of a dumped list: its header line, an empty line, the items, and a closing
// empty line.
struct ListWalk {
  const uint8_t* p;
  const uint8_t* end;
  // A null list makes p equal end, so the walk prints the header and no items. The destructor
  // writes the closing line however the caller's loop ends.
  ListWalk(const char* header, uint32_t length, const uint8_t* list) : p(list), end(list ? list + length : list) {
    nelo_io_put_output_asciz(header, length);
    nelo_io_put_output_asciz("");
  }
  ~ListWalk() { nelo_io_put_output_asciz(""); }
};

// Both lists keep the order of the request and its duplicates: a set named twice is reported
// twice. An attribute applies to all the sets, even those named after it.
struct Request {
  std::vector<const nelo_cset*> sets;
  std::vector<uint8_t> attributes;
};

void error_item(nelo_ci* ci, uint8_t code, cond_value status) {
  // The value is 5 octets: the request code that failed, then the status unaligned behind it. The
  // item's own code is INFO_ERROR.
  uint8_t v[5] = {code};
  std::memcpy(v + 1, &status, 4);
  nelo_ci_putItem(ci, NELO_CS_INFO_ERROR, 5, v);
}

void attribute_item(nelo_ci* ci, uint8_t code, const nelo_cset* row) {
  const uint32_t* aux = aux_of(row);
  switch (code) {
    case NELO_CS_EXT_CSET_NAME: {
      // The value is an octet 1, the count, then the name: a name of 7 octets makes an item of
      // length 9. The array leaves room for a name of 32 octets.
      uint8_t v[34] = {1, static_cast<uint8_t>(std::strlen(row->name))};
      std::memcpy(v + 2, row->name, v[1]);
      nelo_ci_putItem(ci, code, v[1] + 2u, v);
      return;
    }
    case NELO_CS_EXT_CSET_VERSION: nelo_ci_putItemWord(ci, code, row->version); return;
    case NELO_CS_EXT_CSET_FORM_OF_USE: nelo_ci_putItemWord(ci, code, row->form_of_use); return;
    case NELO_CS_EXT_CSET_NAMES_CSET: nelo_ci_putItemWord(ci, code, row->names_cset); return;
    case NELO_CS_EXT_CSET_MIN_OCTETS: nelo_ci_putItemWord(ci, code, row->min_octets); return;
    case NELO_CS_EXT_CSET_MAX_OCTETS: nelo_ci_putItemWord(ci, code, row->max_octets); return;
    // aux holds the blank first, then the string wildcard and the character wildcard, which is not
    // the order of the item codes.
    case NELO_CS_EXT_CSET_STR_WILD: nelo_ci_putItemLong(ci, code, aux[1]); return;
    case NELO_CS_EXT_CSET_CHAR_WILD: nelo_ci_putItemLong(ci, code, aux[2]); return;
    case NELO_CS_EXT_CSET_BLANK: nelo_ci_putItemLong(ci, code, aux[0]); return;
    case NELO_CS_EXT_CSET_ASSOC_CSET: nelo_ci_putItemLong(ci, code, static_cast<uint32_t>(row->assoc_cset)); return;
    case NELO_CS_EXT_CSET_FLAGS: nelo_ci_putItemLong(ci, code, row->flags); return;
    default: return;
  }
}

// Walks the request; set lists and error items are written as they are met, the sets'
// items after the walk. A request item whose argument runs past the request's end is an
// unrecognised item and ends the walk.
void run_request(nelo_ci* ci, const uint8_t* p, const uint8_t* end) {
  Request r;
  while (p < end) {
    uint8_t code = *p;
    switch (code) {
      case NELO_CS_INFO_END:
      case NELO_CS_EXT_CSET_ID: ++p; continue;
      case NELO_CS_EXT_CSET_BY_ID: {
        // The item takes 3 octets, the code and a 16-bit id. Moving p to end is what stops the
        // walk.
        if (end - p < 3) { error_item(ci, code, kBadCode); p = end; continue; }
        const nelo_cset* row = row_by_id(word_at(p + 1));
        if (row) r.sets.push_back(row);
        else error_item(ci, code, kSetNotFound);
        p += 3;
        continue;
      }
      case NELO_CS_EXT_CSET_BY_NAME:
      case NELO_CS_EXT_CSET_TRANSLATION: {
        // The first test must come first, as it makes the count p[1] readable; the second then
        // compares the count with the octets behind it.
        if (end - p < 2 || end - p - 2 < p[1]) { error_item(ci, code, kBadCode); p = end; continue; }
        std::string_view name(reinterpret_cast<const char*>(p + 2), p[1]);
        const nelo_cset* row = nullptr;
        if (code == NELO_CS_EXT_CSET_BY_NAME) {
          // Both tests want at least one character after the prefix, so "ZEL$" alone is looked up
          // as an ordinary set name.
          bool logical = (name.size() > 4 && name.starts_with("ZEL$")) || (name.size() >= 8 && name.starts_with("ZELVMS$"));
          row = logical ? row_by_logical_name(name) : row_by_name(name);
        } else {
          int32_t id = -1;
          // The call gets the name with its count octet in front. With id starting at -1, a status
          // of 1 without an id set still counts as no translation.
          if (nelo_cs_check_trans(&id, p + 1) == 1 && id >= 0) row = row_by_id(id);
        }
        if (row) r.sets.push_back(row);
        else error_item(ci, code, code == NELO_CS_EXT_CSET_BY_NAME ? kSetNotFound : kNoTranslation);
        p += 2 + p[1];
        continue;
      }
      case NELO_CS_EXT_CSET_LIST: {
        // Two octets for each catalogue row, low octet first and in catalogue order.
        uint8_t ids[2 * kCsetCount];
        for (int i = 0; i < kCsetCount; ++i) {
          ids[2 * i] = static_cast<uint8_t>(kCatalogue[i].id);
          ids[2 * i + 1] = static_cast<uint8_t>(kCatalogue[i].id >> 8);
        }
        nelo_ci_putItem(ci, code, sizeof ids, ids);
        ++p;
        continue;
      }
      default:
        // The range test relies on the attribute codes being consecutive from NAME to FLAGS; a new
        // attribute needs a case in attribute_item as well.
        if (code >= NELO_CS_EXT_CSET_NAME && code <= NELO_CS_EXT_CSET_FLAGS) r.attributes.push_back(code);
        else error_item(ci, code, kBadCode);
        ++p;
        continue;
    }
  }
  for (const nelo_cset* row : r.sets) {
    // The id is written for every set, asked for or not, and marks where that set's attributes
    // begin in the result.
    nelo_ci_putItemWord(ci, NELO_CS_EXT_CSET_ID, static_cast<uint32_t>(row->id));
    for (uint8_t a : r.attributes) attribute_item(ci, a, row);
  }
}

}  // namespace
}  // namespace nelo::charsets

using namespace nelo::charsets;

extern "C" {

// The buffer remains the caller's; only the cursor is allocated. A null buffer gets room 0, so
// every put of an octet or more returns 0.
nelo_ci* nelo_ci_new_b(uint8_t* buffer, uint32_t size) {
  auto* ci = static_cast<nelo_ci*>(nelo_mem_get_nt(nullptr, sizeof(nelo_ci), nullptr, 1));
  if (ci == nullptr) return nullptr;
  ci->current = buffer;
  ci->room = buffer ? size : 0;
  return ci;
}

nelo_ci* nelo_ci_new(uint32_t size) {
  // The limit keeps the sum of the cursor and the buffer within 32 bits.
  if (size > 0x7FFFFFF0u) return nullptr;
  auto* ci = static_cast<nelo_ci*>(nelo_mem_get_nt(nullptr, sizeof(nelo_ci) + size, nullptr, 1));
  if (ci == nullptr) return nullptr;
  // The buffer lies directly behind the cursor in the same block, so the two are released
  // together.
  ci->current = reinterpret_cast<uint8_t*>(ci + 1);
  ci->room = size;
  return ci;
}

// All or nothing: either n octets are copied and the cursor moves, or 0 is returned with nothing
// written. The sum of current and room always stays at the buffer's end.
static int32_t ci_put(nelo_ci* ci, const void* octets, uint32_t n) {
  if (ci == nullptr || ci->room < n) return 0;
  std::memcpy(ci->current, octets, n);
  ci->current += n;
  ci->room -= n;
  return 1;
}

int32_t nelo_ci_putByte_l(nelo_ci* ci, uint32_t value) {
  auto b = static_cast<uint8_t>(value);
  return ci_put(ci, &b, 1);
}

int32_t nelo_ci_putWord_l(nelo_ci* ci, uint32_t value) {
  uint8_t b[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
  return ci_put(ci, b, 2);
}

int32_t nelo_ci_putLong_l(nelo_ci* ci, uint32_t value) { return ci_put(ci, &value, 4); }

int32_t nelo_ci_putAscic(nelo_ci* ci, const char* text, uint32_t length) {
  // Room for the count and the text is checked together, so a count is never left without its
  // text. A null text is accepted only with length 0.
  if (ci == nullptr || length > 255 || (text == nullptr && length > 0) || ci->room < length + 1) return 0;
  nelo_ci_putByte_l(ci, length);
  return ci_put(ci, text, length);
}

// The room check asks for the value length + 4 (the item's 3 octets and one for the
// list's final INFO_END); an item that does not pass is replaced by the truncation
// marker while any room is left.
int32_t nelo_ci_putItem(nelo_ci* ci, uint32_t code, uint32_t length, const void* value) {
  if (ci == nullptr) return 0;
  // With room 10 a value of 6 passes and takes 9 octets, leaving one; a value of 7 is replaced by
  // the marker. Testing for 0xFFFF first also keeps length + 4 from wrapping. A later, shorter
  // item may still fit after a marker.
  if (length > 0xFFFF || ci->room < length + 4 || (value == nullptr && length > 0)) {
    nelo_ci_putByte_l(ci, NELO_CS_INFO_TRUNCATED);
    return 0;
  }
  nelo_ci_putByte_l(ci, code);
  nelo_ci_putWord_l(ci, length);
  return ci_put(ci, value, length);
}

// Only the low 16 bits of the value are kept.
int32_t nelo_ci_putItemWord(nelo_ci* ci, uint32_t code, uint32_t value) {
  uint8_t b[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
  return nelo_ci_putItem(ci, code, 2, b);
}

int32_t nelo_ci_putItemLong(nelo_ci* ci, uint32_t code, uint32_t value) { return nelo_ci_putItem(ci, code, 4, &value); }

// Returns 1 even when items failed or were cut: the caller learns that from the INFO_ERROR and
// INFO_TRUNCATED items. A null request gives a list of INFO_END alone.
cond_value nelo__cs_system_info(uint32_t request_length, const uint8_t* request, uint32_t result_length,
                                uint8_t* result) {
  if (result_length == 0 || result == nullptr) return NELO$_INVALID_ARGUMENT;
  nelo_ci ci{result, result_length};
  if (request != nullptr) run_request(&ci, request, request + request_length);
  nelo_ci_putByte_l(&ci, NELO_CS_INFO_END);
  return 1;
}

cond_value nelo_cs_system_info(uint32_t request_length, const uint8_t* request, uint32_t result_length,
                               uint8_t* result, int32_t dump) {
  // The request is printed only when the result arguments will pass the check in
  // nelo__cs_system_info.
  if (dump != 0 && result_length != 0 && result != nullptr) nelo_cs_dump_item(request_length, request);
  return nelo__cs_system_info(request_length, request, result_length, result);
}

void nelo_cs_dump_item(uint32_t length, const uint8_t* request) {
  ListWalk w(" Character set Item List: (len=!UL)", length, request);
  // A reference, so that each step moves the walk itself.
  const uint8_t*& p = w.p;
  const uint8_t* end = w.end;
  while (p < end) {
    uint8_t code = *p;
    if (code == NELO_CS_EXT_CSET_BY_ID && end - p >= 3) {
      nelo_io_put_output_asciz("!AZ \"!XW\"", item_name(code), static_cast<uint32_t>(word_at(p + 1)));
      p += 3;
    } else if (code == NELO_CS_EXT_CSET_BY_NAME && end - p >= 2) {
      // A name that runs past the end is printed cut, but the step below uses the full count,
      // which takes p beyond end and finishes the loop.
      Counted name(p + 1, end);
      nelo_io_put_output_asciz("!AZ \"!AC\"", item_name(code), name.octets);
      p += 2 + p[1];
    } else {
      name_line(code);
      ++p;
      if (code == NELO_CS_INFO_END) break;
    }
  }
}

// Every result item is code, 16-bit length and value, except the one-octet markers
// INFO_END and INFO_TRUNCATED: the walk steps over a truncation marker by its one octet.
void nelo_cs_dump_res(uint32_t length, const uint8_t* result) {
  ListWalk w(" Character set Result List: (len=!UL)", length, result);
  const uint8_t*& p = w.p;
  const uint8_t* end = w.end;
  while (p < end) {
    uint8_t code = *p;
    name_line(code);
    if (code == NELO_CS_INFO_END) break;
    // The markers are handled before the length is read, since they have none.
    if (code == NELO_CS_INFO_TRUNCATED) { ++p; continue; }
    if (end - p < 3) break;
    uint16_t n = word_at(p + 1);
    const uint8_t* v = p + 3;
    if (end - v < n) break;
    if (code == NELO_CS_EXT_CSET_LIST) {
      // Steps by whole ids: a length of 5 prints two and ignores the last octet.
      for (uint16_t i = 0; i + 1 < n; i += 2) nelo_io_put_output_asciz(" X!XW", static_cast<uint32_t>(word_at(v + i)));
    } else if (code == NELO_CS_EXT_CSET_NAME) {
      if (n >= 2) {
        // The count is the value's second octet, after the leading 1 that attribute_item writes.
        Counted name(v + 1, v + n);
        nelo_io_put_output_asciz(" \"!AC\"", name.octets);
      }
    } else if (code == NELO_CS_INFO_ERROR) {
      // The value is the request code and the status; the line shows the status's low word.
      if (n >= 5) nelo_io_put_output_asciz(" X!XW", long_at(v + 1) & 0xFFFF);
    } else if (n == 2) {
      nelo_io_put_output_asciz(" X!XW", static_cast<uint32_t>(word_at(v)));
    } else if (n == 4) {
      nelo_io_put_output_asciz(" X!XL", long_at(v));
    }
    // The step uses the item's own length, so an item whose value has no print form here shows its
    // name line and the walk stays aligned.
    p = v + n;
  }
}

}  // extern "C"
