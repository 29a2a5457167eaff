// The atom format of the compressed bitmaps: a bounded reader of one atom, a walker over
// the atoms of a handle's data, and the encoder that turns a stream of bytes (runs of
// 0x00 or 0xFF bytes and mixed bytes) into atoms. Every routine of the bitmap area reads
// and writes the format through these, so the format lives in this one place.
#ifndef NELO_CONTAINERS_BBC_CODEC_H
#define NELO_CONTAINERS_BBC_CODEC_H

#include <sql_nelo/bbc.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace nelo::containers {

// Keys are below 2^32; bases are kept in 64 bits so that the end of the last byte and a
// fill-1 gap's closing zero byte can be represented.
constexpr uint64_t kKeySpace = uint64_t{1} << 32;

inline constexpr std::array<uint8_t, 256> kBitCount = [] {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>((i & 1) + ((i >> 1) & 1) + ((i >> 2) & 1) + ((i >> 3) & 1) +
                                                           ((i >> 4) & 1) + ((i >> 5) & 1) + ((i >> 6) & 1) + ((i >> 7) & 1));
  return t;
}();

enum class AtomKind : uint8_t { map, gap, bit };

struct Atom {
  uint32_t gap = 0;              // whole bytes equal to the fill
  uint32_t length = 0;           // encoded bytes of the atom (header, field, literals)
  const uint8_t* literals = nullptr;
  AtomKind kind = AtomKind::gap;
  uint8_t fill = 0;              // 0 or 1
  uint8_t count = 0;             // map literals (1-15)
  uint8_t odd = 0;               // the odd bit of a GAP/BIT byte
  uint8_t fill_byte() const { return fill ? 0xFF : 0x00; }
  uint32_t tail_bytes() const { return kind == AtomKind::map ? count : 1u; }
  uint32_t covered() const { return gap + tail_bytes(); }
  // Byte i of the tail (i < tail_bytes()).
  uint8_t tail(uint32_t i) const {
    switch (kind) {
      case AtomKind::map: return literals[i];
      case AtomKind::gap: return static_cast<uint8_t>(~fill_byte());
      default: return static_cast<uint8_t>(fill_byte() ^ (1u << odd));
    }
  }
};

// What a header byte says: the kind, the fill, the gap when it is in the header (else
// the gap-length field follows), and the map's literal count or the odd bit.
struct HeaderInfo {
  AtomKind kind;
  uint8_t fill;
  uint8_t gap;
  uint8_t small;
  bool long_gap;
};

inline constexpr std::array<HeaderInfo, 256> kHeaders = [] {
  std::array<HeaderInfo, 256> t{};
  for (int h = 0; h < 256; ++h) {
    HeaderInfo& i = t[h];
    if (h < 0x80) {  // 0 gg f mmmm
      i = {(h & 15) ? AtomKind::map : AtomKind::gap, static_cast<uint8_t>((h >> 4) & 1), static_cast<uint8_t>((h >> 5) & 3),
           static_cast<uint8_t>(h & 15), false};
    } else if (h < 0xA0) {  // 100 f mmmm
      i = {(h & 15) ? AtomKind::map : AtomKind::gap, static_cast<uint8_t>((h >> 4) & 1), 0, static_cast<uint8_t>(h & 15),
           true};
    } else if (h < 0xC0) {  // 101 f x bbb
      i = {AtomKind::bit, static_cast<uint8_t>((h >> 4) & 1), 0, static_cast<uint8_t>(h & 7), true};
    } else {  // 11 f gg bbb
      i = {AtomKind::bit, static_cast<uint8_t>((h >> 5) & 1), static_cast<uint8_t>((h >> 3) & 3),
           static_cast<uint8_t>(h & 7), false};
    }
  }
  return t;
}();

// The same as one word, for the scans that decode an atom per step: bits 0-1 the gap in
// the header, bit 2 a gap-length field follows, bit 3 a map, bits 4-7 the tail bytes (the
// map's literal count, else 1), bits 8-15 the tail byte of a GAP/GAP or GAP/BIT atom, bits
// 16-23 the fill byte.
namespace atom_word {
constexpr uint32_t kLong = 4, kMap = 8;
inline uint32_t gap(uint32_t w) { return w & 3u; }
inline uint32_t tail_bytes(uint32_t w) { return (w >> 4) & 15u; }
inline uint8_t tail_byte(uint32_t w) { return static_cast<uint8_t>(w >> 8); }
inline uint8_t fill_byte(uint32_t w) { return static_cast<uint8_t>(w >> 16); }
}  // namespace atom_word

inline constexpr std::array<uint32_t, 256> kAtomWords = [] {
  std::array<uint32_t, 256> t{};
  for (int h = 0; h < 256; ++h) {
    const HeaderInfo& i = kHeaders[h];
    const uint32_t fill = i.fill ? 0xFFu : 0u;
    const bool map = i.kind == AtomKind::map;
    const uint32_t tail = i.kind == AtomKind::gap ? (~fill & 0xFFu) : i.kind == AtomKind::bit ? (fill ^ (1u << i.small)) : 0u;
    t[h] = i.gap | (i.long_gap ? atom_word::kLong : 0u) | (map ? atom_word::kMap : 0u) | ((map ? i.small : 1u) << 4) |
           (tail << 8) | (fill << 16);
  }
  return t;
}();

// Every byte value at its own offset: the one tail byte of a GAP/GAP or GAP/BIT atom can
// then be pointed at like a map's literals.
inline constexpr std::array<uint8_t, 256> kByteValues = [] {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>(i);
  return t;
}();

// Reads a gap-length field at q (q < end): the gap, and q moved past the field; false when
// the field passes end or its n is above 3.
inline constexpr uint32_t kFieldMasks[8] = {0xFFu, 0xFFFFu, 0xFFFFFFu, 0xFFFFFFFFu, 0, 0, 0, 0};

[[gnu::always_inline]] inline bool read_gap_field(const uint8_t*& q, const uint8_t* end, uint32_t& gap) {
  uint32_t v;
  if (end - q >= 4) [[likely]] {
    std::memcpy(&v, q, 4);  // little-endian, as the field
    const uint32_t n = v & 7u;
    if (n > 3) return false;
    v &= kFieldMasks[n];
    gap = v >> 3;
    q += n + 1;
    return true;
  }
  // near the end of the data: byte by byte
  const uint32_t n = *q & 7u;
  if (n > 3 || static_cast<size_t>(end - q) <= n) return false;
  v = *q;
  for (uint32_t i = 1; i <= n; ++i) v |= static_cast<uint32_t>(q[i]) << (8 * i);
  gap = v >> 3;
  q += n + 1;
  return true;
}

// Reads the atom at p, which must not pass end. False when the atom or its gap-length
// field or literals would pass end, or the field's n is above 3.
[[gnu::always_inline]] inline bool read_atom(const uint8_t* p, const uint8_t* end, Atom& a) {
  if (p >= end) return false;
  const HeaderInfo& info = kHeaders[*p];
  const uint8_t* q = p + 1;
  a.kind = info.kind;
  a.fill = info.fill;
  a.gap = info.gap;
  if (info.long_gap) {
    if (q >= end) return false;
    const uint32_t n = *q & 7u;
    if (n > 3 || static_cast<size_t>(end - q) < n + 1) return false;
    uint32_t v = *q;
    for (uint32_t i = 1; i <= n; ++i) v |= static_cast<uint32_t>(q[i]) << (8 * i);
    a.gap = v >> 3;
    q += n + 1;
  }
  if (info.kind == AtomKind::map) {
    a.count = info.small;
    if (static_cast<size_t>(end - q) < a.count) return false;
    a.literals = q;
    q += a.count;
  } else {
    a.count = 0;
    a.odd = info.small;
  }
  a.length = static_cast<uint32_t>(q - p);
  return true;
}

// The atoms of a handle's data from a starting atom. base is the key at which the
// current atom's gap begins.
struct Walker {
  const uint8_t* start;  // the data
  const uint8_t* p;      // the current atom
  const uint8_t* end;
  uint64_t base;
  Atom a;
  bool damaged = false;

  Walker(const BBC& h) : start(h.buf), p(h.buf), end(h.buf + h.size), base(h.refKey) {}
  Walker(const uint8_t* data, uint32_t size, uint64_t ref) : start(data), p(data), end(data + size), base(ref) {}
  // Reads the current atom; false at the end of the data or at a damaged atom (damaged
  // then says which).
  [[gnu::always_inline]] bool load() {
    if (p >= end) return false;
    if (!read_atom(p, end, a) || base + 8ull * a.covered() > kKeySpace + 8) {
      damaged = true;
      return false;
    }
    return true;
  }
  uint64_t tail_base() const { return base + 8ull * a.gap; }
  uint64_t end_base() const { return base + 8ull * a.covered(); }
  // The bit of a key the current atom covers.
  bool key_bit(uint64_t key) const {
    if (key < tail_base()) return a.fill != 0;
    return ((a.tail(static_cast<uint32_t>((key - tail_base()) >> 3)) >> (key & 7u)) & 1u) != 0;
  }
  void advance() {
    base = end_base();
    p += a.length;
  }
  uint32_t offset() const { return static_cast<uint32_t>(p - start); }
};

// Keys of one atom: counted, or the first at or after a position.
uint32_t atom_count(const Atom& a);
// The first key of the atom at base that is not below from, or kKeySpace.
[[gnu::always_inline]] inline uint64_t atom_first_from(const Atom& a, uint64_t base, uint64_t from) {
  const uint64_t tail = base + 8ull * a.gap;
  if (from < base) from = base;
  if (from < tail) {
    if (a.fill) return from;  // in a gap of ones (an empty gap never gets here)
    from = tail;
  }
  const uint64_t beyond = from - tail;
  if (beyond >= 8ull * a.tail_bytes()) return kKeySpace;
  const uint32_t off = static_cast<uint32_t>(beyond);
  uint64_t k;
  if (a.kind == AtomKind::map) {
    uint32_t i = off >> 3;
    uint32_t bits = a.literals[i] & (0xFFu << (off & 7u));
    while (bits == 0) {
      if (++i == a.count) return kKeySpace;
      bits = a.literals[i];
    }
    k = tail + 8ull * i + static_cast<uint32_t>(__builtin_ctz(bits));
  } else {
    const uint32_t bits = a.tail(0) & (0xFFu << off);
    if (bits == 0) return kKeySpace;
    k = tail + static_cast<uint32_t>(__builtin_ctz(bits));
  }
  return k < kKeySpace ? k : kKeySpace;
}
// The last key of the atom at base that is not above to, or kKeySpace when none.
uint64_t atom_last_to(const Atom& a, uint64_t base, uint64_t to);

// Encoded bytes in the making: kept inline while small (the in-place editor), or in a
// buffer the caller lends (a result handle's free space), on the heap beyond that.
class Sink {
 public:
  Sink() : data_(inline_), cap_(sizeof inline_) {}
  // Writes into [buffer, buffer + capacity) first.
  Sink(uint8_t* buffer, size_t capacity) : data_(buffer), cap_(capacity) {}
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;
  [[gnu::always_inline]] void push(uint8_t b) {
    if (size_ == cap_) [[unlikely]]
      grow(size_ + 1);
    data_[size_++] = b;
  }
  // Room for n more bytes, written by the caller and then kept with advance().
  [[gnu::always_inline]] uint8_t* room(size_t n) {
    if (cap_ - size_ < n) [[unlikely]]
      grow(size_ + n);
    return data_ + size_;
  }
  void advance(size_t n) { size_ += n; }
  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  void clear() { size_ = 0; }
  void truncate(size_t n) { size_ = n; }

 private:
  void grow(size_t need);
  uint8_t inline_[256];
  std::vector<uint8_t> heap_;
  uint8_t* data_;
  size_t size_ = 0, cap_;
};

// Turns a stream of bitmap bytes into atoms. Runs of 0x00 or 0xFF bytes become gaps; a
// mixed byte after a gap becomes the atom's tail (GAP/BIT when it differs from the fill
// in one bit, else the first literal of a map); a mixed byte right after an open map
// joins it (at most 15 literals); with no gap and no open map, the byte's bit 0 picks the
// fill and a byte one bit away from it is a GAP/BIT, any other a one-literal map. The
// result is the same as encoding the keys in ascending order.
class Encoder {
 public:
  explicit Encoder(Sink& out) : out_(&out) {}
  // n bytes equal to fill_byte (0x00 or 0xFF).
  [[gnu::always_inline]] void run(uint8_t fill_byte, uint32_t n) {
    if (n == 0) return;
    const uint8_t fill = fill_byte != 0 ? 1 : 0;
    map_open_ = false;
    if (pending_ != 0 && pending_fill_ != fill) {
      // the first byte of the other fill closes the open gap: a GAP/GAP atom
      covered_ += pending_ + 1;
      emit(AtomKind::gap, pending_fill_, pending_, 0);
      pending_ = 0;
      ones_ += fill;
      if (--n == 0) return;
    }
    pending_fill_ = fill;
    pending_ += n;
    ones_ += fill != 0 ? n : 0;
  }
  void zeros(uint32_t n) { run(0x00, n); }
  void ones(uint32_t n) { run(0xFF, n); }
  [[gnu::always_inline]] void byte(uint8_t b) {
    if (b == 0) return zeros(1);
    if (b == 0xFF) return ones(1);
    mixed(b);
  }
  // n bytes from bytes, each XORed with mask.
  [[gnu::always_inline]] void bytes(const uint8_t* bytes, uint32_t n, uint8_t mask) {
    for (uint32_t i = 0; i < n; ++i) byte(static_cast<uint8_t>(bytes[i] ^ mask));
  }
  // The keys the bytes fed so far hold.
  uint64_t keys() const { return 8ull * ones_ + bits_; }
  // A fill-0 or fill-1 gap is still open (its end not yet encoded).
  bool pending() const { return pending_ != 0; }
  // Ends the data: trailing zero bytes are dropped; trailing ones get their closing
  // GAP/GAP (which covers one zero byte more).
  void finish();
  // Bytes fed so far that the output covers (pending gap excluded).
  uint32_t covered() const { return covered_; }

 private:
  // A byte that is neither 0x00 nor 0xFF.
  [[gnu::always_inline]] void mixed(uint8_t b) {
    bits_ += kBitCount[b];
    if (pending_ == 0 && map_open_) {
      uint8_t& header = out_->data()[map_header_];
      if ((++header & 15u) == 15u) map_open_ = false;
      out_->push(b);
      ++covered_;
      return;
    }
    const uint8_t fill = pending_ != 0 ? pending_fill_ : static_cast<uint8_t>(b & 1u);
    const uint8_t x = static_cast<uint8_t>(b ^ (fill ? 0xFFu : 0u));
    covered_ += pending_ + 1;
    if ((x & (x - 1u)) == 0) {
      emit(AtomKind::bit, fill, pending_, static_cast<uint8_t>(__builtin_ctz(x)));
      map_open_ = false;
    } else {
      // a map opened after no gap has fill 0 (header 0x01 for one literal)
      const uint8_t map_fill = pending_ != 0 ? fill : 0;
      map_header_ = out_->size();
      emit(AtomKind::map, map_fill, pending_, 0);
      out_->data()[map_header_] |= 1u;
      out_->push(b);
      map_open_ = true;
    }
    pending_ = 0;
  }
  [[gnu::always_inline]] void emit(AtomKind kind, uint8_t fill, uint32_t gap, uint8_t odd) {
    uint8_t* p = out_->room(5);
    if (gap <= 3) {
      // map (its literals follow, counted in the header as they come), GAP/GAP, GAP/BIT
      *p = static_cast<uint8_t>(kind == AtomKind::bit ? 0xC0u | (fill << 5) | (gap << 3) | odd : (gap << 5) | (fill << 4));
      out_->advance(1);
      return;
    }
    *p = static_cast<uint8_t>(kind == AtomKind::bit ? 0xA0u | (fill << 4) | odd : 0x80u | (fill << 4));
    // the shortest gap-length field
    const uint32_t n = gap < 32 ? 0u : gap < 8192 ? 1u : gap < (1u << 21) ? 2u : 3u;
    const uint32_t v = (gap << 3) | n;
    std::memcpy(p + 1, &v, 4);  // little-endian; the bytes past the field are not kept
    out_->advance(2 + n);
  }
  Sink* out_;
  uint32_t pending_ = 0;   // open gap bytes (a bitmap has fewer than 2^30)
  uint8_t pending_fill_ = 0;
  size_t map_header_ = 0;  // offset of the open map's header
  bool map_open_ = false;
  uint32_t covered_ = 0;
  // Bytes of ones, and set bits of the other bytes: a bitmap has at most 2^29 + 1 bytes.
  uint32_t ones_ = 0, bits_ = 0;
};

// Key stream to encoder: the keys in strictly ascending order, at or above the start.
class KeyEncoder {
 public:
  KeyEncoder(Sink& out, uint32_t ref) : enc_(out), ref_(ref) {}
  // False when key is below the start or not above the key before.
  bool add(uint32_t key) {
    if (key < ref_ || (count_ != 0 && key <= last_)) return false;
    const uint64_t b = (static_cast<uint64_t>(key) - ref_) >> 3;
    if (!have_byte_ || b != byte_index_) {
      if (have_byte_) {
        enc_.byte(cur_);
        enc_.zeros(static_cast<uint32_t>(b - byte_index_ - 1));
      } else {
        enc_.zeros(static_cast<uint32_t>(b));
      }
      byte_index_ = b;
      cur_ = 0;
      have_byte_ = true;
    }
    cur_ |= static_cast<uint8_t>(1u << (key & 7u));
    last_ = key;
    ++count_;
    return true;
  }
  void finish() {
    if (have_byte_) enc_.byte(cur_);
    enc_.finish();
  }
  uint32_t count() const { return count_; }

 private:
  Encoder enc_;
  uint32_t ref_;
  uint32_t last_ = 0, count_ = 0;
  uint64_t byte_index_ = 0;
  uint8_t cur_ = 0;
  bool have_byte_ = false;
};

// Checks a handle's data in full: every atom within size, keys below 2^32, and numKeys
// equal to the keys it holds (when check_count). True when sound; *keys receives the
// count.
bool check_data(const BBC& h, bool check_count, uint32_t* keys = nullptr);
// True when the handle's fields can describe data at all (buffer, lengths, refKey).
bool check_fields(const BBC& h);

// Replaces the handle's data (from byte offset at through the end of the data) with
// bytes, moving the tail bytes along; false (nothing changed) when it would pass
// maxLength.
bool replace_tail_of_data(BBC& h, uint32_t at, const uint8_t* bytes, size_t n);
// Replaces the data bytes [from, to) with n bytes, moving the rest and the tail along;
// false when it would pass maxLength.
bool splice(BBC& h, uint32_t from, uint32_t to, const uint8_t* bytes, size_t n);

// The handle's scan state, to keep around a routine that must not change it.
struct ScanState {
  uint8_t* curr;
  uint32_t currBase, lastKey;
  explicit ScanState(const BBC& h) : curr(h.curr), currBase(h.currBase), lastKey(h.lastKey) {}
  void restore(BBC& h) const {
    h.curr = curr;
    h.currBase = currBase;
    h.lastKey = lastKey;
  }
};

// The key at which the data ends (past the last atom).
uint64_t end_key(const BBC& h);

// Every key of a bitmap in ascending order, from its start, without touching its scan
// state. next() gives false at the end.
class KeyReader {
 public:
  explicit KeyReader(const BBC& h) : w_(h) { loaded_ = w_.load(); }
  bool next(uint32_t& key) {
    while (loaded_) {
      const uint64_t k = atom_first_from(w_.a, w_.base, from_);
      if (k < kKeySpace) {
        key = static_cast<uint32_t>(k);
        from_ = k + 1;
        return true;
      }
      w_.advance();
      loaded_ = w_.load();
    }
    return false;
  }
  bool damaged() const { return w_.damaged; }

 private:
  Walker w_;
  uint64_t from_ = 0;
  bool loaded_;
};

}  // namespace nelo::containers

#endif
