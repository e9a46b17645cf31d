#pragma once
// Ids the game draws for its requests to the backend: 128 random bits from OpenSSL's
// generator as 32 lower-case hex digits. Thread-safe.
#include <string>

namespace pobo {

// Throws std::runtime_error when the system's random source fails.
std::string newRequestId();

}  // namespace pobo
