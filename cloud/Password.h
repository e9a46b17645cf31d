#pragma once
// Passwords of the local login, stored only as scrypt digests (OpenSSL) with a random salt:
// "scrypt$<N>$<r>$<p>$<salt>$<digest>" (base64). Deriving one takes tens of milliseconds on
// purpose; never call these inside a store transaction.
#include <string>

namespace pobo::cloud {

constexpr size_t kMinPasswordBytes = 6;
constexpr size_t kMaxPasswordBytes = 256;

std::string hashPassword(const std::string& password);
// False for a wrong password and for a stored text that is not a digest of this form.
bool verifyPassword(const std::string& password, const std::string& stored);

}  // namespace pobo::cloud
