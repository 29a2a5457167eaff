// Character streams: making and loading them, choosing their readers, and the readers.
#include "charsets/stream.h"

#include "charsets/casing.h"
#include "charsets/catalogue.h"

#include <sql_nelo/memory.h>

#include <cstring>

namespace nelo::charsets {
namespace {

// Null both for a stream without a handle and for a handle without a row; the readers then fall
// back to defaults.
const nelo_cset* row_of(const nelo_cst* s) { return s->csm != nullptr ? s->csm->row : nullptr; }

uint16_t word_at(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// The table has a 16-bit count at octet 4 and entries of 10 octets from octet 6, each starting
// with its pair; entry 2 is at octet 26. Pairs are compared unfolded, first octet lowest.
bool is_contraction(const nelo_cst* s, uint16_t pair) {
  const uint8_t* t = s->contractions;
  if (t == nullptr) return false;
  uint16_t count = word_at(t + 4);
  for (uint16_t i = 0; i < count; ++i)
    if (word_at(t + 6 + 10 * i) == pair) return true;
  return false;
}

uint8_t folded(const nelo_cst* s, uint8_t o) { return s->fold_table ? s->fold_table[o] : o; }

// Moves position and remaining together, so that their sum stays at the end of the text. There is
// no bounds check: callers test remaining first.
int32_t advance(nelo_cst* s, int32_t n) {
  s->position += n;
  s->remaining -= n;
  return n;
}

// The reverse of advance; callers check with before that n octets precede the position.
int32_t back(nelo_cst* s, int32_t n) {
  s->position -= n;
  s->remaining += n;
  return n;
}

int32_t before(const nelo_cst* s) { return static_cast<int32_t>(s->position - s->start); }

}  // namespace

LocalStream::LocalStream(const nelo_cset* row, const uint8_t* text, int32_t length) {
  handle = {row, aux_of(row), -1};
  // Zeroing leaves fold and contractions unset, so a local stream delivers raw values and ignores
  // pairs.
  std::memset(&stream, 0, sizeof stream);
  stream.start = stream.position = const_cast<uint8_t*>(text);
  stream.length = stream.remaining = text != nullptr && length > 0 ? length : 0;
  // The stream points into this object, so it is usable only as long as the LocalStream lives. It
  // must not go to nelo_cst_kill, which would free memory that was not allocated.
  stream.csm = &handle;
  // Comes last, because the choice of readers depends on the handle's row.
  nelo_cst_loadGetRtns(&stream);
}

}  // namespace nelo::charsets

using namespace nelo::charsets;

extern "C" {

nelo_cst* nelo_cst_new(int32_t size) {
  if (size < 0) return nullptr;
  // Header and text share one block, with the text directly behind the header, so one free
  // releases both. Only the header is cleared.
  auto* s = static_cast<nelo_cst*>(nelo_mem_get_nt(nullptr, sizeof(nelo_cst) + static_cast<uint32_t>(size), nullptr, 1));
  if (s == nullptr) return nullptr;
  std::memset(s, 0, sizeof *s);
  s->start = s->position = reinterpret_cast<uint8_t*>(s + 1);
  s->length = s->remaining = size;
  s->owns_text = 1;
  // Octet readers make the stream usable before a set is loaded.
  s->read_next = nelo_cst_getChar1octet;
  s->read_previous = nelo_cst_getPrevChar1octet;
  return s;
}

nelo_cst* nelo_cst_new_b(uint8_t* text, int32_t length) {
  auto* s = static_cast<nelo_cst*>(nelo_mem_get_nt(nullptr, sizeof(nelo_cst), nullptr, 1));
  if (s == nullptr) return nullptr;
  std::memset(s, 0, sizeof *s);
  // The text is borrowed, not copied: it must outlive the stream, and nelo_cst_kill does not free
  // it.
  s->start = s->position = text;
  s->length = s->remaining = text != nullptr && length > 0 ? length : 0;
  s->read_next = nelo_cst_getChar1octet;
  s->read_previous = nelo_cst_getPrevChar1octet;
  return s;
}

void nelo_cst_kill(nelo_cst* s) {
  if (s == nullptr) return;
  nelo_cms_kill(s->csm);
  nelo_mem_free(s, nullptr);
}

nelo_cst* nelo_cst_loadCset_cb(nelo_cst* s, const nelo_cset* row, int32_t fold, int32_t ascii_only,
                               const uint8_t* contractions) {
  if (s == nullptr) return s;
  // ascii_only wins over both fold and row: the stream then reads DEC MCS unfolded.
  s->fold = ascii_only ? 0 : fold != 0;
  s->ascii_only = ascii_only != 0;
  // The pointer is kept, so the contraction table must stay alive while the stream uses it.
  s->contractions = contractions;
  // The old handle is released before its pointer is overwritten. The text position does not
  // change, so a set can be loaded in the middle of a text.
  nelo_cms_kill(s->csm);
  s->csm = nelo_csm_load_cb(ascii_only ? row_by_id(kDecMcs) : row);
  // Must follow the assignments above, since it picks the readers from fold, contractions and the
  // new handle.
  nelo_cst_loadGetRtns(s);
  return s;
}

nelo_cst* nelo_cst_loadCset(nelo_cst* s, int32_t id, int32_t fold, int32_t ascii_only, const uint8_t* contractions) {
  return nelo_cst_loadCset_cb(s, row_by_id(id), fold, ascii_only, contractions);
}
nelo_cst* nelo_cst_loadCset_asciz(nelo_cst* s, const char* name, int32_t fold, int32_t ascii_only,
                                  const uint8_t* contractions) {
  return nelo_cst_loadCset_cb(s, row_by_name(zname(name)), fold, ascii_only, contractions);
}
nelo_cst* nelo_cst_loadCset_ascic(nelo_cst* s, const uint8_t* counted, int32_t fold, int32_t ascii_only,
                                  const uint8_t* contractions) {
  return nelo_cst_loadCset_cb(s, nelo_cs_cset_by_name(counted), fold, ascii_only, contractions);
}

// A set that is not found is read octet by octet; folding asked of a set without a
// case table reads it unfolded.
void nelo_cst_loadGetRtns(nelo_cst* s) {
  if (s == nullptr) return;
  const nelo_cset* row = row_of(s);
  const uint8_t* table = row ? casing_for(row->case_index).upper : nullptr;
  // The request is written back as what is really done, so fold is set only together with a
  // fold_table.
  bool fold = s->fold && table != nullptr;
  s->fold = fold;
  s->fold_table = fold ? table : nullptr;
  bool pairs = s->contractions != nullptr;
  int mn = row ? row->min_octets : 1, mx = row ? row->max_octets : 1;
  // Contractions take effect in one-octet sets only; the branches for wider characters ignore
  // them.
  if (mx == 1) {
    if (fold) {
      s->read_next = pairs ? nelo_cst_getChar2to1_u : nelo_cst_getChar1octet_u;
      s->read_previous = pairs ? nelo_cst_getPrevChar2to1_u : nelo_cst_getPrevChar1octet_u;
    } else {
      s->read_next = pairs ? nelo_cst_getChar2to1 : nelo_cst_getChar1octet;
      s->read_previous = pairs ? nelo_cst_getPrevChar2to1 : nelo_cst_getPrevChar1octet;
    }
  } else if (fold && row->id == kUnicode) {
    // Folding needs the UNICODE reader; unfolded, the set can use the plain 2-octet one if its
    // widths are both 2.
    s->read_next = nelo_cst_getCharUnicode_u;
    s->read_previous = nelo_cst_getPrevCharUnicode_u;
  } else if (mn == 2 && mx == 2) {
    s->read_next = nelo_cst_getChar2octet;
    s->read_previous = nelo_cst_getPrevChar2octet;
  } else {
    s->read_next = nelo_cst_getCharMmoc;
    // Where widths vary, the octet before the position does not tell where its character starts,
    // so there is no backward reader. Callers must test for null, as nelo_cs_trim does.
    s->read_previous = nullptr;
  }
}

void nelo_cst_savePtr(nelo_cst* s) {
  if (s == nullptr) return;
  // There is a single slot: a second save replaces the first, while a restore leaves it in place
  // for reuse.
  s->saved_position = s->position;
  s->saved_remaining = s->remaining;
}

void nelo_cst_restorePtr(nelo_cst* s) {
  // A null saved_position means that nothing was saved, and the stream stays where it is.
  if (s == nullptr || s->saved_position == nullptr) return;
  s->position = s->saved_position;
  s->remaining = s->saved_remaining;
}

int32_t nelo_cst_setPtr(nelo_cst* s, const uint8_t* address) {
  // The end of the text is a valid address and leaves remaining at 0. Whether the address is a
  // character boundary is not checked.
  if (s == nullptr || address < s->start || address > s->start + s->length) return 0;
  s->position = const_cast<uint8_t*>(address);
  s->remaining = static_cast<int32_t>(s->start + s->length - address);
  return 1;
}

int32_t nelo_cst_getChar1octet(nelo_cst* s, uint32_t* c) {
  // At the end the result is 0 and c is untouched; otherwise it is the number of octets read.
  if (s == nullptr || s->remaining <= 0) return 0;
  *c = s->last_raw = *s->position;
  return advance(s, 1);
}

int32_t nelo_cst_getChar1octet_u(nelo_cst* s, uint32_t* c) {
  if (s == nullptr || s->remaining <= 0) return 0;
  // last_raw keeps the octet as stored, while c gets the folded one.
  s->last_raw = *s->position;
  *c = folded(s, *s->position);
  return advance(s, 1);
}

static int32_t get_2to1(nelo_cst* s, uint32_t* c, bool fold) {
  if (s == nullptr || s->remaining <= 0) return 0;
  const uint8_t* p = s->position;
  // A pair is looked up as stored, before folding, and takes precedence over a single octet. The
  // octets 63 68 are sought as 0x6863.
  if (s->remaining >= 2 && is_contraction(s, word_at(p))) {
    s->last_raw = word_at(p);
    *c = fold ? static_cast<uint32_t>(folded(s, p[0]) | folded(s, p[1]) << 8) : s->last_raw;
    return advance(s, 2);
  }
  s->last_raw = p[0];
  *c = fold ? folded(s, p[0]) : p[0];
  return advance(s, 1);
}

int32_t nelo_cst_getChar2to1(nelo_cst* s, uint32_t* c) { return get_2to1(s, c, false); }
int32_t nelo_cst_getChar2to1_u(nelo_cst* s, uint32_t* c) { return get_2to1(s, c, true); }

int32_t nelo_cst_getChar2octet(nelo_cst* s, uint32_t* c) {
  if (s == nullptr) return 0;
  // A lone last octet is no character: remaining drops to 0, so later reads fail too, while
  // position stays before that octet.
  if (s->remaining < 2) {
    s->remaining = 0;
    return 0;
  }
  *c = s->last_raw = word_at(s->position);
  return advance(s, 2);
}

// A UCS-2 unit, sign-extended; a unit with a zero high octet has its low octet folded.
static uint32_t fold_unit(const nelo_cst* s, uint16_t u) {
  if ((u >> 8) == 0) u = folded(s, static_cast<uint8_t>(u));
  // Units from 0x8000 up differ from the plain 2-octet reader's values: 0x8001 becomes 0xFFFF8001,
  // while last_raw holds 0x8001.
  return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(u)));
}

int32_t nelo_cst_getCharUnicode_u(nelo_cst* s, uint32_t* c) {
  if (s == nullptr) return 0;
  if (s->remaining < 2) {
    s->remaining = 0;
    return 0;
  }
  uint16_t u = word_at(s->position);
  s->last_raw = u;
  *c = fold_unit(s, u);
  return advance(s, 2);
}

int32_t nelo_cst_getCharMmoc(nelo_cst* s, uint32_t* c) {
  if (s == nullptr || s->remaining <= 0) return 0;
  const uint8_t* p = s->position;
  uint8_t lead = p[0];
  const nelo_cset* row = row_of(s);
  int form = row ? row->form_of_use : NELO_CS_FORM_MIXED;
  int32_t n = 2;
  // The tests run from short to long, and 2 octets stand where none applies. The second octet is
  // looked at only when at least 2 remain.
  if (lead < 0x80 || (form == NELO_CS_FORM_SHIFT_JIS && lead >= 0xA1 && lead <= 0xDF)) n = 1;
  else if (form == NELO_CS_FORM_UTF) n = lead >= 0xC0 && lead <= 0xDF ? 2 : 3;
  else if (form == NELO_CS_FORM_EUC3 && lead == 0x8F) n = 3;
  else if (form == NELO_CS_FORM_HANYU && lead == 0xC2 && s->remaining >= 2 && p[1] == 0xCB) n = 4;
  // A character cut by the end is not delivered; the stream counts as finished, with position
  // still at its lead.
  if (n > s->remaining) {
    s->remaining = 0;
    return 0;
  }
  uint32_t v = 0;
  // Runs from the last octet down, so the lead ends up lowest: E3 81 82 gives 0x8281E3.
  for (int32_t i = n - 1; i >= 0; --i) v = v << 8 | p[i];
  // Folding below touches one-octet characters only; longer ones are delivered as read.
  s->last_raw = v;
  *c = n == 1 && s->fold ? folded(s, lead) : v;
  return advance(s, n);
}

int32_t nelo_cst_getPrevChar1octet(nelo_cst* s, uint32_t* c) {
  if (s == nullptr || before(s) <= 0) return 0;
  // Steps back before reading, so position ends at the start of the character delivered and the
  // next backward read takes the one before it.
  back(s, 1);
  *c = s->last_raw = *s->position;
  return 1;
}

int32_t nelo_cst_getPrevChar1octet_u(nelo_cst* s, uint32_t* c) {
  if (s == nullptr || before(s) <= 0) return 0;
  back(s, 1);
  s->last_raw = *s->position;
  *c = folded(s, *s->position);
  return 1;
}

static int32_t get_prev_2to1(nelo_cst* s, uint32_t* c, bool fold) {
  if (s == nullptr || before(s) <= 0) return 0;
  // Pairs are formed from the end here: the two octets before the position are tried first, then
  // one alone.
  if (before(s) >= 2 && is_contraction(s, word_at(s->position - 2))) {
    back(s, 2);
    const uint8_t* p = s->position;
    s->last_raw = word_at(p);
    *c = fold ? static_cast<uint32_t>(folded(s, p[0]) | folded(s, p[1]) << 8) : s->last_raw;
    return 2;
  }
  back(s, 1);
  s->last_raw = *s->position;
  *c = fold ? folded(s, *s->position) : *s->position;
  return 1;
}

int32_t nelo_cst_getPrevChar2to1(nelo_cst* s, uint32_t* c) { return get_prev_2to1(s, c, false); }
int32_t nelo_cst_getPrevChar2to1_u(nelo_cst* s, uint32_t* c) { return get_prev_2to1(s, c, true); }

// At the start of the text the two 16-bit forms put the stream back at its start.
static int32_t get_prev_unit(nelo_cst* s, uint32_t* c, bool unicode) {
  if (s == nullptr) return 0;
  // Fewer than 2 octets before the position hold no whole unit, so even from offset 1 the stream
  // goes to the start with its full length remaining.
  if (before(s) < 2) {
    s->position = s->start;
    s->remaining = s->length;
    return 0;
  }
  back(s, 2);
  uint16_t u = word_at(s->position);
  s->last_raw = u;
  *c = unicode ? fold_unit(s, u) : u;
  return 2;
}

int32_t nelo_cst_getPrevChar2octet(nelo_cst* s, uint32_t* c) { return get_prev_unit(s, c, false); }
int32_t nelo_cst_getPrevCharUnicode_u(nelo_cst* s, uint32_t* c) { return get_prev_unit(s, c, true); }

}  // extern "C"
