// Packed decimal: two digits per octet, most significant first, the sign in the last
// half-octet (0xC plus, 0xD minus; 0xB also reads as minus).
#include <sql_nelo/convert.h>

#include <cstring>

extern "C" cond_value nelo_cvt_t_p(const char* text, int32_t text_len, uint8_t* packed, int32_t digits,
                                   uint16_t* out_count) {
  if (text_len < 0 || digits >= 32 || digits < 0) return NELO$_INVALID_ARGUMENT;
  if (text_len == 0) return 1;
  if (!text || !packed) return NELO$_ACCESS_VIOLATION;
  int32_t begin = 0, end = text_len;
  while (begin < end && text[begin] == ' ') ++begin;
  while (end > begin && text[end - 1] == ' ') --end;
  if (begin == end) return NELO$_INVALID_ARGUMENT;
  bool negative = false;
  if (text[begin] == '-') {
    negative = true;
    ++begin;
    if (begin < end && text[begin] == '+') ++begin;
  } else if (text[begin] == '+') {
    ++begin;
  }
  if (begin == end) return NELO$_CVTBADTXT;
  for (int32_t i = begin; i < end; ++i)
    if (text[i] < '0' || text[i] > '9') return NELO$_CVTBADTXT;
  if (end - begin > 31) return NELO$_INVALID_ARGUMENT;
  while (begin < end && text[begin] == '0') ++begin;
  const int32_t significant = end - begin;
  if (significant > digits) return NELO$_CVTFLDOVF;
  const int32_t octets = digits / 2 + 1;
  std::memset(packed, 0, octets);
  // Half-octets from the right: position 0 is the sign, 1 the last digit, and so on.
  auto put = [&](int32_t pos, uint8_t v) {
    packed[octets - 1 - pos / 2] |= (pos % 2 == 0) ? v : static_cast<uint8_t>(v << 4);
  };
  put(0, negative && significant > 0 ? 0xD : 0xC);
  for (int32_t k = 0; k < significant; ++k) put(k + 1, static_cast<uint8_t>(text[end - 1 - k] - '0'));
  if (out_count) *out_count = static_cast<uint16_t>(octets);
  return 1;
}

extern "C" cond_value nelo_cvt_p_t(const uint8_t* packed, int32_t digits, char* text, int32_t text_len,
                                   uint16_t* out_len) {
  if (digits < 0 || digits > 31 || text_len < 0) return NELO$_INVALID_ARGUMENT;
  if (!packed || !text) return NELO$_ACCESS_VIOLATION;
  const int32_t octets = digits / 2 + 1;
  auto nibble = [&](int32_t pos) {  // pos 0 = sign, 1 = last digit
    const uint8_t b = packed[octets - 1 - pos / 2];
    return (pos % 2 == 0) ? (b & 0x0F) : (b >> 4);
  };
  const int sign = nibble(0);
  bool all_zero = true;
  int32_t significant = 0;  // digits up to the most significant nonzero one
  for (int32_t k = 1; k <= digits; ++k) {
    const int v = nibble(k);
    if (v > 9) return NELO$_CVTBADTXT;
    if (v) all_zero = false, significant = k;
  }
  if (significant > text_len) return NELO$_CVTFLDOVF;
  const bool negative = (sign == 0xB || sign == 0xD) && !all_zero;
  int32_t at = 0;
  if (negative) text[at++] = '-';
  for (int32_t i = 0; i < text_len; ++i) {
    const int32_t k = text_len - i;  // digit position from the right
    text[at++] = static_cast<char>('0' + (k <= digits ? nibble(k) : 0));
  }
  text[at] = '\0';
  if (out_len) *out_len = static_cast<uint16_t>(at);
  return 1;
}
