/*
 * Draws random bytes from OpenSSL and turns them into tokens, hex ids or an integer seed, and
 * hashes text with SHA-256. The random values start in randomBytes, which throws rather than
 * return a buffer the source did not fill.
 */
#include "cloud/backend/BackendCrypto.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>
#include <vector>

namespace pobo::cloud::backend {
namespace {

std::vector<unsigned char> randomBytes(size_t count) {
  std::vector<unsigned char> out(count);
  if (RAND_bytes(out.data(), static_cast<int>(count)) != 1)
    throw std::runtime_error("the random source failed");
  return out;
}

std::string hex(const unsigned char* data, size_t size) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}

}  // namespace

std::string newToken(size_t bytes) {
  auto raw = randomBytes(bytes);
  // EVP_EncodeBlock writes four characters per started group of three bytes plus a terminating
  // NUL, hence the + 1. For 32 bytes that is 45 characters of room, 44 written, and 43 left once
  // the single '=' is stripped.
  std::string encoded(4 * ((bytes + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()), raw.data(),
                          static_cast<int>(bytes));
  encoded.resize(static_cast<size_t>(n));
  while (!encoded.empty() && encoded.back() == '=') encoded.pop_back();
  for (char& c : encoded) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return encoded;
}

std::string newHexId(size_t bytes) {
  auto raw = randomBytes(bytes);
  return hex(raw.data(), raw.size());
}

uint64_t newSeed() {
  auto raw = randomBytes(8);
  uint64_t seed = 0;
  // The first byte ends up in the top eight bits.
  for (unsigned char b : raw) seed = (seed << 8) | b;
  return seed;
}

std::string digestHex(std::string_view text) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(text.data(), text.size(), md, &size, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 failed");
  return hex(md, size);
}

}  // namespace pobo::cloud::backend
