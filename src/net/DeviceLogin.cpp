/*
 * Runs a device login as a chain of asynchronous steps: requestCode() fetches a code, shows it and
 * opens the browser, schedulePoll() waits, poll() asks for the outcome, and finish() hands the
 * result to the caller. Replies and timer ticks come back through main_, the executor given to
 * init(), so init() has to run before a login; no lock guards the fields. pending_ marks a login
 * in progress, and attempt_ tells its callbacks from those left over from an earlier one. The
 * parse functions turn replies into plain results and touch no login state.
 */
#include "net/DeviceLogin.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/log/Log.h"
#include "platform/prefs/Prefs.h"
#include "platform/services/Browser.h"
#include "platform/time/Clock.h"

namespace pobo {
namespace {

using Json = nlohmann::json;

constexpr int64_t kPending = 1349174;
constexpr int64_t kTooFast = 1349172;
constexpr int64_t kExpired = 1349152;
constexpr int64_t kDeclined = 1349173;

// A number or its decimal text; nothing otherwise.
std::optional<int64_t> number(const Json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end()) return std::nullopt;
  if (it->is_number_integer()) return it->get<int64_t>();
  // A fractional number is cut toward zero, so 5.9 becomes 5.
  if (it->is_number()) return static_cast<int64_t>(it->get<double>());
  if (it->is_string()) {
    const std::string& s = it->get_ref<const std::string&>();
    // Digits only, so a sign or a space is refused. Any 18-digit number fits in int64_t, so
    // std::stoll cannot throw out_of_range here.
    if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos || s.size() > 18)
      return std::nullopt;
    return std::stoll(s);
  }
  return std::nullopt;
}

std::string text(const Json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : "";
}

// Tries the reasons in order: the transport's own error, the service's error.message, then the
// bare status, such as "HTTP 500". body may be null or discarded; is_object() then skips the
// middle step.
std::string failureText(const HttpResponse& r, const Json& body) {
  if (!r.error.empty()) return r.error;
  if (body.is_object() && body.contains("error") && body["error"].is_object()) {
    std::string m = text(body["error"], "message");
    if (!m.empty()) return m;
  }
  return "HTTP " + std::to_string(r.status);
}

}  // namespace

// error is written only when nullopt is returned; on success it keeps what the caller put there.
std::optional<DeviceCode> parseDeviceCode(const HttpResponse& r, std::string& error) {
  // With exceptions turned off, text that is not JSON gives a discarded value, which fails
  // is_object() and takes the error path.
  Json body = r.completed() ? Json::parse(r.body, nullptr, false) : Json();
  if (!r.completed() || r.status != 200 || !body.is_object()) {
    error = failureText(r, body);
    return std::nullopt;
  }
  DeviceCode c;
  c.code = text(body, "code");
  c.userCode = text(body, "user_code");
  c.verificationUri = text(body, "verification_uri");
  c.expiresIn = number(body, "expires_in").value_or(0);
  // A missing interval counts as 5 s; 0 or less is raised to 1, so polls cannot run back to back.
  c.interval = std::max<int64_t>(1, number(body, "interval").value_or(5));
  // A missing expires_in became 0 above. It is refused because the deadline would already have
  // passed at the first poll.
  if (c.code.empty() || c.userCode.empty() || c.verificationUri.empty() || c.expiresIn <= 0) {
    error = "The login service sent an incomplete code";
    return std::nullopt;
  }
  return c;
}

// Success needs status 200 and a non-empty token string. The error subcodes are read whatever the
// status is, and an answer that fits neither form ends as Failed with a text.
DevicePollResult parseDevicePoll(const HttpResponse& r) {
  DevicePollResult out;
  Json body = r.completed() ? Json::parse(r.body, nullptr, false) : Json();
  if (body.is_object() && r.status == 200 && body.contains("access_token") &&
      body["access_token"].is_string() &&
      !body["access_token"].get_ref<const std::string&>().empty()) {
    out.state = DevicePoll::Success;
    out.accessToken = body["access_token"].get<std::string>();
    out.expiresIn = std::max<int64_t>(0, number(body, "expires_in").value_or(0));
    return out;
  }
  if (body.is_object() && body.contains("error") && body["error"].is_object()) {
    // A missing or unreadable subcode becomes 0, which matches no case and falls through to
    // Failed.
    switch (number(body["error"], "error_subcode").value_or(0)) {
      case kPending:
        out.state = DevicePoll::Pending;
        return out;
      case kTooFast:
        out.state = DevicePoll::SlowDown;
        return out;
      case kExpired:
        out.state = DevicePoll::Expired;
        return out;
      case kDeclined:
        out.state = DevicePoll::Declined;
        return out;
      default:
        break;
    }
  }
  out.state = DevicePoll::Failed;
  out.error = failureText(r, body);
  return out;
}

// weak_from_this() yields a usable pointer only when a shared_ptr owns the object, so the
// constructor is private and logins are made here.
std::shared_ptr<DeviceSocialLogin> DeviceSocialLogin::create(DeviceLoginOptions options) {
  return std::shared_ptr<DeviceSocialLogin>(new DeviceSocialLogin(std::move(options)));
}

DeviceSocialLogin::DeviceSocialLogin(DeviceLoginOptions options) : options_(std::move(options)) {
  // The paths given to send() begin with '/', so a base ending in "host//" is trimmed to "host" to
  // avoid doubled slashes.
  while (!options_.graphUrl.empty() && options_.graphUrl.back() == '/')
    options_.graphUrl.pop_back();
  if (!options_.after) {
    timer_ = std::make_unique<TimerThread>();  // what still waits at shutdown is dropped
    options_.after = [timer = timer_.get()](std::chrono::milliseconds d, std::function<void()> fn) {
      timer->after(d, std::move(fn));
    };
  }
}

DeviceSocialLogin::~DeviceSocialLogin() = default;

void DeviceSocialLogin::post(std::function<void()> fn) {
  if (main_) main_(std::move(fn));
}

std::string DeviceSocialLogin::appToken() const {
  return options_.appId + "|" + options_.clientToken;
}

void DeviceSocialLogin::init(Executor mainThread, InitDone done, VisibilityChanged visibility) {
  main_ = std::move(mainThread);
  visibility_ = std::move(visibility);
  CredentialStore& store = Credentials::store();
  token_ = store.get(kTokenKey);
  std::string expires = store.get(kExpiresKey);
  expires_ = 0;
  // At most 18 digits, so std::stoll cannot overflow. Other stored text leaves expires_ at 0,
  // which isLoggedIn() reads as no expiry.
  if (!expires.empty() && expires.find_first_not_of("0123456789") == std::string::npos &&
      expires.size() < 19)
    expires_ = std::stoll(expires);
  initialized_ = true;
  if (done) post(std::move(done));
}

// The expiry second itself counts as expired: with expires_ at 1000 the login holds at 999 but not
// at 1000.
bool DeviceSocialLogin::isLoggedIn() const {
  return !token_.empty() && (expires_ == 0 || Clock::unixSeconds() < expires_);
}

void DeviceSocialLogin::refreshCurrentAccessToken() {
  // There is no refresh token: an expired login is forgotten and done again.
  if (!token_.empty() && !isLoggedIn()) logOut();
}

void DeviceSocialLogin::logOut() {
  token_.clear();
  expires_ = 0;
  Credentials::store().erase(kTokenKey);
  Credentials::store().erase(kExpiresKey);
}

void DeviceSocialLogin::logInWithReadPermissions(const std::vector<std::string>& permissions,
                                                 LoginDone done) {
  if (!initialized_) {
    Log::error("Device login: not initialised");
    return;
  }
  // done is captured by reference but copied into the posted closure, which may run after this
  // function has returned.
  auto fail = [this, &done](std::string why) {
    post([done, why] { done(SocialLoginResult{false, why}); });
  };
  if (isLoggedIn()) {
    post([done] { done(SocialLoginResult{}); });
    return;
  }
  // One login at a time: the second caller gets an error and the open login goes on undisturbed.
  if (pending_) return fail("A sign-in is already open");
  if (!prompt_) return fail("There is no sign-in dialog");
  if (options_.appId.empty() || options_.clientToken.empty() || !options_.http)
    return fail("The social login is not configured");
  scope_.clear();
  // Joins with commas and no leading one: "a" and "b" give "a,b".
  for (const auto& p : permissions) scope_ += (scope_.empty() ? "" : ",") + p;
  pending_ = std::move(done);
  restarts_ = 0;
  failures_ = 0;
  // An empty current_.code is how requestCode() tells the first code of a login from a
  // replacement.
  current_ = DeviceCode();
  requestCode(++attempt_);
}

void DeviceSocialLogin::send(const std::string& path, std::string body,
                             std::function<void(HttpResponse)> done) {
  HttpRequest req;
  req.method = "POST";
  req.url = options_.graphUrl + path;
  req.timeoutMs = options_.timeoutMs;
  req.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
  req.body = std::move(body);
  // The executor is copied so that delivering a reply does not need this object to be alive still.
  Executor deliver = main_;
  options_.http->send(std::move(req), std::move(done),
                      [deliver](std::function<void()> fn) { deliver(std::move(fn)); });
}

void DeviceSocialLogin::requestCode(uint64_t attempt) {
  std::weak_ptr<DeviceSocialLogin> weak = weak_from_this();
  send("/device/login", "access_token=" + urlEncode(appToken()) + "&scope=" + urlEncode(scope_),
       [weak, attempt](HttpResponse r) {
         auto self = weak.lock();
         // A reply can arrive after its login ended or another began. Then the attempt differs or
         // pending_ is empty, and the reply is dropped.
         if (!self || attempt != self->attempt_ || !self->pending_) return;
         std::string error;
         auto code = parseDeviceCode(r, error);
         if (!code) {
           Log::info("Device login: no code: " + error);
           if (self->prompt_) self->prompt_->closePrompt();
           self->finish(SocialLoginResult{false, error});
           return;
         }
         // Has to be read before current_ is overwritten; it keeps visibility_(false) to one call
         // per login, however many codes follow.
         bool first = self->current_.code.empty();
         self->current_ = *code;
         self->interval_ = code->interval;
         // Kept on the steady clock, so setting the system time does not move the deadline.
         self->deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(code->expiresIn);
         if (self->prompt_) {
           std::weak_ptr<DeviceSocialLogin> again = weak;
           // Runs when the prompt reports a cancel. It holds only a weak reference and repeats the
           // attempt check, since the prompt may keep it longer than the login lasts.
           self->prompt_->showDeviceCode(code->userCode, code->verificationUri, [again, attempt] {
             auto me = again.lock();
             if (!me || attempt != me->attempt_ || !me->pending_) return;
             me->finish(SocialLoginResult{true, ""});
           });
         }
         // The browser page is filled in with the code (again after a new one).
         if (first && self->visibility_) self->visibility_(false);
         Browser::openURL(code->verificationUri + "?user_code=" + urlEncode(code->userCode));
         self->schedulePoll(attempt);
       });
}

void DeviceSocialLogin::schedulePoll(uint64_t attempt) {
  // The timer thread only posts: it never holds the login itself, so the last reference is
  // never dropped there.
  std::weak_ptr<DeviceSocialLogin> weak = weak_from_this();
  Executor deliver = main_;
  // interval_ is in seconds, so 5 waits 5000 ms. The next wait starts only once a reply has been
  // handled, so the polls of one login do not overlap.
  options_.after(std::chrono::milliseconds(interval_ * 1000), [deliver, weak, attempt] {
    deliver([weak, attempt] {
      if (auto self = weak.lock()) self->poll(attempt);
    });
  });
}

void DeviceSocialLogin::poll(uint64_t attempt) {
  if (attempt != attempt_ || !pending_) return;
  // The local deadline ends a code even if the service never answers that it expired; both ways
  // lead to expired().
  if (std::chrono::steady_clock::now() >= deadline_) {
    expired(attempt);
    return;
  }
  std::weak_ptr<DeviceSocialLogin> weak = weak_from_this();
  send("/device/login_status",
       "access_token=" + urlEncode(appToken()) + "&code=" + urlEncode(current_.code),
       [weak, attempt](HttpResponse r) {
         auto self = weak.lock();
         if (!self || attempt != self->attempt_ || !self->pending_) return;
         DevicePollResult p = parseDevicePoll(r);
         switch (p.state) {
           case DevicePoll::Success: {
             self->token_ = p.accessToken;
             // The answer gives a lifetime, while an absolute time is stored: 3600 received at
             // unix second 1000 becomes 4600. 0 stays 0, meaning no expiry.
             self->expires_ = p.expiresIn > 0 ? Clock::unixSeconds() + p.expiresIn : 0;
             CredentialStore& store = Credentials::store();
             store.set(kTokenKey, self->token_);
             store.set(kExpiresKey, std::to_string(self->expires_));
             if (self->prompt_) self->prompt_->closePrompt();
             if (self->visibility_) self->visibility_(true);
             self->finish(SocialLoginResult{});
             return;
           }
           case DevicePoll::Pending:
             // Only failures in a row count. With maxFailures 3, two failures, a pending answer
             // and another failure leave the count at 1.
             self->failures_ = 0;
             self->schedulePoll(attempt);
             return;
           case DevicePoll::SlowDown:
             self->failures_ = 0;
             // The longer wait lasts until a new code brings its own interval: 5, then 10, then 15
             // seconds after two such answers.
             self->interval_ += 5;
             self->schedulePoll(attempt);
             return;
           case DevicePoll::Expired:
             self->expired(attempt);
             return;
           case DevicePoll::Declined:
             Log::info("Device login: declined");
             if (self->prompt_) self->prompt_->closePrompt();
             if (self->visibility_) self->visibility_(true);
             self->finish(SocialLoginResult{true, ""});
             return;
           case DevicePoll::Failed:
             Log::info("Device login: poll failed: " + p.error);
             if (++self->failures_ >= self->options_.maxFailures) {
               if (self->prompt_) self->prompt_->closePrompt();
               self->finish(SocialLoginResult{false, p.error});
               return;
             }
             self->schedulePoll(attempt);
             return;
         }
       });
}

// With maxRestarts 2, the first two expiries fetch a new code and the third ends the login. The
// attempt number stays the same on a restart, because it is still the same login and pending_ must
// be answered once.
void DeviceSocialLogin::expired(uint64_t attempt) {
  if (restarts_ < options_.maxRestarts) {
    ++restarts_;
    Log::info("Device login: the code expired, asking for a new one");
    if (prompt_) prompt_->showProblem("The code expired. Enter the new one.");
    requestCode(attempt);
    return;
  }
  if (prompt_) prompt_->closePrompt();
  if (visibility_) visibility_(true);
  finish(SocialLoginResult{false, "The code expired"});
}

// pending_ is emptied and attempt_ advanced before done runs, so done may start a new login at
// once and late callbacks of this one are ignored. The explicit nullptr is needed because a
// moved-from std::function has an unspecified value.
void DeviceSocialLogin::finish(SocialLoginResult result) {
  LoginDone done = std::move(pending_);
  pending_ = nullptr;
  ++attempt_;
  if (done) done(result);
}

// Swapping or removing the prompt during a login ends it as cancelled, since the code was shown in
// the old one. The result is posted, not called here, so the caller's code does not run inside
// setPrompt(). Passing the same prompt again changes nothing.
void DeviceSocialLogin::setPrompt(SignInPrompt* prompt) {
  if (prompt == prompt_) return;
  prompt_ = prompt;
  if (pending_) {
    LoginDone done = std::move(pending_);
    pending_ = nullptr;
    ++attempt_;
    post([done] { done(SocialLoginResult{true, ""}); });
  }
}

}  // namespace pobo
