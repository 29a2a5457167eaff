#pragma once
#include <array>
#include <cstdint>
#include <string>

// The MD5 digest (signature false) or the signature digest of message.
std::array<uint8_t, 16> reference_digest(const std::string& message, bool signature);
