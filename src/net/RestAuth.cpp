/*
 * Keeps one signed-in session and hands out its ID token, refreshing it over HTTP when needed.
 * Sign-in fills the session; idToken() and refreshIdToken() either answer at once or queue the
 * callback in waiters_ and let a single refresh() serve the whole queue. mutex_ guards the session
 * fields, and callbacks run after it is released. generation_ ties a running refresh to the
 * session it began in, so a late answer cannot overwrite a newer one.
 */
#include "net/RestAuth.h"

#include "platform/time/Clock.h"

#include <nlohmann/json.hpp>

#include "platform/log/Log.h"

namespace pobo {
namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Integers are turned into text, so a lifetime sent as 3600 or as "3600" reads the same.
std::string text(const Json& body, const char* field) {
  auto it = body.find(field);
  if (it == body.end()) return "";
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number_integer()) return std::to_string(it->get<int64_t>());
  return "";
}

// The whole text must be a positive int. "3600" gives 3600, while "", "0" and "36x" give the
// fallback; for "36x" stoi stops after 2 of 3 characters.
int seconds(const std::string& s, int fallback) {
  try {
    size_t used = 0;
    int v = std::stoi(s, &used);
    return used == s.size() && v > 0 ? v : fallback;
  } catch (const std::exception&) {
    return fallback;
  }
}

// The error an answer carries, or "".
std::string answerError(const HttpResponse& r, const Json& body) {
  if (!r.completed()) return r.error;
  if (body.is_object()) {
    auto it = body.find("error");
    if (it != body.end()) {
      if (it->is_object() && it->contains("message") && (*it)["message"].is_string())
        return (*it)["message"].get<std::string>();
      if (it->is_string()) return it->get<std::string>();
    }
    // A 200 answer can still carry a failure in errorMessage, so the status alone does not decide.
    if (r.status == 200) {
      std::string m = text(body, "errorMessage");
      if (!m.empty()) return m;
    }
  }
  if (r.status != 200) return "HTTP " + std::to_string(r.status);
  if (!body.is_object()) return "Malformed answer from the identity service";
  return "";
}

}  // namespace

// Cuts at the first separator: "NEED_CONFIRMATION : account exists" gives "NEED_CONFIRMATION". A
// message without one is returned whole.
std::string authErrorCode(const std::string& message) {
  auto at = message.find(" : ");
  return at == std::string::npos ? message : message.substr(0, at);
}

// The requests call shared_from_this(), which throws unless a shared_ptr owns the object.
std::shared_ptr<RestAuth> RestAuth::create(RestAuthOptions options) {
  return std::shared_ptr<RestAuth>(new RestAuth(std::move(options)));
}

RestAuth::RestAuth(RestAuthOptions options) : options_(std::move(options)) {
  if (!options_.completions) options_.completions = onWorkers();
  while (!options_.authAddress.empty() && options_.authAddress.back() == '/')
    options_.authAddress.pop_back();
  while (!options_.tokenAddress.empty() && options_.tokenAddress.back() == '/')
    options_.tokenAddress.pop_back();
}

int64_t RestAuth::nowMs() const {
  return options_.nowMs ? options_.nowMs() : Clock::utcMillis();
}

void RestAuth::signInWithFacebook(const std::string& accessToken, AuthDone done) {
  OrderedJson body;
  body["requestUri"] = "http://localhost";
  // A form-encoded string inside the JSON body. The token is encoded so that an '&' in it cannot
  // start another field.
  body["postBody"] = "access_token=" + urlEncode(accessToken) + "&providerId=facebook.com";
  body["returnSecureToken"] = true;
  body["returnIdpCredential"] = true;

  HttpRequest req;
  req.method = "POST";
  req.url = options_.authAddress + "/v1/accounts:signInWithIdp?key=" + urlEncode(options_.apiKey);
  req.headers = {{"Content-Type", "application/json"}};
  // The replace handler swaps invalid UTF-8 for U+FFFD, where the default one would make dump()
  // throw.
  req.body = body.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
  req.timeoutMs = options_.timeoutMs;

  // The strong reference keeps this object alive until the answer has been handled.
  auto self = std::static_pointer_cast<RestAuth>(shared_from_this());
  options_.transport->send(
      std::move(req),
      [self, done = std::move(done)](HttpResponse r) {
        Json answer = Json::parse(r.body, nullptr, false);
        AuthResult result;
        result.error = answerError(r, answer);
        // An empty error means answerError() found a JSON object. That check has to come first,
        // because value() throws on other types.
        if (result.error.empty() && answer.value("needConfirmation", false))
          result.error = "NEED_CONFIRMATION : account exists with a different credential";
        if (result.error.empty() &&
            (text(answer, "localId").empty() || text(answer, "idToken").empty()))
          result.error = "Malformed answer from the identity service";
        if (!result.error.empty()) {
          result.errorCode = authErrorCode(result.error);
          if (done) done(result);
          return;
        }
        result.user = AuthUser{text(answer, "localId"), text(answer, "displayName"),
                               text(answer, "email"), text(answer, "photoUrl")};
        std::vector<TokenCallback> waiting;  // asked during a refresh the new session replaces
        std::string token = text(answer, "idToken");
        {
          std::lock_guard lock(self->mutex_);
          waiting.swap(self->waiters_);
          // Makes a refresh still under way stale. Its completion will return without answering
          // anyone, which is why the waiters are taken over here and given the new token.
          ++self->generation_;
          self->signedIn_ = true;
          self->user_ = result.user;
          self->idToken_ = token;
          self->refreshToken_ = text(answer, "refreshToken");
          self->expiresAtMs_ = self->nowMs() + seconds(text(answer, "expiresIn"), 3600) * 1000;
          self->refreshing_ = false;
        }
        // Called without the lock: a callback may call idToken() again, and std::mutex is not
        // recursive.
        for (auto& got : waiting) got(token);
        if (done) done(result);
      },
      options_.completions);
}

bool RestAuth::signedIn() const {
  std::lock_guard lock(mutex_);
  return signedIn_;
}

AuthUser RestAuth::currentUser() const {
  std::lock_guard lock(mutex_);
  return signedIn_ ? user_ : AuthUser{};
}

// Callers waiting for a refresh are answered with "" here, since the advanced generation makes
// that refresh drop its result.
void RestAuth::signOut() {
  std::vector<TokenCallback> waiting;
  {
    std::lock_guard lock(mutex_);
    ++generation_;
    signedIn_ = false;
    user_ = {};
    idToken_.clear();
    refreshToken_.clear();
    refreshing_ = false;
    waiting.swap(waiters_);
  }
  for (auto& got : waiting) got("");
}

void RestAuth::idToken(TokenCallback got) {
  std::string token, refreshToken;
  uint64_t generation = 0;
  {
    std::lock_guard lock(mutex_);
    if (!signedIn_) {
      token.clear();
    } else if (expiresAtMs_ - nowMs() > int64_t{options_.refreshMarginSeconds} * 1000) {
      token = idToken_;
    } else {
      // false means a refresh is already running and will answer the queued callback. Otherwise
      // got is cleared, as it was moved away, and the request is sent below, outside the lock.
      if (!awaitRefresh(std::move(got), generation, refreshToken)) return;
      got = nullptr;
    }
  }
  if (got) return got(token);
  refresh(generation, std::move(refreshToken));
}

// refused is compared with the current token so that several callers refused with the same old
// token cause one refresh. Those who come after it get the new token without a request.
void RestAuth::refreshIdToken(const std::string& refused, TokenCallback got) {
  std::string refreshToken, current;
  uint64_t generation = 0;
  bool start = false;
  {
    std::lock_guard lock(mutex_);
    if (signedIn_ && refused == idToken_) {
      start = awaitRefresh(std::move(got), generation, refreshToken);
      got = nullptr;
    } else {
      // Refreshed meanwhile, or signed out: what there is now is the answer.
      current = signedIn_ ? idToken_ : "";
    }
  }
  if (got) return got(current);
  if (start) refresh(generation, std::move(refreshToken));
}

// The generation and refresh token are copied under the same lock that sets refreshing_, so they
// belong to one session even if a sign-out follows before the request is sent.
bool RestAuth::awaitRefresh(TokenCallback got, uint64_t& generation, std::string& refreshToken) {
  waiters_.push_back(std::move(got));
  if (refreshing_) return false;
  refreshing_ = true;
  generation = generation_;
  refreshToken = refreshToken_;
  return true;
}

void RestAuth::refresh(uint64_t generation, std::string refreshToken) {
  HttpRequest req;
  req.method = "POST";
  req.url = options_.tokenAddress + "/v1/token?key=" + urlEncode(options_.apiKey);
  req.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  req.body = "grant_type=refresh_token&refresh_token=" + urlEncode(refreshToken);
  req.timeoutMs = options_.timeoutMs;
  auto self = std::static_pointer_cast<RestAuth>(shared_from_this());
  options_.transport->send(
      std::move(req),
      [self, generation](HttpResponse r) {
        Json answer = Json::parse(r.body, nullptr, false);
        std::string error = answerError(r, answer);
        if (error.empty() && text(answer, "id_token").empty())
          error = "Malformed answer from the identity service";
        std::vector<TokenCallback> waiting;
        std::string token;
        {
          std::lock_guard lock(self->mutex_);
          // Whoever advanced the generation has already answered the waiters and reset
          // refreshing_. Going on would disturb the newer session's state.
          if (generation != self->generation_) return;  // signed out or in again meanwhile
          self->refreshing_ = false;
          waiting.swap(self->waiters_);
          if (error.empty()) {
            self->idToken_ = text(answer, "id_token");
            // An answer without a new refresh token leaves the old one in use.
            if (auto rt = text(answer, "refresh_token"); !rt.empty()) self->refreshToken_ = rt;
            self->expiresAtMs_ = self->nowMs() + seconds(text(answer, "expires_in"), 3600) * 1000;
            token = self->idToken_;
          } else {
            std::string code = authErrorCode(error);
            // Only these codes end the session; the waiters then get "". After another failure,
            // such as a timeout, the session stays and a token with, say, 200 s left is still
            // handed out, while an expired one gives "".
            if (code == "INVALID_REFRESH_TOKEN" || code == "TOKEN_EXPIRED" ||
                code == "USER_DISABLED") {
              ++self->generation_;
              self->signedIn_ = false;
              self->idToken_.clear();
              self->refreshToken_.clear();
            } else if (self->expiresAtMs_ > self->nowMs()) {
              token = self->idToken_;  // still good for a while; try again next time
            }
          }
        }
        if (!error.empty()) Log::error("ID token refresh failed: " + authErrorCode(error));
        for (auto& got : waiting) got(token);
      },
      options_.completions);
}

}  // namespace pobo
