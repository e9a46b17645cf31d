#include "cloud/SecureRandom.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "cloud/Sha256.h"

namespace pobo::cloud {

std::vector<uint8_t> secureRandomBytes(size_t count) {
  std::vector<uint8_t> out(count);
  int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open /dev/urandom");
  size_t got = 0;
  while (got < count) {
    ssize_t n = ::read(fd, out.data() + got, count - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      throw std::runtime_error("cannot read /dev/urandom");
    }
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  return out;
}

std::string randomToken(size_t bytes) {
  auto raw = secureRandomBytes(bytes);
  return base64Url(raw.data(), raw.size());
}

std::string randomText(size_t length, const std::string& alphabet) {
  std::string out;
  out.reserve(length);
  // Rejection sampling keeps every character equally likely.
  const unsigned limit = 256 - 256 % static_cast<unsigned>(alphabet.size());
  while (out.size() < length) {
    for (uint8_t b : secureRandomBytes(length * 2)) {
      if (b >= limit) continue;
      out += alphabet[b % alphabet.size()];
      if (out.size() == length) break;
    }
  }
  return out;
}

}  // namespace pobo::cloud
