#pragma once
// Getting the backend's authorization value. After each cloud sign-in the client posts a
// FacebookLoginRequest (the player's name, e-mail, id and picture) to "/auth/facebook" with
// the player's cloud ID token as "Authorization"; the answer's "jtwToken" is stored with
// LocalStorageUtil::saveAuthKey. HttpUtil asks again when the backend refuses the stored value
// (it expired). Signing out of the cloud removes the stored value.
// Thread-safe; completions run on worker threads. The tokens are never logged.
#include <functional>
#include <memory>

#include "platform/services/AuthService.h"

namespace pobo {

class BackendLogin {
 public:
  // Signs in to the backend of HttpUtil's connection; done(true) once a new value is stored.
  // Calls made while one is under way wait for it.
  static void login(std::function<void(bool)> done = {});

  // `auth` with the backend sign-in after each successful cloud sign-in and the stored value
  // removed at sign-out.
  static std::shared_ptr<AuthService> following(std::shared_ptr<AuthService> auth);
};

}  // namespace pobo
