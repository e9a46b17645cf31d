#pragma once
// Random tokens and ids for the tournament backend, and the digests under which tokens are
// stored (a stolen data file holds no usable token). All from OpenSSL's libcrypto.
// Thread-safe. Throws std::runtime_error when the random source fails.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pobo::cloud::backend {

// `bytes` random bytes in URL-safe base64 without padding.
std::string newToken(size_t bytes = 32);
// `bytes` random bytes as lower-case hex.
std::string newHexId(size_t bytes = 8);
// A random 64-bit seed.
uint64_t newSeed();
// SHA-256 of `text` as lower-case hex.
std::string digestHex(std::string_view text);

}  // namespace pobo::cloud::backend
