#pragma once
// How a client obtains the player's current ID token for a request. The provider may answer
// at once or after a refresh, on any thread; it answers "" when nobody is signed in (the
// request then goes without a token). Providers are thread-safe. Tokens are never logged.
#include <functional>
#include <string>

namespace pobo {

using TokenCallback = std::function<void(std::string token)>;
using TokenProvider = std::function<void(TokenCallback)>;
// Asked when the service refused `refused` as expired or invalid: answers a fresh token (or ""
// when none can be had). A client retries a refused request once with it.
using TokenRefresher = std::function<void(const std::string& refused, TokenCallback)>;

// A provider that always answers the same token (tests, fixed credentials).
inline TokenProvider fixedToken(std::string token) {
  return [token = std::move(token)](TokenCallback got) { got(token); };
}

}  // namespace pobo
