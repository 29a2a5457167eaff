// Access-control lists: reading an ACL value by table, column and database key, or taking
// an ACL record, and decoding its entries into granted privileges. The decoded list is
// neither returned nor kept: the exports answer 0.
#include "acl.h"

#include <cstdio>
#include <cstring>

#include "imports.h"
#include "statements.h"

namespace zel {

const char* const privilegeNames[2][32] = {
    {"SELECT", "INSERT", "UPDATE", "DELETE", "SHOW", "CREATE", "ALTER", "DROP", "DBCTRL", "OPERATOR", "DBADM",
     "REFERENCES", "GRANT", "SECURITY", "DISTRIBTRAN", "ALL", "NOSELECT", "NOINSERT", "NOUPDATE", "NODELETE", "NOSHOW",
     "NOCREATE", "NOALTER", "NODROP", "NODBCTRL", "NOOPERATOR", "NODBADM", "NOREFERENCES", "NOGRANT", "NOSECURITY",
     "NODISTRIBTRAN", ""},
    {"BIT_0", "BIT_1", "BIT_2", "EXECUTE", "SHOW", "BIT_5", "ALTER", "DROP", "DBCTRL", "BIT_9", "BIT_10", "BIT_11",
     "GRANT", "BIT_13", "BIT_14", "ALL", "BIT_16", "BIT_17", "BIT_18", "NOEXECUTE", "NOSHOW", "BIT_21", "NOCHANGE",
     "NODELETE", "NODBCTRL", "BIT_25", "BIT_26", "BIT_27", "NOGRANT", "BIT_29", "BIT_30", ""},
};

namespace {

constexpr uint32_t kGrantOption = 1u << 12;
constexpr size_t kIdentifierMax = 119;

uint32_t le(const uint8_t* p, int width) {
  uint32_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

std::string identifierText(const uint8_t* id) {
  const uint32_t member = le(id, 2), group = le(id + 2, 2);
  if (group == 0x3FFF && member == 0xFFFF) return "PUBLIC";
  char text[kIdentifierMax + 1];
  std::snprintf(text, sizeof text, "[%o, %o]", group, member);
  return text;
}

}  // namespace

std::vector<AclEntry> decodeAcl(uint32_t length, const uint8_t* bytes) {
  std::vector<AclEntry> list;
  if (bytes == nullptr) return list;
  for (uint32_t at = 0; at < length;) {
    const uint32_t size = bytes[at];
    if (size < 8 || size > length - at) break;
    const uint32_t mask = le(bytes + at + 4, 4);
    const uint32_t ids = size / 4 - 2;
    if (mask != 0 && ids != 0) {
      const std::string who = identifierText(bytes + at + 8 + 4 * (ids - 1));
      const int grant = (mask & kGrantOption) ? 1 : 0;
      for (int bit = 0; bit < 16; ++bit) {
        if ((mask & (1u << bit)) == 0) continue;
        const char* name = privilegeNames[0][bit];
        auto pos = list.begin();
        while (pos != list.end() && std::strcmp(pos->privilege, name) < 0) ++pos;
        list.insert(pos, AclEntry{who, name, grant});
      }
    }
    at += size;
  }
  return list;
}

}  // namespace zel

using namespace zel;

namespace {

// The ACL value of the row: the read returns a 32-bit length, the bytes and two zeros.
void decodeValue(CCtx* ctx, Stmt* stmt, const char* table, const char* column, const uint8_t* dbkey) {
  int32_t length = 0;
  const char* value = ReadBlob(ctx, stmt, table, column, dbkey, &length);
  if (value != nullptr && length > 0 && !ctx->exceptionRaised) decodeAcl(static_cast<uint32_t>(length), reinterpret_cast<const uint8_t*>(value) + 4);
}

// A provider's name as a zero-terminated byte text (translated from SHIFT_JIS to DEC_KANJI
// in a database whose identifier set is the kanji set), in a block of the given label.
char* nameCopy(CCtx* ctx, int32_t length, const char* bytes, const char* label) {
  const uint32_t n = bytes == nullptr || length <= 0 ? 0u : static_cast<uint32_t>(length);
  const bool kanji = ctx->attIdCset != 0 && ctx->attIdCset == ctx->attKanjiCset;
  const uint32_t room = kanji ? 2 * n + 2 : n + 1;
  auto* copy = static_cast<char*>(trackedAlloc(ctx, room, label));
  if (copy == nullptr) {
    reportOutOfMemory(ctx, ctx->zelDriver, (std::string("@") + label).c_str(), room);
    return nullptr;
  }
  uint32_t produced = 0;
  if (!(kanji && translateText(ctx->attSjisCset, ctx->attKanjiCset, bytes, n, copy, room - 1, &produced))) {
    if (n != 0) std::memcpy(copy, bytes, n);
    produced = n;
  }
  copy[produced] = '\0';
  return copy;
}

}  // namespace

extern "C" {

int32_t GetACL(CCtx* ctx, Stmt* stmt, const char* table, const char* column, const uint8_t* dbkey) {
  if (ctx == nullptr) return 0;
  enter(ctx, "getACL");
  if (stmt == nullptr) return reportMissing(ctx, "Stmt", "getACL");
  decodeValue(ctx, stmt, table, column, dbkey);
  return 0;
}

int32_t GetACL2(CCtx* ctx, Stmt* stmt, int32_t tableLength, const char* table, int32_t columnLength, const char* column,
                const uint8_t* dbkey) {
  if (ctx == nullptr) return 0;
  enter(ctx, "getACL2");
  if (stmt == nullptr) return reportMissing(ctx, "Stmt", "getACL");
  char* t = nameCopy(ctx, tableLength, table, "tnam");
  char* c = t != nullptr ? nameCopy(ctx, columnLength, column, "cnam") : nullptr;
  if (c != nullptr) decodeValue(ctx, stmt, t, c, dbkey);
  trackedFree(ctx, c, "cnam");
  trackedFree(ctx, t, "tnam");
  return 0;
}

// The record is its 16-bit length n followed by n bytes of entries; the whole record is
// copied and the n bytes behind the length word are decoded.
int32_t FormatAcl(CCtx* ctx, const void* record) {
  if (ctx == nullptr) return 0;
  ctx->exceptionRaised = 0;
  if (record == nullptr) return 0;
  uint16_t n = 0;
  std::memcpy(&n, record, 2);
  auto* block = static_cast<uint8_t*>(trackedAlloc(ctx, n + 2u, "binACL"));
  if (block == nullptr) return reportOutOfMemory(ctx, ctx->zelDriver, "@binACL", n + 2u);
  std::memcpy(block, record, n + 2u);
  decodeAcl(n, block + 2);
  trackedFree(ctx, block, "binACL");
  return 0;
}

}  // extern "C"
