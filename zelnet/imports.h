// The routines of sql_nelo that the bridge calls, and the small wrappers it uses them by.
// The bridge includes sql_nelo's headers only through this one. It imports exactly the
// routines of imports.list (the ctest imports.zelnet checks the library against it):
//   character sets  nelo_cs_name_to_id_z, nelo_cs_id_to_name_z, nelo_cs_translate,
//                   nelo_cs_form_of_use
//   dates           nelo_dt_asctim, nelo_dt_numtim, nelo_dt_date_text_size,
//                   nelo_dt_date_cvt_to_text (values_date.cpp)
//   conditions      nelo_chf_call_with_handler with the handler nelo$chf_sig_to_ret, so
//                   that a condition the date routines signal returns as a status
//                   (values_date.cpp)
#pragma once

#include <sql_nelo/charsets.h>
#include <sql_nelo/datetime.h>
#include <sql_nelo/handlers.h>
#include <sql_nelo/nelo_status.h>

#include <cstring>

#include "frame.h"

namespace zel {

// The id of a character-set name; an unrecognised or empty name gives 0.
inline int32_t charsetId(const char* name) {
  int32_t id = 0;
  nelo_cs_name_to_id_z(&id, name);
  return id;
}

// charsetId through the context's cache of the last names looked up.
inline int32_t charsetId(CCtx* ctx, const char* name) {
  if (name[0] != '\0')
    for (const CCtx::CsetName& c : ctx->csetCache)
      if (std::strncmp(c.name, name, sizeof c.name) == 0) return c.id;
  const int32_t id = charsetId(name);
  if (std::strlen(name) < sizeof ctx->csetCache[0].name) {
    CCtx::CsetName& c = ctx->csetCache[ctx->csetCacheNext++ % 4];
    std::strcpy(c.name, name);
    c.id = id;
  }
  return id;
}

// Translates length bytes from one set to another into out (room bytes, cut to 65535;
// untranslatable characters become the destination's blank). True when the translation
// ran (a cut result included) with the produced length in *produced; false when no path
// converts the pair or an argument was refused.
inline bool translateText(int32_t from, int32_t to, const void* text, uint32_t length, void* out, uint32_t room,
                          uint32_t* produced) {
  uint16_t len = static_cast<uint16_t>(room > 0xFFFF ? 0xFFFF : room);
  const cond_value st = nelo_cs_translate(static_cast<const uint8_t*>(text), static_cast<uint16_t>(length > 0xFFFF ? 0xFFFF : length),
                                          static_cast<uint16_t>(from), static_cast<uint8_t*>(out), &len,
                                          static_cast<uint16_t>(to), 1, 0);
  *produced = len;
  return (st & 1) != 0 || st == NELO$_OUTTRUNC;
}

// The most octets a character of the set takes; 1 for a set the catalogue does not know.
inline int32_t maxOctets(int32_t id) {
  int32_t form = 0, minimum = 0, maximum = 0, assoc = 0;
  uint32_t flags = 0;
  nelo_cs_form_of_use(id, &form, &minimum, &maximum, &assoc, &flags);
  return maximum > 0 ? maximum : 1;
}

}  // namespace zel
