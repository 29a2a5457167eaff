// The message formatter: one interpreter over the control text, driven by one table of
// directives. Text other than directives is copied in runs; every piece of output goes
// through the emitter, which applies the directive's width, justification, fill and
// overflow fill, the open field's room and the room left in the buffer.
#include "format/format.h"

#include <sql_nelo/conditions.h>
#include <sql_nelo/descriptor.h>

#include <array>
#include <cstring>

#include "conditions/invariant.h"
#include "format/format_time.h"

namespace nelo::format {

// start_ stays at the first argument so that at() can rewind; walk_ is the one that moves. The
// caller's own list is not advanced and still needs its own va_end.
Arguments::Arguments(va_list ap) : walking_(true) {
  va_copy(start_, ap);
  va_copy(walk_, ap);
}

// walk_index_ is not copied: both lists of the copy start at the first argument, wherever the
// source had got to.
Arguments::Arguments(const Arguments& other)
    : words_(other.words_), counting_(other.counting_), available_(other.available_), walking_(other.walking_) {
  if (walking_) {
    // va_copy takes a modifiable source (clang insists); copying leaves it unchanged.
    va_list& source = const_cast<va_list&>(other.start_);
    va_copy(start_, source);
    va_copy(walk_, source);
  }
}

Arguments::~Arguments() {
  // Each va_copy needs its va_end, so only a walking object has lists to end.
  if (walking_) {
    va_end(walk_);
    va_end(start_);
  }
}

// Returns argument i in any order, at the price of a new walk when going back. After at(3) the
// index is 4, so at(1) restarts, skips one argument and reads the next. There is no bounds check;
// callers compare with remaining() when the arguments are counted.
uint32_t Arguments::at(uint32_t i) {
  if (!walking_) return words_[i];
  if (i < walk_index_) {  // stepping back: walk again from the first argument
    // A list must be ended before it is copied into again.
    va_end(walk_);
    va_copy(walk_, start_);
    walk_index_ = 0;
  }
  // Arguments can only be passed over by reading them, and each is read as a 32-bit word.
  for (; walk_index_ < i; ++walk_index_) (void)va_arg(walk_, uint32_t);
  ++walk_index_;
  return va_arg(walk_, uint32_t);
}

namespace {

// The kinds from choice on are handled by the first switch of execute, outside its repeat loop;
// those before it run once per repetition.
enum class Kind : uint8_t {
  ascic, ascid, ascif, ascis, asciz,         // strings
  octal, hex, hex_quad,                      // rightmost digits, zero-filled
  zero_dec, unsigned_dec, signed_dec, signed_quad,
  literal, plural, time, uic,
  choice, choice_default, choice_end,
  field_open, field_close, repeat_char, back, skip,
};

struct Directive {
  char name[4];
  uint8_t name_length;
  uint8_t args;    // words consumed per repetition
  Kind kind;
  uint8_t bits;    // value size (numbers); time-only flag (times)
  uint8_t digits;  // zero-filled digits (octal, hexadecimal)
  const char* text;
};

// Matched in this order: an entry matches when its name begins the rest of the control.
constexpr Directive directives[] = {
    {"AC", 2, 1, Kind::ascic, 0, 0, nullptr},         {"AD", 2, 2, Kind::ascid, 0, 0, nullptr},
    {"AF", 2, 2, Kind::ascif, 0, 0, nullptr},         {"AS", 2, 1, Kind::ascis, 0, 0, nullptr},
    {"AZ", 2, 1, Kind::asciz, 0, 0, nullptr},         {"OB", 2, 1, Kind::octal, 8, 3, nullptr},
    {"OW", 2, 1, Kind::octal, 16, 6, nullptr},        {"OL", 2, 1, Kind::octal, 32, 11, nullptr},
    {"XB", 2, 1, Kind::hex, 8, 2, nullptr},           {"XW", 2, 1, Kind::hex, 16, 4, nullptr},
    {"XL", 2, 1, Kind::hex, 32, 8, nullptr},          {"XA", 2, 1, Kind::hex, 32, 8, nullptr},
    {"XQ", 2, 1, Kind::hex_quad, 64, 16, nullptr},    {"@XQ", 3, 1, Kind::hex_quad, 64, 16, nullptr},
    {"ZB", 2, 1, Kind::zero_dec, 8, 0, nullptr},      {"ZW", 2, 1, Kind::zero_dec, 16, 0, nullptr},
    {"ZL", 2, 1, Kind::zero_dec, 32, 0, nullptr},     {"UB", 2, 1, Kind::unsigned_dec, 8, 0, nullptr},
    {"UW", 2, 1, Kind::unsigned_dec, 16, 0, nullptr}, {"UL", 2, 1, Kind::unsigned_dec, 32, 0, nullptr},
    {"SB", 2, 1, Kind::signed_dec, 8, 0, nullptr},    {"SW", 2, 1, Kind::signed_dec, 16, 0, nullptr},
    {"SL", 2, 1, Kind::signed_dec, 32, 0, nullptr},   {"SQ", 2, 1, Kind::signed_quad, 64, 0, nullptr},
    {"@SQ", 3, 1, Kind::signed_quad, 64, 0, nullptr}, {"/", 1, 0, Kind::literal, 0, 0, "\r\n"},
    {"_", 1, 0, Kind::literal, 0, 0, "\t"},           {"^", 1, 0, Kind::literal, 0, 0, "\f"},
    {"!", 1, 0, Kind::literal, 0, 0, "!"},            {"%S", 2, 0, Kind::plural, 0, 0, nullptr},
    {"%T", 2, 1, Kind::time, 1, 0, nullptr},          {"%U", 2, 1, Kind::uic, 0, 0, nullptr},
    {"%I", 2, 1, Kind::uic, 0, 0, nullptr},           {"%D", 2, 1, Kind::time, 0, 0, nullptr},
    {"%C", 2, 0, Kind::choice, 0, 0, nullptr},        {"%E", 2, 0, Kind::choice_default, 0, 0, nullptr},
    {"%F", 2, 0, Kind::choice_end, 0, 0, nullptr},    {"<", 1, 0, Kind::field_open, 0, 0, nullptr},
    {">", 1, 0, Kind::field_close, 0, 0, nullptr},    {"*", 1, 0, Kind::repeat_char, 0, 0, nullptr},
    {"-", 1, 0, Kind::back, 0, 0, nullptr},           {"+", 1, 0, Kind::skip, 0, 0, nullptr},
};
// Doubles as the mark for "no entry" in entry_spans.
constexpr uint8_t directive_count = sizeof directives / sizeof directives[0];

// The span of table entries for each leading character: [first, last], none when first
// is directive_count. Entries outside the span cannot match.
struct Span {
  // A span may hold entries with other first characters. The two names starting with "@" stand
  // apart, so their span takes in all the Z and U entries between them, and the search must test
  // the first character again.
  uint8_t first, last;
};
constexpr std::array<Span, 256> entry_spans = [] {
  std::array<Span, 256> spans{};
  // With first at directive_count and last at 0, the search loop does not run for characters that
  // begin no directive.
  spans.fill(Span{directive_count, 0});
  for (uint8_t i = 0; i < directive_count; ++i) {
    Span& s = spans[static_cast<unsigned char>(directives[i].name[0])];
    if (s.first == directive_count) s.first = i;
    s.last = i;
  }
  return spans;
}();

// Characters that !AF shows as they are; the others become '.'.
constexpr std::array<uint8_t, 256> printable_map = [] {
  std::array<uint8_t, 256> map{};
  for (int c = 0; c < 256; ++c) {
    // The octets 127 to 159 and those below the blank are replaced.
    const bool shown = (c >= 0x20 && c < 0x7F) || c >= 160;
    map[c] = static_cast<uint8_t>(shown ? c : '.');
  }
  return map;
}();

// Octal uses this table too, as its mask keeps the index below 8.
constexpr char hex_digits[] = "0123456789ABCDEF";

// Zero-filled digits of v, 3 bits (octal) or 4 bits (hexadecimal) each, ending at end.
char* base_digits(uint64_t v, unsigned bits_per_digit, unsigned count, char* end) {
  // Digits are written leftwards from end and the new start is returned; higher bits that do not
  // fit in count digits are dropped. The value 10 with 3 bits and 3 digits gives "012".
  const unsigned mask = (1u << bits_per_digit) - 1;
  for (unsigned i = 0; i < count; ++i, v >>= bits_per_digit) *--end = hex_digits[v & mask];
  return end;
}

// The two digits of a number n below 100 stand at offset 2n.
constexpr char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Decimal digits of v ending at end.
char* decimal_digits(uint32_t v, char* end) {
  // Takes two digits per division: 12345 stores "45", then "23", and leaves 1 for the last step.
  // Zero gives the single digit "0".
  while (v >= 100) {
    const uint32_t pair = (v % 100) * 2;
    v /= 100;
    *--end = digit_pairs[pair + 1];
    *--end = digit_pairs[pair];
  }
  if (v >= 10) {
    *--end = digit_pairs[v * 2 + 1];
    *--end = digit_pairs[v * 2];
  } else {
    *--end = static_cast<char>('0' + v);
  }
  return end;
}

char* decimal_digits64(uint64_t v, char* end) {
  while (v > 0xFFFFFFFFu) {  // nine digits at a time keeps the 64-bit divisions few
    // Each lower group is filled to nine digits with zeros, or inner zeros would be lost:
    // 5000000007 leaves 7, stored as "000000007", and then 5 goes in front.
    char* group = decimal_digits(static_cast<uint32_t>(v % 1000000000u), end);
    while (end - group < 9) *--group = '0';
    end = group;
    v /= 1000000000u;
  }
  return decimal_digits(static_cast<uint32_t>(v), end);
}

// memcpy for the usual piece, a word or a number: up to 16 octets as two overlapping
// fixed-size moves, without a call.
inline void copy_short(char* out, const char* text, uint32_t n) {
  // For 11 octets the moves cover 0 to 7 and 3 to 10; the overlap is written twice with the same
  // values.
  if (n >= 8 && n <= 16) {
    std::memcpy(out, text, 8);
    std::memcpy(out + n - 8, text + n - 8, 8);
  } else if (n >= 4 && n < 8) {
    std::memcpy(out, text, 4);
    std::memcpy(out + n - 4, text + n - 4, 4);
  } else if (n < 4) {
    // A length of 0 ends here without touching text, which may then be null.
    for (uint32_t i = 0; i < n; ++i) out[i] = text[i];
  } else {
    std::memcpy(out, text, n);
  }
}

// A shift by the full 32 bits would be undefined, so that size is passed through.
uint32_t masked(uint32_t v, unsigned bits) { return bits >= 32 ? v : v & ((1u << bits) - 1); }

// Arguments are 32-bit words, so whatever they point to has to lie in the low 4 GB of the address
// space.
template <typename T>
const T* address(uint32_t word) {
  return reinterpret_cast<const T*>(static_cast<uintptr_t>(word));
}

// p_ moves through the control text and out_ through the buffer. Methods that return a condition
// value give 1 to go on, and any other value ends the run.
class Formatter {
 public:
  Formatter(std::string_view control, char* out, uint32_t room, Arguments& arguments)
      : args_(arguments), p_(control.data()), end_(control.data() + control.size()), start_(out), out_(out),
        room_(room) {}

  cond_value run();
  // Counts the text alone; no terminator is written.
  uint32_t written() const { return static_cast<uint32_t>(out_ - start_); }

 private:
  cond_value directive(const char* bang);
  cond_value execute(const Directive& d);
  cond_value number(int32_t& value, bool& present, const char* bang);
  cond_value insufficient(const char* bang);
  cond_value emit(const char* text, uint32_t length, const uint8_t* map = nullptr);
  cond_value put(const char* text, uint32_t length, const uint8_t* map = nullptr);
  cond_value put_repeated(char c, uint32_t count);
  cond_value choice_text(bool shown);
  bool value(const Directive& d, uint64_t& v);
  // Signed, because a skip directive can move last_used_ beyond the last argument and make this
  // negative. It has a meaning only when the arguments are counted.
  int64_t remaining() const { return static_cast<int64_t>(args_.available()) - last_used_ - 1; }
  uint32_t next() { return args_.at(static_cast<uint32_t>(++last_used_)); }
  // Strings are left-justified with blanks after them, and an excess is cut without asterisks.
  cond_value string(const char* text, uint32_t length, const uint8_t* map = nullptr) {
    fill_ = ' ';
    return emit(text, length, map);
  }
  // Numbers are right-justified; with overflow set, a value that does not fit is replaced by
  // asterisks, since cut digits would read as another number.
  cond_value number_text(const char* text, uint32_t length, char fill, bool overflow) {
    right_ = true;
    fill_ = fill;
    overflow_fill_ = overflow ? '*' : 0;
    return emit(text, length);
  }

  Arguments& args_;
  // Index of the argument consumed last, -1 before the first.
  int32_t last_used_ = -1;
  const char* p_;
  const char* end_;
  char* start_;
  char* out_;
  uint32_t room_;
  bool in_choice_ = false, chosen_ = false, in_field_ = false;
  // Columns still free in the open field; put and put_repeated both count it down.
  uint32_t field_room_ = 0;
  // Set by the numeric directives and read by !%S and !%C, which consume no argument of their own.
  uint32_t last_value_ = 0;
  // Reset at the start of every directive.
  uint32_t repeat_ = 1;
  // -1 means that no width was given, which differs from a width of 0.
  int32_t width_ = -1;
  bool right_ = false;
  char fill_ = 0, overflow_fill_ = 0, sign_ = 0;
  char repeated_ = 0;  // the character of !n*c
};

cond_value Formatter::run() {
  while (p_ < end_) {
    if (*p_ == '!') {
      // The position of the '!' is kept so that insufficient can copy the directive from its
      // beginning.
      const char* bang = p_++;
      if (cond_value s = directive(bang); s != 1) return s;
      continue;
    }
    const void* bang = std::memchr(p_, '!', static_cast<size_t>(end_ - p_));
    const char* stop = bang == nullptr ? end_ : static_cast<const char*>(bang);
    const cond_value s = put(p_, static_cast<uint32_t>(stop - p_));
    p_ = stop;
    if (s != 1) return s;
  }
  return 1;
}

// A number of the directive syntax: decimal digits, or '#' for the next argument.
cond_value Formatter::number(int32_t& value, bool& present, const char* bang) {
  // Without digits the value is 0 and present is false, which lets the caller tell "!UL" from
  // "!0UL".
  present = false;
  if (p_ < end_ && *p_ == '#') {
    ++p_;
    // The '#' takes its word before the directive takes its own, so it needs an argument too.
    if (args_.counting() && remaining() < 1) return insufficient(bang);
    value = static_cast<int32_t>(next());
    present = true;
    return 1;
  }
  int64_t v = 0;
  while (p_ < end_ && *p_ >= '0' && *p_ <= '9') {
    v = v * 10 + (*p_++ - '0');
    // Tested after every digit, so the 64-bit sum itself cannot overflow however long the number
    // is.
    if (v > INT32_MAX) return NELO$_INVALID_ARGUMENT;
    present = true;
  }
  value = static_cast<int32_t>(v);
  return 1;
}

// Too few arguments: the rest of the control from the '!' on is copied as it stands.
cond_value Formatter::insufficient(const char* bang) {
  width_ = -1, fill_ = 0, overflow_fill_ = 0, sign_ = 0;
  const cond_value s = put(bang, static_cast<uint32_t>(end_ - bang));
  // Ends the loop in run, as the rest of the control has been copied.
  p_ = end_;
  // A full buffer takes precedence over the missing arguments.
  return s != 1 ? s : NELO$_INSUFFICIENT_ARGS;
}

cond_value Formatter::directive(const char* bang) {
  // Only the settings of a single directive are reset. The open field, the choice state and the
  // last value carry over to later directives.
  repeat_ = 1, width_ = -1, right_ = false, fill_ = 0, overflow_fill_ = 0, sign_ = 0;
  int32_t first = 0, second = 0;
  bool has_first = false, has_second = false;
  if (cond_value s = number(first, has_first, bang); s != 1) return s;
  // A lone number is a width and a number before a parenthesis is a repeat count: "!8UL" has width
  // 8, "!3(8UL)" prints three values of width 8, and "!3(UL)" prints three without a width.
  const bool parenthesis = p_ < end_ && *p_ == '(';
  if (parenthesis) {
    ++p_;
    if (cond_value s = number(second, has_second, bang); s != 1) return s;
    if (has_first) repeat_ = static_cast<uint32_t>(first);
    if (has_second) width_ = second;
  } else if (has_first) {
    width_ = first;
  }
  // A '#' can supply a negative width; -1 passes and acts as no width.
  if (width_ < -1) return NELO$_INVALID_ARGUMENT;
  if (p_ >= end_) return NELO$_INVALID_ARGUMENT;
  const size_t rest = static_cast<size_t>(end_ - p_);
  const Directive* found = nullptr;
  const Span span = entry_spans[static_cast<unsigned char>(*p_)];
  for (uint32_t i = span.first; i <= span.last && i < directive_count; ++i) {
    const Directive& d = directives[i];
    // The length test comes first so that the tests of the second and third characters do not read
    // past the end of the control.
    if (d.name[0] != *p_ || d.name_length > rest) continue;
    if (d.name_length >= 2 && d.name[1] != p_[1]) continue;
    if (d.name_length == 3 && d.name[2] != p_[2]) continue;
    found = &d;
    break;
  }
  if (found == nullptr) return NELO$_INVALID_ARGUMENT;
  p_ += found->name_length;
  if (found->kind == Kind::repeat_char) {  // the repeated character follows the '*'
    if (p_ >= end_) return NELO$_INVALID_ARGUMENT;
    // Any character may follow, even '!' or ')', as it is taken before the closing parenthesis is
    // looked for: "!20*-" writes twenty hyphens.
    repeated_ = *p_++;
  }
  if (parenthesis) {
    if (p_ >= end_ || *p_ != ')') return NELO$_INVALID_ARGUMENT;
    ++p_;
  }
  const Kind k = found->kind;
  // Between !%C and !%F only plain text and further choice directives may appear.
  if (in_choice_ && k != Kind::choice && k != Kind::choice_default && k != Kind::choice_end)
    return NELO$_INVALID_ARGUMENT;
  // All repetitions are checked before the first one runs, so no partial output appears: "!2(AD)"
  // needs four words, and with three left it is copied as text. The product is taken in 64 bits so
  // that a large repeat count cannot wrap.
  if (args_.counting() && found->args != 0 &&
      static_cast<int64_t>(found->args) * static_cast<int64_t>(repeat_) > remaining())
    return insufficient(bang);
  return execute(*found);
}

// The text of a choice directive: up to the next '!' or the end; emitted when shown.
cond_value Formatter::choice_text(bool shown) {
  const void* bang = std::memchr(p_, '!', static_cast<size_t>(end_ - p_));
  const char* stop = bang == nullptr ? end_ : static_cast<const char*>(bang);
  const char* text = p_;
  p_ = stop;
  // The number before %C was the value to compare, not a width; left in place, "!1%Cchild" would
  // be cut to one character.
  width_ = -1;
  return shown ? emit(text, static_cast<uint32_t>(stop - text)) : 1;
}

// The value of a numeric directive: the argument masked to the directive's size, or for
// the quadword forms the 64-bit value at the argument's address (false for null). The
// masked value, or the address, becomes last-value.
bool Formatter::value(const Directive& d, uint64_t& v) {
  // Consumes exactly one argument, for the quadword forms as well, where it is an address.
  const uint32_t word = next();
  if (d.bits != 64) {
    last_value_ = masked(word, d.bits);
    v = last_value_;
    return true;
  }
  last_value_ = word;
  if (word == 0) return false;
  // memcpy, because the address need not be aligned for a 64-bit read.
  std::memcpy(&v, address<char>(word), sizeof v);
  return true;
}

cond_value Formatter::execute(const Directive& d) {
  // Numbers are built backwards from the end of this buffer; the longest signed quadword takes 20
  // characters.
  char buf[32];
  char* const end = buf + sizeof buf;
  switch (d.kind) {
    case Kind::choice:
      in_choice_ = true;
      // The width holds the number before %C. With "!UL !1%Cchild!%Echildren!%F", the value 1
      // matches and gives "1 child"; 3 does not match, chosen_ stays false and !%E gives "3
      // children".
      if (width_ == static_cast<int32_t>(last_value_)) {
        chosen_ = true;
        return choice_text(true);
      }
      return choice_text(false);
    case Kind::choice_default:
      if (!in_choice_) return NELO$_INVALID_ARGUMENT;
      return choice_text(!chosen_);
    case Kind::choice_end:
      if (!in_choice_) return NELO$_INVALID_ARGUMENT;
      // Clearing chosen_ as well lets the next choice start afresh.
      in_choice_ = chosen_ = false;
      return 1;
    case Kind::field_open:
      // Fields do not nest, and one without a width would have no size to fill.
      if (in_field_ || width_ < 0) return NELO$_INVALID_ARGUMENT;
      in_field_ = true;
      field_room_ = static_cast<uint32_t>(width_);
      return 1;
    case Kind::field_close: {
      if (!in_field_) return NELO$_INVALID_ARGUMENT;
      // Blanks fill what the contents left over: "!10<!UL!>" with 42 gives "42" and eight blanks.
      const cond_value s = put_repeated(' ', field_room_);
      in_field_ = false;
      return s;
    }
    case Kind::back:
      // Going back to before the first argument (-1) is allowed, but no further. "!UL!-!XL" prints
      // one argument in decimal and again in hexadecimal.
      if (static_cast<int64_t>(last_used_) - repeat_ < -1) return NELO$_INVALID_ARGUMENT;
      last_used_ -= static_cast<int32_t>(repeat_);
      return 1;
    case Kind::skip: {
      const int64_t to = static_cast<int64_t>(last_used_) + repeat_;
      // The index stops at the largest value instead of wrapping. Skipping past the last argument
      // is no error in itself; with counted arguments, the next directive that needs one finds too
      // few.
      last_used_ = to > INT32_MAX ? INT32_MAX : static_cast<int32_t>(to);
      return 1;
    }
    case Kind::repeat_char: {
      // For this directive the width is the number of characters, so it cannot be left out.
      if (width_ < 0) return NELO$_INVALID_ARGUMENT;
      for (uint32_t r = 0; r < repeat_; ++r)
        if (cond_value s = put_repeated(repeated_, static_cast<uint32_t>(width_)); s != 1) return s;
      return 1;
    }
    default:
      break;
  }
  // Width, fill and justification apply to each repetition separately.
  for (uint32_t r = 0; r < repeat_; ++r) {
    cond_value s = 1;
    switch (d.kind) {
      case Kind::ascic: {
        // The first octet at the address is the length and the text follows it; a null address
        // counts as an empty string.
        const auto* counted = address<uint8_t>(next());
        s = counted == nullptr ? string(nullptr, 0) : string(reinterpret_cast<const char*>(counted + 1), *counted);
        break;
      }
      case Kind::ascid:
      case Kind::ascif: {
        // Two words per string, length first. The separate statements fix the order in which they
        // are consumed.
        const uint32_t length = next();
        const char* text = address<char>(next());
        s = string(text, text == nullptr ? 0 : length, d.kind == Kind::ascif ? printable_map.data() : nullptr);
        break;
      }
      case Kind::ascis: {
        const auto* desc = address<dsc_descriptor>(next());
        const bool empty = desc == nullptr || desc->dsc_a_pointer == nullptr;
        s = string(empty ? nullptr : desc->dsc_a_pointer, empty ? 0 : desc->dsc_w_length);
        break;
      }
      case Kind::asciz: {
        const char* text = address<char>(next());
        s = string(text, text == nullptr ? 0 : static_cast<uint32_t>(std::strlen(text)));
        break;
      }
      case Kind::octal:
      case Kind::hex:
      case Kind::hex_quad: {
        uint64_t v;
        if (!value(d, v)) return NELO$_ACCESS_VIOLATION;
        const char* digits = base_digits(v, d.kind == Kind::octal ? 3 : 4, d.digits, end);
        uint32_t n = d.digits;
        // A narrower width keeps the rightmost digits and shows no asterisks: "!4XL" of 0x12345678
        // gives "5678". A wider one puts blanks in front of the digits.
        if (width_ >= 0 && static_cast<uint32_t>(width_) < n) digits = end - width_, n = static_cast<uint32_t>(width_);
        s = number_text(digits, n, ' ', false);
        break;
      }
      case Kind::zero_dec:
      case Kind::unsigned_dec: {
        const uint32_t v = masked(next(), d.bits);
        last_value_ = v;
        const char* digits = decimal_digits(v, end);
        s = number_text(digits, static_cast<uint32_t>(end - digits), d.kind == Kind::zero_dec ? '0' : ' ', true);
        break;
      }
      case Kind::signed_dec:
      case Kind::signed_quad: {
        uint64_t v;
        if (!value(d, v)) return NELO$_ACCESS_VIOLATION;
        // value() returned the masked bits without a sign, so the cast to the directive's size
        // restores it: 0xFF as an octet becomes -1.
        const int64_t signed_value = d.bits == 8    ? static_cast<int8_t>(v)
                                     : d.bits == 16 ? static_cast<int16_t>(v)
                                     : d.bits == 32 ? static_cast<int32_t>(v)
                                                    : static_cast<int64_t>(v);
        // Negated as unsigned, because the most negative 64-bit value has no positive signed
        // counterpart.
        const uint64_t magnitude = signed_value < 0 ? 0u - static_cast<uint64_t>(signed_value) : static_cast<uint64_t>(signed_value);
        char* digits = decimal_digits64(magnitude, end);
        if (signed_value < 0) *--digits = '-';
        // The sign survives an overflow for the octet, word and longword forms: "!3SL" of -1234
        // gives "**-". The quadword form shows asterisks only.
        sign_ = signed_value < 0 && d.kind == Kind::signed_dec ? '-' : 0;
        s = number_text(digits, static_cast<uint32_t>(end - digits), ' ', true);
        break;
      }
      case Kind::literal:
        // fill_ stays 0 here, so a width can cut the literal but does not pad it.
        s = emit(d.text, static_cast<uint32_t>(std::strlen(d.text)));
        break;
      case Kind::plural:
        // Every value but 1 is plural, 0 included, and 0 is also the state before the first
        // number.
        if (last_value_ != 1) {
          // The letter follows the case of the last character written: "FILE" gets "S" and "file"
          // gets "s". The test against start_ avoids reading in front of the buffer.
          const char last = out_ > start_ ? out_[-1] : 0;
          const char c = last >= 'A' && last <= 'Z' ? 'S' : 's';
          s = emit(&c, 1);
        }
        break;
      case Kind::uic: {
        // A negative identifier is "%X" and its eight hexadecimal digits; otherwise
        // "[group,member]" in octal, "*" for a wild group (0x3FFF) or member (0xFFFF).
        const uint32_t v = next();
        const uint32_t group = v >> 16, member = v & 0xFFFFu;
        // Built from right to left, so the closing bracket and the member come before the group.
        char* t = end;
        if (static_cast<int32_t>(v) < 0) {
          t = base_digits(v, 4, 8, t);
          *--t = 'X', *--t = '%';
        } else {
          *--t = ']';
          // The digit count is the number of significant bits divided by 3 and rounded up: member
          // 8 has 4 bits and gives "10". Zero is handled apart, as __builtin_clz is undefined for
          // it.
          if (v == 0x3FFFFFFFu || member == 0xFFFFu) *--t = '*';
          else t = base_digits(member, 3, member == 0 ? 1 : (32 - __builtin_clz(member) + 2) / 3, t);
          *--t = ',';
          if (v == 0x3FFFFFFFu || group == 0x3FFFu) *--t = '*';
          else t = base_digits(group, 3, group == 0 ? 1 : (32 - __builtin_clz(group) + 2) / 3, t);
          *--t = '[';
        }
        s = number_text(t, static_cast<uint32_t>(end - t), ' ', true);
        break;
      }
      case Kind::time: {
        const auto* time = address<int64_t>(next());
        // Unlike the string forms, which take null as empty, a time needs its value.
        if (time == nullptr) return NELO$_ACCESS_VIOLATION;
        char text[32];
        uint32_t length = 0;
        if (cond_value t = binary_time_text(time, d.bits != 0, text, length); !NELO_COND_SUCCESS(t)) return t;
        // The length is held to the local buffer whatever binary_time_text reports.
        s = string(text, length < sizeof text ? length : sizeof text);
        break;
      }
      default:
        NELO_UNREACHABLE("a directive table entry without a handler");
    }
    if (s != 1) return s;
  }
  return 1;
}

// The text is cut first to the width and then to the field or buffer. After that it is either
// replaced by the overflow fill or written with padding on one side.
cond_value Formatter::emit(const char* text, uint32_t length, const uint8_t* map) {
  if (length == 0) {
    // An empty value followed by "!31AC" keeps its column: width blanks.
    if (width_ > 0 && end_ - p_ >= 5 && std::memcmp(p_, "!31AC", 5) == 0)
      return put_repeated(' ', static_cast<uint32_t>(width_));
    // Any other empty value writes nothing at all, even when a width is given.
    return 1;
  }
  bool overflow = false;
  cond_value status = 1;
  if (width_ >= 0 && length > static_cast<uint32_t>(width_)) length = static_cast<uint32_t>(width_), overflow = true;
  if (in_field_) {
    // Text that exceeds the field is cut without a truncation status; only a full buffer reports
    // one.
    if (length > field_room_) length = field_room_, overflow = true;
  } else if (length > room_) {
    length = room_, overflow = true, status = NELO$_TXTTRU;
  }
  if (overflow && overflow_fill_ != 0) {
    const char* before = out_;
    const cond_value s = put_repeated(overflow_fill_, length);
    // The sign replaces the last asterisk, and only when all of them were written; otherwise
    // out_[-1] might be text from an earlier directive.
    if (sign_ != 0 && length != 0 && static_cast<uint32_t>(out_ - before) == length) out_[-1] = sign_;
    return s != 1 ? s : status;
  }
  // Padding needs a fill character and a width larger than the text: 42 with "!6UL" gets four
  // blanks in front, and with "!6ZL" four zeros.
  const uint32_t pad = fill_ != 0 && width_ > 0 && static_cast<uint32_t>(width_) > length ? width_ - length : 0;
  cond_value s = 1;
  if (pad != 0 && right_) s = put_repeated(fill_, pad);
  // Leading padding may already have used up the buffer; in that case the text is left out and the
  // status returned.
  if (s == 1) s = put(text, length, map);
  if (s == 1 && pad != 0 && !right_) s = put_repeated(fill_, pad);
  // The text was shortened to the room before put saw it, so put reports success and the
  // truncation has to come from status.
  return s != 1 ? s : status;
}

cond_value Formatter::put(const char* text, uint32_t length, const uint8_t* map) {
  cond_value status = 1;
  // The field limit applies before the buffer limit, so text that the field cuts to fit does not
  // count as a truncation.
  if (in_field_ && length > field_room_) length = field_room_;
  if (length > room_) length = room_, status = NELO$_TXTTRU;
  if (map == nullptr) {
    copy_short(out_, text, length);
  } else {
    // The index goes through unsigned char, since a plain char above 127 may be negative.
    for (uint32_t i = 0; i < length; ++i) out_[i] = static_cast<char>(map[static_cast<unsigned char>(text[i])]);
  }
  out_ += length, room_ -= length;
  if (in_field_) field_room_ -= length;
  return status;
}

// Applies the same two limits as put, so padding and asterisks cannot leave the field or the
// buffer either.
cond_value Formatter::put_repeated(char c, uint32_t count) {
  cond_value status = 1;
  if (in_field_ && count > field_room_) count = field_room_;
  if (count > room_) count = room_, status = NELO$_TXTTRU;
  std::memset(out_, c, count);
  out_ += count, room_ -= count;
  if (in_field_) field_room_ -= count;
  return status;
}

}  // namespace

cond_value format(std::string_view control, char* out, uint32_t room, Arguments& arguments, uint32_t& written) {
  // A NUL inside the control ends it, even when the given length goes further.
  if (const void* nul = std::memchr(control.data(), '\0', control.size()); nul != nullptr)
    control = control.substr(0, static_cast<size_t>(static_cast<const char*>(nul) - control.data()));
  Formatter f(control, out, room, arguments);
  const cond_value status = f.run();
  // Set on failure too, so the caller learns how much was written before the run stopped.
  written = f.written();
  return status;
}

}  // namespace nelo::format
