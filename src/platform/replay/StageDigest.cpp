/*
 * Keeps one running SHA-256 context that the constructor starts through reset() and each add()
 * extends, so the order of the calls changes the result. Numbers go in as little-endian bytes
 * whatever the machine, and floats by their exact bits, so 0.0 and -0.0 give different digests.
 */
#include "platform/replay/StageDigest.h"

#include <openssl/evp.h>

#include <bit>
#include <stdexcept>

namespace pobo {

struct StageDigest::Impl {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~Impl() { EVP_MD_CTX_free(ctx); }
};

StageDigest::StageDigest() : impl_(std::make_unique<Impl>()) {
  if (!impl_->ctx) throw std::runtime_error("no digest context");
  reset();
}

// Defined here because unique_ptr needs the complete Impl to delete it.
StageDigest::~StageDigest() = default;

void StageDigest::reset() {
  EVP_DigestInit_ex(impl_->ctx, EVP_sha256(), nullptr);
}

void StageDigest::add(const std::string& kind, float x, float y, uint64_t frame) {
  unsigned char buf[16];
  const uint32_t bx = std::bit_cast<uint32_t>(x), by = std::bit_cast<uint32_t>(y);
  for (int i = 0; i < 4; ++i) {
    buf[i] = static_cast<unsigned char>(bx >> (8 * i));
    buf[4 + i] = static_cast<unsigned char>(by >> (8 * i));
  }
  for (int i = 0; i < 8; ++i) buf[8 + i] = static_cast<unsigned char>(frame >> (8 * i));
  EVP_DigestUpdate(impl_->ctx, kind.data(), kind.size());
  // The zero byte marks where the variable-length kind ends and the 16 fixed bytes begin.
  EVP_DigestUpdate(impl_->ctx, "\0", 1);
  EVP_DigestUpdate(impl_->ctx, buf, sizeof buf);
}

std::string StageDigest::hex() const {
  EVP_MD_CTX* copy = EVP_MD_CTX_new();
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  // Finalizing ends a context, so it is done on a copy and add() can go on afterwards.
  EVP_MD_CTX_copy_ex(copy, impl_->ctx);
  EVP_DigestFinal_ex(copy, md, &n);
  EVP_MD_CTX_free(copy);
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < n; ++i) {
    out += digits[md[i] >> 4];
    out += digits[md[i] & 15];
  }
  return out;
}

}  // namespace pobo
