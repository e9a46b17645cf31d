#pragma once
// SHA-256, hex and base64 (OpenSSL's libcrypto) for ETags and for storing tokens as digests
// (a stolen data file holds no usable token).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace pobo::cloud {

std::array<uint8_t, 32> sha256(std::string_view data);
std::string sha256Hex(std::string_view data);
// Lower-case hex.
std::string hex(const uint8_t* data, size_t size);
// Standard base64 with padding.
std::string base64(const uint8_t* data, size_t size);
// URL-safe base64 without padding (tokens).
std::string base64Url(const uint8_t* data, size_t size);

}  // namespace pobo::cloud
