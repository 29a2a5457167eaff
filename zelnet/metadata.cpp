// Metadata: reading and overwriting one variable's description.
#include <cstring>
#include <string>
#include <tuple>

#include "imports.h"
#include "records.h"
#include "values.h"

using namespace zel;

namespace {

// Attribute bits of a variable for the column-information record.
int32_t attributes(const SQLVAR* v, const ZelDaPar* p, bool all) {
  // The three DATA bits copy the lowest bits of the data address: an address ending in 6 (binary
  // 110) sets BIT1 and BIT2.
  const uint32_t low = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(v->SQLDATA)) & 0xFFFF;
  int32_t bits = 0;
  if (low & 0x1) bits |= ZEL_COLATTR_DATA_BIT0;
  if (low & 0x2) bits |= ZEL_COLATTR_DATA_BIT1;
  if (low & 0x4) bits |= ZEL_COLATTR_DATA_BIT2;
  // The flag bits belong to the full record alone; GetAllColInfo asks for the short form and gets
  // just the address bits.
  if (!all) return bits;
  if (p->flags & ZELPAR_PRIMARY) bits |= ZEL_COLATTR_PRIMARY;
  if (p->flags & ZELPAR_IN_KEY) bits |= ZEL_COLATTR_IN_KEY;
  if (p->flags & ZELPAR_READ_ONLY) bits |= ZEL_COLATTR_READ_ONLY;
  if (p->flags & ZELPAR_COMPUTED) bits |= ZEL_COLATTR_COMPUTED;
  if (p->flags & ZELPAR_COMPUTED_18) bits |= ZEL_COLATTR_COMPUTED_18;
  return bits;
}

// Ends the text at its first blank, so "UTF8   " becomes "UTF8" and a leading blank leaves an
// empty text. The field must have 128 writable bytes: when no blank is met the last one is zeroed,
// which keeps a later strlen inside the field.
void cutAtBlank(char* field) {
  for (size_t i = 0; i < 128 && field[i] != '\0'; ++i) {
    if (field[i] == ' ') {
      field[i] = '\0';
      return;
    }
  }
  field[127] = '\0';
}

// Steps shared by both getters: the record's first ten words, SQLNAME terminated and the
// character-set fields cut at their first blank. The index is checked against SQLD
// ("Bad variable number ") so that no entry outside the area is read.
SQLVAR* describeVar(CCtx* ctx, Stmt* stmt, int32_t index, int32_t area, int32_t* info, bool full) {
  ZelDa* da = nullptr;
  SQLVAR* v = valueVar(ctx, stmt, index, area, &da);
  if (v == nullptr) return nullptr;
  const ZelDaPar* p = par(da, index);
  // For this type the full record splits SQLLEN in two: 0x00020012 gives 18 in info[1] and 2 in
  // info[7], with info[8] zero. Otherwise info[1] is the whole SQLLEN and info[7] its low half
  // with the sign kept, so 0xFFFE reads as -2.
  const bool number = full && v->SQLTYPE == QUILLON_GENERALIZED_NUMBER;
  if (info != nullptr) {
    info[0] = v->SQLTYPE;
    info[1] = number ? static_cast<int32_t>(static_cast<uint32_t>(v->SQLLEN) & 0xFFFF) : v->SQLLEN;
    info[2] = v->SQLOCTET_LEN;
    info[3] = static_cast<int32_t>(reinterpret_cast<uintptr_t>(v->SQLDATA));
    info[4] = static_cast<int32_t>(reinterpret_cast<uintptr_t>(v->SQLIND));
    info[5] = v->SQLCHRONO_SCALE;
    info[6] = v->SQLCHRONO_PRECISION;
    info[7] = number ? static_cast<int32_t>(static_cast<uint32_t>(v->SQLLEN) >> 16) : static_cast<int16_t>(v->SQLLEN & 0xFFFF);
    info[8] = number ? 0 : v->SQLPRECISION;
    info[9] = attributes(v, p, full);
  }
  // Held to 0..127 so that the zero byte lands inside the 128-byte field. This and the cuts below
  // change the descriptor itself, and happen even when info is null.
  const int nameLen = v->SQLNAME_LEN < 0 ? 0 : (v->SQLNAME_LEN > 127 ? 127 : v->SQLNAME_LEN);
  v->SQLNAME[nameLen] = '\0';
  cutAtBlank(v->SQLCHAR_SET_NAME);
  cutAtBlank(v->SQLCHAR_SET_SCHEMA);
  cutAtBlank(v->SQLCHAR_SET_CATALOG);
  return v;
}

}  // namespace

extern "C" {

// A non-null info must have room for thirteen words: ten from describeVar, then three
// character-set ids. The result points into the descriptor and is no copy, so a later SetColInfo
// on the same variable can change the text behind it.
const char* M_GetColInfo(CCtx* ctx, Stmt* stmt, int32_t index, int32_t area, int32_t* info) {
  if (ctx == nullptr) return nullptr;
  enter(ctx, "zelGetColInfo");
  if (stmt == nullptr) {
    reportMissing(ctx, "Stmt", "zelGetColInfo");
    return nullptr;
  }
  SQLVAR* v = describeVar(ctx, stmt, index, area, info, true);
  if (v == nullptr) return nullptr;
  if (info != nullptr) {
    // Looked up after describeVar has cut the three fields, so that blank padding does not reach
    // charsetId.
    info[10] = charsetId(v->SQLCHAR_SET_NAME);
    info[11] = charsetId(v->SQLCHAR_SET_SCHEMA);
    info[12] = charsetId(v->SQLCHAR_SET_CATALOG);
  }
  return v->SQLNAME;
}

// Uses the short form of describeVar, so ten words of info are written and SQLLEN is not split.
// The names come back in one tracked block: four pointers, then the texts they point to.
char* GetAllColInfo(CCtx* ctx, Stmt* stmt, int32_t index, int32_t area, int32_t* info) {
  if (ctx == nullptr) return nullptr;
  enter(ctx, "zelGetColInfo");
  if (stmt == nullptr) {
    reportMissing(ctx, "Stmt", "zelGetColInfo");
    return nullptr;
  }
  SQLVAR* v = describeVar(ctx, stmt, index, area, info, false);
  if (v == nullptr) return nullptr;
  char name[128];
  uint32_t produced = 0;
  const uint32_t nameLen = static_cast<uint32_t>(std::strlen(v->SQLNAME));
  // A failed translation is not an error here: the caller gets an empty name and the other three
  // texts.
  if (!translateText(ctx->attIdCset, ctx->attUniCset, v->SQLNAME, nameLen, name, sizeof name, &produced)) produced = 0;
  // Rounded down to an even count, 11 to 10, so that the name's two-byte terminator follows whole
  // two-byte units.
  produced &= ~1u;
  const size_t setLen = std::strlen(v->SQLCHAR_SET_NAME) + 1, schemaLen = std::strlen(v->SQLCHAR_SET_SCHEMA) + 1,
               catalogLen = std::strlen(v->SQLCHAR_SET_CATALOG) + 1;
  // With 8-byte pointers, 10 name bytes, a four-letter set and empty schema and catalog this is 32
  // + 10 + 2 + 5 + 1 + 1 = 51 bytes.
  const size_t size = 4 * sizeof(char*) + produced + 2 + setLen + schemaLen + catalogLen;
  auto* block = static_cast<char*>(trackedAlloc(ctx, size, "parr"));
  if (block == nullptr) {
    reportOutOfMemory(ctx, ctx->zelDriver, "@parr", size);
    return nullptr;
  }
  auto** ptrs = reinterpret_cast<char**>(block);
  char* at = block + 4 * sizeof(char*);
  ptrs[0] = at;
  std::memcpy(at, name, produced);
  at[produced] = at[produced + 1] = 0;
  at += produced + 2;
  for (auto [i, text, n] : {std::tuple{1, v->SQLCHAR_SET_NAME, setLen}, std::tuple{2, v->SQLCHAR_SET_SCHEMA, schemaLen},
                            std::tuple{3, v->SQLCHAR_SET_CATALOG, catalogLen}}) {
    ptrs[i] = at;
    std::memcpy(at, text, n);
    at += n;
  }
  return block;
}

// Reads info[0] to info[8] in the getters' layout. With a null info nothing changes, not even the
// texts.
void SetColInfo(CCtx* ctx, Stmt* stmt, int32_t index, int32_t area, const int32_t* info, const char* const* texts) {
  if (ctx == nullptr) return;
  enter(ctx, "zelSetColInfo");
  if (stmt == nullptr) {
    reportMissing(ctx, "Stmt", "zelSetColInfo");
    return;
  }
  SQLVAR* v = valueVar(ctx, stmt, index, area);
  if (v == nullptr || info == nullptr) return;
  // Stored first because the switch below must test the new type.
  v->SQLTYPE = static_cast<int16_t>(info[0] & 0xFFFF);
  v->SQLLEN = info[1];
  v->SQLOCTET_LEN = info[2];
  // Going through uint32_t keeps a word with its top bit set from being sign-extended into the
  // address.
  v->SQLDATA = reinterpret_cast<char*>(static_cast<uintptr_t>(static_cast<uint32_t>(info[3])));
  v->SQLIND = reinterpret_cast<int32_t*>(static_cast<uintptr_t>(static_cast<uint32_t>(info[4])));
  v->SQLCHRONO_SCALE = info[5];
  v->SQLCHRONO_PRECISION = info[6];
  switch (v->SQLTYPE) {
    case SQLDA_DECIMAL:
    case SQLDA_INTEGER:
    case SQLDA_SMALLINT:
    case SQLDA_QUADWORD:
    case SQLDA_TINYINT:
      // For these types info[7] replaces the low half and the high half of info[1] stays:
      // 0x00080000 with -2 gives 0x0008FFFE. Other types ignore info[7] and info[8].
      v->SQLLEN = static_cast<int32_t>((static_cast<uint32_t>(v->SQLLEN) & 0xFFFF0000u) | (static_cast<uint32_t>(info[7]) & 0xFFFF));
      v->SQLPRECISION = static_cast<int16_t>(info[8] & 0xFFFF);
      break;
    default:
      break;
  }
  if (texts == nullptr) return;
  // Each text is cut to its 128-byte field, terminator included.
  char* fields[4] = {v->SQLNAME, v->SQLCHAR_SET_NAME, v->SQLCHAR_SET_SCHEMA, v->SQLCHAR_SET_CATALOG};
  for (int i = 0; i < 4; ++i) {
    // A null entry leaves its field as it is, so a caller can replace one text alone.
    if (texts[i] == nullptr) continue;
    const size_t n = strnlen(texts[i], 127);
    std::memcpy(fields[i], texts[i], n);
    fields[i][n] = '\0';
  }
}

}  // extern "C"
