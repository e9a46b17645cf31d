/*
 * Turns the settings into one connected set of service objects and publishes or withdraws that set
 * through two global slots. The constructor first picks a transport, either calls into a cloud
 * object in this process or real HTTP, and rewrites settings_ to match. The later steps build on
 * that transport, and the sign-in object comes before the databases because they take their token
 * functions from it. Construction publishes nothing: the globals change in install() and
 * uninstall(), and the destructor calls the latter.
 */
#include "app/CloudSetup.h"

#include <stdexcept>

#include "account/LocalSignIn.h"
#include "cloud/CloudServer.h"
#include "cloud/LocalCloud.h"
#include "cloud/ReplayVerifier.h"
#include "competitions/BackendLogin.h"
#include "competitions/HttpUtil.h"
#include "net/CurlTransport.h"
#include "net/DeviceLogin.h"
#include "net/RestAuth.h"
#include "net/RestDatabase.h"
#include "platform/http/InProcessTransport.h"
#include "platform/log/Log.h"
#include "platform/prefs/DataFolder.h"
#include "platform/time/Clock.h"

namespace pobo {

CloudSetup::CloudSetup(const Settings& settings) : CloudSetup(settings, Options{}) {}

CloudSetup::CloudSetup(const Settings& settings, Options options) : settings_(settings) {
  std::shared_ptr<HttpClient> transport;
  if (settings.embeddedCloud()) {
    Settings s = settings;
    if (s.localCloudData.empty()) s.localCloudData = dataFolder() + "/cloud.sqlite";
    try {
      cloud::LocalCloudOptions lo = s.localCloudOptions();
      // The embedded cloud is the player's own: its days are this machine's.
      lo.clock = Clock::source();
      local_ = std::make_shared<cloud::LocalCloud>(lo);
      // Games are replayed by this program run as a worker, one process a game at a time.
      if (auto worker = cloud::selfWorkerCommand("--replay-worker"); !worker.empty())
        local_->backend().games().setVerifier(
            std::make_shared<cloud::ReplayVerifier>(std::move(worker), 1));
    } catch (const std::exception& e) {
      throw std::runtime_error("The local cloud's data file cannot be opened: " +
                               std::string(e.what()));
    }
    // The handlers hold this shared pointer by value and do not capture this, so the cloud lives
    // as long as a service still holds the transport.
    std::shared_ptr<cloud::LocalCloud> local = local_;
    transport = std::make_shared<InProcessTransport>(
        [local](const HttpRequest& r) { return local->handle(r); }, 4,
        [local](const HttpRequest& r, const std::shared_ptr<HttpStreamSink>& sink) {
          return local->stream(r, sink);
        });
    settings_ = s.withLocalCloud(kLocalBase);
    Log::info("Cloud: the local cloud runs in this process");
    if (cloud::TestPaymentService* test = local_->testPayments()) {
      // The browser reaches the test checkout; every other address answers 404 here.
      cloud::ServerLimits limits;
      limits.ioThreads = 1;
      limits.workerThreads = 2;
      limits.maxConnections = 64;
      checkout_ = std::make_unique<cloud::CloudServer>(
          [local](const HttpRequest& r) {
            if (r.path().rfind(cloud::TestPaymentService::kCheckoutPrefix, 0) == 0)
              return local->handle(r);
            HttpResponse none;
            none.status = 404;
            return none;
          },
          false, limits);
      // Port 0 lets the system pick a free port, so the base address is known only after start()
      // succeeds and is handed to the payment service then.
      if (checkout_->start("127.0.0.1", 0)) {
        test->setCheckoutBase(checkout_->baseUrl());
        Log::info("Cloud: the test checkout is served at " + checkout_->baseUrl());
      } else {
        Log::error("Cloud: the test checkout cannot be served: " + checkout_->error());
        // A checkout that cannot be served does not stop the set-up; the rest of the cloud is
        // still built.
        checkout_.reset();
      }
    }
  } else {
    transport = std::make_shared<CurlTransport>();
    Log::info("Cloud: hosted services");
  }
  // Wrapped before anything below copies the pointer, so sign-in, databases and probe all go
  // through the wrapper.
  if (options.wrapTransport) transport = options.wrapTransport(transport);
  transport_ = transport;
  // From here s holds the settings in effect, with the local addresses filled in, while the
  // settings parameter is still what the caller passed.
  const Settings& s = settings_;

  auto services = std::make_shared<CloudServices>();
  services->http = transport;
  services->httpTimeoutMs = s.httpTimeoutMs;
  services->geolocationUrl = s.geolocationUrl;
  if (s.geolocationUrl.empty()) Log::info("Cloud: no geolocation address is set");
  if (!s.probeUrl.empty())
    services->probe =
        std::make_shared<HttpConnectivityProbe>(transport, s.probeUrl, s.probeTimeoutMs);
  else
    Log::error("Cloud: no connectivity-check address is set; the game stays offline");

  RestAuthOptions ao;
  // An empty address leaves the default of RestAuthOptions in place.
  if (!s.authUrl.empty()) ao.authAddress = s.authUrl;
  if (!s.tokenUrl.empty()) ao.tokenAddress = s.tokenUrl;
  ao.apiKey = s.apiKey;
  ao.transport = transport;
  ao.timeoutMs = s.httpTimeoutMs;
  // The tournament backend's sign-in follows each cloud sign-in.
  std::shared_ptr<AuthService> auth = BackendLogin::following(RestAuth::create(ao));
  services->auth = auth;

  auto database = [&](const std::string& address) {
    RestDatabaseOptions o;
    o.address = address;
    o.transport = transport;
    o.token = auth->tokenProvider();
    o.refreshToken = auth->tokenRefresher();
    o.timeoutMs = s.httpTimeoutMs;
    return RestDatabase::create(o);
  };
  if (!s.databaseUrl.empty()) services->mainDatabase = database(s.databaseUrl);
  // Equal addresses share one client: with both set to the same text the two fields point at one
  // object, and a different text makes a second one.
  if (!s.leaderboardDatabaseUrl.empty())
    services->leaderboardDatabase = s.leaderboardDatabaseUrl == s.databaseUrl
                                        ? services->mainDatabase
                                        : database(s.leaderboardDatabaseUrl);

  if (embedded() || s.socialAppId.empty()) {
    LocalSocialLoginOptions lo;
    lo.http = transport;
    lo.loginUrl = s.authUrl + "/local/login";
    lo.signUpUrl = s.authUrl + "/local/signup";
    lo.timeoutMs = s.httpTimeoutMs;
    services->social = LocalSocialLogin::create(lo);
    if (!embedded()) Log::info("Cloud: no social app id; signing in through the local login");
  } else {
    DeviceLoginOptions d;
    d.graphUrl = s.socialGraphUrl;
    d.appId = s.socialAppId;
    d.clientToken = s.socialClientToken;
    d.http = transport;
    d.timeoutMs = s.httpTimeoutMs;
    services->social = DeviceSocialLogin::create(d);
  }
  services_ = services;

  backend_ = std::make_shared<BackendConnection>();
  backend_->http = transport;
  backend_->timeoutMs = s.backendTimeoutMs;
  backend_->auth = auth;
  if (!settings.backendUrl.empty()) {
    backend_->baseUrl = settings.backendUrl;
    if (embedded()) {
      // The shared transport is answered by the cloud in this process, so a backend with its own
      // address needs a real HTTP client. The wrapper is called a second time for it.
      std::shared_ptr<HttpClient> remote = std::make_shared<CurlTransport>();
      backend_->http = options.wrapTransport ? options.wrapTransport(remote) : remote;
    }
  } else if (embedded()) {
    backend_->baseUrl = kLocalBase;
  } else {
    Log::error("Cloud: no tournament backend address is set");
  }
}

CloudSetup::~CloudSetup() {
  uninstall();
}

// Whatever was installed before is replaced and not remembered, so uninstall() leaves null and not
// the earlier services.
void CloudSetup::install() {
  AccountServices::set(services_);
  HttpUtil::configure(backend_);
}

// Each slot is cleared only while it still holds this object's pointer. If a second CloudSetup was
// installed after this one, destroying this one leaves the second in place.
void CloudSetup::uninstall() {
  if (AccountServices::get() == services_) AccountServices::set(nullptr);
  if (HttpUtil::connection() == backend_) HttpUtil::configure(nullptr);
}

}  // namespace pobo
