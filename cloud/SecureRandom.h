#pragma once
// Unpredictable bytes for tokens, ids and seeds, from OpenSSL's generator. Thread-safe; every
// function throws std::runtime_error when the system source cannot be read.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pobo::cloud {

std::vector<uint8_t> secureRandomBytes(size_t count);
// A token of `bytes` random bytes in URL-safe base64.
std::string randomToken(size_t bytes = 32);
// `bytes` random bytes as lower-case hex.
std::string randomHex(size_t bytes = 8);
// A random 64-bit seed.
uint64_t randomSeed();
// `length` characters drawn uniformly from `alphabet`.
std::string randomText(size_t length, const std::string& alphabet);

}  // namespace pobo::cloud
