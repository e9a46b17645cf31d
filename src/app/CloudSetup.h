#pragma once
// The cloud backends chosen from the settings, installed for the account code
// (AccountServices, read by FBHolder). Build one before the scene starts and keep it while
// the game runs:
//   no database addresses: the local cloud runs in-process on `local-cloud-data` (default
//     dataFolder()/cloud.sqlite) behind the in-process transport; sign-in, connectivity probe
//     and geolocation are its answers, and the social login is the in-game sign-in dialog;
//   addresses set: libcurl, the REST database and identity clients, the configured probe and
//     geolocation addresses; the social login is the device flow when a social app id is set,
//     otherwise the sign-in dialog against "<auth-url>/local/login" (a pobo-cloud server).
// The embedded cloud takes payments at its test payment service (no money moves), whose
// checkout pages a loopback server serves to the system browser (nothing else is served).
// The tournament backend (HttpUtil's connection) is "backend-url", or when that is empty the
// embedded cloud's own backend (none with hosted addresses).
// Every database request carries the signed-in player's ID token. Nothing here logs an
// address's query, a key or a token.
#include <functional>
#include <memory>
#include <string>

#include "account/AccountServices.h"
#include "app/Settings.h"
#include "competitions/HttpUtil.h"

namespace pobo {

namespace cloud {
class CloudServer;
class LocalCloud;
}  // namespace cloud

class CloudSetup {
 public:
  // The in-process local cloud's base address (never leaves the process).
  static constexpr const char* kLocalBase = "http://local.pobo";

  struct Options {
    // Wraps the transport every service uses (tests: fault injection, recording).
    std::function<std::shared_ptr<HttpClient>(std::shared_ptr<HttpClient>)> wrapTransport;
  };

  // Throws std::runtime_error when the embedded cloud's data file cannot be opened.
  explicit CloudSetup(const Settings& settings);
  CloudSetup(const Settings& settings, Options options);
  ~CloudSetup();  // uninstalls the services if they are the installed ones
  CloudSetup(const CloudSetup&) = delete;
  CloudSetup& operator=(const CloudSetup&) = delete;

  // Makes the services the ones FBHolder uses.
  void install();
  void uninstall();

  std::shared_ptr<CloudServices> services() const { return services_; }
  bool embedded() const { return local_ != nullptr; }
  // The in-process local cloud (null with hosted addresses).
  cloud::LocalCloud* localCloud() const { return local_.get(); }
  // The settings in effect: for the embedded cloud, its addresses filled in.
  const Settings& settings() const { return settings_; }
  std::shared_ptr<HttpClient> transport() const { return transport_; }
  std::shared_ptr<BackendConnection> backend() const { return backend_; }

 private:
  Settings settings_;
  std::shared_ptr<cloud::LocalCloud> local_;
  std::unique_ptr<cloud::CloudServer> checkout_;  // the test checkout pages, on loopback
  std::shared_ptr<HttpClient> transport_;
  std::shared_ptr<CloudServices> services_;
  std::shared_ptr<BackendConnection> backend_;
};

}  // namespace pobo
