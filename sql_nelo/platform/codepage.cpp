// Code-page conversion over iconv: only generic POSIX/iconv code lives here.
#include "platform/codepage.h"

#include <iconv.h>

#include <atomic>
#include <mutex>
#include <new>

namespace nelo::platform {

namespace {

const char* converter_name(uint32_t cp) {
  switch (cp) {
    case 437: return "CP437";
    case 850: return "CP850";
    case 932: return "CP932";
    case 936: return "CP936";
    case 949: return "CP949";
    case 950: return "CP950";
    case 1251: return "CP1251";
    case 1252: return "CP1252";
    case 1253: return "CP1253";
    case 1254: return "CP1254";
    case 1255: return "CP1255";
    case 1256: return "CP1256";
    case 1361: return "JOHAB";
    default: return nullptr;
  }
}

const iconv_t kFailed = reinterpret_cast<iconv_t>(static_cast<intptr_t>(-1));

// One conversion from a clean state; true when all the input became output.
bool convert_one(void* cd, const uint8_t* in, size_t n, uint8_t* out, size_t room, size_t* written) {
  auto* d = static_cast<iconv_t>(cd);
  // This call with null buffers puts the descriptor back in its initial state, so nothing left by
  // an earlier failed or partial conversion affects this character.
  iconv(d, nullptr, nullptr, nullptr, nullptr);
  char* ip = reinterpret_cast<char*>(const_cast<uint8_t*>(in));
  char* op = reinterpret_cast<char*>(out);
  size_t il = n, ol = room;
  if (iconv(d, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0) return false;
  // Writes out whatever the converter still holds, such as a character kept back to see if it
  // combines with the next, so that the count in written is complete.
  if (iconv(d, nullptr, nullptr, &op, &ol) == static_cast<size_t>(-1)) return false;
  *written = room - ol;
  return true;
}

ConverterOpen g_open = system_converter_open;

// The tables of the code pages of converter_name, by slot; made under g_tables_lock.
constexpr uint32_t kTableCodePages[] = {437, 850, 932, 936, 949, 950, 1251, 1252, 1253, 1254, 1255, 1256, 1361};
constexpr int kTableSlots = sizeof kTableCodePages / sizeof kTableCodePages[0];
std::atomic<CodePage::Tables*> g_tables[kTableSlots];
std::mutex g_tables_lock;

// The position of a code page in kTableCodePages is its index in g_tables. A page added to
// converter_name needs an entry there too, or tables() returns null for it.
int table_slot(uint32_t cp) {
  for (int i = 0; i < kTableSlots; ++i)
    if (kTableCodePages[i] == cp) return i;
  return -1;
}

}  // namespace

const CodePage::Tables* CodePage::tables() {
  if (!available()) return nullptr;
  const int slot = table_slot(number_);
  if (slot < 0) return nullptr;
  // The fast path takes no lock. The acquire load pairs with the release store below, so a thread
  // that sees the pointer also sees the filled tables.
  if (Tables* t = g_tables[slot].load(std::memory_order_acquire)) return t;
  std::lock_guard hold(g_tables_lock);
  // Another thread may have made the tables while this one waited for the lock.
  if (Tables* t = g_tables[slot].load(std::memory_order_acquire)) return t;
  auto* t = new (std::nothrow) Tables;
  if (t == nullptr) return nullptr;
  for (uint32_t o = 0; o < 256; ++o) {
    const uint8_t octet = static_cast<uint8_t>(o);
    t->octets[o] = static_cast<uint8_t>(char_octets(octet));
    uint16_t u = Tables::kNone;
    t->single[o] = char_octets(octet) == 1 && to_unicode(&octet, 1, &u) ? u : Tables::kNone;
    for (uint32_t trail = 0; trail < 256; ++trail) {
      const uint8_t two[2] = {octet, static_cast<uint8_t>(trail)};
      // Lead 0x81 with trail 0x40 lands at index 0x8140. Leads of one-octet characters get kNone
      // in their whole row without a conversion.
      t->pair[o << 8 | trail] = char_octets(octet) == 2 && to_unicode(two, 2, &u) ? u : Tables::kNone;
    }
  }
  for (uint32_t u = 0; u < 65536; ++u) {
    uint8_t out[4];
    const int n = from_unicode(static_cast<uint16_t>(u), out);
    // The octets 0x81 0x40 are stored as 0x24081: count 2, second octet 0x40, first octet 0x81.
    // The count also keeps a character whose octet is 0 (0x10000) apart from no character (0).
    t->from[u] = n == 0 ? 0 : static_cast<uint32_t>(n) << 16 | out[0] | (n == 2 ? uint32_t{out[1]} << 8 : 0);
  }
  g_tables[slot].store(t, std::memory_order_release);
  return t;
}

const CodePage::Tables* CodePage::made_tables(uint32_t code_page) {
  const int slot = table_slot(code_page);
  // While the opening call is replaced, tables made earlier are withheld, so that a caller cannot
  // get round a converter the replacement refuses.
  if (slot < 0 || g_open != system_converter_open) return nullptr;
  return g_tables[slot].load(std::memory_order_acquire);
}

void code_page_tables_detach() {
  std::lock_guard hold(g_tables_lock);
  // The exchange leaves each slot null, so a second call deletes nothing and a later tables()
  // would build afresh.
  for (auto& slot : g_tables) delete slot.exchange(nullptr);
}

void* system_converter_open(const char* to, const char* from) {
  iconv_t cd = iconv_open(to, from);
  return cd == kFailed ? nullptr : cd;
}

ConverterOpen replace_converter_open(ConverterOpen open) {
  ConverterOpen old = g_open;
  g_open = open != nullptr ? open : system_converter_open;
  return old;
}

CodePage::CodePage(uint32_t code_page) : number_(code_page) {
  const char* name = converter_name(code_page);
  // An unknown number leaves both converters null, which available() reports. One refused
  // converter is enough to make the page unavailable, and the destructor closes only those that
  // were opened.
  if (name == nullptr) return;
  to_ucs2_ = g_open("UCS-2LE", name);
  from_ucs2_ = g_open(name, "UCS-2LE");
}

CodePage::~CodePage() {
  if (to_ucs2_ != nullptr) iconv_close(static_cast<iconv_t>(to_ucs2_));
  if (from_ucs2_ != nullptr) iconv_close(static_cast<iconv_t>(from_ucs2_));
}

// Decides by the lead octet alone and needs no converter. In 932, for example, 0xB1 lies between
// the two lead ranges and is a character of one octet, while 0xE0 starts one of two.
int CodePage::char_octets(uint8_t lead) const {
  switch (number_) {
    case 932: return (lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC) ? 2 : 1;
    case 936:
    case 949:
    case 950: return lead >= 0x81 && lead <= 0xFE ? 2 : 1;
    case 1361: return (lead >= 0x84 && lead <= 0xD3) || (lead >= 0xD8 && lead <= 0xDE) || (lead >= 0xE0 && lead <= 0xF9) ? 2 : 1;
    default: return 1;
  }
}

bool CodePage::to_unicode(const uint8_t* octets, size_t n, uint16_t* unit) {
  if (!available()) return false;
  uint8_t out[4];
  size_t w = 0;
  // The room for four octets lets a result of two units come through and be refused by its length,
  // since the caller has space for just one. On failure unit is left as it was.
  if (!convert_one(to_ucs2_, octets, n, out, sizeof out, &w) || w != 2) return false;
  *unit = static_cast<uint16_t>(out[0] | out[1] << 8);
  return true;
}

int CodePage::from_unicode(uint16_t unit, uint8_t out[4]) {
  if (!available()) return 0;
  // The low octet goes first to match the UCS-2LE the converter was opened with, whatever the byte
  // order of the machine.
  const uint8_t in[2] = {static_cast<uint8_t>(unit), static_cast<uint8_t>(unit >> 8)};
  size_t w = 0;
  if (!convert_one(from_ucs2_, in, 2, out, 4, &w) || w == 0 || w > 2) return 0;
  return static_cast<int>(w);
}

}  // namespace nelo::platform
