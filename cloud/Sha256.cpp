#include "cloud/Sha256.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <stdexcept>

namespace pobo::cloud {
namespace {

// Before anything else starts OpenSSL (libcurl does at its global init): without this it
// tears itself down in an atexit handler, under worker threads that still answer requests
// while the process exits.
const bool kCryptoKeptToTheEnd = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;

}  // namespace

std::array<uint8_t, 32> sha256(std::string_view data) {
  std::array<uint8_t, 32> out{};
  if (!SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), out.data()))
    throw std::runtime_error("SHA-256 failed");
  return out;
}

std::string sha256Hex(std::string_view data) {
  auto d = sha256(data);
  return hex(d.data(), d.size());
}

std::string hex(const uint8_t* data, size_t size) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}

std::string base64(const uint8_t* data, size_t size) {
  std::string out(4 * ((size + 2) / 3), '\0');
  int n =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string base64Url(const uint8_t* data, size_t size) {
  std::string out = base64(data, size);
  while (!out.empty() && out.back() == '=') out.pop_back();
  for (char& c : out) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return out;
}

}  // namespace pobo::cloud
