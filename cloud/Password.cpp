/*
 * Turns a password into one line of text that carries its own scrypt costs and salt, and checks a
 * login against such a line. Hashing draws a fresh salt, so equal passwords give different texts.
 * Verifying splits the line at "$", repeats the derivation with the salt found there and compares
 * the digests.
 */
#include "cloud/Password.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <stdexcept>
#include <vector>

#include "cloud/SecureRandom.h"
#include "cloud/Sha256.h"

namespace pobo::cloud {
namespace {

// Changing a cost makes verifyPassword refuse the texts already stored, since it accepts exactly
// these values.
constexpr uint64_t kN = 1 << 14, kR = 8, kP = 1;  // 16 MiB of memory per derivation
constexpr size_t kSaltBytes = 16, kDigestBytes = 32;

std::vector<uint8_t> derive(const std::string& password, const std::vector<uint8_t>& salt,
                            uint64_t n, uint64_t r, uint64_t p) {
  std::vector<uint8_t> out(kDigestBytes);
  // 64u << 20 caps scrypt's memory at 64 MiB. 128 * N * r is 16 MiB now; with kN at 1 << 16 the
  // call would pass the cap and throw.
  if (EVP_PBE_scrypt(password.data(), password.size(), salt.data(), salt.size(), n, r, p, 64u << 20,
                     out.data(), out.size()) != 1)
    throw std::runtime_error("scrypt failed");
  return out;
}

std::vector<uint8_t> unbase64(const std::string& text) {
  std::vector<uint8_t> out(text.size() / 4 * 3 + 3);
  int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size()));
  if (n < 0) return {};
  size_t size = static_cast<size_t>(n);
  // The decoder counts padding as zero bytes: a 16-byte salt is 24 characters ending in "==",
  // decoded as 18, less 2 gives 16.
  for (size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) --size;  // padding
  out.resize(size);
  return out;
}

}  // namespace

std::string hashPassword(const std::string& password) {
  auto salt = secureRandomBytes(kSaltBytes);
  auto digest = derive(password, salt, kN, kR, kP);
  return "scrypt$" + std::to_string(kN) + "$" + std::to_string(kR) + "$" + std::to_string(kP) +
         "$" + base64(salt.data(), salt.size()) + "$" + base64(digest.data(), digest.size());
}

bool verifyPassword(const std::string& password, const std::string& stored) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t at; (at = stored.find('$', start)) != std::string::npos; start = at + 1)
    parts.push_back(stored.substr(start, at - start));
  parts.push_back(stored.substr(start));
  if (parts.size() != 6 || parts[0] != "scrypt") return false;
  uint64_t n = 0, r = 0, p = 0;
  try {
    n = std::stoull(parts[1]);
    r = std::stoull(parts[2]);
    p = std::stoull(parts[3]);
  } catch (const std::exception&) {
    return false;
  }
  // Only the costs this code writes (a stored text cannot make a login arbitrarily slow).
  if (n != kN || r != kR || p != kP) return false;
  auto salt = unbase64(parts[4]), expect = unbase64(parts[5]);
  if (salt.empty() || expect.size() != kDigestBytes) return false;
  auto got = derive(password, salt, n, r, p);
  // Takes the same time wherever the digests differ, unlike memcmp.
  return CRYPTO_memcmp(got.data(), expect.data(), kDigestBytes) == 0;
}

}  // namespace pobo::cloud
