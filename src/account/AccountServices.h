#pragma once
// The remote services the account component reaches: set once by the app (app/CloudSetup.h)
// or a test before the scene starts, read by FBHolder when it needs them. Whether they talk to
// the embedded local cloud or to hosted services is not visible here.
#include <memory>
#include <string>

#include "platform/http/HttpClient.h"
#include "platform/services/AuthService.h"
#include "platform/services/CloudDatabase.h"
#include "platform/services/ConnectivityProbe.h"
#include "platform/services/SocialLogin.h"

namespace pobo {

struct CloudServices {
  std::shared_ptr<HttpClient> http;  // the IP-geolocation lookup and picture downloads
  std::shared_ptr<ConnectivityProbe> probe;
  std::string geolocationUrl;  // answers a Country on /json; "" when not configured
  std::shared_ptr<CloudDatabase> mainDatabase;         // users, info, invites, withdrawals
  std::shared_ptr<CloudDatabase> leaderboardDatabase;  // the leaderboards
  std::shared_ptr<AuthService> auth;
  std::shared_ptr<SocialLogin> social;
  int httpTimeoutMs = 15000;
};

// The services in use. Thread-safe; a reader keeps what it got alive.
class AccountServices {
 public:
  static void set(std::shared_ptr<CloudServices> services);  // null removes them
  static std::shared_ptr<CloudServices> get();
};

}  // namespace pobo
