/*
 * Draws bytes from OpenSSL and shapes them into tokens, hex, seeds and text. All the other
 * functions take their bytes from secureRandomBytes, so its exception reaches their callers too.
 */
#include "cloud/SecureRandom.h"

#include <openssl/rand.h>

#include <stdexcept>

#include "cloud/Sha256.h"

namespace pobo::cloud {

std::vector<uint8_t> secureRandomBytes(size_t count) {
  std::vector<uint8_t> out(count);
  if (count && RAND_bytes(out.data(), static_cast<int>(count)) != 1)
    throw std::runtime_error("the system random source failed");
  return out;
}

std::string randomToken(size_t bytes) {
  auto raw = secureRandomBytes(bytes);
  return base64Url(raw.data(), raw.size());
}

std::string randomHex(size_t bytes) {
  auto raw = secureRandomBytes(bytes);
  return hex(raw.data(), raw.size());
}

uint64_t randomSeed() {
  uint64_t seed = 0;
  for (uint8_t b : secureRandomBytes(8)) seed = (seed << 8) | b;
  return seed;
}

std::string randomText(size_t length, const std::string& alphabet) {
  std::string out;
  out.reserve(length);
  // Rejection sampling keeps every character equally likely.
  const unsigned limit = 256 - 256 % static_cast<unsigned>(alphabet.size());
  while (out.size() < length) {
    for (uint8_t b : secureRandomBytes(length * 2)) {
      // With 62 characters the limit is 256 - 256 % 62 = 248. Bytes 248 to 255 are dropped, since
      // they would make the first eight characters likelier.
      if (b >= limit) continue;
      out += alphabet[b % alphabet.size()];
      if (out.size() == length) break;
    }
  }
  return out;
}

}  // namespace pobo::cloud
