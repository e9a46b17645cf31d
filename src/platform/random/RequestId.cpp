/*
 * Turns each random byte into two hex digits, high half first, so 0x3f gives "3f"; a failed draw
 * throws before any text is built.
 */
#include "platform/random/RequestId.h"

#include <openssl/rand.h>

#include <stdexcept>

namespace pobo {

std::string newRequestId() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random bytes");
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

}  // namespace pobo
