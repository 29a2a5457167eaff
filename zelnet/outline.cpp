// Stored query outlines: a version byte 1, then items of a code byte and its operands
// (counted texts of a length byte and the bytes; little-endian numbers), written back as
// the text of the "create outline" statement that made them.
#include "outline.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace zel {

namespace {

// Tested before each item, so the last item may run past it; the final resize brings the text back
// to this size.
constexpr size_t kTextMax = 65535;

// A forward reader over the item bytes. A read that does not fit returns false and ends the walk,
// so callers test the result before they use the value and need no cleanup. The bytes are not
// copied and must outlive the reader.
class Walk {
 public:
  Walk(const uint8_t* bytes, uint32_t length) : p_(bytes), n_(length) {}
  bool more() const { return at_ < n_ && !ended_; }
  bool byte(uint8_t* out) {
    if (at_ + 1 > n_) return fail();
    *out = p_[at_++];
    return true;
  }
  bool number(int32_t* out) {
    if (at_ + 4 > n_) return fail();
    uint32_t v = 0;
    // Built from the highest byte down: 2A 01 00 00 gives 0x0000012A, which is 298.
    for (int i = 3; i >= 0; --i) v = (v << 8) | p_[at_ + static_cast<uint32_t>(i)];
    at_ += 4;
    *out = static_cast<int32_t>(v);
    return true;
  }
  bool counted(std::string* out) {
    uint8_t len = 0;
    if (!byte(&len)) return false;
    // The length byte is already consumed here; when the text does not fit, out stays unchanged.
    if (at_ + len > n_) return fail();
    out->assign(reinterpret_cast<const char*>(p_ + at_), len);
    at_ += len;
    return true;
  }
  // Looks at the next code without consuming it; -1 at the end of the bytes matches no code.
  int peek() const { return at_ < n_ ? p_[at_] : -1; }
  void end() { ended_ = true; }

 private:
  bool fail() {
    ended_ = true;
    return false;
  }
  const uint8_t* p_;
  uint32_t n_;
  // Starts behind the version byte, which formatOutline has checked.
  uint32_t at_ = 1;
  bool ended_ = false;
};

// Codes without operands that leave the indentation as it is; null sends the caller on to
// openingText and then to the switch.
const char* simpleText(uint8_t code) {
  switch (code) {
    case 10: return "access path any \n";
    case 11: return "access path sequential \n";
    case 12: return "access path dbkey \n";
    case 13: return "access path nonindex \n";
    case 15: return "  join by any method to \n";
    case 16: return "  join by cross to \n";
    case 17: return "  join by match to \n";
    case 18: return "  join by hash to \n";
    case 19: return "  union with \n";
    default: return nullptr;
  }
}

// Codes that open a parenthesis; the caller indents by two more until a code 3 closes it.
const char* openingText(uint8_t code) {
  switch (code) {
    case 21: return "ordered (\n";
    case 22: return "unordered (\n";
    case 23: return "subquery (\n";
    default: return nullptr;
  }
}

std::string outlineText(const uint8_t* bytes, uint32_t length) {
  std::string t;
  int indent = 0;
  bool queryOpened = false;
  int previous = -1;
  int32_t options = 0;
  // Run after a line break, so the next item starts at the current indentation.
  auto blanks = [&] { t.append(static_cast<size_t>(indent), ' '); };
  Walk w(bytes, length);
  while (w.more() && t.size() <= kTextMax) {
    uint8_t code = 0;
    w.byte(&code);
    std::string a, b;
    int32_t n = 0;
    uint8_t small = 0;
    if (const char* s = simpleText(code)) {
      t += s;
      blanks();
    } else if (const char* s = openingText(code)) {
      t += s;
      indent += 2;
      blanks();
    } else {
      switch (code) {
        case 1: case 2: break;
        case 255: w.end(); break;
        case 3:
          // Stops at zero, so surplus closing codes cannot make the count negative, which blanks
          // would turn into a huge size.
          indent = indent >= 2 ? indent - 2 : 0;
          if (queryOpened) {
            t += ")\n";
            blanks();
          }
          break;
        case 4:
          if (w.counted(&a)) t += "create outline \"" + a + "\"\n";
          break;
        case 5:
          if (w.number(&n)) {
            t += "mode " + std::to_string(n);
            blanks();
          }
          break;
        case 6: {
          int32_t id[4] = {};
          // The leading byte is read only to step over it. The line takes 38 characters and a
          // terminator, within the 48 available.
          if (w.byte(&small) && w.number(&id[0]) && w.number(&id[1]) && w.number(&id[2]) && w.number(&id[3])) {
            char line[48];
            std::snprintf(line, sizeof line, "id '%8.8X%8.8X%8.8X%8.8X'\n", static_cast<unsigned>(id[0]),
                          static_cast<unsigned>(id[1]), static_cast<unsigned>(id[2]), static_cast<unsigned>(id[3]));
            t += line;
            blanks();
          }
          break;
        }
        // Only remembered here; the clauses it selects are written after the loop, wherever the
        // item stood.
        case 7: w.number(&options); break;
        case 8:
          if (w.counted(&a)) {
            t += "-- " + a + "\n";
            blanks();
          }
          break;
        case 9:
          if (w.counted(&a) && w.byte(&small)) t += "\"" + a + "\" " + std::to_string(small) + " ";
          break;
        case 14:
          if (w.counted(&a)) {
            // Neighbouring index items form one list: I1 then I2 gives access path index "I1",
            // "I2". The line break waits until the next code is not 14.
            t += (previous == 14 ? ", \"" : "access path index \"") + a + "\"";
            if (w.peek() != 14) {
              t += "\n";
              blanks();
            }
          }
          break;
        case 20:
          // The first query also opens the "as (" level. From indentation 0 it ends at 4, so two
          // closing codes lead back to 0.
          if (!queryOpened) {
            t += " as ( \n";
            t.append(static_cast<size_t>(indent + 2), ' ');
            indent += 2;
            queryOpened = true;
          }
          t += "query (\n";
          indent += 2;
          blanks();
          break;
        case 24: t += "floating "; break;
        case 25:
          if (w.counted(&a) && w.counted(&b) && w.number(&n))
            t += "\"" + a + "\" MODULE \" " + b + "\" " + std::to_string(n) + " ";
          break;
        default: {
          char line[48];
          // Only the code byte is consumed, as the size of its operands is not known; the walk
          // resumes at the very next byte.
          std::snprintf(line, sizeof line, "** unable to dump code 0x%X \n", static_cast<unsigned>(code));
          t += line;
          blanks();
          break;
        }
      }
    }
    previous = code;
  }
  // Written even when the walk ended early. Bit 0 picks the compliance word; of the other bits the
  // lowest match wins, so 0x9 gives mandatory and fast first.
  t += (options & 1) ? "compliance mandatory " : "compliance optional ";
  if (options & ~1) {
    t += "\n";
    blanks();
    t += "execution options ( ";
    if (options & 0x2) t += "none )";
    else if (options & 0x4) t += "any )";
    else if (options & 0x8) t += " fast first )";
    else if (options & 0x10) t += " total time )";
  }
  t += ";\n";
  if (t.size() > kTextMax) t.resize(kTextMax);
  return t;
}

}  // namespace

// Returns null, leaving outLength untouched, for empty input, a version byte other than 1 or a
// failed allocation.
char* formatOutline(CCtx* ctx, Stmt* stmt, uint32_t length, const uint8_t* bytes, uint32_t* outLength) {
  if (bytes == nullptr || length == 0 || bytes[0] != 1) return nullptr;
  const std::string text = outlineText(bytes, length);
  // Two bytes more than the text, for two closing zeros that outLength does not count.
  char* out = allocTempBuf(ctx, stmt, static_cast<uint32_t>(text.size() + 2));
  if (out == nullptr) return nullptr;
  std::memcpy(out, text.c_str(), text.size() + 1);
  out[text.size() + 1] = 0;
  *outLength = static_cast<uint32_t>(text.size());
  return out;
}

}  // namespace zel
