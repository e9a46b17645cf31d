/*
 * Signs a player in by asking a dialog for name, e-mail and password, checking them locally,
 * posting them as JSON and keeping the returned token in memory and in the credential store. A
 * login runs from logInWithReadPermissions through ask and submit to finish; a refused entry loops
 * back to ask under the same attempt number. Dialog and network callbacks hold a weak pointer and
 * compare that number with attempt_, so an answer to an ended login is dropped. init has to run
 * first: it supplies the main-thread executor and restores a stored token.
 */
#include "account/LocalSignIn.h"

#include <nlohmann/json.hpp>

#include "platform/log/Log.h"
#include "platform/prefs/Prefs.h"
#include "platform/text/Utf8.h"

namespace pobo {
namespace {

bool asciiAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

std::string trimBlanks(const std::string& text) {
  const char* blanks = " \t\r\n";
  auto b = text.find_first_not_of(blanks);
  if (b == std::string::npos) return "";
  // The last kept index is inclusive, hence the + 1: for "  ab " b is 2 and the last index 3, so 2
  // characters are kept.
  return text.substr(b, text.find_last_not_of(blanks) - b + 1);
}

std::string checkDisplayName(const std::string& name) {
  std::string t = trimBlanks(name);
  if (t.empty()) return "Enter a display name";
  // Counts characters, not bytes: a name of two accented letters stored in four bytes still meets
  // the minimum of 2.
  long length = utf8::codePoints(t);
  if (length < 0) return "The name holds characters that cannot be shown";
  if (length < 2) return "The name is too short (at least 2 characters)";
  if (length > 24) return "The name is too long (at most 24 characters)";
  for (char ch : t) {
    auto c = static_cast<unsigned char>(ch);
    // Bytes from 0x80 up are parts of multi-byte UTF-8 characters; accepting them admits letters
    // outside ASCII.
    if (c >= 0x80 || asciiAlnum(ch) || ch == ' ' || ch == '-' || ch == '_' || ch == '\'') continue;
    return "Use letters, digits, blanks, - _ or ' in the name";
  }
  return "";
}

std::string checkPassword(const std::string& password) {
  if (password.empty()) return "Enter a password";
  long length = utf8::codePoints(password);
  if (length < 0) return "The password holds characters that cannot be typed";
  if (length < 6) return "The password is too short (at least 6 characters)";
  if (length > 64) return "The password is too long (at most 64 characters)";
  return "";
}

std::string checkEmail(const std::string& email) {
  const std::string bad = "Enter a valid e-mail address";
  std::string t = trimBlanks(email);
  if (t.empty()) return "Enter your e-mail address";
  if (t.size() > 254) return bad;
  auto at = t.find('@');
  if (at == std::string::npos || t.find('@', at + 1) != std::string::npos) return bad;
  std::string local = t.substr(0, at), domain = t.substr(at + 1);
  if (local.empty() || local.size() > 64 || local.front() == '.' || local.back() == '.' ||
      local.find("..") != std::string::npos)
    return bad;
  const std::string localExtra = "!#$%&'*+/=?^_`{|}~.-";
  for (char c : local)
    if (!asciiAlnum(c) && localExtra.find(c) == std::string::npos) return bad;
  int labels = 0;
  size_t start = 0;
  // The <= makes a trailing dot count: "mail.org." reaches start = 9, equal to its size, and
  // yields an empty label, which is refused. "mail.org" (size 8) leaves the loop at start = 9 with
  // two labels.
  while (start <= domain.size()) {
    size_t end = domain.find('.', start);
    if (end == std::string::npos) end = domain.size();
    std::string label = domain.substr(start, end - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
      return bad;
    for (char c : label)
      if (!asciiAlnum(c) && c != '-') return bad;
    ++labels;
    start = end + 1;
  }
  return labels >= 2 ? "" : bad;
}

std::shared_ptr<LocalSocialLogin> LocalSocialLogin::create(LocalSocialLoginOptions options) {
  return std::shared_ptr<LocalSocialLogin>(new LocalSocialLogin(std::move(options)));
}

// Before init there is no executor, and fn is dropped without being run.
void LocalSocialLogin::post(std::function<void()> fn) {
  if (main_) main_(std::move(fn));
}

void LocalSocialLogin::init(Executor mainThread, InitDone done, VisibilityChanged) {
  main_ = std::move(mainThread);
  token_ = Credentials::store().get(kTokenKey);
  initialized_ = true;
  if (done) post(std::move(done));
}

void LocalSocialLogin::logInWithReadPermissions(const std::vector<std::string>&, LoginDone done) {
  if (!initialized_) {
    Log::error("Local login: not initialised");
    return;
  }
  // Borrows done by reference, which holds because fail runs before done is moved into pending_;
  // the posted task takes its own copy.
  auto fail = [this, &done](std::string why) {
    post([done, why] { done(SocialLoginResult{false, why}); });
  };
  if (isLoggedIn()) {
    post([done] { done(SocialLoginResult{}); });
    return;
  }
  if (pending_) return fail("A sign-in is already open");
  if (!prompt_) return fail("There is no sign-in dialog");
  pending_ = std::move(done);
  ask(++attempt_);
}

void LocalSocialLogin::ask(uint64_t attempt) {
  std::weak_ptr<LocalSocialLogin> weak = weak_from_this();
  prompt_->askIdentity([weak, attempt](std::optional<SignInEntry> entry) {
    auto self = weak.lock();
    if (!self || attempt != self->attempt_ || !self->pending_) return;
    if (!entry) {
      if (self->prompt_) self->prompt_->closePrompt();
      self->finish(SocialLoginResult{true, ""});
      return;
    }
    self->submit(attempt, *entry);
  });
}

void LocalSocialLogin::submit(uint64_t attempt, const SignInEntry& entry) {
  std::string problem = checkDisplayName(entry.displayName);
  if (problem.empty()) problem = checkEmail(entry.email);
  if (problem.empty()) problem = checkPassword(entry.password);
  if (!problem.empty()) {
    if (prompt_) {
      prompt_->showProblem(problem);
      ask(attempt);
    }
    return;
  }
  // Checked apart from the fields above because empty is allowed here: it means no password change
  // is requested.
  if (!entry.newPassword.empty()) problem = checkPassword(entry.newPassword);
  if (!problem.empty()) {
    if (prompt_) {
      prompt_->showProblem(problem);
      ask(attempt);
    }
    return;
  }
  HttpRequest req;
  req.method = "POST";
  req.url = entry.newAccount ? signUpUrl() : options_.loginUrl;
  req.timeoutMs = options_.timeoutMs;
  req.headers.emplace_back("Content-Type", "application/json");
  // Name and address go out trimmed, in the form the checks judged; the password goes out as
  // typed, since its blanks count.
  nlohmann::json body{{"displayName", trimBlanks(entry.displayName)},
                      {"email", trimBlanks(entry.email)},
                      {"password", entry.password}};
  if (!entry.newAccount && !entry.newPassword.empty()) body["newPassword"] = entry.newPassword;
  req.body = body.dump();
  std::weak_ptr<LocalSocialLogin> weak = weak_from_this();
  // A copy, so that handing over the answer does not read main_ from an object that may be gone by
  // then.
  Executor deliver = main_;
  options_.http->send(
      std::move(req),
      [weak, attempt, entry](HttpResponse r) {
        auto self = weak.lock();
        if (!self || attempt != self->attempt_ || !self->pending_) return;
        // With exceptions off, a body that is not JSON gives a discarded value, which fails the
        // is_object() tests below instead of throwing.
        auto answer = nlohmann::json::parse(r.body, nullptr, false);
        // Opened with a one-time password: the player chooses their own, then signs in again.
        if (r.completed() && r.status == 403 && answer.is_object() &&
            answer.value("reason", "") == "password_change" && self->prompt_) {
          self->prompt_->showProblem(answer.value("error", "Choose a new password") + ".");
          // The login stays pending under the same attempt while the player chooses. The choice is
          // sent with the old entry through submit, so it passes checkPassword too; if refused
          // there, the full dialog is asked again.
          self->prompt_->askNewPassword([weak, attempt, entry](std::optional<std::string> chosen) {
            auto again = weak.lock();
            if (!again || attempt != again->attempt_ || !again->pending_) return;
            if (!chosen) {
              if (again->prompt_) again->prompt_->closePrompt();
              again->finish(SocialLoginResult{true, ""});
              return;
            }
            SignInEntry next = entry;
            next.newPassword = *chosen;
            again->submit(attempt, next);
          });
          return;
        }
        std::string token;
        if (r.completed() && r.status == 200) {
          auto j = nlohmann::json::parse(r.body, nullptr, false);
          if (j.is_object() && j.contains("access_token") && j["access_token"].is_string())
            token = j["access_token"].get<std::string>();
        }
        // An empty token covers every failure alike: no completed answer, a status other than 200,
        // or a body without a string access_token.
        if (token.empty()) {
          std::string why = !r.error.empty() ? r.error : "HTTP " + std::to_string(r.status);
          Log::info("Local login failed: " + why);
          if (self->prompt_) {
            // The cloud's own words for a wrong password, a taken address, too many attempts
            // and a busy server.
            const auto& j = answer;
            // A 401 whose error is "Wrong password" is shown as "Wrong password."; a 500 is shown
            // as "Could not sign in (HTTP 500). Try again."
            bool told =
                r.completed() &&
                (r.status == 401 || r.status == 409 || r.status == 429 || r.status == 503) &&
                j.is_object() && j.contains("error") && j["error"].is_string();
            self->prompt_->showProblem(told ? j["error"].get<std::string>() + "."
                                            : "Could not sign in (" + why + "). Try again.");
            // With a dialog open a failure does not end the login: pending_ is kept until the
            // player succeeds or cancels, or the dialog is replaced.
            self->ask(attempt);
          } else {
            self->finish(SocialLoginResult{false, why});
          }
          return;
        }
        // The token is in place before finish runs the callback, so the caller already finds
        // isLoggedIn() true.
        Credentials::store().set(kTokenKey, token);
        self->token_ = token;
        if (self->prompt_) self->prompt_->closePrompt();
        self->finish(SocialLoginResult{});
      },
      [deliver](std::function<void()> fn) { deliver(std::move(fn)); });
}

std::string LocalSocialLogin::signUpUrl() const {
  if (!options_.signUpUrl.empty()) return options_.signUpUrl;
  const std::string tail = "/local/login";
  const std::string& url = options_.loginUrl;
  // The size test comes first because the unsigned subtraction would wrap for a short address.
  // "/v1/local/login" (15 characters, tail 12) keeps "/v1" and becomes "/v1/local/signup"; an
  // address with another ending is used unchanged.
  if (url.size() >= tail.size() && url.compare(url.size() - tail.size(), tail.size(), tail) == 0)
    return url.substr(0, url.size() - tail.size()) + "/local/signup";
  return url;
}

void LocalSocialLogin::finish(SocialLoginResult result) {
  // The callback is moved out and the state cleared before the call, so done may start a new login
  // at once without being told that one is open.
  LoginDone done = std::move(pending_);
  pending_ = nullptr;
  ++attempt_;
  if (done) done(result);
}

void LocalSocialLogin::logOut() {
  token_.clear();
  // Without this the next init would read the token back and the player would be logged in again.
  Credentials::store().erase(kTokenKey);
}

void LocalSocialLogin::setPrompt(SignInPrompt* prompt) {
  if (prompt == prompt_) return;
  prompt_ = prompt;
  if (pending_) {
    // The dialog that was asking went away: the login is abandoned.
    LoginDone done = std::move(pending_);
    pending_ = nullptr;
    ++attempt_;
    post([done] { done(SocialLoginResult{true, ""}); });
  }
}

}  // namespace pobo
