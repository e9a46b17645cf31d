/*
 * Trades the player's cloud ID token for the backend's authorization value, with at most one
 * exchange under way. A login queues its callback and, if none is running, fetches the ID token,
 * posts it and stores the token from the answer. Whoever sets the running flag must end in
 * finish(), on failures too, or later callers would wait forever. A wrapper around the cloud
 * sign-in starts this exchange after a successful sign-in and, at sign-out, clears the stored
 * value and outdates an exchange still in flight.
 */
#include "competitions/BackendLogin.h"

#include <mutex>
#include <vector>

#include "competitions/BackendMessages.h"
#include "competitions/HttpUtil.h"
#include "competitions/LocalStorageUtil.h"
#include "platform/log/Log.h"
#include "wire/BackendPaths.h"

namespace pobo {
namespace {

// The mutex guards the other three fields, and also the writes of the stored authorization value
// made here.
struct LoginState {
  std::mutex mutex;
  bool running = false;
  uint64_t generation = 0;  // raised by each sign-out: a sign-in under way then stores nothing
  std::vector<std::function<void(bool)>> waiting;
};

// Never destroyed: a sign-in's answer can still arrive on a worker while the process exits.
LoginState& state() {
  static auto* s = new LoginState;
  return *s;
}

// Takes the queue and clears the running flag in one locked step, then calls back unlocked. A
// callback may therefore call login() again without a deadlock, and that call starts a new
// exchange.
void finish(bool ok) {
  std::vector<std::function<void(bool)>> waiting;
  {
    std::lock_guard lock(state().mutex);
    waiting.swap(state().waiting);
    state().running = false;
  }
  for (auto& done : waiting)
    if (done) done(ok);
}

FacebookLoginRequest requestFor(const AuthUser& user) {
  FacebookLoginRequest r;
  const std::string& name = user.displayName;
  size_t space = name.find(' ');
  // Splits at the first space: "Ann Mary Lee" gives "Ann" and "Mary Lee". Without a space, npos
  // makes this take the whole name and the last name stays empty.
  r.firstName = name.substr(0, space);
  r.lastName = space == std::string::npos ? "" : name.substr(space + 1);
  r.email = user.email;
  r.id = user.userId;
  r.photoUrl = user.photoUrl;
  return r;
}

void exchange(std::shared_ptr<BackendConnection> conn, uint64_t generation,
              const std::string& idToken) {
  if (idToken.empty()) {
    Log::info("Backend: not signed in to the cloud");
    finish(false);
    return;
  }
  HttpRequest r;
  r.method = "POST";
  r.url = conn->baseUrl + backend_paths::kSignIn;
  // Without a positive time-out on the connection this falls back to 60 * 1000 = 60000 ms.
  r.timeoutMs = conn->timeoutMs > 0 ? conn->timeoutMs : HttpUtil::kTimeoutSeconds * 1000;
  r.headers = {{"Content-Type", "application/json"}, {"Authorization", idToken}};
  r.body = requestFor(conn->auth->currentUser()).toJson();
  conn->http->send(
      std::move(r),
      [generation](HttpResponse answer) {
        auto profile =
            answer.completed() ? parseResponse<ProfileResponse>(answer.body) : ProfileResponse{};
        // An answer that reports success but brings no token counts as a failure, so it cannot
        // overwrite the stored value with an empty one.
        bool ok = profile.ok() && !profile.jtwToken.empty();
        bool dropped = false;
        {
          std::lock_guard lock(state().mutex);
          // A login begun at generation 3 finds 4 here if the player signed out meanwhile, and its
          // token is then discarded.
          dropped = generation != state().generation;
          // Stored under the lock so a sign-out cannot slip in between the check and the write.
          if (ok && !dropped) LocalStorageUtil::saveAuthKey(profile.jtwToken);
        }
        if (dropped) {
          ok = false;
          Log::info("Backend: sign-in dropped; the player signed out");
        } else if (ok)
          Log::info("Backend: signed in");
        else if (!answer.completed())
          Log::info("Backend: sign-in failed: " + answer.error);
        else
          Log::info("Backend: sign-in refused: " + profile.message);
        finish(ok);
      },
      onWorkers());
}

class FollowingAuth : public AuthService {
 public:
  explicit FollowingAuth(std::shared_ptr<AuthService> inner) : inner_(std::move(inner)) {}

  void signInWithFacebook(const std::string& accessToken, AuthDone done) override {
    inner_->signInWithFacebook(accessToken, [done](const AuthResult& r) {
      // Starts the backend sign-in without waiting for it: the caller's callback gets the cloud's
      // result, whatever the backend answers later.
      if (!r.failed()) BackendLogin::login();
      if (done) done(r);
    });
  }
  bool signedIn() const override { return inner_->signedIn(); }
  AuthUser currentUser() const override { return inner_->currentUser(); }
  void signOut() override {
    {
      // Raising the generation and clearing the value share the lock with the check and save in
      // exchange(). A save that comes first is erased here; one that comes later sees the new
      // generation and is skipped.
      std::lock_guard lock(state().mutex);
      ++state().generation;
      LocalStorageUtil::saveAuthKey("");
    }
    inner_->signOut();
  }
  void idToken(TokenCallback got) override { inner_->idToken(std::move(got)); }

 private:
  std::shared_ptr<AuthService> inner_;
};

}  // namespace

void BackendLogin::login(std::function<void(bool)> done) {
  auto conn = HttpUtil::connection();
  uint64_t generation = 0;
  {
    std::lock_guard lock(state().mutex);
    // Queued before the running check, so a call that joins an exchange under way is answered by
    // that exchange's finish(). An empty callback is queued too and skipped there.
    state().waiting.push_back(std::move(done));
    if (state().running) return;
    state().running = true;
    generation = state().generation;
  }
  if (!conn || !conn->http || !conn->auth || conn->baseUrl.empty()) {
    Log::info("Backend: no tournament backend is set up");
    finish(false);
    return;
  }
  // The lambda holds the connection by shared pointer, so it outlives a configure() that replaces
  // it before the token arrives.
  conn->auth->idToken([conn, generation](std::string token) { exchange(conn, generation, token); });
}

std::shared_ptr<AuthService> BackendLogin::following(std::shared_ptr<AuthService> auth) {
  return std::make_shared<FollowingAuth>(std::move(auth));
}

}  // namespace pobo
