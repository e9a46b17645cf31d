#pragma once
// Unpredictable bytes for tokens and ids, from OpenSSL's generator. Thread-safe.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pobo::cloud {

// Throws std::runtime_error when the system source cannot be read.
std::vector<uint8_t> secureRandomBytes(size_t count);
// A token of `bytes` random bytes in URL-safe base64.
std::string randomToken(size_t bytes = 32);
// `length` characters drawn uniformly from `alphabet`.
std::string randomText(size_t length, const std::string& alphabet);

}  // namespace pobo::cloud
