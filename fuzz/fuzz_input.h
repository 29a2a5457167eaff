// Reads a fuzz input from the front, in the order the layout comment of each target gives,
// so that seed files can be written by hand (octets past the end read as 0).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace fuzz {

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  uint8_t u8() { return static_cast<uint8_t>(take(1)); }
  uint16_t u16() { return static_cast<uint16_t>(take(2)); }  // low octet first
  uint32_t u32() { return static_cast<uint32_t>(take(4)); }

  // The next n octets (fewer at the end).
  std::vector<uint8_t> bytes(size_t n) {
    n = n < left() ? n : left();
    std::vector<uint8_t> out(data_ + at_, data_ + at_ + n);
    at_ += n;
    return out;
  }
  std::vector<uint8_t> rest() { return bytes(left()); }
  std::string rest_text() {
    std::vector<uint8_t> r = rest();
    return std::string(r.begin(), r.end());
  }
  size_t left() const { return size_ - at_; }

 private:
  uint64_t take(size_t n) {
    uint64_t v = 0;
    for (size_t i = 0; i < n && at_ < size_; ++i) v |= static_cast<uint64_t>(data_[at_++]) << (8 * i);
    return v;
  }

  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

}  // namespace fuzz
