/*
 * Builds and tears down the world the account tests run in: an embedded cloud, real clients
 * talking to it in process, and a headless scene holding the account component. A client request
 * passes through the fault-injecting transport, is recorded, and is then answered by the cloud.
 * Tests drive frames with stepUntil() and settle background work with flush() before reading the
 * cloud tree. A restart replaces the clients, scene and class-wide state but keeps the cloud,
 * transport and data folder, so a second run finds what the first one stored.
 */
#include "unit/account/fbholder_flow_support.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "account/EconomyClient.h"
#include "account/LocalSignIn.h"
#include "account/Multiplayer.h"
#include "competitions/BackendLogin.h"
#include "competitions/HttpUtil.h"
#include "game/GameCode.h"
#include "net/RestAuth.h"
#include "net/RestDatabase.h"
#include "platform/http/InProcessTransport.h"
#include "platform/prefs/DataFolder.h"
#include "platform/prefs/FileCredentialStore.h"
#include "platform/prefs/MemoryPrefsStore.h"
#include "platform/random/RequestId.h"
#include "platform/scene/Scene.h"
#include "platform/thread/WorkerPool.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/Text.h"
#include "screens/Strings.h"
#include "screens/UI.h"

namespace pobo::test {
namespace {

// These values are static and outlive the scene, so without this reset one test or run would leak
// into the next. The recorded hook calls restart at zero too, so after restartGame() they count
// the new run only.
void resetGameState() {
  FBHolder::resetClassState();
  GameCode::resetClassState();
  UI::resetClassState();
  Multiplayer::resetClassState();
  TestFBHolder::calls = {};
}

}  // namespace

void AccountFlow::SetUp() {
  // mkdtemp overwrites the X's in place, so this must be a writable array and not a pointer to a
  // literal.
  char pattern[] = "/tmp/pobo-account-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  dir_ = pattern;
  setDataFolder(dir_);
  log_ = std::make_unique<LogCapture>();
  clock_ = std::make_shared<ManualClockSource>();
  clock_->setUtc(2024, 5, 14, 10, 0, 0);
  Clock::setSource(clock_);
  Prefs::setStore(std::make_shared<MemoryPrefsStore>());
  Credentials::setStore(std::make_shared<FileCredentialStore>(dir_ + "/credentials.json"));
  recording_ = std::make_unique<RecordingServicesGuard>(dir_);
  Strings::setLanguage("english");
  resetGameState();

  cloud::LocalCloudOptions o;
  o.dataFile = dir_ + "/cloud.sqlite";
  o.operatorSecret = kOperator;
  o.country = "Ghana";
  o.continent = "Africa";
  o.city = "Accra";
  o.clock = clock_;  // the book's days are this test's
  cloud_ = std::make_shared<cloud::LocalCloud>(o);
  // The handler holds its own reference, so the cloud lives as long as the transport that calls
  // it, whatever happens to cloud_.
  std::shared_ptr<cloud::LocalCloud> c = cloud_;
  auto inner = std::make_shared<InProcessTransport>([this, c](const HttpRequest& r) {
    std::optional<HttpResponse> geo;
    {
      // The lock covers only the shared members and is released before the cloud handles the
      // request, so a slow answer does not block requests() or other workers.
      std::lock_guard lock(mutex_);
      seen_.push_back(r);
      if (r.path() == "/json") geo = geolocation_;
    }
    return geo ? *geo : c->handle(r);
  });
  net_ = std::make_shared<FaultyTransport>(inner);
  makeServices();
}

void AccountFlow::TearDown() {
  // services_ is still null when SetUp() stopped at its first assertion, and flush() dereferences
  // it.
  if (services_) flush();
  world_.reset();
  fb_ = nullptr;
  AccountServices::set(nullptr);
  HttpUtil::configure(nullptr);
  services_.reset();
  // Tasks still on the workers may use the transport and cloud, so they must end before those are
  // released.
  WorkerPool::shared().waitIdle();
  net_.reset();
  cloud_.reset();
  recording_.reset();
  resetGameState();
  Clock::setSource(nullptr);
  setDataFolder("");
  log_.reset();
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

void AccountFlow::makeServices() {
  std::string base = kBase;
  auto s = std::make_shared<CloudServices>();
  s->http = net_;
  s->probe = std::make_shared<HttpConnectivityProbe>(net_, base + "/generate_204", 3000);
  s->geolocationUrl = base + "/json";
  RestAuthOptions ao;
  ao.authAddress = base;
  ao.tokenAddress = base;
  ao.transport = net_;
  // The backend's sign-in follows each cloud sign-in, as in the game.
  auto auth = BackendLogin::following(RestAuth::create(ao));
  s->auth = auth;
  auto backend = std::make_shared<BackendConnection>();
  backend->http = net_;
  backend->baseUrl = base;
  backend->timeoutMs = 3000;
  backend->auth = auth;
  HttpUtil::configure(backend);
  RestDatabaseOptions dbo;
  dbo.timeoutMs = 3000;  // the time-out cases wait for it
  dbo.address = base + cloud::LocalCloud::kDatabasePath;
  dbo.transport = net_;
  dbo.token = auth->tokenProvider();
  dbo.refreshToken = auth->tokenRefresher();
  s->mainDatabase = RestDatabase::create(dbo);
  // Both names share one client, so the single write in flush() also waits for leaderboard
  // operations.
  s->leaderboardDatabase = s->mainDatabase;
  LocalSocialLoginOptions lo;
  lo.http = net_;
  lo.loginUrl = base + "/local/login";
  s->social = LocalSocialLogin::create(lo);
  // The prompt belongs to the fixture and is lent by raw pointer; restartGame() takes it back
  // before dropping the client.
  s->social->setPrompt(&prompt_);
  services_ = s;
  AccountServices::set(s);
}

void AccountFlow::startGame() {
  world_ = std::make_unique<HeadlessWorld>();
  world_->engine().makeCurrent();
  Scene& scene = world_->scene();
  scene.create("profile_name").addComponent<Text>();
  scene.create("menuAvatar").addComponent<RawImage>();
  for (const char* name : {"cashPanel", "cashPanel2", "loaderPanel"})
    scene.create(name).setActive(false);
  // The scene owns the component, so fb_ must be cleared whenever world_ is reset.
  fb_ = &scene.create("FBHolder").addComponent<TestFBHolder>();
  scene.wake();
  world_->step();
}

void AccountFlow::restartGame(const std::function<void()>& beforeStart) {
  flush();
  world_.reset();
  fb_ = nullptr;
  services_->social->setPrompt(nullptr);
  AccountServices::set(nullptr);
  services_.reset();
  WorkerPool::shared().waitIdle();
  resetGameState();
  // What the last run stored is read back from the files.
  Credentials::setStore(std::make_shared<FileCredentialStore>(dir_ + "/credentials.json"));
  makeServices();
  // Runs after the reset, which would wipe its values, and before the first frame, which reads
  // them.
  if (beforeStart) beforeStart();
  startGame();
}

// The limit is real time, not the manual clock. The predicate is tested after each frame, and the
// short sleep lets workers progress.
bool AccountFlow::stepUntil(const std::function<bool()>& pred, double seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    world_->step();
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

void AccountFlow::flush() {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  // A write starts only once everything issued before it has ended; deleting a child that is
  // not there changes nothing (refused when nobody is signed in, which serves as well).
  std::string uid = FBHolder::userID.empty() ? "nobody" : FBHolder::userID;
  services_->mainDatabase->root().child("users").child(uid).child("unused").setValue(
      nullptr, [&](const std::string&) {
        // Notifying under the lock keeps flush() from returning and destroying cv while this
        // callback still uses it.
        std::lock_guard lock(m);
        done = true;
        cv.notify_all();
      });
  {
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return done; }));
  }
  // Completions of the earlier operations may still be running on the workers.
  WorkerPool::shared().waitIdle();
}

nlohmann::json AccountFlow::tree(const std::string& path) {
  // Goes straight to the cloud, so the read is neither recorded in seen_ nor hit by a fault rule.
  HttpRequest r;
  r.url = std::string(kBase) + "/db/" + path + ".json?auth=" + kOperator;
  HttpResponse a = cloud_->handle(r);
  EXPECT_EQ(a.status, 200) << a.body;
  // With exceptions off, a malformed body gives a discarded value instead of throwing.
  return nlohmann::json::parse(a.body, nullptr, false);
}

void AccountFlow::put(const std::string& path, const nlohmann::json& value) {
  HttpRequest r;
  r.method = "PUT";
  r.url = std::string(kBase) + "/db/" + path + ".json?auth=" + kOperator;
  r.body = value.dump();
  HttpResponse a = cloud_->handle(r);
  ASSERT_EQ(a.status, 200) << a.body;
}

std::vector<HttpRequest> AccountFlow::requests() {
  std::lock_guard lock(mutex_);
  return seen_;
}

int AccountFlow::count(const std::string& method, const std::string& path) {
  int n = 0;
  // seen_ is not cleared by a restart, so counts add up over all runs of a test.
  for (const auto& r : requests()) n += r.method == method && r.path() == path;
  return n;
}

void AccountFlow::answerGeolocation(std::optional<HttpResponse> answer) {
  std::lock_guard lock(mutex_);
  geolocation_ = std::move(answer);
}

std::string AccountFlow::signInFirstTime(const std::string& name, const std::string& email) {
  prompt_.answer = SignInEntry{name, email, "pass-" + email, true};
  if (!world_) startGame();
  // The whole captured log is searched, so a test signing in a second player must clear it first
  // or old lines match at once.
  EXPECT_TRUE(stepUntil([&] { return log_->contains("No Facebook Login on this device"); }));
  fb_->openProfile();
  EXPECT_TRUE(stepUntil(
      [&] { return log_->anyContains("New Ref ID: ") && log_->contains("Finalizing Log In..."); }));
  EXPECT_TRUE(claimsSettled());  // the book has answered the sign-in's claims
  flush();
  world_->step();  // takes over what the last completions handed in
  return FBHolder::userID;
}

}  // namespace pobo::test

namespace pobo::test {

void AccountFlow::putRecord(const std::string& uid, const nlohmann::json& record) {
  put("users/" + uid, record);
  // The record stays as put until the book's next answer writes its mirror.
  cloud_->backend().runEconomy([&](cloud::backend::Economy& e, int64_t) { e.reopen(uid); });
}

bool AccountFlow::claimsSettled() {
  return stepUntil([] { return EconomyClient::waiting().empty(); });
}

void AccountFlow::earn(const std::string& uid, int cash, int gems) {
  cloud_->backend().runEconomy([&](cloud::backend::Economy& e, int64_t) {
    auto a = e.claim(uid, "pickups", newRequestId(),
                     {{"seconds", (cash + gems) / 3 + 1}, {"cash", cash}, {"gems", gems}});
    ASSERT_EQ(a.status, 200) << a.message;
  });
  cloud_->backend().writeMirrors({uid});
}

}  // namespace pobo::test
